// The virtual-cable notice, run by cable_notice_test.sh twice: on the test run's audio devices, with
// the cable (VOCANTA_CABLE=present), and on a PulseAudio server without it (absent).

#include "MainWindowTestSupport.h"

#include <cmath>

using namespace vocanta::test;

class CableNotice : public MainWindowFixture {};

TEST_F (CableNotice, ShowsOnlyWithoutTheCableAndCheckAgainSaysWhichItIs)
{
    const auto cable = juce::SystemStats::getEnvironmentVariable ("VOCANTA_CABLE", {});
    // Any value besides the two that the script sets fails at once, so a direct run cannot pass
    // against unknown devices.
    ASSERT_TRUE (cable == "present" || cable == "absent") << "run by cable_notice_test.sh";
    const bool absent = cable == "absent";

    start();

    EXPECT_EQ (window->cableNoticeShown, absent);

    for (int id : { IDC_CABLE_ICON, IDC_CABLE_TEXT, IDC_CABLE_DOWNLOAD, IDC_CABLE_CHECK })
        EXPECT_EQ (IsWindowVisible (control (id)) != 0, absent) << id;

    // The notice text is checked in both cases, so it is set even while the notice is hidden.
    EXPECT_TRUE (getText (control (IDC_CABLE_TEXT)).startsWith ("VB-Audio Virtual Cable isn't installed."));

    // The notice rows sit above the Microphone group.
    RECT units { 0, 0, 1000, 1000 };
    MapDialogRect (hwnd, &units);
    // py turns n vertical dialog units into pixels: MapDialogRect scales the 1000-unit rectangle,
    // so py(n) = round(bottom × n / 1000). If bottom is 1625, py(8) = 13.
    auto py = [&] (double n) { return (int) std::lround (units.bottom * n / 1000.0); };
    // The group starts 7 units down, plus 29 + 8 + 14 units for the notice rows when the cable is
    // absent.
    EXPECT_EQ (getRectInParent (control (IDC_MIC_GROUP)).top, py (7) + (absent ? py (29) + py (8) + py (14) : 0));

    EXPECT_EQ (getText (control (IDC_OUTPUT_HINT)),
               absent ? juce::String ("Not sending audio anywhere yet. Install VB-Cable, or choose an output in "
                                      "Options > Settings.")
                      : juce::String (juce::CharPointer_UTF8 ("Set Input Device to \xe2\x80\x9c"
                                                              "CABLE Output (VB-Audio Virtual Cable)\xe2\x80\x9d.")));

    if (absent)
    {
        EXPECT_TRUE (saveScreenshot (hwnd, "main_window_without_cable.png"));
    }

    // The click is sent as the WM_COMMAND notification the button would send.
    command (IDC_CABLE_CHECK, BN_CLICKED, control (IDC_CABLE_CHECK));

    EXPECT_EQ (window->cableNoticeShown, absent);
    EXPECT_EQ (statusText(), absent ? "Still can't find VB-Cable. Did you restart after installing it?"
                                    : "VB-Cable found. You're all set.");
    EXPECT_EQ (statusIcon(), absent ? window->smallWarningIcon : nullptr);
    // The countdown after checking again is 360 when the cable is still missing and 150 when it is
    // found.
    EXPECT_EQ (window->statusCountdown, absent ? 360 : 150);
}
