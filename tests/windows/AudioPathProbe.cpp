// Plays the engine for a few seconds under Wine: the default microphone through the fixture gain
// plugin (gain 0.5) into "CABLE Input (VB-Audio Virtual Cable)", with the Preview on
// "Speakers (Test)". audio_path_test.sh feeds the microphone and measures what arrives.

#include "Fixtures.h"
#include "engine/AudioEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The duration comes from the first argument, or 6 seconds without one; std::atof gives 0 for
    // text that is not a number, which makes the dispatch loop below return at once.
    const double seconds = argc > 1 ? std::atof (argv[1]) : 6.0;

    auto engine = std::make_unique<AudioEngine>();
    engine->rescanDevices();
    auto* type = engine->deviceManager.getCurrentDeviceTypeObject();
    // Exit code 2 marks a setup failure (no device type, no fixture plugin), while 1 marks a
    // device, insert or preview failure.
    if (type == nullptr)
    {
        std::puts ("no device type");
        return 2;
    }
    const auto inputs = type->getDeviceNames (true);
    // getDefaultDeviceIndex can return -1; jmax clamps it to 0, so the first input name is used
    // instead.
    const auto microphone = inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];
    const juce::String cable = "CABLE Input (VB-Audio Virtual Cable)";

    juce::OwnedArray<juce::PluginDescription> types;
    juce::VST3PluginFormat().findAllTypesForFile (
        types, vocanta::test::fixturePlugin ("Vocanta Test Gain", vocanta::test::FixtureFormat::vst3).getFullPathName());
    if (types.isEmpty())
    {
        std::puts ("fixture plugin not found");
        return 2;
    }
    engine->knownPluginList.addType (*types[0]);

    const auto error = engine->openDevices (microphone, cable, 0);
    std::printf ("input: %s\noutput: %s\nopen: %s\n", microphone.toRawUTF8(),
                 engine->getCurrentOutputDeviceName().toRawUTF8(), error.isEmpty() ? "ok" : error.toRawUTF8());
    // Success alone is not enough: the open output must also be the cable by name.
    if (error.isNotEmpty() || engine->getCurrentOutputDeviceName() != cable)
        return 1;

    const auto insertError = engine->insertPlugin (*types[0], -1, nullptr, false);
    if (insertError.isNotEmpty())
    {
        std::printf ("insert: %s\n", insertError.toRawUTF8());
        return 1;
    }

    const auto previewError = engine->startPreview ("Speakers (Test)");
    std::printf ("preview: %s\n", previewError.isEmpty() ? "ok" : previewError.toRawUTF8());
    if (previewError.isNotEmpty())
        return 1;

    // Flushing lets the script read the device lines before the loop below runs for the whole
    // duration.
    std::fflush (stdout);
    // Audio flows while the message loop runs; 6.0 seconds becomes 6000 ms.
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));

    // exchange reads the meter and sets it back to zero in one step.
    const float inputPeak = engine->inputPeak.exchange (0.0f);
    std::printf ("input peak in the last 50 ms: %.3f\n", inputPeak);
    // The engine is destroyed here, before the JUCE initialiser declared above it goes out of
    // scope.
    engine.reset();
    return 0;
}
