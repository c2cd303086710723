/*
 * Runs the program's main dialog window and the hooks the message loop calls before it dispatches
 * a message. The constructor creates a modeless dialog and passes itself to dialogProc, which
 * stores the pointer on WM_INITDIALOG and sends every later message to handleMessage. initialise
 * then loads icons, fills the controls, hooks the controller's callbacks, lays out the controls,
 * adds the notification-area icon and starts the meter timer. layoutControls places every control
 * from dialog units scaled to pixels. teardown unhooks the controller before it destroys the
 * window and frees the icons and font.
 */
#include "MainWindow.h"

#include "MeterControl.h"
#include "UiHelpers.h"
#include "controller/AppController.h"
#include "pluginwindows/ParamWindowProperty.h"
#include "resources/resource.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace
{
    // The handle of the running executable, which is where the dialog template and icons are
    // loaded from.
    HINSTANCE getModule()
    {
        return GetModuleHandleW (nullptr);
    }

    // Declared by MinGW's headers but missing from its import library, and absent from old comctl32
    // versions: looked up at run time, with a scaled copy of the shared icon as the fallback.
    HICON loadSystemIconScaled (LPCWSTR name, int size)
    {
        using LoadIconWithScaleDownFn = HRESULT (WINAPI*) (HINSTANCE, PCWSTR, int, int, HICON*);

        // GetModuleHandleW does not load the library, so if comctl32 is not already loaded this
        // goes straight to the fallback.
        if (auto comctl = GetModuleHandleW (L"comctl32.dll"))
        {
            // The address is converted through void* to the exact signature of the function before
            // it is called.
            if (auto fn = reinterpret_cast<LoadIconWithScaleDownFn> (
                    reinterpret_cast<void*> (GetProcAddress (comctl, "LoadIconWithScaleDown"))))
            {
                HICON icon = nullptr;

                // A null module asks for a system icon; the call counts only when it succeeds and
                // also hands back a non-null icon.
                if (SUCCEEDED (fn (nullptr, name, size, size, &icon)) && icon != nullptr)
                    return icon;
            }
        }

        // An icon from LoadIconW is shared and must not be destroyed, so a copy at the wanted size
        // is returned instead; the caller owns it, and CopyImage may give null.
        if (auto shared = LoadIconW (nullptr, name))
            return static_cast<HICON> (CopyImage (shared, IMAGE_ICON, size, size, 0));

        return nullptr;
    }

    HWND item (HWND dialog, int id)
    {
        return GetDlgItem (dialog, id);
    }
}

//==============================================================================
bool isParamWindow (HWND hwnd)
{
    // Only whether the property exists matters; any non-null value marks a parameter window.
    return hwnd != nullptr && GetPropW (hwnd, paramWindowProperty) != nullptr;
}

bool isParamWindowDialogMessage (MSG& msg)
{
    if (msg.hwnd == nullptr)
        return false;

    // The root ancestor turns a message for a child control, such as an edit box, into its
    // top-level window, so Tab and arrow navigation work anywhere inside a parameter window.
    auto root = GetAncestor (msg.hwnd, GA_ROOT);
    return root != nullptr && isParamWindow (root) && IsDialogMessageW (root, &msg) != 0;
}

bool preDispatchMessage (MainWindow* window, MSG& msg)
{
    // The main window goes first, so Ctrl+S typed in a parameter window becomes Save before that
    // window's dialog navigation sees the key.
    if (window != nullptr && window->preTranslateMessage (msg))
        return true;

    return isParamWindowDialogMessage (msg);
}

bool hasMinimisedFlag (const wchar_t* commandLine)
{
    // A plain substring test: "--minimisedX" or a quoted argument holding the text also match.
    return commandLine != nullptr && std::wcsstr (commandLine, L"--minimised") != nullptr;
}

//==============================================================================
MainWindow::MainWindow (AppController& c, bool startVisible, UINT showMessage)
    : controller (&c), showWindowMessage (showMessage), windowShown (startVisible)
{
    // Registered before the dialog is created, because a dialog creates its controls inside
    // CreateDialogParamW.
    registerMeterWindowClass (getModule());
    // The id lets the window recognise the message the shell broadcasts when the taskbar is
    // recreated.
    taskbarCreatedMessage = RegisterWindowMessageW (L"TaskbarCreated");
    // WM_INITDIALOG arrives before this call returns, so initialise runs inside the constructor;
    // the returned handle is not kept, and hwnd is set by dialogProc instead.
    CreateDialogParamW (getModule(), MAKEINTRESOURCEW (IDD_MAIN), nullptr, dialogProc,
                        reinterpret_cast<LPARAM> (this));
}

INT_PTR CALLBACK MainWindow::dialogProc (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that come before WM_INITDIALOG find DWLP_USER still zero and fall through to FALSE,
    // which means default dialog handling.
    if (message == WM_INITDIALOG)
    {
        auto* window = reinterpret_cast<MainWindow*> (lParam);
        // The pointer is stored before initialise, so messages that initialise sends to the dialog
        // already reach handleMessage.
        SetWindowLongPtrW (hwnd, DWLP_USER, lParam);
        window->hwnd = hwnd;
        window->initialise();
        // TRUE lets the dialog manager give focus to the first control.
        return TRUE;
    }

    if (auto* window = reinterpret_cast<MainWindow*> (GetWindowLongPtrW (hwnd, DWLP_USER)))
        return window->handleMessage (message, wParam, lParam);

    return FALSE;
}

void MainWindow::initialise()
{
    pluginList = item (hwnd, IDC_PLUGIN_LIST);

    // Both sizes come from system metrics, and each icon is loaded at its own size so that neither
    // is scaled from the other.
    const int bigSize = GetSystemMetrics (SM_CXICON);
    const int smallSize = GetSystemMetrics (SM_CXSMICON);
    bigIcon = static_cast<HICON> (LoadImageW (getModule(), L"IDI_ICON1", IMAGE_ICON, bigSize, bigSize, 0));
    smallIcon = static_cast<HICON> (LoadImageW (getModule(), L"IDI_ICON1", IMAGE_ICON, smallSize, smallSize, 0));
    SendMessageW (hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM> (bigIcon));
    SendMessageW (hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM> (smallIcon));
    // The warning icons are loaded here and destroyed in teardown; only the big one is put on the
    // notice.
    bigWarningIcon = loadSystemIconScaled (IDI_WARNING, bigSize);
    smallWarningIcon = loadSystemIconScaled (IDI_WARNING, smallSize);
    SendDlgItemMessageW (hwnd, IDC_CABLE_ICON, STM_SETICON, reinterpret_cast<WPARAM> (bigWarningIcon), 0);

    SetDlgItemTextW (hwnd, IDC_CABLE_TEXT,
                     L"VB-Audio Virtual Cable isn't installed. Vocanta sends your processed mic into it, and "
                     L"Discord and other apps then use it as a microphone. It's free: install it, restart your "
                     L"PC, then click Check again.");

    // Created with zero size, because a status bar places itself along the bottom edge when it
    // receives WM_SIZE, which layoutControls sends.
    statusBar = CreateWindowExW (0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                 0, 0, 0, 0, hwnd, reinterpret_cast<HMENU> (static_cast<INT_PTR> (IDC_STATUS_BAR)),
                                 getModule(), nullptr);

    auto modes = item (hwnd, IDC_CHANNEL_MODE);
    // The entries are added in mode order, so a combo index is the channel mode itself: 0, 1 or 2.
    for (auto* text : { L"Mono (channel 1)", L"Mono (channel 2)", L"Stereo" })
        SendMessageW (modes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM> (text));
    SendMessageW (modes, CB_SETCURSEL, (WPARAM) controller->audioEngine.inputMode.load(), 0);

    applyListViewStyle (pluginList);
    // With list-view check boxes, state image 1 means unchecked and 2 means checked;
    // runPluginListCommand and showPluginListMenu read and set these.
    ListView_SetExtendedListViewStyleEx (pluginList, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    // The widths are placeholders: layoutControls sets the real widths by column index.
    insertListColumn (pluginList, 0, L"Effect", 100);
    insertListColumn (pluginList, 1, L"Type", 100);
    insertListColumn (pluginList, 2, L"Manufacturer", 100);
    insertListColumn (pluginList, 3, L"Format", 100);

    if (controller->settings != nullptr)
        restoreListViewColumnOrder (pluginList, *controller->settings, "chainColumnOrder");

    // Each callback captures this; teardown empties them before the window goes away.
    controller->onChainChanged = [this] { handleChainChanged(); };
    controller->onDirtyChanged = [this] { handleDirtyChanged(); };
    controller->onControlsChanged = [this] { handleControlsChanged(); };
    controller->onDevicesChanged = [this] { handleDevicesChanged(); };
    controller->onStatus = [this] (const juce::String& text, bool isError) { handleStatus (text, isError); };
    controller->onNotify = [this] (const juce::String& title, const juce::String& text) { handleNotify (title, text); };
    controller->isWindowShowing = [this] { return isShowing(); };

    // Set before the refreshes below, because handleChainChanged does nothing while this flag is
    // false.
    initialised = true;

    refreshDevices();
    handleChainChanged();

    showDeviceStatus();
    // Reports made while the controller started had no window to reach. A scan due at start-up would
    // replace them on the status bar at once, so then they wait for the scan's end; a hidden window
    // would let them expire unseen, so they wait for its first showing.
    if (windowShown && ! controller->needsPluginScan())
        controller->reportPendingStatus();
    // The placement is restored before the layout, so the controls are fitted to the restored
    // client size.
    restoreWindowPlacement();
    layoutControls();
    addTrayIcon();
    // A 33 ms period gives about 30 meter updates a second.
    SetTimer (hwnd, meterTimerId, 33, nullptr);

    if (windowShown)
    {
        // A hidden start skips both the showing and the posted scan.
        ShowWindow (hwnd, SW_SHOW);

        // The scan is posted rather than run here, so it starts from the message loop after
        // initialise and the constructor have returned.
        if (controller->needsPluginScan())
            PostMessageW (hwnd, WM_APP_SCAN_PLUGINS, 0, 0);
    }

    // The property is set last, so the window is found by it only once initialisation is complete.
    SetPropW (hwnd, mainWindowProperty, reinterpret_cast<HANDLE> (1));
}

void MainWindow::layoutControls()
{
    RECT client {};
    GetClientRect (hwnd, &client);
    const int W = client.right;

    // Without a status bar the content reaches the bottom of the client area.
    int statusHeight = 0;

    if (statusBar != nullptr)
    {
        // The status bar moves itself to the bottom first, so the height read next is its real
        // one.
        SendMessageW (statusBar, WM_SIZE, 0, 0);
        RECT bar {};
        GetWindowRect (statusBar, &bar);
        statusHeight = bar.bottom - bar.top;
    }

    const int contentBottom = client.bottom - statusHeight;

    // Mapping 1000 by 1000 dialog units gives pixels per 1000 units, which keeps fractions: if X
    // is 1750, px (7) is lround (12.25), which is 12.
    RECT units { 0, 0, 1000, 1000 };
    MapDialogRect (hwnd, &units);
    const double X = units.right, Y = units.bottom;
    auto px = [X] (double n) { return (int) std::lround (X * n / 1000.0); };
    auto py = [Y] (double n) { return (int) std::lround (Y * n / 1000.0); };

    const int m = px (7);
    // The left margin plus the inset of a group box's contents.
    const int innerLeft = px (7) + px (7);
    const int groupW = W - 2 * px (7);
    const int innerW = groupW - 2 * px (7);
    const int rowH = py (14);
    const int dropH = py (160);

    // The owner-drawn chain selector takes the item heights of the standard combo beside it.
    auto inputCombo = item (hwnd, IDC_INPUT_DEVICE);
    auto chainCombo = item (hwnd, IDC_CHAIN_COMBO);

    // Index -1 is the selection field and 0 is the list items; the chain combo is changed only
    // when its height differs, and only if the input combo reports a positive height.
    for (WPARAM index : { (WPARAM) -1, (WPARAM) 0 })
    {
        const auto height = (int) SendMessageW (inputCombo, CB_GETITEMHEIGHT, index, 0);

        if (height > 0 && height != (int) SendMessageW (chainCombo, CB_GETITEMHEIGHT, index, 0))
            SendMessageW (chainCombo, CB_SETITEMHEIGHT, index, height);
    }

    // 32 is an initial capacity for the batch, not a limit.
    auto hdwp = BeginDeferWindowPos (32);
    // A failed DeferWindowPos frees the batch: the remaining controls are then moved one by one.
    auto place = [&] (int id, int x, int y, int w, int h)
    {
        const auto flags = SWP_NOZORDER | SWP_NOACTIVATE;

        if (hdwp != nullptr)
            hdwp = DeferWindowPos (hdwp, item (hwnd, id), nullptr, x, y, std::max (0, w), std::max (0, h), flags);
        else
            SetWindowPos (item (hwnd, id), nullptr, x, y, std::max (0, w), std::max (0, h), flags);
    };

    int y = py (7);

    // The notice band is laid out at the top only while it is shown, and y moves below it.
    if (cableNoticeShown)
    {
        const int iconSize = GetSystemMetrics (SM_CXICON);
        place (IDC_CABLE_ICON, m, y, iconSize, iconSize);
        const int textLeft = m + iconSize + px (6);
        place (IDC_CABLE_TEXT, textLeft, y, W - textLeft - m, py (26));
        place (IDC_CABLE_DOWNLOAD, textLeft, y + py (29), px (86), rowH);
        place (IDC_CABLE_CHECK, textLeft + px (90), y + py (29), px (60), rowH);
        // The band's height: the text area of 29 units, a gap of 8 units, then the button row.
        y = y + py (29) + py (8) + rowH;
    }

    const int micTop = y;
    const int rowY = micTop + py (12);
    place (IDC_INPUT_DEVICE, innerLeft, rowY, innerW - px (84) - px (6), dropH);
    place (IDC_CHANNEL_MODE, innerLeft + innerW - px (84), rowY, px (84), dropH);
    const int meterY = rowY + py (5) + rowH;
    place (IDC_INPUT_METER, innerLeft, meterY, innerW, py (7));
    const int gateY = meterY + py (7) + py (5);
    place (IDC_GATE_ENABLE, innerLeft, gateY + (rowH - py (10)) / 2, px (60), py (10));
    place (IDC_GATE_SETTINGS, innerLeft + px (64), gateY, px (64), rowH);
    const int micBottom = gateY + rowH + py (7);
    // The group box is placed after its contents, because its height depends on the last row.
    place (IDC_MIC_GROUP, m, micTop, groupW, micBottom - micTop);

    // The output group is anchored to the bottom edge, so its height is the sum of its rows and
    // gaps.
    const int outH = py (10) + py (18) + py (5) + py (5) + rowH + py (7) + py (12);
    const int outTop = contentBottom - outH - py (7);
    const int outRowY = outTop + py (12);
    place (IDC_OUTPUT_METER, innerLeft, outRowY + py (1.5), innerW - px (80) - px (8), py (7));
    place (IDC_BYPASS_ALL, innerLeft + innerW - px (80), outRowY, px (80), py (10));
    const int muteY = outRowY + py (10) + py (5);
    place (IDC_MUTE, innerLeft, muteY, px (60), rowH);
    place (IDC_PREVIEW, innerLeft + px (64), muteY, px (60), rowH);
    place (IDC_OUTPUT_HINT, innerLeft, muteY + py (5) + rowH, innerW, py (18));
    place (IDC_OUTPUT_GROUP, m, outTop, groupW, outH);

    const int chainTop = micBottom + py (5);
    // The chain group fills the space between the other two, but stays at least 90 units tall; on
    // a short window it then reaches below the top of the output group.
    const int chainBottom = std::max (chainTop + py (90), outTop - py (5));
    const int chainRowY = chainTop + py (12);
    place (IDC_CHAIN_COMBO, innerLeft, chainRowY, innerW - px (56) - px (6), dropH);
    place (IDC_NEW_CHAIN, innerLeft + innerW - px (56), chainRowY, px (56), rowH);
    const int buttonY = chainRowY + py (6) + rowH;
    place (IDC_ADD_PLUGIN, innerLeft, buttonY, px (64), rowH);
    place (IDC_SAVE_CHAIN, innerLeft + px (68), buttonY, px (50), rowH);
    place (IDC_SAVE_CHAIN_AS, innerLeft + px (122), buttonY, px (58), rowH);
    const int listY = buttonY + py (5) + rowH;
    place (IDC_PLUGIN_LIST, innerLeft, listY, innerW, chainBottom - listY - py (7));
    place (IDC_CHAIN_GROUP, m, chainTop, groupW, chainBottom - chainTop);

    // All the moves of the batch are applied together here.
    if (hdwp != nullptr)
        EndDeferWindowPos (hdwp);

    // Widths by column index, so that a reordered column keeps its width and Effect takes the rest.
    RECT hundred { 0, 0, 100, 100 };
    MapDialogRect (hwnd, &hundred);
    const int X100 = hundred.right;
    // X100 is the pixel width of 100 dialog units, so these widths are 54, 64 and 34 units; Effect
    // takes what is left of the list's client width, at least 60 pixels.
    const int typeWidth = X100 * 54 / 100;
    const int manufacturerWidth = X100 * 64 / 100;
    const int formatWidth = X100 * 34 / 100;
    const int effectWidth = std::max (60, getClientWidth (pluginList) - typeWidth - manufacturerWidth - formatWidth);

    SendMessageW (pluginList, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM (typeWidth, 0));
    SendMessageW (pluginList, LVM_SETCOLUMNWIDTH, 2, MAKELPARAM (manufacturerWidth, 0));
    SendMessageW (pluginList, LVM_SETCOLUMNWIDTH, 3, MAKELPARAM (formatWidth, 0));
    // Effect is set last, after the columns its width was measured against.
    SendMessageW (pluginList, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM (effectWidth, 0));

    // The whole client area is erased and repainted, since the group boxes have moved.
    InvalidateRect (hwnd, nullptr, TRUE);
}

//==============================================================================
bool MainWindow::preTranslateMessage (MSG& msg)
{
    // The message loop can still call this after the window has been destroyed.
    if (hwnd == nullptr || ! IsWindow (hwnd))
        return false;

    const HWND root = msg.hwnd != nullptr ? GetAncestor (msg.hwnd, GA_ROOT) : nullptr;

    // A negative GetKeyState means the key is down; Ctrl+Alt, which is also how AltGr is reported,
    // is left alone.
    if (msg.message == WM_KEYDOWN && msg.wParam == 'S'
        && GetKeyState (VK_CONTROL) < 0 && GetKeyState (VK_MENU) >= 0
        && (root == hwnd || isParamWindow (root)))
    {
        handleCommand (IDM_SAVE_CHAIN, 0, nullptr);
        return true;
    }

    // The main window's dialog navigation: Tab, arrow keys, Enter and Esc become dialog actions.
    return IsDialogMessageW (hwnd, &msg) != 0;
}

void MainWindow::teardown()
{
    if (controller != nullptr)
    {
        // Emptied first, so the controller cannot call into a window that is being destroyed.
        controller->onChainChanged = nullptr;
        controller->onDirtyChanged = nullptr;
        controller->onControlsChanged = nullptr;
        controller->onDevicesChanged = nullptr;
        controller->onStatus = nullptr;
        controller->onNotify = nullptr;
        controller->isWindowShowing = nullptr;
    }

    // The window may already be gone, as after the Exit command destroyed it.
    if (hwnd != nullptr && IsWindow (hwnd))
        DestroyWindow (hwnd);

    // The icons are freed after the window that used them through WM_SETICON, and nulled so that a
    // second teardown frees nothing twice.
    for (auto* icon : { &bigIcon, &smallIcon, &bigWarningIcon, &smallWarningIcon })
    {
        if (*icon != nullptr)
            DestroyIcon (*icon);

        *icon = nullptr;
    }

    if (boldFont != nullptr)
        DeleteObject (boldFont);

    boldFont = nullptr;
    comboEntries.clear();
    inputDeviceNames.clear();
}

//==============================================================================
void MainWindow::handleChainChanged()
{
    // Controller callbacks can arrive before initialise has filled the views.
    if (! initialised)
        return;

    refreshChainCombo();
    refreshControls();
    refreshPluginList();
}

// Only the chain selector's text changes with the unsaved mark.
void MainWindow::handleDirtyChanged()      { refreshChainCombo(); }
void MainWindow::handleControlsChanged()   { refreshControls(); }
void MainWindow::handleDevicesChanged()    { refreshDevices(); }

void MainWindow::handleStatus (const juce::String& text, bool isError)
{
    setStatus (text, isError);
}

void MainWindow::handleNotify (const juce::String& title, const juce::String& text)
{
    showBalloon (title, text);
}

bool MainWindow::isShowing() const
{
    // A minimised window counts as not showing.
    return hwnd != nullptr && IsWindowVisible (hwnd) && ! IsIconic (hwnd);
}
