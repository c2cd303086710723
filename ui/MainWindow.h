#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <juce_core/juce_core.h>

#include <vector>

class AppController;

// Private messages of the main window.
constexpr UINT WM_APP_TRAY_CALLBACK = WM_APP + 1;
constexpr UINT WM_APP_SCAN_PLUGINS = WM_APP + 2;
constexpr UINT WM_APP_CHAIN_COMBO_CLOSED = WM_APP + 3;

// Set on the main window from the end of its initialisation until it is destroyed: a second start
// finds the running copy's window by it.
inline constexpr const wchar_t* mainWindowProperty = L"Vocanta.MainWindow";

// The main window's 33 ms timer: meters and the status countdown.
constexpr UINT_PTR meterTimerId = 1;

// One entry of the chain selector: a chain name, or a folder header that cannot be chosen.
struct ComboEntry
{
    juce::String text;
    bool isHeader = false;
};

// The main window: the modeless dialog 100 and the state behind it. Lives on the message thread
// from after the controller's construction until after the message loop; its clean-up is teardown.
class MainWindow
{
public:
    // Registers the meter class and "TaskbarCreated" and creates dialog 100 from this program's
    // resources; hwnd stays null when the dialog could not be created.
    MainWindow (AppController& controller, bool startVisible, UINT showWindowMessage);

    // Ctrl+S (without Alt) for the main window or a parameter window becomes the Save command;
    // otherwise the main window's dialog keys. True when the message was consumed.
    bool preTranslateMessage (MSG& msg);

    // Empties the controller's callbacks, destroys the window and frees its icons and fonts.
    void teardown();

    static INT_PTR CALLBACK dialogProc (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    void initialise();
    void layoutControls();
    INT_PTR handleMessage (UINT message, WPARAM wParam, LPARAM lParam);

    // Every command of the menus, buttons, combos and popup menus, keyed by id; menus and the message
    // loop give code 0 and no control. Unknown ids are ignored.
    void handleCommand (int id, int code, HWND control);

    // Handlers of the controller's callbacks.
    void handleChainChanged();
    void handleDirtyChanged();
    void handleControlsChanged();
    void handleDevicesChanged();
    void handleStatus (const juce::String& text, bool isError);
    void handleNotify (const juce::String& title, const juce::String& text);
    bool isShowing() const;

    // Notification-area icon and placement.
    void addTrayIcon();
    BOOL showBalloon (const juce::String& title, const juce::String& text);
    void handleTrayEvent (WPARAM wParam, LPARAM lParam);
    // The icon's context menu as it stands now; the caller destroys it.
    HMENU buildTrayMenu();
    void showTrayMenu (int x, int y);
    void showAndActivate();
    void handleClose();
    void restoreWindowPlacement();
    void saveWindowPlacement();
    // Placement and the effect list's column order into the settings (the window closing or the
    // session ending).
    void saveWindowState();

    // Views.
    void setStatus (const juce::String& text, bool isError);
    void showDeviceStatus();
    void tickMeters();
    void updateOutputHint();
    void updateCableNotice();
    void refreshPluginList();
    int getSelectedPluginRow() const;
    void selectPluginRow (int row);
    bool isSlotMissing (int row) const;
    BOOL handlePluginListNotify (NMHDR& header);
    void endPluginDrag();
    void refreshChainCombo();
    void drawChainComboItem (const DRAWITEMSTRUCT& item);
    void handleChainComboSelection (HWND combo);
    void refreshControls();
    void refreshDevices();

    // What the chain selector shows for an entry: the text (with " *" for unsaved edits), whether it
    // is bold (a folder header) and its indent in pixels at 96 DPI.
    struct ComboItemLook
    {
        juce::String text;
        bool bold = false;
        int indent = 0;
    };

    ComboItemLook getComboItemLook (int index, bool inField) const;

    // Commands and flows.
    bool confirmSaveChanges (bool& stash);
    // Takes its own copy of the name: the switch rebuilds the chain selector's entries.
    void selectChain (juce::String name);
    void promptNewChain();
    void promptRenameChain();
    void promptSaveChainAs();
    void promptRevertChain();
    void promptDeleteChain();
    void promptAddPlugin();
    void scanForNewPlugins();
    void showAbout();
    void showPluginListMenu (int x, int y);
    void showChainMenu (int x, int y);

    // Commands 40100 to 40105 on the effect list's selected row; nothing without a selection.
    void runPluginListCommand (int id);

    // "Check again" of the virtual-cable notice: reads the devices afresh and says whether it is there.
    void checkCableAgain();

    //==============================================================================
    AppController* controller = nullptr;
    HWND hwnd = nullptr;
    HWND pluginList = nullptr;
    HWND statusBar = nullptr;
    UINT showWindowMessage = 0;
    UINT taskbarCreatedMessage = 0;
    juce::StringArray inputDeviceNames;
    bool initialised = false;
    bool cableNoticeShown = false;
    bool refreshingList = false;
    bool windowShown = true;
    // The stored placement was maximised while the window started hidden: maximise at the first showing.
    bool maximiseWhenShown = false;
    float inputMeterDb = -60.0f;
    float outputMeterDb = -60.0f;
    int inputClipTicks = 0;
    int outputClipTicks = 0;
    int statusCountdown = 0;
    int dragIndex = -1;
    int dropIndex = -1;
    std::vector<ComboEntry> comboEntries;
    int lastComboSelection = -1;
    bool comboClosedUp = false;
    HFONT boldFont = nullptr;
    HFONT boldFontSource = nullptr;
    NOTIFYICONDATAW trayIconData {};
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    HICON bigWarningIcon = nullptr;
    HICON smallWarningIcon = nullptr;
};

// The message loop's hooks before a message is dispatched: the main window's keys (when it exists)
// and the parameter windows' navigation. True when the message was consumed.
bool preDispatchMessage (MainWindow* window, MSG& msg);

// True when the window carries the "Vocanta.ParamWindow" property of a parameter window.
bool isParamWindow (HWND hwnd);

// Dialog keys for the parameter window that is the message's root window; true when consumed.
bool isParamWindowDialogMessage (MSG& msg);

// The command line asks for a hidden start: "--minimised" anywhere in it, case-sensitive.
bool hasMinimisedFlag (const wchar_t* commandLine);
