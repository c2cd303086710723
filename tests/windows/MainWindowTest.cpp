// The main window in process: its layout at several sizes, with and without the virtual-cable notice,
// the controller callbacks it installs and removes, and Ctrl+S in the message loop's first hook.

#include "../native/PluginTestSupport.h"
#include "TestProfile.h"

#include "MainWindow.h"
#include "UiHelpers.h"
#include "WindowHarness.h"

#include "controller/AppController.h"
#include "resources/resource.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <memory>

using namespace vocanta::test;

namespace
{
    // Formats a rectangle as "(left, top, right, bottom)" so that failed layout checks show the
    // actual coordinates.
    juce::String describe (const RECT& r)
    {
        return "(" + juce::String (r.left) + ", " + juce::String (r.top) + ", " + juce::String (r.right) + ", "
             + juce::String (r.bottom) + ")";
    }

    // Edges count as inside, so a control that touches its container's border, or has exactly the
    // container's rectangle, still passes.
    bool contains (const RECT& outer, const RECT& inner)
    {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
            && inner.bottom <= outer.bottom;
    }

    // Every child control's rectangle in the main window's client coordinates, by id.
    std::map<int, RECT> getChildRects (HWND dialog)
    {
        // Keyed by control id, so if two siblings share an id only the last one visited is kept.
        std::map<int, RECT> rects;

        // Walks only the direct children of the dialog, in z-order; controls nested inside other
        // controls are not collected.
        for (auto child = GetWindow (dialog, GW_CHILD); child != nullptr; child = GetWindow (child, GW_HWNDNEXT))
            rects[GetDlgCtrlID (child)] = getRectInParent (child);

        return rects;
    }
}

//==============================================================================
class MainWindowTest : public ::testing::Test
{
protected:
    // One profile and one controller serve every test in the suite, so a test that changes a
    // setting must put it back, as the column-order test does.
    static void SetUpTestSuite()
    {
        initialiseWindowsUi();
        profile = std::make_unique<Profile>();
        controller = profile->start();
        // A user who has scanned before and found the gain fixture: no scan opens when a window is shown.
        controller->audioEngine.knownPluginList.addType (
            fixtureDescription (controller->audioEngine.formatManager, FixtureFormat::vst3));
        // Both formats are marked as scanned together with the known plugin above.
        controller->settings->setValue ("scannedFormats", "VST;VST3");
    }

    // The controller is shut down and released before the profile it was started from.
    static void TearDownTestSuite()
    {
        controller->shutdown();
        controller.reset();
        profile.reset();
    }

    void SetUp() override
    {
        // Each window stores its placement when destroyed; every test starts at the dialog's own size.
        controller->settings->removeValue ("windowPlacement");
        // A fresh window is built for each test with a registered message id; the pump that
        // follows lets its initial creation and layout messages run before any assertion looks at
        // it.
        window = std::make_unique<MainWindow> (*controller, true, RegisterWindowMessageW (L"Vocanta.ShowWindow"));
        ASSERT_NE (window->hwnd, nullptr);
        pumpMessages (50);
    }

    void TearDown() override
    {
        // This runs even when the test has already called teardown itself, so teardown has to be
        // repeatable on a window that is already gone.
        window->teardown();
        window.reset();
        pumpMessages (50);
    }

    HWND control (int id) const { return GetDlgItem (window->hwnd, id); }

    // Mimics the window showing or hiding the virtual-cable notice: it sets the flag, changes the
    // visibility of every control whose id lies between IDC_CABLE_ICON and IDC_CABLE_CHECK (so
    // those ids must stay contiguous), then lays out by hand, because a visibility change alone
    // does not move anything. SW_SHOWNA shows the controls without activating them.
    void setCableNotice (bool shown)
    {
        window->cableNoticeShown = shown;

        for (int id = IDC_CABLE_ICON; id <= IDC_CABLE_CHECK; ++id)
            ShowWindow (control (id), shown ? SW_SHOWNA : SW_HIDE);

        window->layoutControls();
        pumpMessages (20);
    }

    // Sets the outer window size, not the client size, and keeps position and z-order; the
    // window's minimum tracking size still applies, which the minimum-size case relies on.
    void resizeWindow (int width, int height)
    {
        SetWindowPos (window->hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        pumpMessages (20);
    }

    // Shared by all tests of this fixture and of the two parameterised fixtures derived from it.
    static inline std::unique_ptr<Profile> profile;
    static inline std::unique_ptr<AppController> controller;
    std::unique_ptr<MainWindow> window;
};

// Checks the controller hooks a shown window installs: all seven std::function members must be set
// while the window lives and all empty after teardown, which also destroys the handle and frees
// the icons.
TEST_F (MainWindowTest, InstallsTheSevenCallbacksAndTeardownRemovesThem)
{
    EXPECT_TRUE (window->initialised);
    EXPECT_TRUE (IsWindowVisible (window->hwnd));
    EXPECT_NE (window->statusBar, nullptr);
    EXPECT_EQ (window->pluginList, control (IDC_PLUGIN_LIST));
    EXPECT_NE (GetMenu (window->hwnd), nullptr);

    EXPECT_TRUE (controller->onChainChanged && controller->onDirtyChanged && controller->onControlsChanged
                 && controller->onDevicesChanged && controller->onStatus && controller->onNotify
                 && controller->isWindowShowing);
    // The window reports itself as showing through the hook it installed.
    EXPECT_TRUE (controller->isWindowShowing());

    const auto hwnd = window->hwnd;
    window->teardown();

    EXPECT_FALSE (IsWindow (hwnd));
    EXPECT_FALSE (controller->onChainChanged || controller->onDirtyChanged || controller->onControlsChanged
                  || controller->onDevicesChanged || controller->onStatus || controller->onNotify
                  || controller->isWindowShowing);
    // Two of the four icons serve as samples that teardown released its icon handles.
    EXPECT_EQ (window->bigIcon, nullptr);
    EXPECT_EQ (window->smallWarningIcon, nullptr);
}

TEST_F (MainWindowTest, LoadsItsIconsAndTheWarningIconAtBothSizes)
{
    // All four icons, the normal and warning icons at big and small size, must have loaded.
    for (auto icon : { window->bigIcon, window->smallIcon, window->bigWarningIcon, window->smallWarningIcon })
        EXPECT_NE (icon, nullptr);

    ICONINFO info {};
    ASSERT_TRUE (GetIconInfo (window->smallWarningIcon, &info));
    BITMAP bitmap {};
    // A monochrome icon has no colour bitmap, so the mask is measured instead; the mask is taller
    // in that case but its width is still the icon width.
    GetObjectW (info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof (bitmap), &bitmap);
    // The small warning icon must be loaded at the system's small-icon width, not scaled from the
    // big one.
    EXPECT_EQ (bitmap.bmWidth, GetSystemMetrics (SM_CXSMICON));
    // GetIconInfo hands its bitmaps to the caller, who must delete them.
    DeleteObject (info.hbmColor);
    DeleteObject (info.hbmMask);
}

TEST_F (MainWindowTest, CommandLineFlagIsACaseSensitiveSubstring)
{
    // A null or empty command line means not minimised. The flag is found anywhere, even inside
    // other text ("x--minimisedy"), but only with this exact lower-case spelling.
    struct Case { const wchar_t* commandLine; bool minimised; };
    const Case cases[] = {
        { nullptr, false },
        { L"", false },
        { L"--minimised", true },
        { L"--other --minimised", true },
        { L"x--minimisedy", true },
        { L"--Minimised", false },
        { L"--minimized", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hasMinimisedFlag (c.commandLine), c.minimised)
            << juce::String (c.commandLine != nullptr ? c.commandLine : L"(null)");
}

//==============================================================================
// The layout at one size, with the notice shown or hidden.
enum class WindowSize { templateSize, minimumSize, largeSize };

// name becomes the test-name suffix through the generator lambda of the instantiation, so it must
// be a valid gtest name.
struct LayoutCase
{
    const char* name;
    WindowSize size;
    bool notice;
};

class MainWindowLayoutTest : public MainWindowTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P (MainWindowLayoutTest, ControlsStayInsideTheirGroupsAboveTheStatusBar)
{
    const auto& param = GetParam();

    switch (param.size)
    {
        case WindowSize::templateSize: break;   // as created, at the dialog's own size
        // A 1 by 1 request is raised to the window's minimum tracking size, which is checked
        // against WM_GETMINMAXINFO below.
        case WindowSize::minimumSize:  resizeWindow (1, 1); break;   // clamped to the minimum tracking size
        case WindowSize::largeSize:    resizeWindow (1500, 1000); break;
    }

    // The notice is set after resizing, so its layout runs at the final size.
    setCableNotice (param.notice);

    if (param.size == WindowSize::templateSize)
    {
        // Only the client width is compared with the 290 by 350 dialog-unit template.
        const auto expected = dialogUnitsToPixels (window->hwnd, 0, 0, 290, 350);
        RECT client {};
        GetClientRect (window->hwnd, &client);
        EXPECT_EQ (client.right, expected.right - expected.left);
        // Screenshots are saved only at the template size, one with the notice and one without.
        EXPECT_TRUE (saveScreenshot (window->hwnd, param.notice ? "main_window_cable_notice.png" : "main_window.png"));
    }

    if (param.size == WindowSize::minimumSize)
    {
        MINMAXINFO info {};
        // The structure starts zeroed, so the check above 100 pixels makes sure the window's
        // handler really filled in a minimum and the window matches it in both directions.
        SendMessageW (window->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM> (&info));
        RECT bounds {};
        GetWindowRect (window->hwnd, &bounds);
        EXPECT_EQ (bounds.right - bounds.left, info.ptMinTrackSize.x);
        EXPECT_EQ (bounds.bottom - bounds.top, info.ptMinTrackSize.y);
        EXPECT_GT (info.ptMinTrackSize.x, 100);
    }

    RECT client {};
    GetClientRect (window->hwnd, &client);
    const auto status = getRectInParent (window->statusBar);
    // The status bar must sit flush with the bottom and right of the client area.
    EXPECT_EQ (status.bottom, client.bottom);
    EXPECT_EQ (status.right, client.right);

    RECT content = client;
    // Every other visible control has to fit above the status bar.
    content.bottom = status.top;

    const auto rects = getChildRects (window->hwnd);

    for (const auto& [id, rect] : rects)
    {
        // Hidden controls, such as the notice when it is off, are not placed and are skipped.
        if (id == IDC_STATUS_BAR || ! IsWindowVisible (control (id)))
            continue;

        EXPECT_TRUE (contains (content, rect)) << "control " << id << " at " << describe (rect)
                                               << " outside " << describe (content);
    }

    // Each group holds its own controls and the groups follow each other from the top.
    const std::map<int, std::vector<int>> groups {
        { IDC_MIC_GROUP, { IDC_INPUT_DEVICE, IDC_CHANNEL_MODE, IDC_INPUT_METER, IDC_GATE_ENABLE, IDC_GATE_SETTINGS } },
        { IDC_CHAIN_GROUP, { IDC_CHAIN_COMBO, IDC_NEW_CHAIN, IDC_ADD_PLUGIN, IDC_SAVE_CHAIN, IDC_SAVE_CHAIN_AS,
                             IDC_PLUGIN_LIST } },
        { IDC_OUTPUT_GROUP, { IDC_OUTPUT_METER, IDC_BYPASS_ALL, IDC_MUTE, IDC_PREVIEW, IDC_OUTPUT_HINT } },
    };

    // rects.at throws if a listed id has no control, which fails the test with an exception.
    for (const auto& [group, members] : groups)
        for (auto id : members)
            EXPECT_TRUE (contains (rects.at (group), rects.at (id)))
                << "control " << id << " at " << describe (rects.at (id)) << " outside group " << group << " at "
                << describe (rects.at (group));

    const auto& mic = rects.at (IDC_MIC_GROUP);
    const auto& chain = rects.at (IDC_CHAIN_GROUP);
    const auto& output = rects.at (IDC_OUTPUT_GROUP);
    // The groups may touch but must not overlap, in the order Microphone, Effect chain, Output.
    EXPECT_LE (mic.bottom, chain.top);
    EXPECT_LE (chain.bottom, output.top);
    EXPECT_GT (rects.at (IDC_PLUGIN_LIST).bottom - rects.at (IDC_PLUGIN_LIST).top, 0);

    if (param.notice)
    {
        for (int id = IDC_CABLE_ICON; id <= IDC_CABLE_CHECK; ++id)
        {
            EXPECT_TRUE (IsWindowVisible (control (id)));
            // When the notice is shown, all of its controls sit entirely above the Microphone
            // group.
            EXPECT_LE (rects.at (id).bottom, mic.top) << "notice control " << id;
        }
    }

    // The notice pushes the Microphone group down by the same amount at every size.
    RECT units { 0, 0, 1000, 1000 };
    // Mapping 1000 dialog units gives the vertical scale to three decimals.
    MapDialogRect (window->hwnd, &units);
    // py turns n vertical dialog units into rounded pixels; for example, if 1000 units map to 1625
    // pixels, py (7) is lround (11.375) = 11.
    auto py = [&] (double n) { return (int) std::lround (units.bottom * n / 1000.0); };
    // Each term is rounded on its own, a 7-unit margin plus 29, 8 and 14 units when the notice is
    // shown, so the layout must round the same way to get an exact match.
    EXPECT_EQ (mic.top, py (7) + (param.notice ? py (29) + py (8) + py (14) : 0));

    // The Effect column takes what the three fixed columns leave, at least 60 pixels.
    auto columnWidth = [&] (int column) { return (int) SendMessageW (window->pluginList, LVM_GETCOLUMNWIDTH, column, 0); };
    RECT listClient {};
    GetClientRect (window->pluginList, &listClient);
    // Column 0 is the Effect column; for example, with a 300-pixel list and fixed columns of 100,
    // 80 and 90 it would get 30, so the floor of 60 applies and the columns overrun the list.
    EXPECT_EQ (columnWidth (0), std::max (60, (int) listClient.right - columnWidth (1) - columnWidth (2) - columnWidth (3)));

    // Minimising lays out an empty client area; restoring must give back every rectangle.
    ShowWindow (window->hwnd, SW_MINIMIZE);
    pumpMessages (50);
    ShowWindow (window->hwnd, SW_RESTORE);
    pumpMessages (50);

    // Hidden controls are compared too, since rects holds every child.
    const auto restored = getChildRects (window->hwnd);

    for (const auto& [id, rect] : rects)
        EXPECT_TRUE (EqualRect (&rect, &restored.at (id)))
            << "control " << id << " was " << describe (rect) << ", after restore " << describe (restored.at (id));
}

// Every size with and without the notice, each named after its LayoutCase.
INSTANTIATE_TEST_SUITE_P (Sizes, MainWindowLayoutTest,
                          ::testing::Values (LayoutCase { "Template", WindowSize::templateSize, false },
                                             LayoutCase { "TemplateWithNotice", WindowSize::templateSize, true },
                                             LayoutCase { "Minimum", WindowSize::minimumSize, false },
                                             LayoutCase { "MinimumWithNotice", WindowSize::minimumSize, true },
                                             LayoutCase { "Large", WindowSize::largeSize, false },
                                             LayoutCase { "LargeWithNotice", WindowSize::largeSize, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Showing and then hiding the notice must restore every non-notice control exactly; this requires
// that the window starts without the notice, since the snapshot is taken before the first toggle.
TEST_F (MainWindowTest, HidingTheNoticeMovesEverythingBack)
{
    const auto before = getChildRects (window->hwnd);
    setCableNotice (true);
    setCableNotice (false);
    const auto after = getChildRects (window->hwnd);

    for (const auto& [id, rect] : before)
        if (id < IDC_CABLE_ICON || id > IDC_CABLE_CHECK)
            EXPECT_TRUE (EqualRect (&rect, &after.at (id))) << "control " << id;
}

// Adding 120 pixels of height moves the status bar and the Output group's controls down by 120,
// grows the chain group and its list by 120, and leaves everything else in place.
TEST_F (MainWindowTest, ATallerWindowOnlyStretchesTheEffectChainGroup)
{
    RECT bounds {};
    GetWindowRect (window->hwnd, &bounds);
    const auto before = getChildRects (window->hwnd);
    resizeWindow (bounds.right - bounds.left, bounds.bottom - bounds.top + 120);
    const auto after = getChildRects (window->hwnd);

    for (const auto& [id, rect] : before)
    {
        const auto& now = after.at (id);
        // Treats the Output group as the ids from IDC_OUTPUT_GROUP to IDC_PREVIEW, so it relies on
        // those ids being contiguous.
        const bool inOutput = id >= IDC_OUTPUT_GROUP && id <= IDC_PREVIEW;

        if (id == IDC_STATUS_BAR || inOutput)
            EXPECT_EQ (now.top - rect.top, 120) << "control " << id;
        else if (id == IDC_CHAIN_GROUP || id == IDC_PLUGIN_LIST)
            EXPECT_EQ ((now.bottom - now.top) - (rect.bottom - rect.top), 120) << "control " << id;
        else
            EXPECT_TRUE (EqualRect (&rect, &now)) << "control " << id;
    }
}

// At two widths: the channel mode, the New button and Bypass keep their width at the right edge of
// their groups while the stretching controls take the extra width; no two controls overlap; the
// fixed columns keep their width and Effect takes the rest.
TEST_F (MainWindowTest, AWiderWindowStretchesTheRightControlsAndKeepsTheAnchoredOnes)
{
    RECT bounds {};
    GetWindowRect (window->hwnd, &bounds);
    // All expectations below compare the two snapshots against exactly this amount.
    const int extra = 300;

    auto columnWidth = [&] (int column) { return (int) SendMessageW (window->pluginList, LVM_GETCOLUMNWIDTH, column, 0); };
    auto width = [] (const RECT& r) { return (int) (r.right - r.left); };

    struct Snapshot
    {
        std::map<int, RECT> rects;
        std::array<int, 4> columns;
    };

    std::vector<Snapshot> snapshots;

    // The first pass resizes to the current size, so both snapshots are taken after an explicit
    // resize.
    for (int added : { 0, extra })
    {
        resizeWindow (bounds.right - bounds.left + added, bounds.bottom - bounds.top);
        Snapshot shot { getChildRects (window->hwnd), { columnWidth (0), columnWidth (1), columnWidth (2), columnWidth (3) } };

        // No two visible controls overlap, group boxes (which hold them) and the status bar aside.
        for (const auto& [a, ra] : shot.rects)
        {
            for (const auto& [b, rb] : shot.rects)
            {
                // Skipping a >= b visits each unordered pair once and never pairs a control with
                // itself.
                if (a >= b || ! IsWindowVisible (control (a)) || ! IsWindowVisible (control (b)))
                    continue;

                const std::set<int> containers { IDC_MIC_GROUP, IDC_CHAIN_GROUP, IDC_OUTPUT_GROUP, IDC_STATUS_BAR };

                if (containers.count (a) > 0 || containers.count (b) > 0)
                    continue;

                RECT overlap {};
                // Window rectangles exclude their right and bottom edges, so controls that only
                // share an edge do not intersect.
                EXPECT_FALSE (IntersectRect (&overlap, &ra, &rb))
                    << "controls " << a << " " << describe (ra) << " and " << b << " " << describe (rb) << " at +" << added;
            }
        }

        RECT listClient {};
        GetClientRect (window->pluginList, &listClient);
        EXPECT_EQ (shot.columns[0], std::max (60, (int) listClient.right - shot.columns[1] - shot.columns[2] - shot.columns[3]));

        snapshots.push_back (shot);
    }

    const auto& narrow = snapshots[0];
    const auto& wide = snapshots[1];

    // Each anchored control maps to the group whose right edge it follows.
    const std::map<int, int> anchored { { IDC_CHANNEL_MODE, IDC_MIC_GROUP }, { IDC_NEW_CHAIN, IDC_CHAIN_GROUP },
                                        { IDC_BYPASS_ALL, IDC_OUTPUT_GROUP } };

    // An anchored control keeps its width and its gap to the group's right edge, so its left edge
    // moves by the full 300 pixels.
    for (const auto& [id, group] : anchored)
    {
        EXPECT_EQ (width (wide.rects.at (id)), width (narrow.rects.at (id))) << id;
        EXPECT_EQ (wide.rects.at (group).right - wide.rects.at (id).right,
                   narrow.rects.at (group).right - narrow.rects.at (id).right) << id;
        EXPECT_EQ (wide.rects.at (id).left - narrow.rects.at (id).left, extra) << id;
    }

    // The stretching controls and the three groups grow by exactly the added width.
    for (int id : { IDC_INPUT_DEVICE, IDC_INPUT_METER, IDC_CHAIN_COMBO, IDC_PLUGIN_LIST, IDC_OUTPUT_METER,
                    IDC_OUTPUT_HINT, IDC_MIC_GROUP, IDC_CHAIN_GROUP, IDC_OUTPUT_GROUP })
        EXPECT_EQ (width (wide.rects.at (id)) - width (narrow.rects.at (id)), extra) << id;

    // These controls keep both position and size, so they hold to the left side of their groups.
    for (int id : { IDC_GATE_ENABLE, IDC_GATE_SETTINGS, IDC_ADD_PLUGIN, IDC_SAVE_CHAIN, IDC_SAVE_CHAIN_AS, IDC_MUTE, IDC_PREVIEW })
        EXPECT_TRUE (EqualRect (&wide.rects.at (id), &narrow.rects.at (id))) << id;

    for (int column : { 1, 2, 3 })
        EXPECT_EQ (wide.columns[(size_t) column], narrow.columns[(size_t) column]) << column;

    // The Effect column absorbs the full extra width while columns 1 to 3 stay fixed.
    EXPECT_EQ (wide.columns[0] - narrow.columns[0], extra);
}

// Column order is read when a window is created, so the setting is written before a new window is
// built. The old window is torn down first because make_unique builds the new one before the
// assignment destroys the old.
TEST_F (MainWindowTest, ReorderedColumnsAreRestoredAndEffectStillTakesTheRest)
{
    window->teardown();
    controller->settings->setValue ("chainColumnOrder", "3,0,1,2");
    window = std::make_unique<MainWindow> (*controller, true, 0);
    ASSERT_NE (window->hwnd, nullptr);
    pumpMessages (50);

    EXPECT_EQ (getListViewColumnOrder (window->pluginList), "3,0,1,2");

    auto columnWidth = [&] (int column) { return (int) SendMessageW (window->pluginList, LVM_GETCOLUMNWIDTH, column, 0); };
    // Column 0 is shrunk by hand; layout must give it back the rest of the width even though the
    // order shows it second.
    ListView_SetColumnWidth (window->pluginList, 0, 20);
    window->layoutControls();
    RECT listClient {};
    GetClientRect (window->pluginList, &listClient);
    EXPECT_EQ (columnWidth (0), std::max (60, (int) listClient.right - columnWidth (1) - columnWidth (2) - columnWidth (3)));
    // Column 3, shown first, must not be the one that took the remaining width.
    EXPECT_LT (columnWidth (3), columnWidth (0));

    // The order the user left is written back when the window goes.
    std::array<int, 4> order { 1, 0, 2, 3 };
    ListView_SetColumnOrderArray (window->pluginList, 4, order.data());
    // The order is written while the window is destroyed and is read back at once.
    DestroyWindow (window->hwnd);
    EXPECT_EQ (controller->settings->getValue ("chainColumnOrder"), "1,0,2,3");
    // Removed because the controller and its settings are shared with later tests.
    controller->settings->removeValue ("chainColumnOrder");
}

//==============================================================================
// Ctrl+S: saved when the key message's root window is the main window or a parameter window.
// A saved key is consumed without reaching its window; any other key either goes through the
// dialog manager (which delivers it) or is left to the loop.
enum class Target { mainWindow, mainChild, paramWindow, paramChild, plainWindow, otherProgram };

// saved is the expected result: consumed by the hook and never delivered to the target.
struct CtrlSCase
{
    const char* name;
    Target target;
    bool ctrl, alt;
    bool saved;
};

class CtrlSTest : public MainWindowTest, public ::testing::WithParamInterface<CtrlSCase>
{
protected:
    // A subclass procedure counts each 'S' key-down that reaches the window through dispatch, in
    // the int that data points to, then passes the message on unchanged.
    static LRESULT CALLBACK countKeys (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        if (message == WM_KEYDOWN && wParam == 'S')
            ++*reinterpret_cast<int*> (data);

        return DefSubclassProc (hwnd, message, wParam, lParam);
    }
};

TEST_P (CtrlSTest, SavesOnlyForTheMainAndParameterWindows)
{
    const auto& param = GetParam();

    TestWindow paramWindow, plainWindow;
    // A window counts as a parameter window when it carries this property; its value does not
    // matter here.
    SetPropW (paramWindow.getHandle(), L"Vocanta.ParamWindow", reinterpret_cast<HANDLE> (1));
    auto paramChild = paramWindow.addChild (L"Edit", WS_TABSTOP | WS_BORDER, 10, 10, 100, 20, 100);

    PROCESS_INFORMATION process {};
    HWND target = nullptr;

    switch (param.target)
    {
        case Target::mainWindow:  target = window->hwnd; break;
        case Target::mainChild:   target = window->pluginList; break;
        case Target::paramWindow: target = paramWindow.getHandle(); break;
        case Target::paramChild:  target = paramChild; break;
        case Target::plainWindow: target = plainWindow.getHandle(); break;
        // A window owned by another process must never save, however Ctrl+S arrives.
        case Target::otherProgram:
        {
            STARTUPINFOW startup { sizeof (startup) };
            // CreateProcessW may write into its command-line buffer, so the text has to be a
            // writable array, not a literal.
            wchar_t commandLine[] = L"notepad.exe";
            ASSERT_TRUE (CreateProcessW (nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                         &startup, &process));
            WaitForInputIdle (process.hProcess, 20000);
            // Waits until notepad has shown a visible top-level window that can serve as the
            // message target.
            pumpUntil ([&]
                       {
                           const auto found = findProcessWindows (process.dwProcessId, [] (HWND h) { return IsWindowVisible (h) != 0; });
                           target = found.empty() ? nullptr : found.front();
                           return target != nullptr;
                       },
                       20000);
            ASSERT_NE (target, nullptr);
            break;
        }
    }

    int delivered = 0;
    const bool ownWindow = param.target != Target::otherProgram;

    // Windows of another process cannot be subclassed from here, so delivery is not counted for
    // notepad.
    if (ownWindow)
        SetWindowSubclass (target, countKeys, 1, reinterpret_cast<DWORD_PTR> (&delivered));

    BYTE keys[256] {};
    GetKeyboardState (keys);
    const auto savedKeys = std::vector<BYTE> (std::begin (keys), std::end (keys));
    // Both the generic and the left-hand virtual keys are set, with 0x80 marking a key as down, so
    // the hook sees the modifiers whichever key it reads.
    keys[VK_CONTROL] = keys[VK_LCONTROL] = param.ctrl ? 0x80 : 0;
    keys[VK_MENU] = keys[VK_LMENU] = param.alt ? 0x80 : 0;
    // Replaces the thread's keyboard state for the duration of the hook call.
    SetKeyboardState (keys);

    MSG msg { target, WM_KEYDOWN, 'S', 0x001f0001, GetTickCount(), {} };
    // A message that goes through the dialog manager can be consumed and still reach the subclass,
    // which raises delivered.
    const bool consumed = window->preTranslateMessage (msg);

    // The real keyboard state is put back before any expectation can end the test.
    SetKeyboardState (const_cast<BYTE*> (savedKeys.data()));

    if (ownWindow)
        RemoveWindowSubclass (target, countKeys, 1);

    // A consumed key that was also delivered counts as not saved.
    EXPECT_EQ (consumed && delivered == 0, param.saved) << "consumed " << consumed << ", delivered " << delivered;

    // Only the notepad case fills in process, so own-window cases skip this.
    if (process.hProcess != nullptr)
    {
        TerminateProcess (process.hProcess, 0);
        WaitForSingleObject (process.hProcess, 10000);
        CloseHandle (process.hProcess);
        CloseHandle (process.hThread);
    }
}

// Alt with Ctrl, a missing Ctrl, an unmarked window and another program must each fail to save.
INSTANTIATE_TEST_SUITE_P (Keys, CtrlSTest,
                          ::testing::Values (CtrlSCase { "MainWindow", Target::mainWindow, true, false, true },
                                             CtrlSCase { "MainWindowChild", Target::mainChild, true, false, true },
                                             CtrlSCase { "MainWindowChildWithAlt", Target::mainChild, true, true, false },
                                             CtrlSCase { "MainWindowChildWithoutCtrl", Target::mainChild, false, false, false },
                                             CtrlSCase { "ParameterWindow", Target::paramWindow, true, false, true },
                                             CtrlSCase { "ParameterWindowChild", Target::paramChild, true, false, true },
                                             CtrlSCase { "ParameterWindowWithAlt", Target::paramChild, true, true, false },
                                             CtrlSCase { "UnmarkedWindow", Target::plainWindow, true, false, false },
                                             CtrlSCase { "OtherProgram", Target::otherProgram, true, false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

// isParamWindow accepts only the marked window itself, not its child or null, while
// isParamWindowDialogMessage accepts a key sent to the child of a marked window, so it looks past
// the child to the marked window.
TEST (ParamWindowHook, GivesDialogKeysOnlyToMarkedRootWindows)
{
    // This plain test has no fixture, so it sets up the Windows UI itself.
    initialiseWindowsUi();
    TestWindow marked, plain;
    SetPropW (marked.getHandle(), L"Vocanta.ParamWindow", reinterpret_cast<HANDLE> (1));
    auto markedChild = marked.addChild (L"Button", WS_TABSTOP | BS_PUSHBUTTON, 10, 10, 80, 24, 100, L"A");
    auto plainChild = plain.addChild (L"Button", WS_TABSTOP | BS_PUSHBUTTON, 10, 10, 80, 24, 100, L"A");

    EXPECT_TRUE (isParamWindow (marked.getHandle()));
    EXPECT_FALSE (isParamWindow (markedChild));
    EXPECT_FALSE (isParamWindow (nullptr));

    MSG tab { markedChild, WM_KEYDOWN, VK_TAB, 0, 0, {} };
    EXPECT_TRUE (isParamWindowDialogMessage (tab));
    tab.hwnd = plainChild;
    EXPECT_FALSE (isParamWindowDialogMessage (tab));
    tab.hwnd = nullptr;
    EXPECT_FALSE (isParamWindowDialogMessage (tab));
}
