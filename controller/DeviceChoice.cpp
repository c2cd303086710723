/*
 * Picks audio device names from plain name lists and decides whether the open devices must change.
 * The controller passes chooseDefaultInput's result to resolveDevices as defaultInput, then hands
 * the resolved pair to devicesNeedReopening.
 */
#include "DeviceChoice.h"

#include "engine/AudioEngine.h"

namespace vocanta
{
juce::String chooseDefaultInput (const juce::StringArray& typeInputs, int defaultIndex,
                                 const juce::StringArray& usableInputs)
{
    // A defaultIndex of -1 (the type has no default) or one past the list gives an empty
    // candidate.
    const auto candidate = juce::isPositiveAndBelow (defaultIndex, typeInputs.size()) ? typeInputs[defaultIndex]
                                                                                      : juce::String();

    // A default that is a cable recording side is passed over, so the first usable input is taken
    // instead.
    if (candidate.isNotEmpty() && ! AudioEngine::isCableRecordingDevice (candidate))
        return candidate;

    return usableInputs.isEmpty() ? juce::String() : usableInputs[0];
}

ResolvedDevices resolveDevices (const juce::String& chosenInput, const juce::String& chosenOutput,
                                const juce::StringArray& usableInputs, const juce::StringArray& outputs,
                                const juce::String& defaultInput, const juce::String& cableOutput)
{
    ResolvedDevices result;
    // A choice absent from usableInputs, for example an unplugged microphone, falls back to
    // defaultInput, as an empty choice does.
    result.input = chosenInput.isNotEmpty() && usableInputs.contains (chosenInput) ? chosenInput : defaultInput;
    result.output = chosenOutput.isNotEmpty() && outputs.contains (chosenOutput) ? chosenOutput : cableOutput;
    return result;
}

bool devicesNeedReopening (bool force, bool anyDeviceOpen, const juce::String& openInput,
                           const juce::String& openOutput, const ResolvedDevices& wanted)
{
    // A forced request, or having no device open, always reopens, even when the names already
    // match.
    if (force || ! anyDeviceOpen)
        return true;

    // Names are compared exactly, letter case included.
    return openInput != wanted.input || openOutput != wanted.output;
}

juce::String firstLineOf (const juce::String& text)
{
    // A Windows message ends its lines with "\r\n"; the carriage return is not part of the line.
    return text.upToFirstOccurrenceOf ("\n", false, false).trimCharactersAtEnd ("\r");
}
}
