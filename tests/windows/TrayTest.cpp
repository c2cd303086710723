// The notification-area side of the main window: the icon's events, its menu, closing to the tray,
// and the window's placement kept in the settings. Each test runs the controller on a profile of
// its own.

#include "MainWindowTestSupport.h"

#include "engine/Chain.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

using namespace vocanta::test;

namespace
{
// An icon event as the shell sends it with version 4 callbacks: the event in lParam's low word, the
// icon's id in its high word, the anchor point in wParam.
void sendTrayEvent (HWND window, UINT event, int x = 0, int y = 0)
{
    SendMessageW (window, WM_APP_TRAY_CALLBACK, MAKEWPARAM ((WORD) (short) x, (WORD) (short) y), MAKELPARAM (event, 1));
}

// Records the commands that reach the main window.
struct CommandRecorder
{
    explicit CommandRecorder (HWND w) : window (w)
    {
        SetWindowSubclass (window, record, 1, reinterpret_cast<DWORD_PTR> (this));
    }

    ~CommandRecorder() { RemoveWindowSubclass (window, record, 1); }

    static LRESULT CALLBACK record (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        // Menu commands only: a command such as Exit destroys the window, whose controls then report
        // losing the focus.
        if (message == WM_COMMAND && lParam == 0)
            reinterpret_cast<CommandRecorder*> (data)->commands.push_back ({ LOWORD (wParam), HIWORD (wParam), lParam });

        return DefSubclassProc (hwnd, message, wParam, lParam);
    }

    struct Command { int id, code; LPARAM control; };
    HWND window;
    std::vector<Command> commands;
};

// Records the balloons this process hands the shell, and passes every call on to the shell itself:
// for as long as it lives, the program's calls to Shell_NotifyIconW go through it (its entry in this
// executable's import table is switched). Wine shows no balloon without a notification area, so what
// the shell was given is all a test can check.
class BalloonRecorder
{
public:
    BalloonRecorder()
    {
        auto shell = GetModuleHandleW (L"shell32.dll");
        real = shell != nullptr ? reinterpret_cast<NotifyFn> (reinterpret_cast<void*> (GetProcAddress (shell, "Shell_NotifyIconW")))
                                : nullptr;
        active = this;
        patched = switchImports (reinterpret_cast<void*> (real), reinterpret_cast<void*> (&record));
    }

    ~BalloonRecorder()
    {
        switchImports (reinterpret_cast<void*> (&record), reinterpret_cast<void*> (real));
        active = nullptr;
    }

    struct Balloon
    {
        HWND window;
        UINT id, flags;
        DWORD infoFlags;
        HICON icon;
        juce::String title, text;
    };

    std::vector<Balloon> balloons;
    int patched = 0;

private:
    using NotifyFn = BOOL (WINAPI*) (DWORD, PNOTIFYICONDATAW);

    static BOOL WINAPI record (DWORD message, PNOTIFYICONDATAW data)
    {
        if (active != nullptr && message == NIM_MODIFY && data != nullptr && (data->uFlags & NIF_INFO) != 0)
            active->balloons.push_back ({ data->hWnd, data->uID, data->uFlags, data->dwInfoFlags, data->hBalloonIcon,
                                          juce::String (data->szInfoTitle), juce::String (data->szInfo) });

        return active != nullptr && active->real != nullptr ? active->real (message, data) : FALSE;
    }

    // Replaces every import slot of this executable that holds from with to; returns how many.
    static int switchImports (void* from, void* to)
    {
        if (from == nullptr || to == nullptr)
            return 0;

        auto* base = reinterpret_cast<BYTE*> (GetModuleHandleW (nullptr));
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*> (base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
        const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        int count = 0;

        for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*> (base + directory.VirtualAddress);
             directory.VirtualAddress != 0 && import->Name != 0; ++import)
        {
            for (auto* slot = reinterpret_cast<void**> (base + import->FirstThunk); *slot != nullptr; ++slot)
            {
                if (*slot != from)
                    continue;

                DWORD protection = 0;
                VirtualProtect (slot, sizeof (void*), PAGE_READWRITE, &protection);
                *slot = to;
                VirtualProtect (slot, sizeof (void*), protection, &protection);
                ++count;
            }
        }

        return count;
    }

    NotifyFn real = nullptr;
    static inline BalloonRecorder* active = nullptr;
};

juce::String describe (const RECT& r)
{
    return juce::String (r.left) + " " + juce::String (r.top) + " " + juce::String (r.right) + " " + juce::String (r.bottom);
}

RECT getNormalRect (HWND window)
{
    WINDOWPLACEMENT placement {};
    placement.length = sizeof (placement);
    GetWindowPlacement (window, &placement);
    return placement.rcNormalPosition;
}

bool hasPostedMessage (HWND window, UINT message)
{
    MSG msg;
    return PeekMessageW (&msg, window, message, message, PM_REMOVE) != 0;
}
} // namespace

//==============================================================================
class TrayTest : public MainWindowFixture
{
protected:
    void addChains (const juce::StringArray& names)
    {
        for (const auto& name : names)
            writeChainFile (name);
    }

    // Chains with edits left unsaved in the last run, as the session file keeps them.
    void addUnsavedEdits (const juce::StringArray& names) const
    {
        juce::XmlElement session ("VocantaSession");

        for (const auto& name : names)
        {
            auto* entry = session.createNewChildElement ("Unsaved");
            entry->setAttribute ("name", name);
            entry->addChildElement (Chain().toXml().release());
        }

        ASSERT_TRUE (profile.vocantaFolder().getChildFile ("Session.xml").replaceWithText (session.toString()));
    }

    juce::String valueOnDisk (const juce::String& key) const
    {
        return Profile::readSettings (profile.userFile())->getValue (key);
    }

    // The icon's menu as it is built now; destroyed again when the test is done with it.
    HMENU trayMenu()
    {
        auto menu = window->buildTrayMenu();
        menus.emplace_back (menu, &DestroyMenu);
        return menu;
    }

    std::vector<std::unique_ptr<std::remove_pointer_t<HMENU>, decltype (&DestroyMenu)>> menus;
};

//==============================================================================
// Wine's shell keeps the icons it was given: changing an icon it does not know fails, which tells
// whether the icon is there (its balloons are never shown without a notification area, though, and
// an icon whose window is gone fails as well, so its removal cannot be seen this way).
bool shellKnowsIcon (const NOTIFYICONDATAW& data)
{
    auto copy = data;
    return Shell_NotifyIconW (NIM_MODIFY, &copy) != FALSE;
}

TEST_F (TrayTest, TheIconIsAddedAndAddedAgainWhenTheTaskbarIsCreated)
{
    startController();
    openWindow();

    const auto& data = window->trayIconData;
    EXPECT_EQ (data.cbSize, (DWORD) sizeof (NOTIFYICONDATAW));
    EXPECT_EQ (data.hWnd, window->hwnd);
    EXPECT_EQ (data.uID, 1u);
    EXPECT_EQ (data.uFlags, (UINT) (NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP));
    EXPECT_EQ (data.uCallbackMessage, WM_APP_TRAY_CALLBACK);
    EXPECT_EQ (data.hIcon, window->smallIcon);
    EXPECT_NE (data.hIcon, nullptr);
    EXPECT_EQ (juce::String (data.szTip), "Vocanta");
    EXPECT_EQ (data.uVersion, (UINT) NOTIFYICON_VERSION_4);
    EXPECT_TRUE (shellKnowsIcon (data));

    // A balloon goes to that icon and leaves the icon's own record as it was.
    const auto before = data;
    EXPECT_TRUE (window->showBalloon ("Vocanta", juce::String::repeatedString ("Long text ", 40)));
    EXPECT_EQ (memcmp (&before, &data, sizeof (data)), 0);

    // A restarted shell has lost the icon; its broadcast makes the window add it again.
    auto lost = data;
    Shell_NotifyIconW (NIM_DELETE, &lost);
    ASSERT_FALSE (shellKnowsIcon (data));
    SendMessageW (window->hwnd, RegisterWindowMessageW (L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE (shellKnowsIcon (data));
}

//==============================================================================
// Icon events: selecting the icon (click or Enter) shows the window; nothing else does.
struct EventCase
{
    const char* name;
    UINT event;
    bool shows;
};

class TrayEventTest : public TrayTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P (TrayEventTest, OnlySelectingTheIconShowsTheWindow)
{
    startController();
    openWindow (false);
    ASSERT_FALSE (IsWindowVisible (window->hwnd));

    sendTrayEvent (window->hwnd, GetParam().event, 300, 400);
    pumpMessages (20);

    EXPECT_EQ (IsWindowVisible (window->hwnd) != FALSE, GetParam().shows);
}

INSTANTIATE_TEST_SUITE_P (Events, TrayEventTest,
                          ::testing::Values (EventCase { "Select", NIN_SELECT, true },
                                             EventCase { "KeySelect", NIN_KEYSELECT, true },
                                             EventCase { "MouseMove", WM_MOUSEMOVE, false },
                                             EventCase { "LeftButtonUp", WM_LBUTTONUP, false },
                                             EventCase { "BalloonClicked", NIN_BALLOONUSERCLICK, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (TrayTest, AWindowStartedHiddenAsksForTheFirstScanWhenFirstShown)
{
    // A user who has never scanned.
    for (auto* key : { "knownPlugins", "scannedFormats", "formatsWithFolders" })
        settingsValues.remove (key);

    startController();
    ASSERT_TRUE (controller->needsPluginScan());
    openWindow (false);
    EXPECT_FALSE (hasPostedMessage (window->hwnd, WM_APP_SCAN_PLUGINS));

    ShowWindow (window->hwnd, SW_MINIMIZE);
    ShowWindow (window->hwnd, SW_HIDE);
    sendTrayEvent (window->hwnd, NIN_SELECT);
    EXPECT_TRUE (window->windowShown);
    EXPECT_TRUE (hasPostedMessage (window->hwnd, WM_APP_SCAN_PLUGINS));
    pumpMessages (20);
    EXPECT_TRUE (IsWindowVisible (window->hwnd));
    EXPECT_FALSE (IsIconic (window->hwnd));

    // Only the first show asks.
    ShowWindow (window->hwnd, SW_HIDE);
    sendTrayEvent (window->hwnd, NIN_SELECT);
    EXPECT_FALSE (hasPostedMessage (window->hwnd, WM_APP_SCAN_PLUGINS));
}

//==============================================================================
// Closing the window: to the notification area with a hint the first time, or the end of the program.
TEST_F (TrayTest, ClosingHidesToTheTrayAndHintsOnlyOnce)
{
    startController();
    openWindow();
    ASSERT_FALSE (controller->settings->getBoolValue ("shownTrayHint", false));
    BalloonRecorder recorder;
    ASSERT_GT (recorder.patched, 0);

    SendMessageW (window->hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE (IsWindow (window->hwnd));
    EXPECT_FALSE (IsWindowVisible (window->hwnd));
    EXPECT_TRUE (controller->settings->getBoolValue ("shownTrayHint", false));
    EXPECT_FALSE (hasPostedMessage (nullptr, WM_QUIT));
    EXPECT_TRUE (shellKnowsIcon (window->trayIconData));   // the way back

    // The hint, on the program's own icon.
    ASSERT_EQ (recorder.balloons.size(), 1u);
    const auto& hint = recorder.balloons.front();
    EXPECT_EQ (hint.title, "Vocanta is still running");
    EXPECT_EQ (hint.text, "Your mic is still being processed. Right-click the Vocanta icon to switch chains or exit.");
    EXPECT_EQ (hint.window, window->hwnd);
    EXPECT_EQ (hint.id, 1u);
    EXPECT_EQ (hint.flags, (UINT) NIF_INFO);
    EXPECT_EQ (hint.infoFlags, (DWORD) (NIIF_USER | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME));
    EXPECT_EQ (hint.icon, window->bigIcon);

    sendTrayEvent (window->hwnd, NIN_SELECT);
    ASSERT_TRUE (IsWindowVisible (window->hwnd));
    SendMessageW (window->hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE (IsWindowVisible (window->hwnd));
    EXPECT_TRUE (controller->settings->getBoolValue ("shownTrayHint", false));
    EXPECT_EQ (recorder.balloons.size(), 1u) << "the hint is shown only once";
}

TEST_F (TrayTest, ClosingWithTheTrayOptionOffEndsTheProgram)
{
    startController();
    controller->settings->setValue ("closeToTray", false);
    openWindow();

    SendMessageW (window->hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE (IsWindow (window->hwnd));
    EXPECT_TRUE (hasPostedMessage (nullptr, WM_QUIT));
    EXPECT_FALSE (controller->settings->getBoolValue ("shownTrayHint", false));
}

//==============================================================================
// The icon's menu: chain labels, folders, check marks and the fixed items.
struct MenuEntry
{
    const char* text;   // "---" for a separator
    UINT id;            // 0 for a submenu entry
    bool checked;
    std::vector<MenuEntry> submenu;
};

void expectMenu (HMENU menu, const std::vector<MenuEntry>& wanted)
{
    ASSERT_EQ (GetMenuItemCount (menu), (int) wanted.size());

    for (int i = 0; i < (int) wanted.size(); ++i)
    {
        const auto& want = wanted[(size_t) i];
        const auto item = readMenuItem (menu, i);
        SCOPED_TRACE (juce::String (i) + ": " + want.text);

        if (juce::String (want.text) == "---")
        {
            EXPECT_TRUE (item.separator);
            continue;
        }

        EXPECT_EQ (item.text, juce::String (want.text));
        EXPECT_EQ (item.checked, want.checked);
        EXPECT_FALSE (item.grayed);
        EXPECT_EQ (item.isDefault, want.id == IDM_TRAY_OPEN);

        if (want.submenu.empty())
        {
            EXPECT_EQ (item.submenu, nullptr);
            EXPECT_EQ (item.id, want.id);
        }
        else
        {
            ASSERT_NE (item.submenu, nullptr);
            expectMenu (item.submenu, want.submenu);
        }
    }
}

const std::vector<MenuEntry> fixedItems (bool muted, bool preview, bool bypassed)
{
    return { { "---", 0, false, {} },
             { "&Mute\tCtrl+Alt+M", IDM_TRAY_MUTE, muted, {} },
             { "&Preview", IDM_TRAY_PREVIEW, preview, {} },
             { "&Bypass all effects\tCtrl+Alt+0", IDM_TRAY_BYPASS_ALL, bypassed, {} },
             { "---", 0, false, {} },
             { "&Open Vocanta", IDM_TRAY_OPEN, false, {} },
             { "E&xit", IDM_TRAY_EXIT, false, {} } };
}

TEST_F (TrayTest, MenuListsTheChainsWithFoldersMarksAndHotkeys)
{
    addChains ({ "A&B", "Plain", "Work/Calls", "Work/R&D", "Work/Stream/Night", "Zed & Co/Deep" });
    addUnsavedEdits ({ "Plain", "Work/R&D" });
    startController();
    controller->switchToChain ("Work/R&D", true);
    ASSERT_EQ (controller->currentChainName, "Work/R&D");
    openWindow();

    std::vector<MenuEntry> wanted {
        { "A&&B\tCtrl+Alt+1", IDM_TRAY_CHAIN_FIRST + 0, false, {} },
        { "Plain *\tCtrl+Alt+2", IDM_TRAY_CHAIN_FIRST + 1, false, {} },
        { "Work", 0, true, { { "Calls\tCtrl+Alt+3", IDM_TRAY_CHAIN_FIRST + 2, false, {} },
                             { "R&&D *\tCtrl+Alt+4", IDM_TRAY_CHAIN_FIRST + 3, true, {} } } },
        { "Work / Stream", 0, false, { { "Night\tCtrl+Alt+5", IDM_TRAY_CHAIN_FIRST + 4, false, {} } } },
        { "Zed && Co", 0, false, { { "Deep\tCtrl+Alt+6", IDM_TRAY_CHAIN_FIRST + 5, false, {} } } },
    };

    for (const auto& item : fixedItems (false, false, false))
        wanted.push_back (item);

    expectMenu (trayMenu(), wanted);

    // Item i is chain i of the list, and Ctrl+Alt+(i+1) switches to that same chain.
    const auto names = listChains (controller->chainsFolder);
    ASSERT_EQ (names.size(), 6);

    for (int i = 0; i < names.size(); ++i)
    {
        // As the system delivers Ctrl+Alt+(i+1): hotkey id i+1.
        SendMessageW (static_cast<HWND> (controller->hotkeyWindow.getWindowHandle()), WM_HOTKEY, (WPARAM) (i + 1), 0);
        EXPECT_EQ (controller->currentChainName, names[i]);

        // The menu built now checks exactly the item of that id.
        auto menu = trayMenu();
        EXPECT_EQ (GetMenuState (menu, (UINT) (IDM_TRAY_CHAIN_FIRST + i), MF_BYCOMMAND) & MF_CHECKED, (UINT) MF_CHECKED)
            << names[i];

        for (int other = 0; other < names.size(); ++other)
            if (other != i)
                EXPECT_EQ (GetMenuState (menu, (UINT) (IDM_TRAY_CHAIN_FIRST + other), MF_BYCOMMAND) & MF_CHECKED, 0u);
    }
}

TEST_F (TrayTest, MenuShowsAtMostAHundredChainsAndNineHotkeys)
{
    juce::StringArray names;

    for (int i = 1; i <= 105; ++i)
        names.add ("Chain " + juce::String (i).paddedLeft ('0', 3));

    addChains (names);
    startController();
    openWindow();

    auto menu = trayMenu();
    ASSERT_EQ (GetMenuItemCount (menu), 100 + 7);

    for (int i = 0; i < 100; ++i)
    {
        const auto item = readMenuItem (menu, i);
        EXPECT_EQ (item.id, (UINT) (IDM_TRAY_CHAIN_FIRST + i));
        EXPECT_EQ (item.text, names[i] + (i < 9 ? "\tCtrl+Alt+" + juce::String (i + 1) : juce::String()));
        EXPECT_EQ (item.checked, i == 0);   // the first chain is current at start-up
    }

    EXPECT_TRUE (readMenuItem (menu, 100).separator);
}

TEST_F (TrayTest, MenuChecksMutePreviewAndBypassAsTheEngineStands)
{
    startController();
    openWindow();

    std::vector<MenuEntry> wanted { { "Default\tCtrl+Alt+1", IDM_TRAY_CHAIN_FIRST, true, {} } };
    auto withFixed = [&] (bool muted, bool preview, bool bypassed)
    {
        auto all = wanted;

        for (const auto& item : fixedItems (muted, preview, bypassed))
            all.push_back (item);

        return all;
    };

    expectMenu (trayMenu(), withFixed (false, false, false));

    controller->toggleMute();
    expectMenu (trayMenu(), withFixed (true, false, false));

    controller->toggleBypass();
    expectMenu (trayMenu(), withFixed (true, false, true));

    controller->setPreviewEnabled (true);
    ASSERT_TRUE (controller->isPreviewRunning());
    expectMenu (trayMenu(), withFixed (true, true, true));

    controller->toggleMute();
    controller->toggleBypass();
    controller->setPreviewEnabled (false);
    expectMenu (trayMenu(), withFixed (false, false, false));
}

//==============================================================================
// The menu opened by the icon's context-menu event (right-click or the menu key), read while it is
// open; the chosen item goes to the window's command handler as a menu command.
struct ChoiceCase
{
    const char* name;
    UINT chosen;   // 0: the menu is closed without a choice
};

class TrayMenuChoiceTest : public TrayTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P (TrayMenuChoiceTest, TheContextMenuEventOpensTheMenuAndHandsOnTheChoice)
{
    addChains ({ "Alpha", "Beta", "Work/Gamma" });
    startController();
    openWindow (false);

    CommandRecorder recorder (window->hwnd);
    juce::String labels;

    ModalScript script (window->hwnd);
    script.chooseMenuItem ((int) GetParam().chosen, [&] (const std::vector<MenuItem>& items)
    {
        for (const auto& item : items)
            labels << item.text << "|";

        if (GetParam().chosen == 0)
            EXPECT_TRUE (saveScreenshot (findOpenPopupMenu(), "tray_menu.png"));
    });

    sendTrayEvent (window->hwnd, WM_CONTEXTMENU, 200, 300);

    EXPECT_TRUE (script.allStepsRan());
    EXPECT_EQ (labels, "Alpha\tCtrl+Alt+1|Beta\tCtrl+Alt+2|Work||&Mute\tCtrl+Alt+M|&Preview|"
                       "&Bypass all effects\tCtrl+Alt+0||&Open Vocanta|E&xit|");
    EXPECT_EQ (findOpenPopupMenu(), nullptr);

    if (GetParam().chosen == 0)
    {
        EXPECT_TRUE (recorder.commands.empty());
    }
    else
    {
        ASSERT_EQ (recorder.commands.size(), 1u);
        EXPECT_EQ (recorder.commands[0].id, (int) GetParam().chosen);
        EXPECT_EQ (recorder.commands[0].code, 0);
        EXPECT_EQ (recorder.commands[0].control, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Choices, TrayMenuChoiceTest,
                          ::testing::Values (ChoiceCase { "SecondChain", IDM_TRAY_CHAIN_FIRST + 1 },
                                             ChoiceCase { "ChainInAFolder", IDM_TRAY_CHAIN_FIRST + 2 },
                                             ChoiceCase { "Open", IDM_TRAY_OPEN },
                                             ChoiceCase { "Exit", IDM_TRAY_EXIT },
                                             ChoiceCase { "Mute", IDM_TRAY_MUTE },
                                             ChoiceCase { "Nothing", 0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The stored placement: used when it is five numbers of a rectangle big enough, no bigger than a
// window can be, and with its caption within reach on a monitor's work area; otherwise the window is
// centred on the primary work area (at 0, 0 here, with no taskbar).
enum class Placed { centred, used };

struct PlacementCase
{
    const char* name;
    const char* value;   // nullptr: no value stored
    Placed placed;
    int left, top;       // where a used value puts the window
    bool startVisible;
    bool maximised;      // after the window has been shown
};

class PlacementTest : public TrayTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P (PlacementTest, RestoresOrCentresTheWindow)
{
    const auto& param = GetParam();
    startController();

    if (param.value != nullptr)
        controller->settings->setValue ("windowPlacement", param.value);

    openWindow (param.startVisible);
    pumpMessages (50);

    const auto normal = getNormalRect (window->hwnd);

    if (param.placed == Placed::used)
    {
        EXPECT_EQ (normal.left, param.left) << describe (normal);
        EXPECT_EQ (normal.top, param.top) << describe (normal);
    }
    else
    {
        // The dialog's own size, centred (as the dialog manager sizes the template).
        RECT work {};
        SystemParametersInfoW (SPI_GETWORKAREA, 0, &work, 0);
        RECT client {};
        GetClientRect (window->hwnd, &client);
        const auto size = dialogUnitsToPixels (window->hwnd, 0, 0, 290, 350);
        EXPECT_EQ (client.right, size.right - size.left);

        const int width = normal.right - normal.left, height = normal.bottom - normal.top;
        EXPECT_EQ (normal.left, work.left + (work.right - work.left - width) / 2) << describe (normal);
        EXPECT_EQ (normal.top, work.top + (work.bottom - work.top - height) / 2) << describe (normal);
    }

    if (! param.startVisible)
    {
        EXPECT_FALSE (IsWindowVisible (window->hwnd));
        sendTrayEvent (window->hwnd, NIN_SELECT);
        pumpMessages (50);
    }

    EXPECT_TRUE (IsWindowVisible (window->hwnd));
    EXPECT_EQ (IsZoomed (window->hwnd) != FALSE, param.maximised);
}

INSTANTIATE_TEST_SUITE_P (
    Values, PlacementTest,
    ::testing::Values (
        PlacementCase { "None", nullptr, Placed::centred, 0, 0, true, false },
        PlacementCase { "Empty", "", Placed::centred, 0, 0, true, false },
        PlacementCase { "Used", "100 80 900 900 0", Placed::used, 100, 80, true, false },
        PlacementCase { "WidthExactly100IsTooSmall", "100 100 200 200 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "HeightExactly100IsTooSmall", "100 100 900 200 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "Just101IsUsed", "100 100 201 201 0", Placed::used, 100, 100, true, false },
        PlacementCase { "TrailingSpace", "100 80 900 900 0 ", Placed::centred, 0, 0, true, false },
        PlacementCase { "DoubleSpace", "100 80  900 900 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "FourNumbers", "100 80 900 900", Placed::centred, 0, 0, true, false },
        PlacementCase { "SixNumbers", "100 80 900 900 0 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "OnNoMonitor", "-5000 -5000 -4000 -4000 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "PlusSigns", "+100 +80 +900 +900 +0", Placed::used, 100, 80, true, false },
        PlacementCase { "LeadingBlankAndTrailingText", "\t100 80px 900 900 0", Placed::used, 100, 80, true, false },
        PlacementCase { "NotNumbers", "a b c d 0", Placed::centred, 0, 0, true, false },
        // Held to the int range, not wrapped round into 100: far wider than any window can be.
        PlacementCase { "BeyondTheIntRangeIsHeldToIt", "-4294967196 40 900 900 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "WiderThanAnyWindow", "-2147483648 40 2147483647 900 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "TallerThanAnyWindow", "100 100 900 30000 0", Placed::centred, 0, 0, true, false },
        // Out of reach: a monitor that was there is gone, and only a sliver of the window is left.
        PlacementCase { "OnlyTheBottomEdgeShows", "100 -795 900 5 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "OnlyASliverAtTheLeft", "-795 100 5 900 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "CaptionAboveTheTop", "100 -60 900 800 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "CaptionJustWideEnough", "-700 100 100 900 0", Placed::used, -700, 100, true, false },
        PlacementCase { "CaptionTooNarrow", "-701 100 99 900 0", Placed::centred, 0, 0, true, false },
        PlacementCase { "Maximised", "100 80 900 900 1", Placed::used, 100, 80, true, true },
        PlacementCase { "MaximisedOnlyForExactlyOne", "100 80 900 900 01", Placed::used, 100, 80, true, false },
        PlacementCase { "MaximisedButStartedHidden", "100 80 900 900 1", Placed::used, 100, 80, false, true },
        PlacementCase { "StartedHidden", "100 80 900 900 0", Placed::used, 100, 80, false, false }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// What is stored is what the window comes back to, with the rectangle it is restored to: a window
// minimised from maximised comes back maximised, also from the notification area. The next start
// shows it so.
constexpr int closeToTray = -1;

struct StoredStateCase
{
    const char* name;
    std::vector<int> steps;   // ShowWindow commands, or closeToTray
    bool maximised;
};

void PrintTo (const StoredStateCase& c, std::ostream* os) { *os << c.name; }

class StoredStateTest : public TrayTest, public ::testing::WithParamInterface<StoredStateCase> {};

TEST_P (StoredStateTest, StoresWhatTheWindowRestoresToAndTheNextStartShowsIt)
{
    const auto& param = GetParam();
    startController();
    openWindow();

    SetWindowPos (window->hwnd, nullptr, 123, 45, 700, 650, SWP_NOZORDER | SWP_NOACTIVATE);

    for (auto step : param.steps)
    {
        if (step == closeToTray)
            SendMessageW (window->hwnd, WM_CLOSE, 0, 0);
        else
            ShowWindow (window->hwnd, step);
    }

    pumpMessages (20);
    DestroyWindow (window->hwnd);
    EXPECT_EQ (controller->settings->getValue ("windowPlacement"),
               juce::String ("123 45 823 695 ") + (param.maximised ? "1" : "0"));

    closeWindow();
    openWindow();
    pumpMessages (50);
    EXPECT_EQ (IsZoomed (window->hwnd) != FALSE, param.maximised);
    EXPECT_EQ (describe (getNormalRect (window->hwnd)), "123 45 823 695");
}

INSTANTIATE_TEST_SUITE_P (
    States, StoredStateTest,
    ::testing::Values (StoredStateCase { "Normal", {}, false },
                       StoredStateCase { "Maximised", { SW_MAXIMIZE }, true },
                       StoredStateCase { "MaximisedThenRestored", { SW_MAXIMIZE, SW_RESTORE }, false },
                       StoredStateCase { "MinimisedFromNormal", { SW_MINIMIZE }, false },
                       StoredStateCase { "MinimisedFromMaximised", { SW_MAXIMIZE, SW_MINIMIZE }, true },
                       StoredStateCase { "MinimisedFromMaximisedThenRestored", { SW_MAXIMIZE, SW_MINIMIZE, SW_RESTORE }, true },
                       StoredStateCase { "MaximisedInTheTray", { SW_MAXIMIZE, closeToTray }, true },
                       StoredStateCase { "MinimisedFromMaximisedInTheTray", { SW_MAXIMIZE, SW_MINIMIZE, closeToTray }, true },
                       StoredStateCase { "MinimisedFromNormalInTheTray", { SW_MINIMIZE, closeToTray }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// A window started hidden and never shown keeps a stored maximised state for the next run, and
// shows maximised when it is first opened.
TEST_F (TrayTest, AHiddenStartKeepsTheMaximisedState)
{
    startController();
    controller->settings->setValue ("windowPlacement", "123 45 823 695 1");

    openWindow (false);
    DestroyWindow (window->hwnd);
    EXPECT_EQ (controller->settings->getValue ("windowPlacement"), "123 45 823 695 1");

    closeWindow();
    openWindow (false);
    sendTrayEvent (window->hwnd, NIN_SELECT);
    pumpMessages (20);
    EXPECT_TRUE (IsWindowVisible (window->hwnd));
    EXPECT_TRUE (IsZoomed (window->hwnd));
    EXPECT_EQ (describe (getNormalRect (window->hwnd)), "123 45 823 695");

    // Restored by the user, it is stored as not maximised.
    ShowWindow (window->hwnd, SW_RESTORE);
    DestroyWindow (window->hwnd);
    EXPECT_EQ (controller->settings->getValue ("windowPlacement"), "123 45 823 695 0");
}

// A program that starts with Windows ends at logoff: the window state must reach the file then,
// here of a window minimised from maximised.
TEST_F (TrayTest, EndOfSessionWritesPlacementAndColumnOrderToDisk)
{
    startController();
    openWindow();

    SetWindowPos (window->hwnd, nullptr, 150, 60, 720, 680, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow (window->hwnd, SW_MAXIMIZE);
    ShowWindow (window->hwnd, SW_MINIMIZE);
    std::array<int, 4> order { 2, 0, 1, 3 };
    ListView_SetColumnOrderArray (window->pluginList, 4, order.data());
    pumpMessages (20);

    // The session going on changes nothing.
    SendMessageW (window->hwnd, WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ (valueOnDisk ("windowPlacement"), "");
    EXPECT_EQ (valueOnDisk ("chainColumnOrder"), "");

    SendMessageW (window->hwnd, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ (valueOnDisk ("windowPlacement"), "150 60 870 740 1");
    EXPECT_EQ (valueOnDisk ("chainColumnOrder"), "2,0,1,3");
}
