#pragma once

#include <juce_core/juce_core.h>

// The device choice as pure functions over name lists, so that it can be checked without devices.
namespace vocanta
{
// The system's default input unless it is a virtual-cable recording side (or not in the list), else the
// first usable input, else empty. typeInputs is every input of the device type, defaultIndex the type's
// default input; usableInputs is the same list without the cable's recording sides.
juce::String chooseDefaultInput (const juce::StringArray& typeInputs, int defaultIndex,
                                 const juce::StringArray& usableInputs);

struct ResolvedDevices
{
    juce::String input, output;
};

// A chosen device is used while it is present (exact name); otherwise the input falls back to
// defaultInput and the output to the cable's playback side (empty without a cable).
ResolvedDevices resolveDevices (const juce::String& chosenInput, const juce::String& chosenOutput,
                                const juce::StringArray& usableInputs, const juce::StringArray& outputs,
                                const juce::String& defaultInput, const juce::String& cableOutput);

// Whether the devices must be opened again to get the resolved pair.
bool devicesNeedReopening (bool force, bool anyDeviceOpen, const juce::String& openInput,
                           const juce::String& openOutput, const ResolvedDevices& wanted);

// The text before the first line feed: device errors can run to several lines, the status bar has one.
juce::String firstLineOf (const juce::String& text);
}
