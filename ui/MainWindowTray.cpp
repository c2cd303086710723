#include "MainWindow.h"

#include "UiHelpers.h"
#include "controller/AppController.h"

#include <cwchar>
#include <iterator>

namespace
{
    void copyToField (wchar_t* field, size_t fieldSize, const juce::String& text)
    {
        const auto wide = toWideString (text);
        wcsncpy (field, wide.c_str(), fieldSize - 1);
        field[fieldSize - 1] = 0;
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

void MainWindow::showAndActivate()
{
    ShowWindow (hwnd, IsIconic (hwnd) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow (hwnd);

    if (! windowShown)
    {
        windowShown = true;

        if (controller->needsPluginScan())
            PostMessageW (hwnd, WM_APP_SCAN_PLUGINS, 0, 0);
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
        // The file is the user's to edit: no undefined overflow on absurd numbers.
        RECT r { tokens[0].getIntValue(), tokens[1].getIntValue(), tokens[2].getIntValue(), tokens[3].getIntValue() };

        if (r.right - r.left > 100 && r.bottom - r.top > 100 && MonitorFromRect (&r, MONITOR_DEFAULTTONULL) != nullptr)
        {
            WINDOWPLACEMENT placement {};
            placement.length = sizeof (placement);
            GetWindowPlacement (hwnd, &placement);
            placement.rcNormalPosition = r;
            placement.showCmd = SW_HIDE;
            SetWindowPlacement (hwnd, &placement);

            if (tokens[4] == "1" && windowShown)
                PostMessageW (hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);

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

    const auto& r = placement.rcNormalPosition;
    controller->settings->setValue ("windowPlacement",
                                    juce::String (r.left) + " " + juce::String (r.top) + " " + juce::String (r.right)
                                        + " " + juce::String (r.bottom) + " "
                                        + (placement.showCmd == SW_SHOWMAXIMIZED ? "1" : "0"));
}
