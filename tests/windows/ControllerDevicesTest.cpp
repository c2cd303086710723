// Device choice on WASAPI under Wine, with the test run's devices: the virtual cable's playback side,
// "Speakers (Test)", the cable's recording side and the test microphone.

#include "../native/ControllerTestSupport.h"

namespace
{
using vocanta::test::Profile;

const juce::String cableInput = "CABLE Input (VB-Audio Virtual Cable)";
const juce::String cableOutput = "CABLE Output (VB-Audio Virtual Cable)";

struct DeviceCase
{
    const char* label;
    const char* storedOutput;   // "outputDevice" in the settings; empty: no choice stored
    const char* expectedOutput;
};

class ControllerDevices : public testing::TestWithParam<DeviceCase>
{
};

TEST_P (ControllerDevices, OutputOpensAsChosenWithTheCablePreferredAndNeverRecordsFromTheCable)
{
    const auto& c = GetParam();
    Profile profile;
    juce::StringPairArray values;
    if (*c.storedOutput != 0)
        values.set ("outputDevice", c.storedOutput);
    Profile::writeSettings (profile.userFile(), values);

    auto controller = profile.start();
    auto& engine = controller->audioEngine;
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);

    EXPECT_EQ (engine.getCurrentOutputDeviceName(), juce::String (c.expectedOutput));
    EXPECT_TRUE (engine.getCurrentInputDeviceName().isNotEmpty());
    EXPECT_NE (engine.getCurrentInputDeviceName(), cableOutput);

    // A chosen device that is missing falls back without forgetting the choice, so that it comes
    // back once the device returns.
    EXPECT_EQ (controller->outputDeviceName, juce::String (c.storedOutput));
    controller->shutdown();
}

INSTANTIATE_TEST_SUITE_P (Cases, ControllerDevices,
                          testing::Values (DeviceCase { "NoChoice", "", "CABLE Input (VB-Audio Virtual Cable)" },
                                           DeviceCase { "Speakers", "Speakers (Test)", "Speakers (Test)" },
                                           DeviceCase { "Missing", "Gone Speakers", "CABLE Input (VB-Audio Virtual Cable)" }),
                          [] (const auto& info) { return std::string (info.param.label); });
} // namespace
