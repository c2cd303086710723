// The Noise Gate dialog on a running controller: sliders to settings and texts, Defaults, the
// meter with its threshold line and the gate's state, and the settings on disk after Close.

#include "NoiseGateDialog.h"
#include "MeterControl.h"
#include "WindowHarness.h"
#include "TestProfile.h"

#include "controller/AppController.h"
#include "resources/resource.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace vocanta::test;

namespace
{
// Reads the MeterState the meter control keeps in its GWLP_USERDATA. When that pointer is null, a
// default MeterState is returned instead, so the checks compare against defaults rather than
// dereference null.
const MeterState& meterOf (HWND dialog)
{
    static const MeterState none;
    auto* state = reinterpret_cast<MeterState*> (GetWindowLongPtrW (GetDlgItem (dialog, IDC_NOISE_GATE_METER), GWLP_USERDATA));
    return state != nullptr ? *state : none;
}

int sliderPosition (HWND dialog, int id)
{
    return (int) SendDlgItemMessageW (dialog, id, TBM_GETPOS, 0, 0);
}

// Moves a slider as a drag does: the trackbar takes the position and tells its parent.
void dragSlider (HWND dialog, int id, int position)
{
    auto trackbar = GetDlgItem (dialog, id);
    SendMessageW (trackbar, TBM_SETPOS, TRUE, position);
    // TBM_SETPOS does not notify the parent, so the dialog is sent the WM_HSCROLL it would get
    // mid-drag, with the position in the high word of wParam.
    SendMessageW (dialog, WM_HSCROLL, MAKEWPARAM (TB_THUMBTRACK, position), reinterpret_cast<LPARAM> (trackbar));
}

juce::String textOf (HWND dialog, int id)
{
    return getText (GetDlgItem (dialog, id));
}

void tick (HWND dialog)
{
    // Runs the dialog's WM_TIMER handling for timer id 1 once, synchronously. Tests use this to
    // step the meter and the state text one tick at a time instead of waiting for real timer
    // messages.
    SendMessageW (dialog, WM_TIMER, 1, 0);
}
} // namespace

class NoiseGateDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseWindowsUi();
        controller = profile.start();
    }

    void TearDown() override
    {
        // The controller is shut down before it is released. The next test starts a fresh one from
        // the profile.
        controller->shutdown();
        controller.reset();
    }

    // Opens the dialog through its launcher; the step runs inside its modal loop. Unless the step
    // closes the dialog itself, Close is pressed after it.
    void runDialog (std::function<void (HWND)> step, bool stepCloses = false)
    {
        // The script runs the step inside the dialog's modal loop once the dialog shows over the
        // owner window.
        ModalScript script (owner.getHandle());
        script.then ([step, stepCloses] (HWND dialog)
        {
            EXPECT_EQ (getText (dialog), "Noise Gate");
            step (dialog);

            if (! stepCloses)
                pressButton (dialog, IDOK);
        });

        // This call blocks until the dialog ends.
        runNoiseGateDialog (owner.getHandle(), *controller);
        // This fails the test if the dialog closed before the step could run.
        EXPECT_TRUE (script.allStepsRan());
    }

    // The audio thread stops writing the gate's state and the meter peak, so a test can set them.
    void stopAudio() { controller->audioEngine.deviceManager.closeAudioDevice(); }

    Profile profile;
    std::unique_ptr<AppController> controller;
    TestWindow owner { 600, 500 };
};

//==============================================================================
struct SliderCase
{
    const char* name;
    int id;
    int position;
    // A pointer to a member lets one loop set and compare any of the gate's float settings.
    float GateSettings::* setting;
    float value;
    int textId;
    const char* text;
};

// The table shows the slider scales. Threshold and reduction positions are dB, attack is half a
// millisecond per step (4 gives 2.0 ms), hold and release are 10 ms per step (200 gives 2000 ms),
// and reduction 80 reads "Silence".
const SliderCase sliderCases[] = {
    { "ThresholdBottom", IDC_NOISE_GATE_THRESHOLD, -60, &GateSettings::thresholdDb, -60.0f, IDC_NOISE_GATE_THRESHOLD_TEXT, "-60 dB" },
    { "ThresholdMiddle", IDC_NOISE_GATE_THRESHOLD, -30, &GateSettings::thresholdDb, -30.0f, IDC_NOISE_GATE_THRESHOLD_TEXT, "-30 dB" },
    { "ThresholdTop", IDC_NOISE_GATE_THRESHOLD, 0, &GateSettings::thresholdDb, 0.0f, IDC_NOISE_GATE_THRESHOLD_TEXT, "0 dB" },
    { "AttackShortest", IDC_NOISE_GATE_ATTACK, 1, &GateSettings::attackMs, 0.5f, IDC_NOISE_GATE_ATTACK_TEXT, "0.5 ms" },
    { "AttackDefault", IDC_NOISE_GATE_ATTACK, 4, &GateSettings::attackMs, 2.0f, IDC_NOISE_GATE_ATTACK_TEXT, "2.0 ms" },
    { "AttackLongest", IDC_NOISE_GATE_ATTACK, 100, &GateSettings::attackMs, 50.0f, IDC_NOISE_GATE_ATTACK_TEXT, "50.0 ms" },
    { "HoldNone", IDC_NOISE_GATE_HOLD, 0, &GateSettings::holdMs, 0.0f, IDC_NOISE_GATE_HOLD_TEXT, "0 ms" },
    { "HoldLongest", IDC_NOISE_GATE_HOLD, 100, &GateSettings::holdMs, 1000.0f, IDC_NOISE_GATE_HOLD_TEXT, "1000 ms" },
    { "ReleaseShortest", IDC_NOISE_GATE_RELEASE, 1, &GateSettings::releaseMs, 10.0f, IDC_NOISE_GATE_RELEASE_TEXT, "10 ms" },
    { "ReleaseLongest", IDC_NOISE_GATE_RELEASE, 200, &GateSettings::releaseMs, 2000.0f, IDC_NOISE_GATE_RELEASE_TEXT, "2000 ms" },
    { "ReductionSilence", IDC_NOISE_GATE_REDUCTION, 80, &GateSettings::rangeDb, 80.0f, IDC_NOISE_GATE_REDUCTION_TEXT, "Silence" },
    { "ReductionJustBelowSilence", IDC_NOISE_GATE_REDUCTION, 79, &GateSettings::rangeDb, 79.0f, IDC_NOISE_GATE_REDUCTION_TEXT, "-79 dB" },
    { "ReductionLeast", IDC_NOISE_GATE_REDUCTION, 6, &GateSettings::rangeDb, 6.0f, IDC_NOISE_GATE_REDUCTION_TEXT, "-6 dB" },
};

TEST_F (NoiseGateDialogTest, SlidersSetTheGateAndTheirTexts)
{
    runDialog ([this] (HWND dialog)
    {
        for (const auto& c : sliderCases)
        {
            SCOPED_TRACE (c.name);
            // Each expected value starts from the current settings, so a case checks that only its
            // own field changed. The cases build on one another.
            auto expected = controller->gateSettings;
            expected.*c.setting = c.value;

            dragSlider (dialog, c.id, c.position);

            EXPECT_EQ (controller->gateSettings, expected);
            EXPECT_EQ (textOf (dialog, c.textId), c.text);
        }

        // Each change reached the engine's gate at once.
        EXPECT_EQ (controller->audioEngine.gate.rangeDb.load(), 6.0f);
        EXPECT_EQ (controller->audioEngine.gate.releaseMs.load(), 2000.0f);
    });
}

TEST_F (NoiseGateDialogTest, TheThresholdLineFollowsTheThresholdSlider)
{
    struct Case { int position; float marker; };

    runDialog ([] (HWND dialog)
    {
        // The marker is (position + 60) / 60. For example, -45 gives 15 / 60 = 0.25.
        for (const auto& c : { Case { -60, 0.0f }, Case { -30, 0.5f }, Case { 0, 1.0f }, Case { -45, 0.25f } })
        {
            dragSlider (dialog, IDC_NOISE_GATE_THRESHOLD, c.position);
            EXPECT_EQ (meterOf (dialog).marker, c.marker) << c.position;
        }
    });
}

// The keyboard moves a trackbar itself, which then tells the dialog.
TEST_F (NoiseGateDialogTest, KeysOnASliderChangeTheGate)
{
    runDialog ([this] (HWND dialog)
    {
        // Home moves the attack trackbar to its lowest position, 1, which is 0.5 ms.
        SendDlgItemMessageW (dialog, IDC_NOISE_GATE_ATTACK, WM_KEYDOWN, VK_HOME, 0);
        EXPECT_EQ (controller->gateSettings.attackMs, 0.5f);
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_ATTACK_TEXT), "0.5 ms");

        SendDlgItemMessageW (dialog, IDC_NOISE_GATE_REDUCTION, WM_KEYDOWN, VK_PRIOR, 0);
        EXPECT_EQ (controller->gateSettings.rangeDb, 74.0f);   // one page of 6 dB down from 80
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_REDUCTION_TEXT), juce::String ("-74 dB"));
    });
}

TEST_F (NoiseGateDialogTest, OpensOnTheStoredValuesAndTheFirstChangeStoresTheSliders)
{
    // The stored values lie off the slider steps, to show that the dialog keeps them until
    // something changes.
    GateSettings stored;
    stored.enabled = true;
    stored.thresholdDb = -45.6f;
    stored.attackMs = 2.2f;
    stored.holdMs = 154.0f;
    stored.releaseMs = 149.0f;
    stored.rangeDb = 79.4f;
    controller->setGateSettings (stored);

    runDialog ([this] (HWND dialog)
    {
        EXPECT_EQ (IsDlgButtonChecked (dialog, IDC_NOISE_GATE_ENABLE), (UINT) BST_CHECKED);

        // The texts show the stored values, the sliders their nearest positions.
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_THRESHOLD_TEXT), "-45 dB");
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_ATTACK_TEXT), "2.2 ms");
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_HOLD_TEXT), "154 ms");
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_RELEASE_TEXT), "149 ms");
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_REDUCTION_TEXT), "-79 dB");
        EXPECT_EQ (sliderPosition (dialog, IDC_NOISE_GATE_THRESHOLD), -46);
        EXPECT_EQ (sliderPosition (dialog, IDC_NOISE_GATE_ATTACK), 4);
        EXPECT_EQ (sliderPosition (dialog, IDC_NOISE_GATE_HOLD), 15);
        EXPECT_EQ (sliderPosition (dialog, IDC_NOISE_GATE_RELEASE), 15);
        EXPECT_EQ (sliderPosition (dialog, IDC_NOISE_GATE_REDUCTION), 79);
        // The marker uses the exact stored threshold: (-45.6 + 60) / 60 = 0.24.
        EXPECT_NEAR (meterOf (dialog).marker, 0.24f, 1.0e-4f);
        // Opening the dialog left the stored value untouched.
        EXPECT_EQ (controller->gateSettings.thresholdDb, -45.6f);

        // Nothing was applied by opening; switching the gate off stores what the sliders show.
        SendDlgItemMessageW (dialog, IDC_NOISE_GATE_ENABLE, BM_CLICK, 0, 0);
        // These are the values the slider positions stand for: -46 dB, 4 × 0.5 = 2.0 ms, 15 × 10 =
        // 150 ms twice, and 79 dB.
        GateSettings expected;
        expected.enabled = false;
        expected.thresholdDb = -46.0f;
        expected.attackMs = 2.0f;
        expected.holdMs = 150.0f;
        expected.releaseMs = 150.0f;
        expected.rangeDb = 79.0f;
        EXPECT_EQ (controller->gateSettings, expected);
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_THRESHOLD_TEXT), "-46 dB");
    });
}

TEST_F (NoiseGateDialogTest, DefaultsKeepTheOnOffState)
{
    // Both states are run, so Defaults is shown to restore enabled as it found it rather than to a
    // fixed value.
    for (const bool enabled : { false, true })
    {
        SCOPED_TRACE (enabled ? "on" : "off");
        GateSettings changed;
        changed.enabled = enabled;
        changed.thresholdDb = -20.0f;
        changed.attackMs = 10.0f;
        changed.holdMs = 500.0f;
        changed.releaseMs = 1000.0f;
        changed.rangeDb = 20.0f;
        controller->setGateSettings (changed);

        runDialog ([this, enabled] (HWND dialog)
        {
            pressButton (dialog, IDC_NOISE_GATE_DEFAULTS);
            // Messages are pumped for at most 2000 ms until the threshold reads the default -45
            // dB, before the other values are checked.
            pumpUntil ([&] { return controller->gateSettings.thresholdDb == -45.0f; }, 2000);

            // A default GateSettings holds the defaults. Only enabled is set back to this case's
            // state.
            GateSettings expected;
            expected.enabled = enabled;
            EXPECT_EQ (controller->gateSettings, expected);
            EXPECT_EQ (IsDlgButtonChecked (dialog, IDC_NOISE_GATE_ENABLE), enabled ? (UINT) BST_CHECKED : (UINT) BST_UNCHECKED);
            EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_THRESHOLD_TEXT), "-45 dB");
            EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_ATTACK_TEXT), "2.0 ms");
            EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_HOLD_TEXT), "150 ms");
            EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_RELEASE_TEXT), "150 ms");
            EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_REDUCTION_TEXT), "Silence");
            EXPECT_EQ (sliderPosition (dialog, IDC_NOISE_GATE_THRESHOLD), -45);
            EXPECT_EQ (sliderPosition (dialog, IDC_NOISE_GATE_ATTACK), 4);
            EXPECT_EQ (sliderPosition (dialog, IDC_NOISE_GATE_HOLD), 15);
            EXPECT_EQ (sliderPosition (dialog, IDC_NOISE_GATE_RELEASE), 15);
            EXPECT_EQ (sliderPosition (dialog, IDC_NOISE_GATE_REDUCTION), 80);
        });
    }
}

//==============================================================================
TEST_F (NoiseGateDialogTest, StateTextAndMeterColourFollowTheGate)
{
    // With the device closed, the audio thread no longer overwrites isOpen and the meter peak, so
    // the test sets them by hand.
    stopAudio();
    auto& gate = controller->audioEngine.gate;

    runDialog ([&] (HWND dialog)
    {
        tick (dialog);
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_STATE), "Gate off");
        // State 1 is what every case shows except an enabled gate that is closed, which shows 3.
        EXPECT_EQ (meterOf (dialog).state, 1);

        // With the gate off, a closed gate state and a moved threshold still read "Gate off".
        gate.isOpen = false;
        dragSlider (dialog, IDC_NOISE_GATE_THRESHOLD, -10);
        tick (dialog);
        EXPECT_EQ (controller->gateSettings.thresholdDb, -10.0f);
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_STATE), "Gate off");
        EXPECT_EQ (meterOf (dialog).state, 1);

        // The click turns the gate on in both the settings and the engine.
        SendDlgItemMessageW (dialog, IDC_NOISE_GATE_ENABLE, BM_CLICK, 0, 0);
        ASSERT_TRUE (controller->gateSettings.enabled);
        ASSERT_TRUE (gate.enabled.load());
        tick (dialog);
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_STATE), "Gate closed");
        EXPECT_EQ (meterOf (dialog).state, 3);

        gate.isOpen = true;
        tick (dialog);
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_STATE), "Gate open");
        EXPECT_EQ (meterOf (dialog).state, 1);

        // Turning the gate off again brings "Gate off" back even though the gate state is closed.
        SendDlgItemMessageW (dialog, IDC_NOISE_GATE_ENABLE, BM_CLICK, 0, 0);
        gate.isOpen = false;
        tick (dialog);
        EXPECT_EQ (textOf (dialog, IDC_NOISE_GATE_STATE), "Gate off");
        EXPECT_EQ (meterOf (dialog).state, 1);
    });
}

TEST_F (NoiseGateDialogTest, MeterJumpsToAPeakAndFallsOnePointTwoDecibelsATick)
{
    stopAudio();
    // The bar spans 60 dB, so each tick falls 1.2 dB, which is 0.02 of the bar.
    auto& peak = controller->audioEngine.gateMeterPeak;

    runDialog ([&] (HWND dialog)
    {
        tick (dialog);
        EXPECT_EQ (meterOf (dialog).level, 0.0f);

        peak = 1.0f;
        tick (dialog);
        EXPECT_EQ (meterOf (dialog).level, 1.0f);
        // Each tick resets the peak to 0, so a peak is shown once and then falls like any other
        // level.
        EXPECT_EQ (peak.load(), 0.0f);   // taken, not only read

        // From 0 dB to the floor in 50 ticks of 1.2 dB.
        for (int i = 1; i <= 50; ++i)
        {
            tick (dialog);
            // The expected level stops at 0, the floor. After 50 ticks it is exactly 0.
            EXPECT_NEAR (meterOf (dialog).level, std::max (0.0f, 1.0f - 0.02f * (float) i), 1.0e-4f) << "tick " << i;
        }

        EXPECT_EQ (meterOf (dialog).level, 0.0f);

        // A peak above the shown level jumps straight up: 0.1 is -20 dB, two thirds of the bar.
        peak = 0.1f;
        tick (dialog);
        // -20 dB sits 40 dB above the -60 dB floor, so the level is 40 / 60 = 0.6667.
        EXPECT_NEAR (meterOf (dialog).level, 0.6667f, 1.0e-4f);

        // A smaller peak than the falling level does not stop the fall.
        peak = 0.05f;   // -26 dB
        tick (dialog);
        // -26 dB would be 0.5667, which is below the falling level, so the fall goes on: 0.6667 -
        // 0.02 = 0.6467.
        EXPECT_NEAR (meterOf (dialog).level, 0.6467f, 1.0e-4f);
    });
}

// The gate on a real device: with a silent microphone the audio thread closes it, and the dialog's
// own timer shows that.
TEST_F (NoiseGateDialogTest, ASilentMicrophoneClosesTheGate)
{
    // This test needs a real input device. Without one, the gate would never be driven.
    ASSERT_NE (controller->audioEngine.deviceManager.getCurrentAudioDevice(), nullptr);

    runDialog ([&] (HWND dialog)
    {
        SendDlgItemMessageW (dialog, IDC_NOISE_GATE_ENABLE, BM_CLICK, 0, 0);
        // The audio thread needs time to close the gate, so this waits up to 5000 ms while
        // pumping, and prints the last state text if it never changes.
        EXPECT_TRUE (pumpUntil ([&] { return textOf (dialog, IDC_NOISE_GATE_STATE) == "Gate closed"; }, 5000))
            << textOf (dialog, IDC_NOISE_GATE_STATE);
        EXPECT_EQ (meterOf (dialog).state, 3);

        EXPECT_TRUE (saveScreenshot (dialog, "noise_gate_dialog.png"));
    });
}

//==============================================================================
TEST_F (NoiseGateDialogTest, CloseEscAndTheCloseBoxEndItAndTheValuesAreOnDisk)
{
    const auto settingsFile = controller->settings->getFile();
    struct Case { const char* name; std::function<void (HWND)> close; };
    const Case cases[] = {
        { "Close", [] (HWND dialog) { pressButton (dialog, IDOK); } },
        { "Esc", [] (HWND dialog) { pressButton (dialog, IDCANCEL); } },
        { "CloseBox", [] (HWND dialog) { PostMessageW (dialog, WM_SYSCOMMAND, SC_CLOSE, 0); } },
    };

    // The threshold goes up by one for each case (-49, -48, -47), so a value left on disk by the
    // previous case cannot pass.
    int threshold = -50;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++threshold;

        runDialog ([&] (HWND dialog)
        {
            dragSlider (dialog, IDC_NOISE_GATE_THRESHOLD, threshold);
            // Position 30 on the hold slider is 300 ms.
            dragSlider (dialog, IDC_NOISE_GATE_HOLD, 30);
            SendDlgItemMessageW (dialog, IDC_NOISE_GATE_ENABLE, BM_CLICK, 0, 0);
            c.close (dialog);
        }, true);

        // Written when the dialog ended, not 3 s later.
        const auto onDisk = Profile::readSettings (settingsFile);
        EXPECT_EQ (onDisk->getDoubleValue ("gateThreshold"), (double) threshold);
        EXPECT_EQ (onDisk->getDoubleValue ("gateHold"), 300.0);
        // The enable click flips the state in each case, so the disk is compared with the
        // controller's current value.
        EXPECT_EQ (onDisk->getBoolValue ("gateEnabled"), controller->gateSettings.enabled);
    }
}
