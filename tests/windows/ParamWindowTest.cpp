// The parameter window in process: its rows for real plugins, the user's edits as the controls report
// them, the coalesced refresh, closing, the layout with scrolling and the cascade, and the size a big
// plugin has. Screenshots land in this test's working folder.

#include "MainWindow.h"
#include "ParamTestProcessor.h"
#include "TestPlugin.h"
#include "WindowHarness.h"

#include "../native/PluginTestSupport.h"

#include "pluginwindows/ParamWindow.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <thread>

using namespace vocanta::test;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadFixture (const juce::String& name, FixtureFormat format)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VSTPluginFormat());
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto plugin = formats.createPluginInstance (fixtureDescription (formats, format, name), 48000.0, 512, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// A window with a count of the close requests it made. The relays must outlive the processor, as a
// slot keeps them: declare them first.
struct OpenWindow
{
    OpenWindow (juce::AudioProcessor& processor, PluginListenerRelays& relays, const juce::String& title = "Test - Default")
    {
        initialiseWindowsUi();
        window = std::make_unique<ParamWindow> (processor, relays, title, [this] { ++closeRequests; });
        hwnd = window->getHandle();
        pumpMessages (20);
    }

    ~OpenWindow()
    {
        window.reset();
        pumpMessages (20);
    }

    HWND control (int row) const { return window->getRowControls()[(size_t) row].control; }
    HWND label (int row) const { return window->getRowControls()[(size_t) row].label; }
    HWND valueText (int row) const { return window->getRowControls()[(size_t) row].valueText; }
    int position (int row) const { return (int) SendMessageW (control (row), TBM_GETPOS, 0, 0); }

    std::unique_ptr<ParamWindow> window;
    HWND hwnd = nullptr;
    int closeRequests = 0;
};

RECT clientRect (HWND hwnd)
{
    RECT r {};
    GetClientRect (hwnd, &r);
    return r;
}

// Dialog units of the window's font in pixels, measured by the system.
int horizontal (HWND dialog, int units) { return dialogUnitsToPixels (dialog, 0, 0, units, 0).right; }
int vertical (HWND dialog, int units) { return dialogUnitsToPixels (dialog, 0, 0, 0, units).bottom; }

std::vector<ParamSetup> manySliders (int count)
{
    std::vector<ParamSetup> setups;

    for (int i = 0; i < count; ++i)
    {
        ParamSetup s;
        s.name = "Param " + juce::String (i + 1);
        setups.push_back (s);
    }

    return setups;
}

// The windows of this process: its top-level windows (a combo box's drop-down list is one) and their
// children.
int countProcessWindows()
{
    struct Count
    {
        int windows = 0;

        static BOOL CALLBACK child (HWND, LPARAM data)
        {
            ++reinterpret_cast<Count*> (data)->windows;
            return TRUE;
        }

        static BOOL CALLBACK topLevel (HWND hwnd, LPARAM data)
        {
            DWORD process = 0;
            GetWindowThreadProcessId (hwnd, &process);

            if (process == GetCurrentProcessId())
            {
                ++reinterpret_cast<Count*> (data)->windows;
                EnumChildWindows (hwnd, child, data);
            }

            return TRUE;
        }
    };

    Count count;
    EnumWindows (Count::topLevel, (LPARAM) &count);
    return count.windows;
}

std::vector<ParamSetup> manyLists (int count)
{
    auto setups = manySliders (count);

    for (auto& s : setups)
    {
        s.discrete = true;
        s.numSteps = 5;
    }

    return setups;
}

void sendKey (HWND target, UINT message, UINT key)
{
    const auto scan = MapVirtualKeyW (key, MAPVK_VK_TO_VSC);
    const LPARAM up = message == WM_KEYUP ? (LPARAM) ((1u << 30) | (1u << 31)) : 0;
    SendMessageW (target, message, key, (LPARAM) (1 | (scan << 16)) | up);
}

// A key press handed to the message loop's parameter-window hook, as the program's loop does.
bool pressDialogKey (HWND target, UINT key)
{
    MSG msg { target, WM_KEYDOWN, key, (LPARAM) (1 | (MapVirtualKeyW (key, MAPVK_VK_TO_VSC) << 16)), GetTickCount(), {} };
    return isParamWindowDialogMessage (msg);
}

// Counts the refresh messages the window receives.
LRESULT CALLBACK countRefreshes (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    if (message == ParamWindow::WM_APP_PARAMS_REFRESH)
        ++*reinterpret_cast<int*> (data);

    return DefSubclassProc (hwnd, message, wParam, lParam);
}
} // namespace

//==============================================================================
TEST (ParamWindowFixture, ShowsEveryParameterOfThePluginWithoutEditor)
{
    PluginListenerRelays relays;
    auto plugin = loadFixture ("Vocanta Test Gain", FixtureFormat::vst3);
    ASSERT_NE (plugin, nullptr);
    OpenWindow w (*plugin, relays, "Vocanta Test Gain - Default");
    ASSERT_NE (w.hwnd, nullptr);

    EXPECT_TRUE (IsWindowVisible (w.hwnd));
    EXPECT_EQ (getText (w.hwnd), "Vocanta Test Gain - Default");
    EXPECT_TRUE (isParamWindow (w.hwnd));
    EXPECT_NE (SendMessageW (w.hwnd, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE (SendMessageW (w.hwnd, WM_GETICON, ICON_SMALL, 0), 0);
    EXPECT_EQ (GetWindow (w.hwnd, GW_OWNER), nullptr);

    // Over VST3 the bool and the choice are lists, and the wrapper adds "Bypass".
    struct ExpectedRow { const char* name; const char* className; bool valueText; };
    const ExpectedRow expected[] = { { "Gain", "msctls_trackbar32", true }, { "Invert", "ComboBox", false },
                                 { "Mode", "ComboBox", false }, { "Bypass", "ComboBox", false } };
    ASSERT_EQ (w.window->getRowControls().size(), std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        SCOPED_TRACE (i);
        const auto base = 5000 + 4 * i;
        EXPECT_EQ (GetDlgItem (w.hwnd, base), w.label (i));
        EXPECT_EQ (GetDlgItem (w.hwnd, base + 1), w.control (i));
        EXPECT_EQ (GetDlgItem (w.hwnd, base + 2) != nullptr, expected[i].valueText);
        EXPECT_EQ (getText (w.label (i)), expected[i].name);
        EXPECT_TRUE (getClassName (w.control (i)).equalsIgnoreCase (expected[i].className)) << getClassName (w.control (i));
    }

    // Gain 1.0 of 0..2, shown as the plugin writes it.
    auto* gain = findParameter (*plugin, "Gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (w.position (0), 250);
    EXPECT_EQ (getText (w.valueText (0)), gain->getCurrentValueAsText().trim());

    const auto mode = w.control (2);
    ASSERT_EQ (SendMessageW (mode, CB_GETCOUNT, 0, 0), 3);
    wchar_t item[64] {};
    SendMessageW (mode, CB_GETLBTEXT, 2, (LPARAM) item);
    EXPECT_EQ (juce::String (item), "Right");
    EXPECT_EQ (SendMessageW (mode, CB_GETCURSEL, 0, 0), 0);

    EXPECT_EQ (GetFocus(), w.control (0));

    EXPECT_TRUE (saveScreenshot (w.hwnd, "param_window.png"));

    w.window.reset();
    EXPECT_FALSE (IsWindow (w.hwnd));
}

//==============================================================================
class ParamWindowEdits : public testing::Test
{
protected:
    PluginListenerRelays relays;
    ParamTestProcessor processor { threeKinds() };
    HostRecorder host { processor };
    OpenWindow w { processor, relays };

    static constexpr int slider = 0, toggle = 1, choice = 2;

    POINT thumbCentre()
    {
        RECT thumb {};
        SendMessageW (w.control (slider), TBM_GETTHUMBRECT, 0, (LPARAM) &thumb);
        return { (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2 };
    }

    void mouse (UINT message, POINT p)
    {
        SendMessageW (w.control (slider), message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM (p.x, p.y));
    }
};

TEST_F (ParamWindowEdits, DraggingTheThumbIsOneGesture)
{
    auto p = thumbCentre();
    mouse (WM_LBUTTONDOWN, p);

    for (int i = 0; i < 6; ++i)
    {
        p.x += 10;
        mouse (WM_MOUSEMOVE, p);
    }

    mouse (WM_LBUTTONUP, p);

    const auto events = host.events();
    int begins = 0, ends = 0, values = 0;

    for (auto& e : events)
    {
        begins += e == "begin 0" ? 1 : 0;
        ends += e == "end 0" ? 1 : 0;
        values += e.startsWith ("value 0 ") ? 1 : 0;
    }

    EXPECT_EQ (begins, 1) << events.joinIntoString (", ");
    EXPECT_EQ (ends, 1) << events.joinIntoString (", ");
    EXPECT_GE (values, 6) << events.joinIntoString (", ");
    EXPECT_EQ (events[0], "begin 0");
    EXPECT_EQ (events[events.size() - 1], "end 0");
    EXPECT_GT (w.position (slider), 0);
    EXPECT_FLOAT_EQ (processor.param (slider).getValue(), (float) w.position (slider) / 1000.0f);
}

TEST_F (ParamWindowEdits, AHeldArrowKeyIsOneGestureThatEndsWithTheKey)
{
    for (int i = 0; i < 3; ++i)
        sendKey (w.control (slider), WM_KEYDOWN, VK_RIGHT);

    sendKey (w.control (slider), WM_KEYUP, VK_RIGHT);

    EXPECT_EQ (host.events(), juce::StringArray ({ "begin 0", "value 0 0.010", "value 0 0.020", "value 0 0.030", "end 0" }));
    EXPECT_EQ (getText (w.valueText (slider)), "0.03");
}

TEST_F (ParamWindowEdits, ACheckBoxClickAndAListSelectionAreOneGestureEach)
{
    SendMessageW (w.control (toggle), BM_CLICK, 0, 0);
    sendKey (w.control (choice), WM_KEYDOWN, VK_DOWN);

    EXPECT_EQ (host.events(), juce::StringArray ({ "begin 1", "value 1 1.000", "end 1",
                                                   "begin 2", "value 2 0.250", "end 2" }));
    EXPECT_EQ (getText (w.valueText (toggle)), "1.00");
    EXPECT_EQ (SendMessageW (w.control (toggle), BM_GETCHECK, 0, 0), BST_CHECKED);
}

// A key held on the slider while automation moves the same parameter: the text follows at once, the
// thumb once the key is let go (the trackbar reports no position then, only the end of tracking).
TEST_F (ParamWindowEdits, AutomationDuringAKeyPressMovesTheTextAndAfterwardsTheThumb)
{
    sendKey (w.control (slider), WM_KEYDOWN, VK_RIGHT);
    ASSERT_EQ (w.position (slider), 10);

    std::thread automation ([this] { processor.param (slider).setValueNotifyingHost (0.9f); });
    automation.join();
    pumpMessages (30);

    EXPECT_EQ (w.position (slider), 10);
    EXPECT_EQ (getText (w.valueText (slider)), "0.90");

    sendKey (w.control (slider), WM_KEYUP, VK_RIGHT);
    EXPECT_EQ (w.position (slider), 900);
    EXPECT_FLOAT_EQ (processor.param (slider).getValue(), 0.9f);
}

//==============================================================================
// A plugin that keeps something other than what it is sent: after the edit and one refresh, control and
// value text show what the plugin holds; a slider once the keys are let go.
constexpr int sliderRow = 0, toggleRow = 1, choiceRow = 2;   // of threeKinds()

struct KeptCase
{
    const char* label;
    int row;
    std::function<float (float sent, float held)> keep;
    int expectedPosition;   // for the check box 1 checked, 0 not
    const char* expectedText;
};

void PrintTo (const KeptCase& c, std::ostream* os) { *os << c.label; }

class ParamWindowKeptValues : public testing::TestWithParam<KeptCase>
{
protected:
    static std::vector<ParamSetup> setups()
    {
        auto s = threeKinds();
        s[(size_t) GetParam().row].keep = GetParam().keep;
        return s;
    }

    PluginListenerRelays relays;
    ParamTestProcessor processor { setups() };
    OpenWindow w { processor, relays };
};

TEST_P (ParamWindowKeptValues, ControlsShowWhatThePluginKept)
{
    const auto row = GetParam().row;
    const auto control = w.control (row);
    int position = -1;

    switch (row)
    {
        case sliderRow:
            for (int i = 0; i < 4; ++i)
                sendKey (control, WM_KEYDOWN, VK_NEXT);

            // Where the user left it while the keys are held.
            pumpMessages (20);
            EXPECT_EQ (w.position (row), 400);
            sendKey (control, WM_KEYUP, VK_NEXT);
            pumpMessages (20);
            position = w.position (row);
            break;

        case toggleRow:
            SendMessageW (control, BM_CLICK, 0, 0);
            pumpMessages (20);
            position = SendMessageW (control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
            break;

        default:
            sendKey (control, WM_KEYDOWN, VK_DOWN);
            pumpMessages (20);
            position = (int) SendMessageW (control, CB_GETCURSEL, 0, 0);
            break;
    }

    EXPECT_EQ (position, GetParam().expectedPosition);

    if (w.valueText (row) != nullptr)
        EXPECT_EQ (getText (w.valueText (row)), GetParam().expectedText);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ParamWindowKeptValues,
    testing::Values (KeptCase { "SliderSnapsToQuarters", sliderRow,
                                [] (float sent, float) { return std::round (sent * 4.0f) / 4.0f; }, 500, "0.50" },
                     KeptCase { "CheckBoxRefused", toggleRow, [] (float, float held) { return held; }, 0, "0.00" },
                     KeptCase { "ListItemRefused", choiceRow, [] (float, float held) { return held; }, 0, "" }),
    [] (const auto& info) { return std::string (info.param.label); });

// Over VST2 a plugin's stepped "Mode" is a slider (JUCE reports it as continuous and reads its value from
// the plugin): let go between two steps, the thumb goes to the step the plugin took.
TEST (ParamWindowKeptValuesOfAPlugin, AVst2SliderGoesToThePluginsStep)
{
    PluginListenerRelays relays;
    auto plugin = loadFixture ("Vocanta Test Gain", FixtureFormat::vst2);
    ASSERT_NE (plugin, nullptr);
    OpenWindow w (*plugin, relays);
    ASSERT_EQ (getText (w.label (2)), "Mode");
    ASSERT_EQ (w.position (2), 0);

    for (int i = 0; i < 4; ++i)
        sendKey (w.control (2), WM_KEYDOWN, VK_NEXT);

    sendKey (w.control (2), WM_KEYUP, VK_NEXT);
    pumpMessages (30);

    EXPECT_EQ (w.position (2), 500);
    EXPECT_EQ (getText (w.valueText (2)), "Left");
}

// End and Home take a slider to the parameter's top and bottom values, whatever its intervals.
TEST (ParamWindowSliderRange, EndAndHomeReachTheTopAndTheBottom)
{
    PluginListenerRelays relays;
    auto plugin = loadFixture ("Vocanta Test Many Params", FixtureFormat::vst3);
    ASSERT_NE (plugin, nullptr);
    OpenWindow w (*plugin, relays);

    struct RangeCase { int row; const char* name; int steps; };

    for (const auto& c : { RangeCase { 0, "Gain", 1000 }, RangeCase { 4, "Steps 65", 64 },
                           RangeCase { 5, "Steps 1001", 1000 }, RangeCase { 6, "Steps 1002", 1000 } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (getText (w.label (c.row)), c.name);
        auto* param = plugin->getParameters()[c.row];
        EXPECT_EQ (SendMessageW (w.control (c.row), TBM_GETRANGEMAX, 0, 0), c.steps);

        for (const auto key : { VK_END, VK_HOME })
        {
            sendKey (w.control (c.row), WM_KEYDOWN, (UINT) key);
            sendKey (w.control (c.row), WM_KEYUP, (UINT) key);
            pumpMessages (20);

            const auto top = key == VK_END;
            EXPECT_EQ (param->getValue(), top ? 1.0f : 0.0f);
            EXPECT_EQ (w.position (c.row), top ? c.steps : 0);
            EXPECT_EQ (getText (w.valueText (c.row)), getParameterValueText (*param));
        }
    }
}

//==============================================================================
enum class MenuFrom { sliderClick, labelClick, menuKeyOnToggle };

struct ResetCase
{
    const char* label;
    MenuFrom from;
    int row;
    const char* expectedValue;
};

class ParamWindowReset : public ParamWindowEdits, public testing::WithParamInterface<ResetCase> {};

TEST_P (ParamWindowReset, ResetToDefaultIsOneGestureAndMovesTheControl)
{
    const auto row = GetParam().row;
    RECT r {};
    GetWindowRect (GetParam().from == MenuFrom::labelClick ? w.label (row) : w.control (row), &r);
    const POINT inside { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };

    // The menu's own loop takes these: the first item, chosen.
    PostMessageW (w.hwnd, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW (w.hwnd, WM_KEYDOWN, VK_RETURN, 0);

    switch (GetParam().from)
    {
        case MenuFrom::sliderClick:
            SendMessageW (w.hwnd, WM_CONTEXTMENU, (WPARAM) w.control (row), MAKELPARAM (inside.x, inside.y));
            break;

        case MenuFrom::labelClick:
            SendMessageW (w.hwnd, WM_CONTEXTMENU, (WPARAM) w.hwnd, MAKELPARAM (inside.x, inside.y));
            break;

        case MenuFrom::menuKeyOnToggle:
            SetFocus (w.control (row));
            SendMessageW (w.hwnd, WM_CONTEXTMENU, (WPARAM) w.control (row), MAKELPARAM (-1, -1));
            break;
    }

    const auto r0 = juce::String (row);
    const juce::StringArray expected { "begin " + r0, "value " + r0 + " " + GetParam().expectedValue, "end " + r0 };
    EXPECT_EQ (host.events(), expected);

    if (row == slider)
        EXPECT_EQ (w.position (slider), 750);
    else if (row == toggle)
        EXPECT_EQ (SendMessageW (w.control (toggle), BM_GETCHECK, 0, 0), BST_CHECKED);
    else
        EXPECT_EQ (SendMessageW (w.control (choice), CB_GETCURSEL, 0, 0), 2);

    if (w.valueText (row) != nullptr)
        EXPECT_EQ (getText (w.valueText (row)), juce::String (processor.param (row).getDefaultValue(), 2));
}

INSTANTIATE_TEST_SUITE_P (Cases, ParamWindowReset,
                          testing::Values (ResetCase { "RightClickOnASlider", MenuFrom::sliderClick, 0, "0.750" },
                                           ResetCase { "RightClickOnALabel", MenuFrom::labelClick, 2, "0.500" },
                                           ResetCase { "MenuKeyOnACheckBox", MenuFrom::menuKeyOnToggle, 1, "1.000" }),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
struct CloseCase
{
    const char* label;
    std::function<void (HWND dialog, HWND focused)> close;
};

class ParamWindowClose : public testing::TestWithParam<CloseCase> {};

TEST_P (ParamWindowClose, OnlyAsksItsOwner)
{
    PluginListenerRelays relays;
    ParamTestProcessor processor (threeKinds());
    OpenWindow w (processor, relays);

    GetParam().close (w.hwnd, w.control (0));
    pumpMessages (20);

    EXPECT_EQ (w.closeRequests, 1);
    EXPECT_TRUE (IsWindow (w.hwnd));
}

INSTANTIATE_TEST_SUITE_P (Cases, ParamWindowClose,
                          testing::Values (CloseCase { "CloseBox", [] (HWND d, HWND) { SendMessageW (d, WM_SYSCOMMAND, SC_CLOSE, 0); } },
                                           CloseCase { "Escape", [] (HWND, HWND f) { EXPECT_TRUE (pressDialogKey (f, VK_ESCAPE)); } }),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// Changes from another thread: one refresh message, and the row follows the plugin's value.
TEST (ParamWindowRefresh, TwoHundredChangesFromAnotherThreadAreOneRefresh)
{
    PluginListenerRelays relays;
    auto plugin = loadFixture ("Vocanta Test Gain", FixtureFormat::vst3);
    ASSERT_NE (plugin, nullptr);
    auto* gain = findParameter (*plugin, "Gain");
    ASSERT_NE (gain, nullptr);
    OpenWindow w (*plugin, relays);
    int refreshes = 0;
    SetWindowSubclass (w.hwnd, countRefreshes, 1, (DWORD_PTR) &refreshes);

    std::thread automation ([gain]
    {
        for (int i = 1; i <= 200; ++i)
            gain->setValueNotifyingHost ((float) i / 250.0f);
    });
    automation.join();
    pumpMessages (50);

    EXPECT_EQ (refreshes, 1);
    EXPECT_EQ (w.position (0), 800);
    EXPECT_EQ (getText (w.valueText (0)), gain->getCurrentValueAsText().trim());

    RemoveWindowSubclass (w.hwnd, countRefreshes, 1);
}

// The plugin automates from its processing on the audio thread while windows open and close: each window
// follows it while open, and no call reaches a window that closed. Every window is made in one place in
// memory, so a call meant for a closed window of the automated plugin would land in the window made there
// next, of a plugin that never changes, and ask it for a refresh.
TEST (ParamWindowRefresh, WindowsOpenAndCloseWhileThePluginAutomatesOnTheAudioThread)
{
    PluginListenerRelays automatedRelays, quietRelays;
    ParamTestProcessor automated (manySliders (8)), quiet (manySliders (8));
    const ScopedAudioThread audio (automated, 8, std::chrono::milliseconds (10));
    initialiseWindowsUi();
    std::optional<ParamWindow> window;

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        window.emplace (automated, automatedRelays, "Automated", nullptr);
        const auto valueText = window->getRowControls()[0].valueText;
        ASSERT_NE (valueText, nullptr);
        const auto shown = getText (valueText);
        EXPECT_TRUE (pumpUntil ([&] { return getText (valueText) != shown; }));
        window.reset();

        window.emplace (quiet, quietRelays, "Quiet", nullptr);
        int refreshes = 0;
        SetWindowSubclass (window->getHandle(), countRefreshes, 1, (DWORD_PTR) &refreshes);
        const auto blocks = audio.getBlocks();
        EXPECT_TRUE (pumpUntil ([&] { return audio.getBlocks() >= blocks + 3 || refreshes > 0; }));
        pumpMessages (2);
        EXPECT_EQ (refreshes, 0);
        RemoveWindowSubclass (window->getHandle(), countRefreshes, 1);
        window.reset();
    }
}

// A plugin that renames its parameters and the texts of its lists says so: the rows made when the window
// opened show the new texts, as do the rows made later, and the label column follows the longer names.
TEST (ParamWindowRefresh, NewNamesAndListTextsReachEveryRow)
{
    PluginListenerRelays relays;
    auto setups = manyLists (80);

    for (auto& setup : setups)
        setup.value = 0.5f;

    ParamTestProcessor processor (setups);
    OpenWindow w (processor, relays);
    ASSERT_NE (w.label (0), nullptr);
    ASSERT_EQ (w.label (79), nullptr);   // made when it comes into view
    const auto labelWidth = getRectInParent (w.label (0)).right - getRectInParent (w.label (0)).left;

    for (int i = 0; i < 80; ++i)
    {
        processor.param (i).setup.name = "Renamed parameter " + juce::String (i + 1);
        processor.param (i).setup.text = [i] (float v) { return juce::String (i + 1) + "." + juce::String (juce::roundToInt (v * 4.0f)); };
    }

    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
    EXPECT_TRUE (pumpUntil ([&] { return getText (w.label (0)) == "Renamed parameter 1"; }));
    SendMessageW (w.hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    pumpMessages (20);

    for (int i = 0; i < 80; ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_NE (w.label (i), nullptr);
        EXPECT_EQ (getText (w.label (i)), "Renamed parameter " + juce::String (i + 1));

        const auto list = w.control (i);
        ASSERT_EQ (SendMessageW (list, CB_GETCOUNT, 0, 0), 5);
        wchar_t item[64] {};
        SendMessageW (list, CB_GETLBTEXT, 4, (LPARAM) item);
        EXPECT_EQ (juce::String (item), juce::String (i + 1) + ".4");
        // Still showing the value.
        EXPECT_EQ (SendMessageW (list, CB_GETCURSEL, 0, 0), 2);
    }

    EXPECT_GT (getRectInParent (w.label (0)).right - getRectInParent (w.label (0)).left, labelWidth);
}

//==============================================================================
// A plugin that says in every block that its parameters' details changed: the window reads them again a
// few times a second, only for the rows in view, and writes or moves nothing while nothing changed.

// A fixture plugin over one format.
struct FormatCase
{
    const char* label;
    FixtureFormat format;
};

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.label; }

// Counts what a child window is told: moves and new texts.
struct ChildEvents
{
    int moves = 0, texts = 0;

    static LRESULT CALLBACK proc (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        auto& events = *reinterpret_cast<ChildEvents*> (data);
        events.moves += message == WM_WINDOWPOSCHANGING ? 1 : 0;
        events.texts += message == WM_SETTEXT ? 1 : 0;
        return DefSubclassProc (hwnd, message, wParam, lParam);
    }
};

class ParamWindowBusyDisplay : public testing::Test
{
protected:
    // The window's refresh after this notice is past the interval: the next notice waits for it.
    void showOneNotice()
    {
        processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
        pumpMessages (20);
    }

    int madeRows() const
    {
        int made = 0;

        for (const auto& row : w.window->getRowControls())
            made += row.label != nullptr ? 1 : 0;

        return made;
    }

    int nameReads (int row) { return processor.nameReads()[(size_t) row] - readBefore[(size_t) row]; }

    // Parks the rows out of view.
    static constexpr int numRows = 200;
    PluginListenerRelays relays;
    ParamTestProcessor processor { manySliders (numRows) };
    OpenWindow w { processor, relays };
    std::vector<int> readBefore = processor.nameReads();
};

TEST_F (ParamWindowBusyDisplay, NoticesInEveryBlockAreReadAFewTimesASecondAndMoveNothing)
{
    const auto made = madeRows();
    ASSERT_GT (made, 0);
    ASSERT_LT (made, numRows);
    std::vector<ChildEvents> labels ((size_t) made);

    for (int i = 0; i < made; ++i)
        SetWindowSubclass (w.label (i), ChildEvents::proc, 1, (DWORD_PTR) &labels[(size_t) i]);

    constexpr int playing = 1000, after = 2 * (int) ParamWindowModel::infoRefreshInterval;
    processor.busyDisplay = true;
    int blocks = 0;

    {
        const ScopedAudioThread audio (processor, 0, std::chrono::milliseconds (5));
        pumpMessages (playing);
        blocks = audio.getBlocks();
    }

    pumpMessages (after);
    processor.busyDisplay = false;

    int reads = 0, moves = 0, texts = 0;

    for (int i = 0; i < numRows; ++i)
        reads += nameReads (i);

    for (int i = 0; i < made; ++i)
    {
        RemoveWindowSubclass (w.label (i), ChildEvents::proc, 1);
        moves += labels[(size_t) i].moves;
        texts += labels[(size_t) i].texts;
    }

    // The plugin said it far more often than the window reads the rows in view.
    const auto refreshes = (playing + after) / ParamWindowModel::infoRefreshInterval + 2;
    ASSERT_GT (blocks, 4 * refreshes);
    EXPECT_GT (reads, 0);
    EXPECT_LE (reads, made * refreshes) << blocks << " notices";
    EXPECT_EQ (moves, 0);
    EXPECT_EQ (texts, 0);
}

// A new name that comes while the window waits for the interval to pass reaches its label when it has
// passed, and the label column widens with it: the rows in view move at once, those parked out of view
// when they come into view.
TEST_F (ParamWindowBusyDisplay, ANewNameReachesItsLabelAndTheColumnSoon)
{
    const auto width = [this] (int row) { return (int) (getRectInParent (w.label (row)).right - getRectInParent (w.label (row)).left); };
    const auto last = numRows - 1;
    SendMessageW (w.hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    SendMessageW (w.hwnd, WM_VSCROLL, SB_TOP, 0);
    pumpMessages (20);
    ASSERT_EQ (madeRows(), numRows);
    const auto before = width (0);
    ChildEvents parked;
    SetWindowSubclass (w.label (last), ChildEvents::proc, 1, (DWORD_PTR) &parked);
    showOneNotice();

    processor.param (1).setup.name = "A much longer name for the second parameter";
    const auto noticed = juce::Time::getMillisecondCounterHiRes();
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));

    EXPECT_TRUE (pumpUntil ([this] { return getText (w.label (1)) == processor.param (1).setup.name; }, 3000));
    std::cout << "[ measure  ] the name shown after " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - noticed)
              << " ms" << std::endl;
    EXPECT_GT (width (0), before);
    EXPECT_EQ (width (1), width (0));

    RemoveWindowSubclass (w.label (last), ChildEvents::proc, 1);
    EXPECT_EQ (parked.moves, 0);
    SendMessageW (w.hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ (width (last), width (1));
}

// Rows out of view read their details when they come into view, not before.
TEST_F (ParamWindowBusyDisplay, RowsOutOfViewReadTheirNamesWhenTheyComeIntoView)
{
    SendMessageW (w.hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    pumpMessages (20);
    ASSERT_EQ (madeRows(), numRows);

    processor.param (0).setup.name = "First, renamed";
    processor.param (numRows - 1).setup.name = "Last, renamed";
    const auto firstReads = nameReads (0);
    showOneNotice();

    EXPECT_EQ (getText (w.label (numRows - 1)), "Last, renamed");
    EXPECT_EQ (getText (w.label (0)), "Param 1");
    EXPECT_EQ (nameReads (0), firstReads);

    SendMessageW (w.hwnd, WM_VSCROLL, SB_TOP, 0);

    EXPECT_EQ (getText (w.label (0)), "First, renamed");
}

// While a notice waits for the interval to pass, a value changed from another thread shows with the next
// message the window handles.
TEST_F (ParamWindowBusyDisplay, AValueChangeShowsAtOnceWhileANoticeWaits)
{
    showOneNotice();
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
    pumpMessages();

    std::thread automation ([this] { processor.param (0).setValueNotifyingHost (0.25f); });
    automation.join();
    pumpMessages();

    EXPECT_EQ (w.position (0), 250);
    EXPECT_EQ (getText (w.valueText (0)), "0.25");
}

// The Busy Display fixture plays in blocks of 5 ms: over VST2 its display updates, over VST3 its restart
// requests reach the window, which shows the blocks counted in its Activity's unit a few times a second.
class ParamWindowBusyFixture : public testing::TestWithParam<FormatCase> {};

TEST_P (ParamWindowBusyFixture, ShowsItsActivityAFewTimesASecond)
{
    PluginListenerRelays relays;
    auto plugin = loadFixture ("Vocanta Test Busy Display", GetParam().format);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 240);
    OpenWindow w (*plugin, relays);
    ASSERT_EQ (getText (w.label (3)), "Activity");
    ChildEvents activity;
    SetWindowSubclass (w.valueText (3), ChildEvents::proc, 1, (DWORD_PTR) &activity);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 240);
        juce::MidiBuffer midi;

        while (! stop)
        {
            buffer.clear();

            {
                const juce::ScopedLock processing (plugin->getCallbackLock());
                plugin->processBlock (buffer, midi);
            }

            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    constexpr int playing = 2000;
    pumpMessages (playing);
    stop = true;
    audio.join();
    RemoveWindowSubclass (w.valueText (3), ChildEvents::proc, 1);
    plugin->releaseResources();

    EXPECT_TRUE (getText (w.valueText (3)).endsWith (" blocks")) << getText (w.valueText (3));
    EXPECT_GE (activity.texts, 2) << blocks.load() << " blocks";
    EXPECT_LE (activity.texts, playing / ParamWindowModel::infoRefreshInterval + 2) << blocks.load() << " blocks";
}

INSTANTIATE_TEST_SUITE_P (Formats, ParamWindowBusyFixture,
                          testing::Values (FormatCase { "Vst3", FixtureFormat::vst3 }, FormatCase { "Vst2", FixtureFormat::vst2 }),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST (ParamWindowGeometry, APluginWithoutParametersSaysSo)
{
    PluginListenerRelays relays;
    auto plugin = TestPlugin::make();
    OpenWindow w (*plugin, relays);

    const auto h = horizontal (w.hwnd, 320), rowHeight = vertical (w.hwnd, 16), margin = horizontal (w.hwnd, 7);
    const auto client = clientRect (w.hwnd);
    EXPECT_EQ (client.right, h);
    EXPECT_EQ (client.bottom, rowHeight + 2 * margin);

    const auto text = w.window->getEmptyLabel();
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (getText (text), "This plugin has no settings to adjust.");
    const auto r = getRectInParent (text);
    EXPECT_EQ (r.left, margin);
    EXPECT_EQ (r.top, margin);
    EXPECT_EQ (r.bottom - r.top, rowHeight);

    EXPECT_EQ (GetWindowLongW (w.hwnd, GWL_STYLE) & WS_VSCROLL, 0);

    // It cannot be made taller.
    MINMAXINFO info {};
    SendMessageW (w.hwnd, WM_GETMINMAXINFO, 0, (LPARAM) &info);
    EXPECT_EQ (info.ptMaxTrackSize.y, info.ptMinTrackSize.y);
}

// Sixty rows, the sixth a list.
std::vector<ParamSetup> sixtyRows()
{
    auto setups = manySliders (60);
    setups[5].discrete = true;
    setups[5].numSteps = 5;
    return setups;
}

class ParamWindowScrolling : public testing::Test
{
protected:
    PluginListenerRelays relays;
    ParamTestProcessor processor { sixtyRows() };
    HostRecorder host { processor };
    OpenWindow w { processor, relays };

    int rowHeight() const { return vertical (w.hwnd, 16); }
    int margin() const { return horizontal (w.hwnd, 7); }
    int contentHeight() const { return 60 * rowHeight() + 2 * margin(); }

    // The row of a control: its top and bottom in client coordinates.
    std::pair<int, int> rowSpan (int row) const
    {
        const auto r = getRectInParent (w.label (row));
        return { (int) r.top, (int) r.bottom };
    }
};

TEST_F (ParamWindowScrolling, FirstSizeShowsAScrollBarBesideTheFirstWidth)
{
    const auto client = clientRect (w.hwnd);
    EXPECT_EQ (client.right, horizontal (w.hwnd, 320));
    EXPECT_EQ (client.bottom, vertical (w.hwnd, 320));
    EXPECT_NE (GetWindowLongW (w.hwnd, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ (w.window->getScrollPosition(), 0);
}

// (Wine's trackbar hands the wheel to its parent anyway, so a list shows it here.)
TEST_F (ParamWindowScrolling, TheWheelScrollsTheWindowAlsoOverAControl)
{
    SendMessageW (w.hwnd, WM_MOUSEWHEEL, MAKEWPARAM (0, (WORD) -WHEEL_DELTA), 0);
    EXPECT_EQ (w.window->getScrollPosition(), 3 * rowHeight());

    const auto list = w.control (5);
    SendMessageW (list, WM_MOUSEWHEEL, MAKEWPARAM (0, (WORD) -WHEEL_DELTA), 0);
    EXPECT_EQ (w.window->getScrollPosition(), 6 * rowHeight());
    EXPECT_EQ (SendMessageW (list, CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE (host.events().isEmpty()) << host.events().joinIntoString (", ");

    // Up past the top stops there; the children moved with the content.
    SendMessageW (w.hwnd, WM_MOUSEWHEEL, MAKEWPARAM (0, (WORD) (3 * WHEEL_DELTA)), 0);
    EXPECT_EQ (w.window->getScrollPosition(), 0);
    EXPECT_EQ (rowSpan (0).first, margin());
}

TEST_F (ParamWindowScrolling, TabbingKeepsTheFocusedRowInsideTheMargins)
{
    const auto clientHeight = (int) clientRect (w.hwnd).bottom;
    ASSERT_EQ (GetFocus(), w.control (0));

    bool scrolledDown = false;

    for (int row = 1; row < 60; ++row)
    {
        ASSERT_TRUE (pressDialogKey (GetFocus(), VK_TAB));
        ASSERT_EQ (GetFocus(), w.control (row));
        const auto [top, bottom] = rowSpan (row);
        EXPECT_GE (top, margin()) << row;
        EXPECT_LE (bottom, clientHeight - margin()) << row;

        // Just far enough: the row ends one margin above the bottom edge.
        if (w.window->getScrollPosition() > 0 && ! scrolledDown)
        {
            scrolledDown = true;
            EXPECT_EQ (bottom, clientHeight - margin()) << row;
        }
    }

    EXPECT_TRUE (scrolledDown);

    // On to the first control again: back at the top.
    ASSERT_TRUE (pressDialogKey (GetFocus(), VK_TAB));
    EXPECT_EQ (GetFocus(), w.control (0));
    EXPECT_EQ (w.window->getScrollPosition(), 0);
}

// The first control's Shift+Tab goes on to the last parameter's, although its row was not in view.
TEST_F (ParamWindowScrolling, ShiftTabOnTheFirstControlGoesToTheLastParameter)
{
    ASSERT_EQ (GetFocus(), w.control (0));
    BYTE keys[256] {};
    GetKeyboardState (keys);
    const auto shift = keys[VK_SHIFT];
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState (keys);

    const auto moved = pressDialogKey (GetFocus(), VK_TAB);

    keys[VK_SHIFT] = shift;
    SetKeyboardState (keys);
    ASSERT_TRUE (moved);
    ASSERT_NE (w.control (59), nullptr);
    EXPECT_EQ (GetFocus(), w.control (59));
    EXPECT_EQ (rowSpan (59).second, (int) clientRect (w.hwnd).bottom - margin());
}

TEST_F (ParamWindowScrolling, EnlargingAtTheBottomLeavesNoSpaceBelowTheLastRow)
{
    SendMessageW (w.hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    const auto clientHeight = (int) clientRect (w.hwnd).bottom;
    EXPECT_EQ (w.window->getScrollPosition(), contentHeight() - clientHeight);
    EXPECT_EQ (rowSpan (59).second, clientHeight - margin());

    RECT frame {};
    GetWindowRect (w.hwnd, &frame);
    SetWindowPos (w.hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + 5 * rowHeight(),
                  SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pumpMessages (20);

    const auto taller = (int) clientRect (w.hwnd).bottom;
    ASSERT_GT (taller, clientHeight);
    EXPECT_EQ (w.window->getScrollPosition(), contentHeight() - taller);
    EXPECT_EQ (rowSpan (59).second, taller - margin());

    // Never taller than the content.
    SetWindowPos (w.hwnd, nullptr, 0, 0, frame.right - frame.left, 100000, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pumpMessages (20);
    EXPECT_EQ ((int) clientRect (w.hwnd).bottom, contentHeight());
    EXPECT_EQ (w.window->getScrollPosition(), 0);
}

// Up to a hundred rows every row made keeps its place in the content, also out of view, and scrolling
// moves them all; with more, the rows out of view wait parked just above the client area.
struct ParkingCase
{
    const char* label;
    int rows;
    bool parked;
};

class ParamWindowParking : public testing::TestWithParam<ParkingCase> {};

TEST_P (ParamWindowParking, RowsOutOfViewKeepTheirPlaceUpToAHundredRows)
{
    PluginListenerRelays relays;
    ParamTestProcessor processor (manySliders (GetParam().rows));
    OpenWindow w (processor, relays);

    SendMessageW (w.hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    pumpMessages (20);

    const auto rowHeight = vertical (w.hwnd, 16), margin = horizontal (w.hwnd, 7);
    const auto scroll = w.window->getScrollPosition();
    ASSERT_GT (scroll, 0);
    EXPECT_EQ (getRectInParent (w.label (GetParam().rows - 1)).bottom, clientRect (w.hwnd).bottom - margin);
    EXPECT_EQ (getRectInParent (w.label (0)).top, GetParam().parked ? -2 * rowHeight : margin - scroll);
    EXPECT_EQ (getRectInParent (w.control (0)).top, GetParam().parked ? -2 * rowHeight : margin - scroll);
}

INSTANTIATE_TEST_SUITE_P (Cases, ParamWindowParking,
                          testing::Values (ParkingCase { "HundredRows", 100, false }, ParkingCase { "HundredAndOneRows", 101, true }),
                          [] (const auto& info) { return std::string (info.param.label); });

// (Wine's trackbar ignores the wheel, so a list shows it here.)
TEST (ParamWindowGeometry, TheWheelChangesAControlWhenTheWindowCannotScroll)
{
    PluginListenerRelays relays;
    ParamTestProcessor processor (threeKinds());
    HostRecorder host (processor);
    OpenWindow w (processor, relays);

    SendMessageW (w.control (2), WM_MOUSEWHEEL, MAKEWPARAM (0, (WORD) -WHEEL_DELTA), 0);

    EXPECT_EQ (w.window->getScrollPosition(), 0);
    EXPECT_EQ (SendMessageW (w.control (2), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ (host.events(), juce::StringArray ({ "begin 2", "value 2 0.250", "end 2" }));
}

struct LabelCase
{
    const char* label;
    const char* longestName;
    int expectedUnits;
};

class ParamWindowLabels : public testing::TestWithParam<LabelCase> {};

TEST_P (ParamWindowLabels, TheLabelColumnFollowsTheWidestNameWithinLimits)
{
    auto setups = manySliders (3);
    setups[1].name = GetParam().longestName;
    PluginListenerRelays relays;
    ParamTestProcessor processor (setups);
    OpenWindow w (processor, relays);

    const auto r = getRectInParent (w.label (1));
    EXPECT_EQ (r.right - r.left, horizontal (w.hwnd, GetParam().expectedUnits));
    EXPECT_NE (GetWindowLongW (w.label (1), GWL_STYLE) & SS_ENDELLIPSIS, 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, ParamWindowLabels,
                          testing::Values (LabelCase { "ShortNames", "Mix", 40 },
                                           LabelCase { "OneVeryLongName",
                                                       "An extraordinarily long parameter name that no column could hold",
                                                       130 }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (ParamWindowGeometry, NewWindowsCascadeAndTheEighthIsCentred)
{
    PluginListenerRelays relays;
    ParamTestProcessor processor (threeKinds());
    const auto before = ParamWindow::cascadeCounter;
    std::vector<std::unique_ptr<OpenWindow>> windows;

    for (int i = 0; i < 9; ++i)
        windows.push_back (std::make_unique<OpenWindow> (processor, relays));

    RECT work {};
    SystemParametersInfoW (SPI_GETWORKAREA, 0, &work, 0);
    const auto step = horizontal (windows[0]->hwnd, 12);

    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE (i);
        RECT r {};
        GetWindowRect (windows[(size_t) i]->hwnd, &r);
        const auto place = (before + i + 1) % 8;
        const auto centredX = work.left + (work.right - work.left - (r.right - r.left)) / 2;
        const auto centredY = work.top + (work.bottom - work.top - (r.bottom - r.top)) / 2;
        EXPECT_EQ (r.left, centredX + step * place);
        EXPECT_EQ (r.top, centredY + step * place);
    }

    RECT first {}, ninth {};
    GetWindowRect (windows[0]->hwnd, &first);
    GetWindowRect (windows[8]->hwnd, &ninth);
    EXPECT_TRUE (EqualRect (&first, &ninth));
}

//==============================================================================
// The rows of all parameter windows together stay within a bound that leaves the program room for its
// own windows; rows that do not fit are named in a notice rather than left blank. The bound is on the
// process's window objects, which a list row has more of than the dialog's children show: its combo box
// makes its drop-down list as a window of its own.
struct RoomCase
{
    const char* label;
    std::function<std::unique_ptr<juce::AudioProcessor>()> makePlugin;   // with 2,000 parameters
};

void PrintTo (const RoomCase& c, std::ostream* os) { *os << c.label; }

class ParamWindowRoom : public testing::TestWithParam<RoomCase>
{
protected:
    ParamWindowRoom() { ParamWindow::maxChildWindows = 300; }
    ~ParamWindowRoom() override { ParamWindow::maxChildWindows = bound; }

    static int madeRows (const OpenWindow& w)
    {
        int made = 0;

        for (const auto& row : w.window->getRowControls())
        {
            if (row.label == nullptr)
                break;

            // All of a row's windows, never a part.
            EXPECT_NE (row.control, nullptr);
            EXPECT_EQ (row.valueText != nullptr,
                       w.window->getModel().getRows()[(size_t) made].kind != ParamControlKind::choice);
            ++made;
        }

        return made;
    }

    const int bound = ParamWindow::maxChildWindows;
    PluginListenerRelays relays;
    std::unique_ptr<juce::AudioProcessor> plugin = GetParam().makePlugin();
};

TEST_P (ParamWindowRoom, RowsThatDoNotFitAreNamedInsteadOfLeftBlank)
{
    ASSERT_NE (plugin, nullptr);
    initialiseWindowsUi();
    const auto windowsBefore = countProcessWindows();
    OpenWindow first (*plugin, relays);
    EXPECT_EQ (first.window->getNotice(), nullptr);

    SendMessageW (first.hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    pumpMessages (20);

    // Three windows a row of any kind, besides the dialog and its notice.
    EXPECT_EQ (madeRows (first), 100);
    const auto notice = first.window->getNotice();
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (getText (notice).startsWith ("1900 more parameters cannot be shown")) << getText (notice);
    EXPECT_EQ (countProcessWindows() - windowsBefore, 300 + 2);

    // The content ends with the notice, under the last row that fits.
    const auto r = getRectInParent (notice);
    EXPECT_EQ (r.top, getRectInParent (first.label (99)).bottom);
    EXPECT_LE (r.bottom, (int) clientRect (first.hwnd).bottom);
    EXPECT_TRUE (IsWindowVisible (notice));
    EXPECT_TRUE (saveScreenshot (first.hwnd, "param_window_out_of_room_" + juce::String (GetParam().label) + ".png"));

    // No room is left for a second window: it says so from its first row.
    OpenWindow second (*plugin, relays);
    EXPECT_EQ (madeRows (second), 0);
    ASSERT_NE (second.window->getNotice(), nullptr);
    EXPECT_TRUE (getText (second.window->getNotice()).startsWith ("2000 more parameters cannot be shown"));
    EXPECT_EQ (countProcessWindows() - windowsBefore, 300 + 2 + 2);

    // A window that closes gives its room back.
    first.window.reset();
    OpenWindow third (*plugin, relays);
    EXPECT_GT (madeRows (third), 0);
    EXPECT_EQ (third.window->getNotice(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    Plugins, ParamWindowRoom,
    testing::Values (
        // Over VST2 every one of the fixture's 2,000 parameters is a slider.
        RoomCase { "Sliders", [] () -> std::unique_ptr<juce::AudioProcessor>
                   { return loadFixture ("Vocanta Test Many Params", FixtureFormat::vst2); } },
        RoomCase { "Lists", [] () -> std::unique_ptr<juce::AudioProcessor>
                   { return std::make_unique<ParamTestProcessor> (manyLists (2000)); } }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// A plugin with 2,000 parameters, as big instruments and channel strips have: the window opens, scrolls
// to the last row and follows automation of every parameter. How long it takes is printed, not judged.
class ParamWindowScale : public testing::TestWithParam<FormatCase> {};

TEST_P (ParamWindowScale, TwoThousandParameters)
{
    PluginListenerRelays relays;
    auto plugin = loadFixture ("Vocanta Test Many Params", GetParam().format);
    ASSERT_NE (plugin, nullptr);
    const auto numParameters = plugin->getParameters().size();
    ASSERT_GE (numParameters, 2000);
    initialiseWindowsUi();

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto window = std::make_unique<ParamWindow> (*plugin, relays, "Many", nullptr);
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    pumpMessages (20);

    const auto& rows = window->getRowControls();
    ASSERT_EQ ((int) rows.size(), numParameters);

    // The plugin's last parameter (VST3 adds a "Bypass" list after it).
    int lastSliderRow = numParameters - 1;

    while (window->getModel().getRows()[(size_t) lastSliderRow].kind != ParamControlKind::slider)
        --lastSliderRow;

    EXPECT_TRUE (IsWindowVisible (window->getHandle()));

    // Far more rows than child windows can be placed apart: the last still ends above the bottom margin,
    // and the first is out of sight.
    const auto hwnd = window->getHandle();
    const auto clientHeight = (int) clientRect (hwnd).bottom;
    const auto rowHeight = vertical (hwnd, 16), margin = horizontal (hwnd, 7);
    SendMessageW (hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_LE (getRectInParent (rows.front().label).bottom, 0);

    // The bound of all windows' rows holds 2,000 rows of three windows: over VST3 the wrapper's "Bypass"
    // after them is named in the notice that ends the content instead.
    const auto notice = window->getNotice();
    EXPECT_EQ (notice != nullptr, numParameters > 2000);
    EXPECT_EQ (getRectInParent (notice != nullptr ? notice : rows.back().label).bottom, clientHeight - margin);

    // Focus and Tab bring a row from the middle into view, the wheel moves it by three rows.
    SetFocus (rows[1000].control);
    ASSERT_TRUE (pressDialogKey (rows[1000].control, VK_TAB));
    ASSERT_EQ (GetFocus(), rows[1001].control);
    const auto focused = getRectInParent (rows[1001].label);
    EXPECT_GE (focused.top, margin);
    EXPECT_LE (focused.bottom, clientHeight - margin);
    EXPECT_EQ (getRectInParent (rows[1001].control).top, focused.top);

    SendMessageW (hwnd, WM_MOUSEWHEEL, MAKEWPARAM (0, (WORD) WHEEL_DELTA), 0);
    EXPECT_EQ (getRectInParent (rows[1001].label).top, focused.top + 3 * rowHeight);
    EXPECT_EQ (getRectInParent (rows[1000].label).top, focused.top + 2 * rowHeight);

    // Every parameter automated at once, from another thread.
    std::thread automation ([&plugin]
    {
        for (auto* p : plugin->getParameters())
            p->setValueNotifyingHost (0.5f);
    });
    automation.join();

    const auto automated = juce::Time::getMillisecondCounterHiRes();
    const auto lastSlider = rows[(size_t) lastSliderRow].control;
    const auto followed = pumpUntil ([&] { return SendMessageW (lastSlider, TBM_GETPOS, 0, 0) == 500; }, 20000);
    const auto refreshed = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (followed);
    EXPECT_EQ (SendMessageW (rows[0].control, TBM_GETPOS, 0, 0), 500);

    std::cout << "[ measure  ] " << GetParam().label << ": " << numParameters << " parameters, opening "
              << juce::roundToInt (opened - started) << " ms, following automation of all "
              << juce::roundToInt (refreshed - automated) << " ms" << std::endl;

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    window.reset();
    std::cout << "[ measure  ] " << GetParam().label << ": closing " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - closing)
              << " ms" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Formats, ParamWindowScale,
                          testing::Values (FormatCase { "Vst3", FixtureFormat::vst3 }, FormatCase { "Vst2", FixtureFormat::vst2 }),
                          [] (const auto& info) { return std::string (info.param.label); });
