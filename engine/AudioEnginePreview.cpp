#include "AudioEngine.h"

juce::String AudioEngine::startPreview (const juce::String& deviceName)
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return "No audio devices";

    const auto name = deviceName.isNotEmpty() ? deviceName : getDefaultPreviewDevice();

    if (name.isEmpty())
        return "No speakers or headphones found";

    // The engine's rate first, so that the Preview resamples as little as possible.
    return preview.start (*type, name, sampleRate);
}

void AudioEngine::stopPreview()
{
    preview.stop();
}
