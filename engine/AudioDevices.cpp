/*
 * Reads device names from the device manager's current type and picks out the virtual cable's two
 * ends by case-insensitive name matching. The input list leaves out the end that is recorded from.
 * The cable search looks among the outputs for the end that is played into. The Preview default is
 * any output that is not the cable. Each lookup gives an empty result when no device type is
 * current.
 */
#include "AudioEngine.h"

// Device lists of the engine's device type, and the VB-Audio Virtual Cable recognised by its names.

bool AudioEngine::isCableDevice (const juce::String& name)
{
    return name.startsWithIgnoreCase ("CABLE") && name.containsIgnoreCase ("VB-Audio");
}

bool AudioEngine::isCableRecordingDevice (const juce::String& name)
{
    // A cable name with "Output" or " Out " is the end that is recorded from; the spaces keep "
    // Out " from matching inside another word.
    return isCableDevice (name) && (name.containsIgnoreCase ("Output") || name.containsIgnoreCase (" Out "));
}

juce::String AudioEngine::findCableOutputDevice()
{
    const auto names = getOutputDeviceNames();

    // Names starting with "CABLE Input" win; the looser second pass takes any cable name with
    // "Input" or " In ".
    for (auto& name : names)
        if (name.startsWithIgnoreCase ("CABLE Input") && name.containsIgnoreCase ("VB-Audio"))
            return name;

    for (auto& name : names)
        if (isCableDevice (name) && (name.containsIgnoreCase ("Input") || name.containsIgnoreCase (" In ")))
            return name;

    return {};
}

juce::String AudioEngine::getDefaultPreviewDevice()
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return {};

    const auto names = type->getDeviceNames (false);
    const auto defaultIndex = type->getDefaultDeviceIndex (false);
    // An index outside the list, such as -1, gives an empty name, so the search falls through to
    // the first non-cable output.
    const auto defaultName = juce::isPositiveAndBelow (defaultIndex, names.size()) ? names[defaultIndex] : juce::String();

    if (defaultName.isNotEmpty() && ! isCableDevice (defaultName))
        return defaultName;

    for (auto& name : names)
        if (! isCableDevice (name))
            return name;

    return {};
}

juce::StringArray AudioEngine::getInputDeviceNames()
{
    juce::StringArray result;

    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        for (auto& name : type->getDeviceNames (true))
            if (! isCableRecordingDevice (name))
                result.add (name);

    return result;
}

juce::StringArray AudioEngine::getOutputDeviceNames()
{
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        return type->getDeviceNames (false);

    return {};
}

juce::String AudioEngine::getCurrentOutputDeviceName() const
{
    return deviceManager.getAudioDeviceSetup().outputDeviceName;
}

juce::String AudioEngine::getCurrentInputDeviceName() const
{
    return deviceManager.getAudioDeviceSetup().inputDeviceName;
}

void AudioEngine::rescanDevices()
{
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        type->scanForDevices();
}
