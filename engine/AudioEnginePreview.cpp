#include "AudioEngine.h"

juce::String AudioEngine::startPreview (const juce::String& deviceName)
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return "No audio devices";

    // The Preview is for the user's own ears and never plays into the cable, whatever was stored:
    // a cable name counts as no choice, as the Settings dialog shows it.
    const auto name = deviceName.isNotEmpty() && ! isCableDevice (deviceName) ? deviceName : getDefaultPreviewDevice();

    if (name.isEmpty())
        return "No speakers or headphones found";

    // The engine's rate first, so that the Preview resamples as little as possible.
    return preview.start (*type, name, sampleRate);
}

void AudioEngine::stopPreview()
{
    preview.stop();
}
