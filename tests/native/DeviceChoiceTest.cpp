/*
 * Tests the free device-choice functions (the default input, resolving stored choices, deciding
 * whether to reopen, and taking an error's first line) against tables of cases. It then tests the
 * controller's device, Preview, mute, bypass and gate controls through recorded callbacks. The
 * table tests pass plain name lists. The controller tests start a Profile's controller, swap in
 * test devices where opening must succeed or fail, and attach a Recorder that stores every status
 * and balloon and counts every change callback. Expectations compare the whole recorded sequence,
 * so both the order and the number of reports matter.
 */
#include "ControllerTestSupport.h"

#include "controller/DeviceChoice.h"

using namespace vocanta::test;

namespace
{
// Turns literal names into a juce::StringArray for the device lists.
juce::StringArray names (std::initializer_list<const char*> list)
{
    juce::StringArray result;
    for (auto* n : list)
        result.add (n);
    return result;
}

// The cable's two sides. As the cases below expect, AudioEngine::isCableRecordingDevice treats the
// Output name as the recording side, while the Input name is offered among the outputs.
const char* const cableOut = "CABLE Output (VB-Audio Virtual Cable)";
const char* const cableIn = "CABLE Input (VB-Audio Virtual Cable)";
} // namespace

//==============================================================================
struct DefaultInputCase
{
    // typeInputs is every input the device type lists, defaultIndex is the system default within
    // it, and expected is the chosen input or empty.
    const char* name;
    std::vector<const char*> typeInputs;
    int defaultIndex;
    const char* expected;
};

class DefaultInput : public testing::TestWithParam<DefaultInputCase> {};

TEST_P (DefaultInput, NeverTheCablesRecordingSide)
{
    const auto& c = GetParam();
    // usable is the type's inputs without the cable's recording side. The cableLowerCase case
    // shows that side is matched regardless of case.
    juce::StringArray typeInputs, usable;
    for (auto* n : c.typeInputs)
    {
        typeInputs.add (n);
        if (! AudioEngine::isCableRecordingDevice (n))
            usable.add (n);
    }

    EXPECT_EQ (vocanta::chooseDefaultInput (typeInputs, c.defaultIndex, usable), c.expected);
}

// The default is used when it is in range and usable, and otherwise the first usable input is
// taken. Index 5 of two inputs gives Mic, and a list holding only the cable gives an empty name.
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
    // chosenInput and chosenOutput are the stored choices, cable is the output to fall back on,
    // and input and output are the expected result.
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

    // Headset is passed as the default input and the cable name as the fallback output.
    const auto r = vocanta::resolveDevices (c.chosenInput, c.chosenOutput, usable, outputs, "Headset", c.cable);
    EXPECT_EQ (r.input, c.input);
    EXPECT_EQ (r.output, c.output);
}

// A choice is kept only when it matches a present name exactly. Otherwise the input falls back to
// Headset and the output to the cable, so "mic" and "phones", which differ only in case, fall
// back, and with no cable the output is empty.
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
    // force asks for a reopen, anyOpen says whether a device is open, openInput and openOutput are
    // the open devices, and expected is the answer.
    bool force, anyOpen;
    const char* openInput;
    const char* openOutput;
    bool expected;
};

class DevicesReopen : public testing::TestWithParam<ReopenCase> {};

TEST_P (DevicesReopen, OnlyWhenForcedClosedOrDifferent)
{
    const auto& c = GetParam();
    // The wanted pair is always Mic and Out.
    EXPECT_EQ (vocanta::devicesNeedReopening (c.force, c.anyOpen, c.openInput, c.openOutput, { "Mic", "Out" }),
               c.expected);
}

// Reopening happens when forced, when nothing is open, or when either open name differs, case
// included, as "mic" against "Mic" shows. Only the first case keeps the devices.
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
    // A line ends at \n or \r\n, and a text that starts with a newline gives an empty first line.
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
struct Recorder
{
    // Replaces the controller's status, notification and change callbacks with recorders that
    // capture this, so the Recorder must outlive any call that can fire them.
    explicit Recorder (AppController& c)
    {
        c.onStatus = [this] (const juce::String& t, bool e) { status.emplace_back (t, e); };
        // Balloons are stored as "title: text", the form the expectations use.
        c.onNotify = [this] (const juce::String& title, const juce::String& t) { balloons.add (title + ": " + t); };
        c.onControlsChanged = [this] { ++controls; };
        c.onChainChanged = [this] { ++chains; };
        c.onDevicesChanged = [this] { ++devices; };
    }

    std::vector<std::pair<juce::String, bool>> status;
    juce::StringArray balloons;
    int controls = 0, chains = 0, devices = 0;
};

using Reported = std::vector<std::pair<juce::String, bool>>;

// Devices that cannot be opened: each attempt is reported on one line, and the choices stay as made.
TEST (DeviceControls, FailedOpensAreReportedOnOneLineAndTheChoicesKept)
{
    Profile profile;
    auto controller = profile.start();
    // Every open fails with a two-line error, and each of the three calls below tries to open.
    useTestDevices (*controller).settings.openError = "Device busy\nClose the other program";
    Recorder r (*controller);

    controller->setInputDevice ("Unplugged Mic");
    controller->setOutputDevice ("Unplugged Speakers");
    controller->setBufferSize (128);

    const std::pair<juce::String, bool> failed { "Couldn't open audio device: Device busy", true };
    // Each attempt gives the same error status with only the first line of the error, and each one
    // also refreshes the devices.
    EXPECT_EQ (r.status, Reported ({ failed, failed, failed }));
    EXPECT_EQ (r.devices, 3);

    // Resolution never changes the choice.
    EXPECT_EQ (controller->inputDeviceName, "Unplugged Mic");
    EXPECT_EQ (controller->settings->getValue ("inputDevice"), "Unplugged Mic");
    EXPECT_EQ (controller->settings->getValue ("outputDevice"), "Unplugged Speakers");
    EXPECT_EQ (controller->settings->getIntValue ("bufferSize"), 128);
    // The default input still comes from the test devices.
    EXPECT_EQ (controller->getDefaultInputDevice(), "Test Mic");

    // The channel mode reaches both the engine and the settings even though the devices could not
    // be opened.
    controller->setInputChannelMode (1);
    EXPECT_EQ (controller->audioEngine.inputMode.load(), 1);
    EXPECT_EQ (controller->settings->getIntValue ("inputChannelMode"), 1);
}

// The Preview on a second device: its texts, a move to another device while it plays, a device that
// stops working, and one that cannot be opened.
TEST (DeviceControls, PreviewReportsEachStartStopAndFailure)
{
    Profile profile;
    auto controller = profile.start();
    auto& devices = useTestDevices (*controller);
    Recorder r (*controller);
    // The tail that every Preview-on text ends with.
    const juce::String onText = ". Use headphones to avoid feedback.";

    controller->setPreviewEnabled (false);   // already off: no effect
    controller->setPreviewDevice ("Test Phones");   // off: only stored
    EXPECT_EQ (controller->settings->getValue ("previewDevice"), "Test Phones");
    EXPECT_TRUE (r.status.empty());
    EXPECT_EQ (r.controls, 0);

    controller->setPreviewEnabled (true);
    controller->setPreviewEnabled (true);    // already on: no effect
    EXPECT_TRUE (controller->isPreviewRunning());
    // Muting while Preview plays says so in the status, and moving to another device while on
    // starts Preview again with a new on text.
    controller->toggleMute();
    controller->toggleMute();
    controller->setPreviewDevice ("Test Out");
    EXPECT_EQ (r.status, Reported ({ { "Preview on: playing through Test Phones" + onText, false },
                                     { "Muted: nothing is being sent (Preview still plays)", false },
                                     { "Unmuted", false },
                                     { "Preview on: playing through Test Out" + onText, false } }));
    // Four refreshes: Preview on, mute, unmute and the move. The repeated on and the calls made
    // while off add none.
    EXPECT_EQ (r.controls, 4);

    // The device stops working: the engine finds it on its next tick.
    r.status.clear();
    // A device stopped from outside is noticed only on the engine's next tick, hence the pump. It
    // is reported as an error and refreshes the controls.
    controller->audioEngine.preview.device->stop();
    pumpMessages (150);
    EXPECT_FALSE (controller->isPreviewRunning());
    EXPECT_EQ (r.status, Reported ({ { "Preview stopped: the playback device stopped working", true } }));
    EXPECT_EQ (r.controls, 5);

    r.status.clear();
    // On, then off, then a move to a missing device while off, a start that fails on it, and a
    // start that fails because opening is made to fail.
    controller->setPreviewEnabled (true);
    controller->setPreviewEnabled (false);
    controller->setPreviewDevice ("Gone");
    controller->setPreviewEnabled (true);
    devices.settings.openError = "Exclusive use";
    controller->setPreviewDevice ("Test Phones");
    controller->setPreviewEnabled (true);
    EXPECT_EQ (r.status, Reported ({ { "Preview on: playing through Test Out" + onText, false },
                                     { "Preview off", false },
                                     { "Couldn't start Preview: Couldn't find the device \"Gone\"", true },
                                     { "Couldn't start Preview: Exclusive use", true } }));
    EXPECT_FALSE (controller->isPreviewRunning());
    // Four more refreshes, one for each reported step, and the failed starts count too.
    EXPECT_EQ (r.controls, 9);
}

//==============================================================================
struct ToggleCase
{
    const char* name;
    bool mute;            // else bypass
    int windowShowing;    // -1: no query installed
    // The expected status texts in order, each reported as not an error.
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
    // With no query installed no balloon is sent, as muteNoQuery expects.
    if (c.windowShowing >= 0)
        controller->isWindowShowing = [&c] { return c.windowShowing == 1; };

    // Two toggles return to the starting state, which the last two checks confirm.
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

    // Mute refreshes the controls, while bypass reports a chain change instead.
    EXPECT_EQ (r.controls, c.mute ? 2 : 0);
    EXPECT_EQ (r.chains, c.mute ? 0 : 2);
    EXPECT_FALSE (controller->audioEngine.muted.load());
    EXPECT_FALSE (controller->audioEngine.bypassAll.load());
}

// Balloons are sent only when the query says the window is hidden.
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

    // A copy of the current gate settings, changed one field at a time.
    auto gate = controller->gateSettings;
    gate.thresholdDb = -20.0f;
    controller->setGateSettings (gate);
    // Changing only the threshold updates the engine and the settings but does not refresh the
    // controls.
    EXPECT_EQ (r.controls, 0);
    EXPECT_EQ (controller->audioEngine.gate.thresholdDb.load(), -20.0f);
    // Stored with one decimal place.
    EXPECT_EQ (controller->settings->getValue ("gateThreshold"), "-20.0");

    gate.enabled = true;
    controller->setGateSettings (gate);
    // Setting the same enabled state twice refreshes the controls only once.
    controller->setGateSettings (gate);
    EXPECT_EQ (r.controls, 1);
    EXPECT_TRUE (controller->audioEngine.gate.enabled.load());
    EXPECT_EQ (controller->settings->getValue ("gateEnabled"), "1");
}
