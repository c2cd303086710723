#include "ControllerTestSupport.h"

#include "controller/DeviceChoice.h"

using namespace vocanta::test;

namespace
{
juce::StringArray names (std::initializer_list<const char*> list)
{
    juce::StringArray result;
    for (auto* n : list)
        result.add (n);
    return result;
}

const char* const cableOut = "CABLE Output (VB-Audio Virtual Cable)";
const char* const cableIn = "CABLE Input (VB-Audio Virtual Cable)";
} // namespace

//==============================================================================
struct DefaultInputCase
{
    const char* name;
    std::vector<const char*> typeInputs;
    int defaultIndex;
    const char* expected;
};

class DefaultInput : public testing::TestWithParam<DefaultInputCase> {};

TEST_P (DefaultInput, NeverTheCablesRecordingSide)
{
    const auto& c = GetParam();
    juce::StringArray typeInputs, usable;
    for (auto* n : c.typeInputs)
    {
        typeInputs.add (n);
        if (! AudioEngine::isCableRecordingDevice (n))
            usable.add (n);
    }

    EXPECT_EQ (vocanta::chooseDefaultInput (typeInputs, c.defaultIndex, usable), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, DefaultInput,
    testing::Values (DefaultInputCase { "systemDefault", { "Mic", "Headset" }, 1, "Headset" },
                     DefaultInputCase { "cableIsDefault", { cableOut, "Mic", "Headset" }, 0, "Mic" },
                     DefaultInputCase { "cableLowerCase", { "cable output (vb-audio virtual cable)", "Mic" }, 0, "Mic" },
                     DefaultInputCase { "indexOutside", { "Mic", "Headset" }, 5, "Mic" },
                     DefaultInputCase { "noDefault", { "Mic" }, -1, "Mic" },
                     DefaultInputCase { "onlyCable", { cableOut }, 0, "" },
                     DefaultInputCase { "noInputs", {}, -1, "" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct ResolveCase
{
    const char* name;
    const char* chosenInput;
    const char* chosenOutput;
    const char* cable;
    const char* input;
    const char* output;
};

class ResolveDevices : public testing::TestWithParam<ResolveCase> {};

TEST_P (ResolveDevices, ChosenWhenPresentElseDefaultAndCable)
{
    const auto& c = GetParam();
    const auto usable = names ({ "Mic", "Headset" });
    const auto outputs = names ({ "Speakers", cableIn, "Phones" });

    const auto r = vocanta::resolveDevices (c.chosenInput, c.chosenOutput, usable, outputs, "Headset", c.cable);
    EXPECT_EQ (r.input, c.input);
    EXPECT_EQ (r.output, c.output);
}

INSTANTIATE_TEST_SUITE_P (Cases, ResolveDevices,
    testing::Values (ResolveCase { "automatic", "", "", cableIn, "Headset", cableIn },
                     ResolveCase { "chosen", "Mic", "Phones", cableIn, "Mic", "Phones" },
                     ResolveCase { "unplugged", "USB Mic", "USB Phones", cableIn, "Headset", cableIn },
                     ResolveCase { "otherCase", "mic", "phones", cableIn, "Headset", cableIn },
                     ResolveCase { "noCable", "", "", "", "Headset", "" },
                     // The cable's recording side is never among the usable inputs, even when chosen.
                     ResolveCase { "cableChosenAsInput", cableOut, "", cableIn, "Headset", cableIn }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct ReopenCase
{
    bool force, anyOpen;
    const char* openInput;
    const char* openOutput;
    bool expected;
};

class DevicesReopen : public testing::TestWithParam<ReopenCase> {};

TEST_P (DevicesReopen, OnlyWhenForcedClosedOrDifferent)
{
    const auto& c = GetParam();
    EXPECT_EQ (vocanta::devicesNeedReopening (c.force, c.anyOpen, c.openInput, c.openOutput, { "Mic", "Out" }),
               c.expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, DevicesReopen,
    testing::Values (ReopenCase { false, true, "Mic", "Out", false },
                     ReopenCase { true, true, "Mic", "Out", true },
                     ReopenCase { false, false, "Mic", "Out", true },
                     ReopenCase { false, true, "Headset", "Out", true },
                     ReopenCase { false, true, "Mic", "Phones", true },
                     ReopenCase { false, true, "mic", "Out", true }));

//==============================================================================
TEST (DeviceErrors, OnlyTheFirstLineReachesTheStatus)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Device busy", "Device busy" },
        { "Device busy\nTry another one", "Device busy" },
        { "Device busy\r\nTry another one", "Device busy" },
        { "\nDevice busy", "" },
        { "", "" },
    };

    for (auto& [error, expected] : cases)
        EXPECT_EQ (vocanta::firstLineOf (error), expected) << error;
}

//==============================================================================
// Chosen devices that are not there (natively no device exists at all) must be handled cleanly.
struct Recorder
{
    explicit Recorder (AppController& c)
    {
        c.onStatus = [this] (const juce::String& t, bool e) { status.emplace_back (t, e); };
        c.onNotify = [this] (const juce::String& title, const juce::String& t) { balloons.add (title + ": " + t); };
        c.onControlsChanged = [this] { ++controls; };
        c.onChainChanged = [this] { ++chains; };
        c.onDevicesChanged = [this] { ++devices; };
    }

    std::vector<std::pair<juce::String, bool>> status;
    juce::StringArray balloons;
    int controls = 0, chains = 0, devices = 0;
};

TEST (DeviceControls, MissingChoicesAreStoredAndReportedOnOneLine)
{
    Profile profile;
    auto controller = profile.start();
    Recorder r (*controller);

    controller->setInputDevice ("Unplugged Mic");
    controller->setOutputDevice ("Unplugged Speakers");
    controller->setBufferSize (128);
    EXPECT_EQ (r.devices, 3);

    for (auto& [text, isError] : r.status)
    {
        EXPECT_TRUE (text.startsWith ("Couldn't open audio device: ")) << text;
        EXPECT_FALSE (text.containsChar ('\n'));
        EXPECT_TRUE (isError);
    }

    // Resolution never changes the choice.
    EXPECT_EQ (controller->inputDeviceName, "Unplugged Mic");
    EXPECT_EQ (controller->settings->getValue ("inputDevice"), "Unplugged Mic");
    EXPECT_EQ (controller->settings->getValue ("outputDevice"), "Unplugged Speakers");
    EXPECT_EQ (controller->settings->getIntValue ("bufferSize"), 128);
    EXPECT_FALSE (AudioEngine::isCableRecordingDevice (controller->getDefaultInputDevice()));

    controller->setInputChannelMode (1);
    EXPECT_EQ (controller->audioEngine.inputMode.load(), 1);
    EXPECT_EQ (controller->settings->getIntValue ("inputChannelMode"), 1);
}

TEST (DeviceControls, PreviewOnMissingDeviceStaysOff)
{
    Profile profile;
    auto controller = profile.start();
    Recorder r (*controller);

    controller->setPreviewEnabled (false);   // already off: no effect
    EXPECT_TRUE (r.status.empty());
    EXPECT_EQ (r.controls, 0);

    controller->setPreviewDevice ("Phones");   // off: only stored
    EXPECT_EQ (controller->settings->getValue ("previewDevice"), "Phones");
    EXPECT_TRUE (r.status.empty());

    controller->setPreviewEnabled (true);
    EXPECT_FALSE (controller->isPreviewRunning());
    ASSERT_EQ (r.status.size(), 1u);
    EXPECT_TRUE (r.status[0].first.startsWith ("Couldn't start Preview: "));
    EXPECT_TRUE (r.status[0].second);
    EXPECT_EQ (r.controls, 1);
}

//==============================================================================
struct ToggleCase
{
    const char* name;
    bool mute;            // else bypass
    int windowShowing;    // -1: no query installed
    std::vector<const char*> status;
    std::vector<const char*> balloons;
};

class MuteAndBypass : public testing::TestWithParam<ToggleCase> {};

TEST_P (MuteAndBypass, ReportOnStatusAndBalloonWhileHidden)
{
    const auto& c = GetParam();
    Profile profile;
    auto controller = profile.start();
    Recorder r (*controller);
    if (c.windowShowing >= 0)
        controller->isWindowShowing = [&c] { return c.windowShowing == 1; };

    for (int i = 0; i < 2; ++i)
        c.mute ? controller->toggleMute() : controller->toggleBypass();

    ASSERT_EQ (r.status.size(), c.status.size());
    for (size_t i = 0; i < c.status.size(); ++i)
    {
        EXPECT_EQ (r.status[i].first, c.status[i]);
        EXPECT_FALSE (r.status[i].second);
    }

    EXPECT_EQ (r.balloons.size(), (int) c.balloons.size());
    for (size_t i = 0; i < c.balloons.size(); ++i)
        EXPECT_EQ (r.balloons[(int) i], c.balloons[i]);

    EXPECT_EQ (r.controls, c.mute ? 2 : 0);
    EXPECT_EQ (r.chains, c.mute ? 0 : 2);
    EXPECT_FALSE (controller->audioEngine.muted.load());
    EXPECT_FALSE (controller->audioEngine.bypassAll.load());
}

INSTANTIATE_TEST_SUITE_P (Cases, MuteAndBypass,
    testing::Values (
        ToggleCase { "muteShowing", true, 1, { "Muted: nothing is being sent", "Unmuted" }, {} },
        ToggleCase { "muteHidden", true, 0, { "Muted: nothing is being sent", "Unmuted" },
                     { "Vocanta: Muted", "Vocanta: Unmuted" } },
        ToggleCase { "muteNoQuery", true, -1, { "Muted: nothing is being sent", "Unmuted" }, {} },
        ToggleCase { "bypassShowing", false, 1, { "Effects bypassed: your mic is going through clean", "Effects on" }, {} },
        ToggleCase { "bypassHidden", false, 0, { "Effects bypassed: your mic is going through clean", "Effects on" },
                     { "Vocanta: Effects bypassed", "Vocanta: Effects on" } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (GateControls, OnlySwitchingTheGateRefreshesTheControls)
{
    Profile profile;
    auto controller = profile.start();
    Recorder r (*controller);

    auto gate = controller->gateSettings;
    gate.thresholdDb = -20.0f;
    controller->setGateSettings (gate);
    EXPECT_EQ (r.controls, 0);
    EXPECT_EQ (controller->audioEngine.gate.thresholdDb.load(), -20.0f);
    EXPECT_EQ (controller->settings->getValue ("gateThreshold"), "-20.0");

    gate.enabled = true;
    controller->setGateSettings (gate);
    controller->setGateSettings (gate);
    EXPECT_EQ (r.controls, 1);
    EXPECT_TRUE (controller->audioEngine.gate.enabled.load());
    EXPECT_EQ (controller->settings->getValue ("gateEnabled"), "1");
}
