#include "ParamWindow.h"

#include "ParamWindowProperty.h"
#include "resources/resource.h"

#include <commctrl.h>

#include <algorithm>

namespace
{
constexpr UINT_PTR subclassId = 1;
constexpr UINT_PTR infoTimerId = 1;
constexpr int emptyLabelId = -1;
constexpr UINT resetMenuItem = 1;

HINSTANCE getModule()
{
    return GetModuleHandleW (nullptr);
}

std::wstring toWide (const juce::String& text)
{
    return text.toWideCharPointer();
}

// Pixels of a distance in dialog units of the window's font.
int horizontalPixels (HWND dialog, int units)
{
    RECT r { 0, 0, units, 0 };
    MapDialogRect (dialog, &r);
    return r.right;
}

int verticalPixels (HWND dialog, int units)
{
    RECT r { 0, 0, 0, units };
    MapDialogRect (dialog, &r);
    return r.bottom;
}

RECT adjustedForFrame (HWND hwnd, int width, int height)
{
    RECT r { 0, 0, width, height };
    const auto style = (DWORD) GetWindowLongPtrW (hwnd, GWL_STYLE);
    const auto exStyle = (DWORD) GetWindowLongPtrW (hwnd, GWL_EXSTYLE);
    AdjustWindowRectExForDpi (&r, style, FALSE, exStyle, GetDpiForWindow (hwnd));
    return r;
}

constexpr DWORD textStyle = WS_CHILD | WS_VISIBLE | SS_ENDELLIPSIS | SS_CENTERIMAGE | SS_NOPREFIX;

// The notice of rows that did not fit takes the place of this many rows, room for its lines.
constexpr int noticeRows = 3;

// The windows a row makes: its label, its control and, for a slider or a check box, its value text; a
// list's combo box makes a window of its own for the drop-down list (a child of the desktop, not of the
// dialog), which counts against the process's quota all the same.
constexpr int windowsPerRow = 3;

// More rows than a screenful made at once.
constexpr int bulkRows = 64;

// Up to this many rows every row made stays at its place and scrolling moves them all with the content,
// which costs less than placing a screenful of windows anew; a plugin with more parks the rows out of
// view, so that a scroll or a resize moves a screenful however many rows there are.
constexpr int maxUnparkedRows = 100;

void setListItems (HWND list, const juce::StringArray& items)
{
    SendMessageW (list, CB_RESETCONTENT, 0, 0);

    for (const auto& item : items)
        SendMessageW (list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM> (toWide (item).c_str()));
}

// The width of names in the window's font, on one device context for many names.
class NameMeasure
{
public:
    NameMeasure (HWND window, HFONT font) : hwnd (window), dc (GetDC (window)), oldFont (SelectObject (dc, font)) {}

    ~NameMeasure()
    {
        SelectObject (dc, oldFont);
        ReleaseDC (hwnd, dc);
    }

    int operator() (const juce::String& name) const
    {
        const auto text = toWide (name);
        SIZE size {};
        return GetTextExtentPoint32W (dc, text.c_str(), (int) text.size(), &size) ? (int) size.cx : 0;
    }

private:
    HWND hwnd;
    HDC dc;
    HGDIOBJ oldFont;

    JUCE_DECLARE_NON_COPYABLE (NameMeasure)
};

juce::String describeMissingRows (int missing)
{
    return juce::String (missing) + (missing == 1 ? " more parameter cannot be shown" : " more parameters cannot be shown")
           + ": there is no room for more windows. Close other parameter windows, then open this one again.";
}
} // namespace

int ParamWindow::cascadeCounter = 0;
int ParamWindow::maxChildWindows = 6000;
int ParamWindow::childWindowsInUse = 0;

//==============================================================================
ParamWindow::ParamWindow (juce::AudioProcessor& p, PluginListenerRelays& relays, const juce::String& windowTitle,
                          std::function<void()> close)
    : title (windowTitle), onClose (std::move (close)), listenerRelays (relays), model (p)
{
    // Everything visible happens in initialise, inside this call.
    CreateDialogParamW (getModule(), MAKEINTRESOURCEW (IDD_PARAM_WINDOW), nullptr, dialogProc,
                        reinterpret_cast<LPARAM> (this));
}

ParamWindow::~ParamWindow()
{
    // No listener call may reach the flags once they go, and no gesture stays open on the plugin.
    model.stopListening();

    for (int i = 0; i < model.getNumRows(); ++i)
        model.endGesture (i);

    if (hwnd != nullptr)
    {
        RemovePropW (hwnd, paramWindowProperty);
        // No later message reaches this object; a queued refresh goes with the window.
        SetWindowLongPtrW (hwnd, DWLP_USER, 0);
        DestroyWindow (hwnd);
    }

    childWindowsInUse -= childWindows;

    if (bigIcon != nullptr)
        DestroyIcon (bigIcon);

    if (smallIcon != nullptr)
        DestroyIcon (smallIcon);
}

void ParamWindow::bringToFront()
{
    if (hwnd == nullptr)
        return;

    if (IsIconic (hwnd))
        ShowWindow (hwnd, SW_RESTORE);

    SetForegroundWindow (hwnd);
}

//==============================================================================
INT_PTR CALLBACK ParamWindow::dialogProc (HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        auto* self = reinterpret_cast<ParamWindow*> (lParam);
        SetWindowLongPtrW (dialog, DWLP_USER, lParam);
        self->hwnd = dialog;
        self->initialise();
        return FALSE;   // initialise has set the focus
    }

    if (auto* self = reinterpret_cast<ParamWindow*> (GetWindowLongPtrW (dialog, DWLP_USER)))
        return self->handleMessage (message, wParam, lParam);

    return FALSE;
}

void ParamWindow::initialise()
{
    SetPropW (hwnd, paramWindowProperty, this);
    SetWindowTextW (hwnd, toWide (title).c_str());

    bigIcon = static_cast<HICON> (LoadImageW (getModule(), L"IDI_ICON1", IMAGE_ICON, GetSystemMetrics (SM_CXICON),
                                              GetSystemMetrics (SM_CXICON), LR_DEFAULTCOLOR));
    smallIcon = static_cast<HICON> (LoadImageW (getModule(), L"IDI_ICON1", IMAGE_ICON, GetSystemMetrics (SM_CXSMICON),
                                                GetSystemMetrics (SM_CXSMICON), LR_DEFAULTCOLOR));
    SendMessageW (hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM> (bigIcon));
    SendMessageW (hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM> (smallIcon));

    rows.resize ((size_t) model.getNumRows());
    labelColumn = measureLabelColumn();

    // Sizing lays the window out, which makes the rows in view where they belong.
    placeAndSize();

    if (rows.empty())
    {
        const auto bounds = ParamWindowLayout::getEmptyTextBounds (getClientWidth(), scrollPos, getMetrics());
        emptyLabel = CreateWindowExW (0, L"Static", L"This plugin has no settings to adjust.",
                                      WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE | SS_NOPREFIX, bounds.getX(), bounds.getY(),
                                      bounds.getWidth(), bounds.getHeight(), hwnd,
                                      reinterpret_cast<HMENU> ((INT_PTR) emptyLabelId), getModule(), nullptr);

        if (emptyLabel != nullptr)
            SendMessageW (emptyLabel, WM_SETFONT, reinterpret_cast<WPARAM> (getDialogFont()), FALSE);
    }

    model.startListening (listenerRelays.getFreeRelay (model.getProcessor()),
                          [window = hwnd] { return PostMessageW (window, WM_APP_PARAMS_REFRESH, 0, 0) != 0; });

    ShowWindow (hwnd, SW_SHOW);

    if (! rows.empty() && rows.front().control != nullptr)
        SetFocus (rows.front().control);
}

HFONT ParamWindow::getDialogFont() const
{
    return reinterpret_cast<HFONT> (SendMessageW (hwnd, WM_GETFONT, 0, 0));
}

HWND ParamWindow::createChild (const wchar_t* className, const juce::String& text, DWORD style, int id,
                               const juce::Rectangle<int>& bounds)
{
    auto child = CreateWindowExW (0, className, toWide (text).c_str(), style | WS_CHILD | WS_VISIBLE, bounds.getX(),
                                  bounds.getY(), bounds.getWidth(), bounds.getHeight(), hwnd,
                                  reinterpret_cast<HMENU> ((INT_PTR) id), getModule(), nullptr);

    if (child == nullptr)
        return nullptr;

    SendMessageW (child, WM_SETFONT, reinterpret_cast<WPARAM> (getDialogFont()), FALSE);

    // The controls the user tabs to: the wheel and the focus go through the window's scrolling.
    if ((style & WS_TABSTOP) != 0)
        SetWindowSubclass (child, paramControlSubclassProc, subclassId, reinterpret_cast<DWORD_PTR> (this));

    return child;
}

// All of a row's windows or none: a row without its control or its text would look like a row.
bool ParamWindow::createRow (int index, const ParamWindowMetrics& m, int clientWidth, bool inView)
{
    const auto& row = model.getRows()[(size_t) index];

    if (childWindowsInUse + windowsPerRow > maxChildWindows)
        return false;

    const auto base = firstRowId + idsPerRow * index;
    const auto bounds = inView ? ParamWindowLayout::getRowBounds (index, row.kind, clientWidth, labelColumn, scrollPos, m)
                               : ParamWindowLayout::getParkedRowBounds (row.kind, clientWidth, labelColumn, m);

    RowControls controls;
    controls.label = createChild (L"Static", row.name, textStyle, base, bounds.label);

    if (controls.label != nullptr)
    {
        switch (row.kind)
        {
            case ParamControlKind::slider:
                controls.control = createChild (TRACKBAR_CLASSW, {}, WS_TABSTOP | TBS_NOTICKS, base + 1, bounds.control);

                if (controls.control != nullptr)
                {
                    SendMessageW (controls.control, TBM_SETRANGEMIN, FALSE, 0);
                    SendMessageW (controls.control, TBM_SETRANGEMAX, FALSE, row.steps);
                    SendMessageW (controls.control, TBM_SETLINESIZE, 0, juce::jmax (1, row.steps / 100));
                    SendMessageW (controls.control, TBM_SETPAGESIZE, 0, juce::jmax (1, row.steps / 10));
                }

                break;

            case ParamControlKind::toggle:
                // No caption: the label carries the name.
                controls.control = createChild (L"Button", {}, WS_TABSTOP | BS_AUTOCHECKBOX, base + 1, bounds.control);
                break;

            case ParamControlKind::choice:
                controls.control = createChild (L"ComboBox", {}, WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, base + 1,
                                                bounds.control);

                if (controls.control != nullptr)
                    setListItems (controls.control, row.items);

                break;
        }
    }

    if (controls.control != nullptr && row.hasValueText())
        controls.valueText = createChild (L"Static", {}, textStyle, base + 2, bounds.valueText);

    if (controls.control == nullptr || (row.hasValueText() && controls.valueText == nullptr))
    {
        for (auto made : { controls.label, controls.control })
            if (made != nullptr)
                DestroyWindow (made);

        return false;
    }

    childWindowsInUse += windowsPerRow;
    childWindows += windowsPerRow;
    rows[(size_t) index] = controls;
    return true;
}

void ParamWindow::createRowsUpTo (int end, juce::Range<int> inView, const ParamWindowMetrics& m, int clientWidth)
{
    end = juce::jmin (end, model.getNumRows());

    // Many rows at once (a jump far down): windows made while the dialog does not draw cost much less,
    // and it is drawn once afterwards.
    const auto many = end - createdRows > bulkRows;

    if (many)
        SendMessageW (hwnd, WM_SETREDRAW, FALSE, 0);

    while (! outOfRoom && createdRows < end)
    {
        if (! createRow (createdRows, m, clientWidth, inView.contains (createdRows) || ! parksRows()))
        {
            outOfRoom = true;
            showNotice();
            break;
        }

        ++createdRows;
        syncRow (createdRows - 1);
    }

    if (many)
    {
        SendMessageW (hwnd, WM_SETREDRAW, TRUE, 0);
        RedrawWindow (hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
}

// Shift+Tab on the first control goes on to the last parameter's, which needs every row before it.
void ParamWindow::createAllRows()
{
    if (outOfRoom || createdRows >= model.getNumRows())
        return;

    const auto column = labelColumn;
    readRowsAgain ({ createdRows, model.getNumRows() });
    createRowsUpTo (model.getNumRows(), placedRows, getMetrics(), getClientWidth());

    if (outOfRoom)
        updateScrollInfo();

    if (outOfRoom || labelColumn != column)
        placeRows (false);
}

void ParamWindow::showNotice()
{
    const auto text = describeMissingRows (model.getNumRows() - createdRows);
    notice = CreateWindowExW (0, L"Static", toWide (text).c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 0, 0, 0, hwnd,
                              reinterpret_cast<HMENU> ((INT_PTR) emptyLabelId), getModule(), nullptr);

    if (notice != nullptr)
        SendMessageW (notice, WM_SETFONT, reinterpret_cast<WPARAM> (getDialogFont()), FALSE);
}

//==============================================================================
void ParamWindow::syncRow (int index)
{
    applyUpdate (index, model.syncRow (index));
}

void ParamWindow::applyUpdate (int index, const ParamWindowModel::RowUpdate& update)
{
    if (! juce::isPositiveAndBelow (index, (int) rows.size()))
        return;

    const auto& controls = rows[(size_t) index];

    if (update.moveControl)
    {
        switch (model.getRows()[(size_t) index].kind)
        {
            case ParamControlKind::slider:
                SendMessageW (controls.control, TBM_SETPOS, TRUE, update.position);
                break;

            case ParamControlKind::toggle:
                SendMessageW (controls.control, BM_SETCHECK, update.position != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
                break;

            case ParamControlKind::choice:
                SendMessageW (controls.control, CB_SETCURSEL, (WPARAM) update.position, 0);
                break;
        }
    }

    if (update.textChanged && controls.valueText != nullptr)
        SetWindowTextW (controls.valueText, toWide (update.text).c_str());
}

void ParamWindow::refreshDirtyRows()
{
    // A row not made yet reads its value when it is.
    for (const auto index : model.takeDirtyRows())
        if (index < createdRows)
            syncRow (index);

    const auto info = model.takeInfoRefresh (juce::Time::getMillisecondCounterHiRes());

    if (info.waitMilliseconds > 0 && SetTimer (hwnd, infoTimerId, (UINT) info.waitMilliseconds, nullptr) == 0)
        model.endInfoWait();

    // Only the rows in view read their details again; the others do when they come into view.
    if (info.readRowsInView)
        placeRows (false);
}

// Reads the stale rows of the range again: their labels and lists show what changed, and their values
// (a program's, a unit's) follow. The label column follows a changed name; the rows move to it when they
// are placed next.
void ParamWindow::readRowsAgain (juce::Range<int> range)
{
    range = range.getIntersectionWith ({ 0, model.getNumRows() });
    std::vector<int> renamed;

    for (int i = range.getStart(); i < range.getEnd(); ++i)
    {
        if (model.isRowCurrent (i))
            continue;

        const auto change = model.readRowInfo (i);
        const auto& row = model.getRows()[(size_t) i];

        if (change.name)
            renamed.push_back (i);

        // A row not made yet takes its texts and value when it is.
        if (i >= createdRows)
            continue;

        const auto& controls = rows[(size_t) i];

        if (change.name)
            SetWindowTextW (controls.label, toWide (row.name).c_str());

        if (change.items)
        {
            setListItems (controls.control, row.items);

            // Emptied, the list shows no item: it shows the row's value again.
            if (row.lastValue >= 0.0f)
                SendMessageW (controls.control, CB_SETCURSEL, (WPARAM) valueToPosition (row.lastValue, row.steps), 0);
        }

        syncRow (i);
    }

    if (renamed.empty())
        return;

    // Only the new names are measured; the column follows the widest name.
    const NameMeasure measure (hwnd, getDialogFont());

    for (const auto i : renamed)
        nameWidths[(size_t) i] = measure (model.getRows()[(size_t) i].name);

    labelColumn = getLabelColumnFromWidths();
}

int ParamWindow::rowForControl (HWND control) const
{
    const auto index = (GetDlgCtrlID (control) - firstRowId) / idsPerRow;
    return (unsigned int) index < (unsigned int) rows.size() ? index : -1;
}

void ParamWindow::handleSlider (HWND control, int code)
{
    const auto index = rowForControl (control);

    if (index < 0 || control == nullptr || rows[(size_t) index].control != control
        || model.getRows()[(size_t) index].kind != ParamControlKind::slider)
        return;

    const auto position = (int) SendMessageW (control, TBM_GETPOS, 0, 0);
    applyUpdate (index, model.handleSliderNotification (index, code == TB_ENDTRACK, position));
}

void ParamWindow::handleCommand (int id, int code, HWND control)
{
    if (id == IDCANCEL)
    {
        if (onClose)
            onClose();

        return;
    }

    const auto index = control != nullptr ? rowForControl (control) : -1;

    if (index < 0 || control == nullptr || rows[(size_t) index].control != control)
        return;

    const auto& row = model.getRows()[(size_t) index];

    if (row.kind == ParamControlKind::toggle && code == BN_CLICKED)
    {
        const auto checked = SendMessageW (control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        applyUpdate (index, model.setRowValueWithGesture (index, checked ? 1.0f : 0.0f));
    }
    else if (row.kind == ParamControlKind::choice && code == CBN_SELCHANGE)
    {
        // No selection (CB_ERR) gives a negative value, which ends up at 0.
        const auto selection = (int) SendMessageW (control, CB_GETCURSEL, 0, 0);
        applyUpdate (index, model.setRowValueWithGesture (index, (float) selection / (float) row.steps));
    }
}

void ParamWindow::showRowMenu (HWND window, int x, int y)
{
    const auto m = getMetrics();
    int index = -1;

    if (x == -1 && y == -1)
    {
        // The menu key or Shift+F10: the focused control's row, the menu below it.
        const auto focus = GetFocus();
        index = focus != nullptr ? rowForControl (focus) : -1;

        if (index < 0)
            return;

        RECT r {};
        GetWindowRect (focus, &r);
        x = r.left;
        y = r.bottom;
    }
    else if (window == hwnd)
    {
        // Labels and value texts let the mouse through to the window.
        POINT p { x, y };
        ScreenToClient (hwnd, &p);
        index = ParamWindowLayout::rowAtClientY (p.y, scrollPos, createdRows, m);
    }
    else
    {
        index = rowForControl (window);
    }

    if (index < 0)
        return;

    auto menu = CreatePopupMenu();

    if (menu == nullptr)
        return;

    AppendMenuW (menu, MF_STRING, resetMenuItem, L"&Reset to default");
    const auto chosen = TrackPopupMenu (menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, hwnd, nullptr);
    DestroyMenu (menu);

    if (chosen == (BOOL) resetMenuItem)
        applyUpdate (index, model.resetToDefault (index));
}

//==============================================================================
INT_PTR ParamWindow::handleMessage (UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_SIZE:
            updateScrollInfo();
            layoutRows();
            return TRUE;

        case WM_GETMINMAXINFO:
            getMinMaxInfo (*reinterpret_cast<MINMAXINFO*> (lParam));
            return TRUE;

        case WM_CONTEXTMENU:
            showRowMenu (reinterpret_cast<HWND> (wParam), (short) LOWORD (lParam), (short) HIWORD (lParam));
            return TRUE;

        case WM_COMMAND:
            handleCommand (LOWORD (wParam), HIWORD (wParam), reinterpret_cast<HWND> (lParam));
            return TRUE;

        case WM_CLOSE:
            if (onClose)
                onClose();

            return TRUE;

        case WM_HSCROLL:
            handleSlider (reinterpret_cast<HWND> (lParam), LOWORD (wParam));
            return TRUE;

        case WM_VSCROLL:
            handleVScroll (LOWORD (wParam));
            return TRUE;

        case WM_MOUSEWHEEL:
            scrollTo (ParamWindowLayout::scrollForWheel (scrollPos, (short) HIWORD (wParam), getMetrics()));
            return TRUE;

        case WM_DPICHANGED:
            // The system's own dialog handling of the change runs first.
            PostMessageW (hwnd, WM_APP_PARAMS_DPI, 0, 0);
            return FALSE;

        case WM_APP_PARAMS_DPI:
            applyDpiChange();
            return TRUE;

        case WM_APP_PARAMS_REFRESH:
            refreshDirtyRows();
            return TRUE;

        case WM_TIMER:
            if (wParam != infoTimerId)
                return FALSE;

            KillTimer (hwnd, infoTimerId);
            model.endInfoWait();
            refreshDirtyRows();
            return TRUE;

        default:
            return FALSE;
    }
}

//==============================================================================
ParamWindowMetrics ParamWindow::getMetrics() const
{
    return ParamWindowMetrics::fromDialogUnits ([this] (int d) { return horizontalPixels (hwnd, d); },
                                                [this] (int d) { return verticalPixels (hwnd, d); });
}

int ParamWindow::getShownRowCount() const
{
    return outOfRoom ? createdRows + noticeRows : model.getNumRows();
}

int ParamWindow::getContentHeight() const
{
    return ParamWindowLayout::getContentHeight (getShownRowCount(), getMetrics());
}

int ParamWindow::getClientWidth() const
{
    RECT r {};
    GetClientRect (hwnd, &r);
    return r.right - r.left;
}

int ParamWindow::getClientHeight() const
{
    RECT r {};
    GetClientRect (hwnd, &r);
    return r.bottom - r.top;
}

int ParamWindow::measureLabelColumn()
{
    const NameMeasure measure (hwnd, getDialogFont());
    nameWidths.resize (model.getRows().size());

    for (size_t i = 0; i < nameWidths.size(); ++i)
        nameWidths[i] = measure (model.getRows()[i].name);

    return getLabelColumnFromWidths();
}

// The labels hold the rows' names.
int ParamWindow::getLabelColumnFromWidths() const
{
    const auto widest = nameWidths.empty() ? 0 : *std::max_element (nameWidths.begin(), nameWidths.end());
    return ParamWindowLayout::getLabelColumnWidth (widest, getMetrics());
}

void ParamWindow::layoutRows()
{
    laidOut = true;
    placeRows (false);
}

bool ParamWindow::parksRows() const
{
    return model.getNumRows() > maxUnparkedRows;
}

ParamRowBounds ParamWindow::getRowBounds (int index, const ParamWindowMetrics& m, int clientWidth) const
{
    const auto kind = model.getRows()[(size_t) index].kind;

    if (! placedRows.contains (index))
        return ParamWindowLayout::getParkedRowBounds (kind, clientWidth, labelColumn, m);

    return ParamWindowLayout::getRowBounds (index, kind, clientWidth, labelColumn, scrollPos, m);
}

// Reads again the rows in view whose details are stale and makes the rows that come into view (reading
// those made out of view first, as they are made from what was read), then moves in one batch the rows
// that leave the view to their parking place and those in view to theirs (all made rows when allRows is
// set; without parking, every made row is in its place). Rows stay where they are when neither the width,
// the scroll position nor the label column changed.
void ParamWindow::placeRows (bool allRows)
{
    const auto m = getMetrics();
    const auto clientWidth = getClientWidth();
    const auto inView = ParamWindowLayout::getRowsInView (getShownRowCount(), scrollPos, getClientHeight(), m);
    readRowsAgain (inView.getEnd() > createdRows ? inView.getUnionWith ({ createdRows, inView.getEnd() }) : inView);
    const auto madeBefore = createdRows;
    auto ranOutOfRoom = false, atEnd = false;

    if (! outOfRoom && inView.getEnd() > createdRows)
    {
        atEnd = scrollPos >= getContentHeight() - getClientHeight();
        createRowsUpTo (inView.getEnd(), inView, m, clientWidth);
        ranOutOfRoom = outOfRoom;
    }

    const auto before = placedRows;
    placedRows = parksRows() ? inView.getIntersectionWith ({ 0, createdRows }) : juce::Range<int> (0, createdRows);
    const auto samePlaces = ! allRows && clientWidth == placedWidth && scrollPos == placedScroll && labelColumn == placedColumn;
    placedWidth = clientWidth;
    placedScroll = scrollPos;
    placedColumn = labelColumn;

    std::vector<int> moving;

    if (allRows)
    {
        for (int i = 0; i < createdRows; ++i)
            moving.push_back (i);
    }
    else
    {
        for (int i = before.getStart(); i < juce::jmin (before.getEnd(), createdRows); ++i)
            if (! placedRows.contains (i))
                moving.push_back (i);

        // Rows made just now were made in their places.
        for (int i = placedRows.getStart(); i < placedRows.getEnd(); ++i)
            if (i < madeBefore && ! (samePlaces && before.contains (i)))
                moving.push_back (i);
    }

    auto batch = BeginDeferWindowPos (3 * (int) moving.size() + 2);

    auto move = [&batch] (HWND window, const juce::Rectangle<int>& r)
    {
        if (batch != nullptr && window != nullptr)
            batch = DeferWindowPos (batch, window, nullptr, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                                    SWP_NOZORDER | SWP_NOACTIVATE);
    };

    if (emptyLabel != nullptr)
        move (emptyLabel, ParamWindowLayout::getEmptyTextBounds (clientWidth, scrollPos, m));

    if (notice != nullptr)
        move (notice, { m.margin, ParamWindowLayout::getRowTop (createdRows, scrollPos, m), clientWidth - 2 * m.margin,
                        noticeRows * m.rowHeight });

    for (const auto i : moving)
    {
        const auto bounds = getRowBounds (i, m, clientWidth);
        move (rows[(size_t) i].label, bounds.label);
        move (rows[(size_t) i].control, bounds.control);
        move (rows[(size_t) i].valueText, bounds.valueText);
    }

    if (batch != nullptr)
        EndDeferWindowPos (batch);

    // The content ends at the notice now: every row is where this view wants it, and the view moves inside
    // the content from there. A view at the end stays at the end, where the notice shows whole, also when
    // it is taller than the rows it stands for.
    if (ranOutOfRoom)
    {
        updateScrollInfo();

        if (atEnd)
            scrollTo (getContentHeight());
    }
}

void ParamWindow::placeAndSize()
{
    const auto m = getMetrics();
    const auto content = getContentHeight();
    auto frame = adjustedForFrame (hwnd, m.firstClientWidth, juce::jmin (m.firstClientHeightLimit, content));
    auto width = (int) (frame.right - frame.left);
    const auto height = (int) (frame.bottom - frame.top);

    // The client keeps its first width beside the scroll bar that will appear.
    if (content > m.firstClientHeightLimit)
        width += GetSystemMetricsForDpi (SM_CXVSCROLL, GetDpiForWindow (hwnd));

    auto foreground = GetForegroundWindow();
    auto monitor = MonitorFromWindow (foreground != nullptr ? foreground : hwnd, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info {};
    info.cbSize = sizeof (info);
    GetMonitorInfoW (monitor, &info);
    const juce::Rectangle<int> work { info.rcWork.left, info.rcWork.top, info.rcWork.right - info.rcWork.left,
                                      info.rcWork.bottom - info.rcWork.top };

    cascadeCounter = ParamWindowLayout::nextCascadePlace (cascadeCounter);
    const auto place = ParamWindowLayout::placeWindow (work, width, height, cascadeCounter, m.cascadeStep);

    laidOut = false;
    SetWindowPos (hwnd, nullptr, place.getX(), place.getY(), place.getWidth(), place.getHeight(),
                  SWP_NOZORDER | SWP_NOACTIVATE);

    // Placed at the template's own size, the window was sent no WM_SIZE.
    if (! laidOut)
    {
        updateScrollInfo();
        layoutRows();
    }
}

void ParamWindow::getMinMaxInfo (MINMAXINFO& info) const
{
    const auto m = getMetrics();
    const auto minimum = adjustedForFrame (hwnd, m.minClientWidth, m.rowHeight + 2 * m.margin);
    info.ptMinTrackSize.x = minimum.right - minimum.left;
    info.ptMinTrackSize.y = minimum.bottom - minimum.top;

    // Never taller than the content.
    const auto tallest = adjustedForFrame (hwnd, 0, getContentHeight());
    info.ptMaxTrackSize.y = juce::jmax (info.ptMinTrackSize.y, tallest.bottom - tallest.top);
}

//==============================================================================
void ParamWindow::scrollTo (int position)
{
    const auto target = ParamWindowLayout::clampScrollPosition (position, getContentHeight(), getClientHeight());

    if (target == scrollPos)
        return;

    const auto old = scrollPos;
    scrollPos = target;
    SetScrollPos (hwnd, SB_VERT, target, TRUE);

    if (! parksRows())
    {
        // Every row made moves with the content; the rows coming into view are made in their places.
        ScrollWindowEx (hwnd, 0, old - target, nullptr, nullptr, nullptr, nullptr,
                        SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
        placedScroll = target;
    }

    // With parking, only the rows coming into view and those leaving it move, however long the list.
    placeRows (false);
}

void ParamWindow::updateScrollInfo()
{
    const auto content = getContentHeight();
    const auto client = getClientHeight();

    // The window grew or the content shrank.
    if (ParamWindowLayout::clampScrollPosition (scrollPos, content, client) != scrollPos)
        scrollTo (scrollPos);

    SCROLLINFO info {};
    info.cbSize = sizeof (info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = content - 1;
    info.nPage = (UINT) juce::jmax (0, client);
    info.nPos = scrollPos;
    // The system hides the bar when the page covers the whole range.
    SetScrollInfo (hwnd, SB_VERT, &info, TRUE);
}

void ParamWindow::handleVScroll (int code)
{
    SCROLLINFO info {};
    info.cbSize = sizeof (info);
    info.fMask = SIF_ALL;
    GetScrollInfo (hwnd, SB_VERT, &info);

    const auto rowHeight = getMetrics().rowHeight;

    switch (code)
    {
        case SB_LINEUP:        scrollTo (scrollPos - rowHeight); break;
        case SB_LINEDOWN:      scrollTo (scrollPos + rowHeight); break;
        case SB_PAGEUP:        scrollTo (scrollPos - (int) info.nPage); break;
        case SB_PAGEDOWN:      scrollTo (scrollPos + (int) info.nPage); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:    scrollTo (info.nTrackPos); break;
        case SB_TOP:           scrollTo (0); break;
        case SB_BOTTOM:        scrollTo (getContentHeight()); break;
        default:               break;
    }
}

bool ParamWindow::canScroll() const
{
    return getContentHeight() > getClientHeight();
}

void ParamWindow::scrollRowIntoView (HWND control)
{
    const auto index = rowForControl (control);

    if (index < 0)
        return;

    // From the row's place in the content rather than the control's rectangle: a parked row is not
    // where it belongs. Scrolled into view, the row after it is made too, for the next Tab.
    const auto m = getMetrics();
    const auto rowTop = ParamWindowLayout::getRowTop (index, scrollPos, m);
    scrollTo (ParamWindowLayout::scrollToShowRow (rowTop, scrollPos, getClientHeight(), m));
}

void ParamWindow::applyDpiChange()
{
    const auto font = reinterpret_cast<WPARAM> (getDialogFont());

    for (auto child = GetWindow (hwnd, GW_CHILD); child != nullptr; child = GetWindow (child, GW_HWNDNEXT))
        SendMessageW (child, WM_SETFONT, font, TRUE);

    labelColumn = measureLabelColumn();
    updateScrollInfo();
    laidOut = true;
    // Parked rows too: their parking place follows the row height.
    placeRows (true);
}

LRESULT CALLBACK ParamWindow::paramControlSubclassProc (HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                                        UINT_PTR, DWORD_PTR refData)
{
    auto* self = reinterpret_cast<ParamWindow*> (refData);
    // Only while the window still routes its messages to the object (not while it is destroyed).
    const bool attached = self != nullptr && self->hwnd != nullptr
                          && GetWindowLongPtrW (self->hwnd, DWLP_USER) == reinterpret_cast<LONG_PTR> (self);

    switch (message)
    {
        case WM_SETFOCUS:
            if (attached)
                self->scrollRowIntoView (control);

            break;

        case WM_MOUSEWHEEL:
            // The wheel scrolls the window rather than changing a value, when the window can scroll.
            if (attached && self->canScroll())
                return SendMessageW (self->hwnd, WM_MOUSEWHEEL, wParam, lParam);

            break;

        case WM_GETDLGCODE:
            // The dialog manager asks before it moves the focus: Shift+Tab on the first control goes on to
            // the last parameter's, which must exist by then.
            if (attached && lParam != 0)
            {
                const auto& msg = *reinterpret_cast<const MSG*> (lParam);

                if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && GetKeyState (VK_SHIFT) < 0
                    && self->rowForControl (control) == 0)
                    self->createAllRows();
            }

            break;

        case WM_NCDESTROY:
            RemoveWindowSubclass (control, paramControlSubclassProc, subclassId);
            break;

        default:
            break;
    }

    return DefSubclassProc (control, message, wParam, lParam);
}
