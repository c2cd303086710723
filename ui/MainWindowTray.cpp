#include "MainWindow.h"

#include "UiHelpers.h"
#include "WindowReach.h"
#include "controller/AppController.h"
#include "controller/ChainFiles.h"
#include "resources/resource.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <limits>

namespace
{
    constexpr int maxTrayChains = IDM_TRAY_CHAIN_LAST - IDM_TRAY_CHAIN_FIRST + 1;

    void copyToField (wchar_t* field, size_t fieldSize, const juce::String& text)
    {
        const auto wide = toWideString (text);
        wcsncpy (field, wide.c_str(), fieldSize - 1);
        field[fieldSize - 1] = 0;
    }

    // A menu shows "&" as an underline under the next letter unless it is doubled.
    juce::String menuText (const juce::String& text)
    {
        return text.replace ("&", "&&");
    }

    void appendItem (HMENU menu, UINT flags, UINT_PTR id, const juce::String& text)
    {
        AppendMenuW (menu, MF_STRING | flags, id, toWideString (text).c_str());
    }

    // A number of the stored placement as atoi reads it: optional blanks and sign, then digits;
    // anything else ends it. Read in 64 bits and held to the int range, so that a hand-edited value
    // never wraps round into a small one (the C library's atoi may).
    int readPlacementNumber (const juce::String& token)
    {
        auto p = token.getCharPointer();

        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;

        const bool negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        constexpr int64_t limit = (int64_t) std::numeric_limits<int>::max() + 1;
        int64_t value = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
            value = std::min (limit, value * 10 + (int64_t) (*p - '0'));

        return (int) juce::jlimit ((int64_t) std::numeric_limits<int>::min(), (int64_t) std::numeric_limits<int>::max(),
                                   negative ? -value : value);
    }

    ReachRect toReachRect (const RECT& r)
    {
        return { (int) r.left, (int) r.top, (int) r.right, (int) r.bottom };
    }

    // The monitors as they are now, for the reach check of a stored placement.
    MonitorLayout readMonitorLayout()
    {
        MonitorLayout layout;
        MONITORINFO primary { sizeof (primary) };

        if (GetMonitorInfoW (MonitorFromPoint ({ 0, 0 }, MONITOR_DEFAULTTOPRIMARY), &primary))
        {
            layout.primaryMonitor = toReachRect (primary.rcMonitor);
            layout.primaryWorkArea = toReachRect (primary.rcWork);
        }

        EnumDisplayMonitors (nullptr, nullptr,
                             [] (HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL
                             {
                                 MONITORINFO info { sizeof (info) };

                                 if (GetMonitorInfoW (monitor, &info))
                                     reinterpret_cast<MonitorLayout*> (data)->workAreas.push_back (toReachRect (info.rcWork));

                                 return TRUE;
                             },
                             reinterpret_cast<LPARAM> (&layout));
        return layout;
    }

    WindowMetrics readWindowMetrics()
    {
        WindowMetrics metrics;
        metrics.frameHeight = GetSystemMetrics (SM_CYSIZEFRAME) + GetSystemMetrics (SM_CXPADDEDBORDER);
        metrics.captionHeight = GetSystemMetrics (SM_CYCAPTION);
        metrics.maxTrackWidth = GetSystemMetrics (SM_CXMAXTRACK);
        metrics.maxTrackHeight = GetSystemMetrics (SM_CYMAXTRACK);
        return metrics;
    }
}

void MainWindow::addTrayIcon()
{
    ZeroMemory (&trayIconData, sizeof (trayIconData));
    trayIconData.cbSize = sizeof (trayIconData);
    trayIconData.hWnd = hwnd;
    trayIconData.uID = 1;
    trayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    trayIconData.uCallbackMessage = WM_APP_TRAY_CALLBACK;
    trayIconData.hIcon = smallIcon;
    copyToField (trayIconData.szTip, std::size (trayIconData.szTip), "Vocanta");
    Shell_NotifyIconW (NIM_ADD, &trayIconData);

    trayIconData.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW (NIM_SETVERSION, &trayIconData);
}

BOOL MainWindow::showBalloon (const juce::String& title, const juce::String& text)
{
    auto balloon = trayIconData;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME;
    balloon.hBalloonIcon = bigIcon;
    copyToField (balloon.szInfoTitle, std::size (balloon.szInfoTitle), title);
    copyToField (balloon.szInfo, std::size (balloon.szInfo), text);
    return Shell_NotifyIconW (NIM_MODIFY, &balloon);
}

void MainWindow::handleTrayEvent (WPARAM wParam, LPARAM lParam)
{
    // Version 4 callbacks: the event in the low word of lParam, the anchor point in wParam. The
    // context menu comes for a right-click and for the menu key alike.
    switch (LOWORD (lParam))
    {
        case WM_CONTEXTMENU:
            showTrayMenu ((short) LOWORD (wParam), (short) HIWORD (wParam));
            break;

        case NIN_SELECT:
        case NIN_KEYSELECT:
            showAndActivate();
            break;

        default:
            break;
    }
}

HMENU MainWindow::buildTrayMenu()
{
    auto menu = CreatePopupMenu();
    const auto names = listChains (controller->chainsFolder);
    HMENU submenu = nullptr;
    juce::String previousFolder;

    // The list is in display order, so the chains of one folder follow each other and share a submenu.
    for (int i = 0; i < std::min (names.size(), maxTrayChains); ++i)
    {
        const auto& name = names[i];
        const auto folder = getChainNameParent (name);
        const bool current = name == controller->currentChainName;
        auto target = menu;

        if (folder.isNotEmpty())
        {
            if (submenu == nullptr || folder != previousFolder)
            {
                submenu = CreatePopupMenu();
                AppendMenuW (menu, MF_POPUP, reinterpret_cast<UINT_PTR> (submenu),
                             toWideString (menuText (folder.replace ("/", " / "))).c_str());
            }

            target = submenu;

            if (current)
                CheckMenuItem (menu, (UINT) (GetMenuItemCount (menu) - 1), MF_BYPOSITION | MF_CHECKED);
        }

        previousFolder = folder;

        auto label = menuText (getChainNameLeaf (name));

        if (controller->isChainDirty (name))
            label << " *";

        // The global hotkeys switch to the first nine chains in this same order.
        if (i < 9)
            label << "\tCtrl+Alt+" << (i + 1);

        appendItem (target, current ? MF_CHECKED : 0, (UINT_PTR) (IDM_TRAY_CHAIN_FIRST + i), label);
    }

    auto& engine = controller->audioEngine;
    AppendMenuW (menu, MF_SEPARATOR, 0, nullptr);
    appendItem (menu, engine.muted.load() ? MF_CHECKED : 0, IDM_TRAY_MUTE, "&Mute\tCtrl+Alt+M");
    appendItem (menu, controller->isPreviewRunning() ? MF_CHECKED : 0, IDM_TRAY_PREVIEW, "&Preview");
    appendItem (menu, engine.bypassAll.load() ? MF_CHECKED : 0, IDM_TRAY_BYPASS_ALL, "&Bypass all effects\tCtrl+Alt+0");
    AppendMenuW (menu, MF_SEPARATOR, 0, nullptr);
    appendItem (menu, 0, IDM_TRAY_OPEN, "&Open Vocanta");
    appendItem (menu, 0, IDM_TRAY_EXIT, "E&xit");
    SetMenuDefaultItem (menu, IDM_TRAY_OPEN, FALSE);
    return menu;
}

void MainWindow::showTrayMenu (int x, int y)
{
    auto menu = buildTrayMenu();

    // Without the foreground the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow (hwnd);
    const auto id = (int) TrackPopupMenuEx (menu, TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, x, y, hwnd, nullptr);
    PostMessageW (hwnd, WM_NULL, 0, 0);
    DestroyMenu (menu);

    // As a menu's own command: the message handler hands it to handleCommand (id, 0, no window).
    if (id != 0)
        SendMessageW (hwnd, WM_COMMAND, MAKEWPARAM (id, 0), 0);
}

void MainWindow::showAndActivate()
{
    if (maximiseWhenShown)
        ShowWindow (hwnd, SW_SHOWMAXIMIZED);
    else
        ShowWindow (hwnd, IsIconic (hwnd) ? SW_RESTORE : SW_SHOW);

    maximiseWhenShown = false;
    SetForegroundWindow (hwnd);

    if (! windowShown)
    {
        windowShown = true;

        // The start-up's problems were kept for this first showing (after the scan, when one is due).
        if (controller->needsPluginScan())
            PostMessageW (hwnd, WM_APP_SCAN_PLUGINS, 0, 0);
        else
            controller->reportPendingStatus();
    }
}

void MainWindow::handleClose()
{
    auto* settings = controller->settings;

    if (settings == nullptr || settings->getBoolValue ("closeToTray", true))
    {
        ShowWindow (hwnd, SW_HIDE);

        if (settings != nullptr && ! settings->getBoolValue ("shownTrayHint", false))
        {
            settings->setValue ("shownTrayHint", true);
            showBalloon ("Vocanta is still running",
                         "Your mic is still being processed. Right-click the Vocanta icon to switch chains or exit.");
        }

        return;
    }

    DestroyWindow (hwnd);
}

void MainWindow::restoreWindowPlacement()
{
    const auto text = controller->settings != nullptr ? controller->settings->getValue ("windowPlacement")
                                                      : juce::String();
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");

    if (tokens.size() == 5)
    {
        const int left = readPlacementNumber (tokens[0]), top = readPlacementNumber (tokens[1]);
        const int right = readPlacementNumber (tokens[2]), bottom = readPlacementNumber (tokens[3]);
        RECT r { left, top, right, bottom };

        // In 64 bits: the difference of two extreme values does not fit an int.
        if ((int64_t) right - left > 100 && (int64_t) bottom - top > 100
            && isWithinReach ({ left, top, right, bottom }, readMonitorLayout(), readWindowMetrics()))
        {
            WINDOWPLACEMENT placement {};
            placement.length = sizeof (placement);
            GetWindowPlacement (hwnd, &placement);
            placement.rcNormalPosition = r;
            placement.showCmd = SW_HIDE;
            SetWindowPlacement (hwnd, &placement);

            if (tokens[4] == "1")
            {
                if (windowShown)
                    PostMessageW (hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
                else
                    maximiseWhenShown = true;
            }

            return;
        }
    }

    RECT work {}, window {};
    SystemParametersInfoW (SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect (hwnd, &window);
    const int x = work.left + ((work.right - work.left) - (window.right - window.left)) / 2;
    const int y = work.top + ((work.bottom - work.top) - (window.bottom - window.top)) / 2;
    SetWindowPos (hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::saveWindowPlacement()
{
    WINDOWPLACEMENT placement {};
    placement.length = sizeof (placement);

    if (! GetWindowPlacement (hwnd, &placement) || controller->settings == nullptr)
        return;

    // What the window comes back to: a window minimised from maximised restores to maximised, and
    // a window started hidden and never shown keeps the maximised state it was given.
    const bool maximised = placement.showCmd == SW_SHOWMAXIMIZED
                           || (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0)
                           || maximiseWhenShown;
    const auto& r = placement.rcNormalPosition;
    controller->settings->setValue ("windowPlacement",
                                    juce::String (r.left) + " " + juce::String (r.top) + " " + juce::String (r.right)
                                        + " " + juce::String (r.bottom) + " " + (maximised ? "1" : "0"));
}

void MainWindow::saveWindowState()
{
    saveWindowPlacement();

    if (controller->settings != nullptr)
        storeListViewColumnOrder (pluginList, *controller->settings, "chainColumnOrder");
}
