#include "MainWindow.h"

#include "UiHelpers.h"
#include "controller/AppController.h"
#include "controller/ChainFiles.h"
#include "resources/resource.h"

#include <commctrl.h>
#include <windowsx.h>

// The main window's message handler: what the dialog procedure hands on after WM_INITDIALOG. Commands
// go to handleCommand; the rest is routed to the views, the tray and the drag of an effect row.

namespace
{
    // The frame measured at the window's own DPI (the program needs Windows 10 1607 or later anyway).
    void adjustFrameForWindowDpi (RECT& rect, HWND hwnd)
    {
        const auto style = (DWORD) GetWindowLongPtrW (hwnd, GWL_STYLE);
        const auto exStyle = (DWORD) GetWindowLongPtrW (hwnd, GWL_EXSTYLE);
        AdjustWindowRectExForDpi (&rect, style, TRUE, exStyle, GetDpiForWindow (hwnd));
    }
}

INT_PTR MainWindow::handleMessage (UINT message, WPARAM wParam, LPARAM lParam)
{
    if (showWindowMessage != 0 && message == showWindowMessage)
    {
        showAndActivate();
        return 1;
    }

    if (taskbarCreatedMessage != 0 && message == taskbarCreatedMessage)
    {
        addTrayIcon();
        return 1;
    }

    switch (message)
    {
        case WM_COMMAND:
            handleCommand (LOWORD (wParam), HIWORD (wParam), reinterpret_cast<HWND> (lParam));
            return 1;

        case WM_DESTROY:
            RemovePropW (hwnd, mainWindowProperty);
            KillTimer (hwnd, meterTimerId);
            saveWindowState();
            Shell_NotifyIconW (NIM_DELETE, &trayIconData);
            PostQuitMessage (0);
            return 1;

        case WM_SIZE:
            if (initialised)
                layoutControls();
            return 1;

        case WM_GETMINMAXINFO:
            if (initialised)
            {
                RECT minimum { 0, 0, 250, 340 };
                MapDialogRect (hwnd, &minimum);
                adjustFrameForWindowDpi (minimum, hwnd);
                auto* info = reinterpret_cast<MINMAXINFO*> (lParam);
                info->ptMinTrackSize.x = minimum.right - minimum.left;
                info->ptMinTrackSize.y = minimum.bottom - minimum.top;
            }
            return 1;

        case WM_CLOSE:
            handleClose();
            return 1;

        case WM_ENDSESSION:
            // A program that starts with Windows usually ends here, at logoff, and never sees
            // WM_DESTROY: its window state goes into the settings that shutdown writes.
            if (wParam != 0)
            {
                saveWindowState();
                controller->shutdown();
            }
            return 1;

        case WM_DRAWITEM:
        {
            const auto& draw = *reinterpret_cast<const DRAWITEMSTRUCT*> (lParam);

            if (draw.CtlID != IDC_CHAIN_COMBO)
                return 0;

            drawChainComboItem (draw);
            return 1;
        }

        case WM_NOTIFY:
        {
            auto& header = *reinterpret_cast<NMHDR*> (lParam);

            if (header.idFrom == IDC_PLUGIN_LIST)
                return handlePluginListNotify (header);

            if (header.idFrom == IDC_NEW_CHAIN && header.code == BCN_DROPDOWN)
            {
                RECT button {};
                GetWindowRect (header.hwndFrom, &button);
                showChainMenu (button.left, button.bottom);
                return 1;
            }

            return 0;
        }

        case WM_CONTEXTMENU:
        {
            if (reinterpret_cast<HWND> (wParam) != pluginList)
                return 0;

            POINT point { GET_X_LPARAM (lParam), GET_Y_LPARAM (lParam) };

            // From the keyboard (menu key, Shift+F10): at the selected row, or at the list's top.
            if (point.x == -1 && point.y == -1)
            {
                point = { 8, 0 };
                const int row = getSelectedPluginRow();
                RECT label {};
                label.left = LVIR_LABEL;

                if (row >= 0 && SendMessageW (pluginList, LVM_GETITEMRECT, (WPARAM) row, reinterpret_cast<LPARAM> (&label)))
                    point = { label.left + 8, label.bottom };

                ClientToScreen (pluginList, &point);
            }

            showPluginListMenu (point.x, point.y);
            return 1;
        }

        case WM_TIMER:
            tickMeters();
            return 1;

        case WM_INITMENUPOPUP:
        {
            const auto menu = reinterpret_cast<HMENU> (wParam);
            auto& engine = controller->audioEngine;
            CheckMenuItem (menu, IDM_BYPASS_ALL, MF_BYCOMMAND | (engine.bypassAll.load() ? MF_CHECKED : MF_UNCHECKED));
            CheckMenuItem (menu, IDM_MUTE, MF_BYCOMMAND | (engine.muted.load() ? MF_CHECKED : MF_UNCHECKED));
            CheckMenuItem (menu, IDM_PREVIEW,
                           MF_BYCOMMAND | (engine.preview.device != nullptr ? MF_CHECKED : MF_UNCHECKED));
            EnableMenuItem (menu, IDM_DELETE_CHAIN,
                            MF_BYCOMMAND | (listChains (controller->chainsFolder).size() <= 1 ? MF_GRAYED : MF_ENABLED));
            return 1;
        }

        case WM_MOUSEMOVE:
        {
            if (dragIndex < 0)
                return 0;

            POINT point { GET_X_LPARAM (lParam), GET_Y_LPARAM (lParam) };
            MapWindowPoints (hwnd, pluginList, &point, 1);

            LVHITTESTINFO hit {};
            hit.pt = point;
            int target = (int) SendMessageW (pluginList, LVM_HITTEST, 0, reinterpret_cast<LPARAM> (&hit));

            // Above the list drops at the top, anywhere else off the rows at the end.
            if (target < 0)
                target = point.y < 0 ? 0 : (int) SendMessageW (pluginList, LVM_GETITEMCOUNT, 0, 0) - 1;

            if (target != dropIndex)
            {
                LVITEMW item {};
                item.stateMask = LVIS_DROPHILITED;

                if (dropIndex >= 0)
                    SendMessageW (pluginList, LVM_SETITEMSTATE, (WPARAM) dropIndex, reinterpret_cast<LPARAM> (&item));

                dropIndex = target;
                item.state = LVIS_DROPHILITED;

                if (dropIndex >= 0)
                    SendMessageW (pluginList, LVM_SETITEMSTATE, (WPARAM) dropIndex, reinterpret_cast<LPARAM> (&item));
            }

            SetCursor (LoadCursorW (nullptr, IDC_SIZENS));
            return 1;
        }

        case WM_LBUTTONUP:
        {
            if (dragIndex < 0)
                return 0;

            const int source = dragIndex;
            const int target = dropIndex;
            ReleaseCapture();
            endPluginDrag();

            if (target >= 0 && target != source)
            {
                if (controller->isChainOperationRunning())
                {
                    controller->reportBusy();
                }
                else
                {
                    controller->movePlugin (source, target);
                    selectPluginRow (target);
                }
            }

            return 1;
        }

        case WM_CAPTURECHANGED:
            endPluginDrag();
            return 0;

        case WM_APP_TRAY_CALLBACK:
            handleTrayEvent (wParam, lParam);
            return 1;

        case WM_APP_SCAN_PLUGINS:
            // Nobody asked for this scan just now, so it is not refused: it waits for a chain operation
            // that runs (a plugin loading while the window is first shown), and the start-up's problems
            // kept for its end wait with it.
            if (controller->isChainOperationRunning())
            {
                controller->callAfterChainOperations ([target = hwnd] { PostMessageW (target, WM_APP_SCAN_PLUGINS, 0, 0); });
                return 1;
            }

            scanForNewPlugins();
            controller->reportPendingStatus();
            return 1;

        case WM_APP_CHAIN_COMBO_CLOSED:
            comboClosedUp = false;
            refreshChainCombo();
            return 1;

        default:
            return 0;
    }
}
