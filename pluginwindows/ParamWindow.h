#pragma once

// Windows only: the generic parameter window. Other code makes it through createParamWindow.

#include "ParamWindowLayout.h"
#include "ParamWindowModel.h"
#include "PluginEditorWindow.h"

#include <windows.h>

#include <functional>
#include <vector>

// A modeless top-level dialog without owner that shows one row per parameter of a plugin without an
// editor of its own: a name, a slider, check box or list, and a value text. It follows parameter
// changes from anywhere through one posted refresh, the plugin's notices that its parameters' details
// changed a few times a second for the rows in view, and sends the user's edits inside change
// gestures. Its close box, Alt+F4 and Esc only call onClose; the owner deletes the window later.
// Message thread only, apart from the model's listener calls.
class ParamWindow final : public PluginEditorWindow
{
public:
    // The window is visible and listening when this returns (when the dialog could be made). It listens
    // through one of the plugin's relays, which its owner keeps as long as the plugin.
    ParamWindow (juce::AudioProcessor& processor, PluginListenerRelays& listenerRelays, const juce::String& title,
                 std::function<void()> onClose);
    ~ParamWindow() override;

    void bringToFront() override;

    // Private messages: lay out again after a DPI change; refresh the rows marked dirty.
    static constexpr UINT WM_APP_PARAMS_DPI = WM_APP + 1;
    static constexpr UINT WM_APP_PARAMS_REFRESH = WM_APP + 2;

    // Row i uses these ids for its label, control and value text.
    static constexpr int firstRowId = 5000;
    static constexpr int idsPerRow = 4;

    // Cascade place of the last parameter window opened; shared by all of them, never reset.
    static int cascadeCounter;

    // The windows that the rows of all parameter windows together may make, a list's drop-down list among
    // them. Windows gives a process 10,000 user objects by default (windows, menus, icons); this leaves the
    // rest of the program room for its own. A window whose rows do not fit says so in place of the rows
    // that are missing.
    static int maxChildWindows;

    // A row's windows are made when the row, or one after it, first comes into view: in parameter order,
    // so that Tab follows the parameters. They are null until then.
    struct RowControls
    {
        HWND label = nullptr;
        HWND control = nullptr;
        HWND valueText = nullptr;   // null for a choice row
    };

    HWND getHandle() const noexcept { return hwnd; }
    HWND getEmptyLabel() const noexcept { return emptyLabel; }
    HWND getNotice() const noexcept { return notice; }
    const std::vector<RowControls>& getRowControls() const noexcept { return rows; }
    const ParamWindowModel& getModel() const noexcept { return model; }
    int getScrollPosition() const noexcept { return scrollPos; }

private:
    static INT_PTR CALLBACK dialogProc (HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK paramControlSubclassProc (HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

    void initialise();
    INT_PTR handleMessage (UINT message, WPARAM wParam, LPARAM lParam);

    bool createRow (int index, const ParamWindowMetrics& m, int clientWidth, bool inView);
    void createRowsUpTo (int end, juce::Range<int> inView, const ParamWindowMetrics& m, int clientWidth);
    void createAllRows();
    void showNotice();
    HWND createChild (const wchar_t* className, const juce::String& text, DWORD style, int id,
                      const juce::Rectangle<int>& bounds);
    HFONT getDialogFont() const;

    // The row whose control this is (also its label or value text), or -1.
    int rowForControl (HWND control) const;

    // "&Reset to default" for the row under a point (screen coordinates) or, at (-1, -1), the row of the
    // focused control. Modal while the menu is open.
    void showRowMenu (HWND window, int x, int y);

    void syncRow (int index);
    void applyUpdate (int index, const ParamWindowModel::RowUpdate& update);
    void refreshDirtyRows();
    void readRowsAgain (juce::Range<int> rows);
    void handleSlider (HWND control, int code);
    void handleCommand (int id, int code, HWND control);

    // The layout's distances at the window's present font.
    ParamWindowMetrics getMetrics() const;
    int getShownRowCount() const;   // the rows, or those made and the notice when not all fit
    int getContentHeight() const;
    int measureLabelColumn();
    int getLabelColumnFromWidths() const;
    int getClientWidth() const;
    int getClientHeight() const;
    bool parksRows() const;
    void layoutRows();
    void placeRows (bool allRows);
    ParamRowBounds getRowBounds (int index, const ParamWindowMetrics& m, int clientWidth) const;
    void placeAndSize();
    void getMinMaxInfo (MINMAXINFO& info) const;
    void scrollTo (int position);
    void updateScrollInfo();
    void handleVScroll (int code);
    bool canScroll() const;
    void scrollRowIntoView (HWND control);
    void applyDpiChange();

    juce::String title;
    std::function<void()> onClose;
    PluginListenerRelays& listenerRelays;
    HWND hwnd = nullptr;
    HWND emptyLabel = nullptr;
    HWND notice = nullptr;            // in place of the rows that did not fit
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    ParamWindowModel model;
    std::vector<RowControls> rows;
    int scrollPos = 0;
    bool laidOut = false;
    int labelColumn = 0;              // from the widest name
    std::vector<int> nameWidths;      // of the names the model holds, in the window's font
    int createdRows = 0;              // rows whose windows exist: the first ones, in order
    int childWindows = 0;             // made for the rows, counted in childWindowsInUse
    bool outOfRoom = false;           // a row's windows could not be made: no more are tried
    // The rows at their places: those in view, the others parked out of sight, when there are many rows
    // (then scrolling and resizing move a screenful of windows however many rows there are); else all.
    juce::Range<int> placedRows;
    int placedWidth = -1, placedScroll = -1, placedColumn = -1;

    static int childWindowsInUse;     // by the rows of all parameter windows

    JUCE_DECLARE_NON_COPYABLE (ParamWindow)
};
