// Under Wine with the test's PulseAudio devices, WASAPI lists what a Windows machine with the
// virtual cable installed lists.

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

TEST (WasapiDevices, WindowsAudioListsBothSidesOfTheCable)
{
    juce::AudioDeviceManager manager;
    manager.initialise (0, 0, nullptr, false);
    manager.setCurrentAudioDeviceType ("Windows Audio", false);
    auto* type = manager.getCurrentDeviceTypeObject();
    ASSERT_NE (type, nullptr);
    ASSERT_EQ (type->getTypeName(), "Windows Audio");
    type->scanForDevices();

    const auto outputs = type->getDeviceNames (false);
    const auto inputs = type->getDeviceNames (true);
    EXPECT_TRUE (outputs.contains ("CABLE Input (VB-Audio Virtual Cable)")) << outputs.joinIntoString (" | ");
    EXPECT_TRUE (outputs.contains ("Speakers (Test)")) << outputs.joinIntoString (" | ");
    EXPECT_TRUE (inputs.contains ("CABLE Output (VB-Audio Virtual Cable)")) << inputs.joinIntoString (" | ");
}
