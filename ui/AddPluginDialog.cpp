/*
 * Runs the modal Add Plugin dialog: runAddPluginDialog passes an AddPluginState through
 * DialogBoxParamW, WM_INITDIALOG keeps it in DWLP_USER, and every later message reaches it through
 * that slot. loadEffectPlugins copies the non-instrument entries of the known plugin list into
 * effectPlugins; fillPluginList then filters them by the search text and sorts them into
 * shownPlugins, whose order the list rows follow index for index. Column clicks, search edits,
 * scans and folder changes all end in fillPluginList, and OK or a double-click copies the selected
 * shownPlugins entry into the caller's description. When no effect plugin is known, a posted
 * message starts one scan once the modal loop runs.
 */
#include "AddPluginDialog.h"

#include "PluginFoldersDialog.h"
#include "ScanDialog.h"
#include "UiHelpers.h"
#include "controller/AppController.h"
#include "resources/resource.h"

#include <commctrl.h>

#include <algorithm>

namespace
{
// Posted from WM_INITDIALOG when no effect plugin is known: one scan per opening.
constexpr UINT WM_APP_AUTO_SCAN = WM_APP;

// The same id and procedure remove the subclass again at WM_DESTROY.
constexpr UINT_PTR searchBoxSubclassId = 1;

// Texts for LVN_GETEMPTYMARKUP; which one shows depends on whether any effect plugin is known.
const wchar_t* const noPluginsKnownText = L"No plugins found yet.\nClick Plugin folders to choose where your plugins are, then Scan.";
const wchar_t* const noPluginsMatchText = L"No plugins match your search.";

// Matches the order the columns are inserted in initialiseDialog, so a clicked column's iSubItem
// can be stored as sortColumn directly.
enum Column { pluginColumn, typeColumn, manufacturerColumn, formatColumn };

// What the Add Plugin dialog works on while it is open.
struct AddPluginState
{
    // Not owned; used to reach the known plugin list, the settings and the other dialogs.
    AppController* controller = nullptr;
    // The caller's description, written only when a row is accepted.
    juce::PluginDescription* result = nullptr;
    juce::Array<juce::PluginDescription> effectPlugins;   // known plugins that are not instruments, in list order
    juce::Array<juce::PluginDescription> shownPlugins;    // the rows: filtered and sorted
    // A Column value; clicking the same column again flips sortAscending instead.
    int sortColumn = pluginColumn;
    bool sortAscending = true;
};

// Any column value not listed sorts by name.
juce::String getSortKey (const juce::PluginDescription& description, int column)
{
    switch (column)
    {
        case typeColumn:         return getPluginTypeText (description);
        case manufacturerColumn: return description.manufacturerName;
        case formatColumn:       return description.pluginFormatName;
        default:                 return description.name;
    }
}

// Empty keys go last in either direction; equal keys are ordered by name, always ascending.
bool pluginRowLess (const juce::PluginDescription& a, const juce::PluginDescription& b, int column, bool ascending)
{
    const auto keyA = getSortKey (a, column);
    const auto keyB = getSortKey (b, column);

    // This test runs before the direction is applied, so, sorting by manufacturer, a plugin with
    // no manufacturer comes after "Acme" both ascending and descending.
    if (keyA.isEmpty() != keyB.isEmpty())
        return keyB.isEmpty();

    // Natural comparison, not case sensitive, so "Delay 2" sorts before "Delay 10".
    const int order = keyA.compareNatural (keyB, false);

    // Rows whose names also tie are left to stable_sort, which keeps their order from
    // effectPlugins.
    if (order == 0)
        return a.name.compareNatural (b.name, false) < 0;

    return ascending ? order < 0 : order > 0;
}

bool matchesSearch (const juce::PluginDescription& description, const juce::String& search)
{
    // An empty search matches everything; the format name is never searched.
    return search.isEmpty()
        || description.name.containsIgnoreCase (search)
        || description.manufacturerName.containsIgnoreCase (search)
        || getPluginTypeText (description).containsIgnoreCase (search);
}

HWND getList (HWND dialog) { return GetDlgItem (dialog, IDC_ADD_PLUGIN_LIST); }

void loadEffectPlugins (AddPluginState& state)
{
    // clearQuick empties the array but keeps its storage for the refill.
    state.effectPlugins.clearQuick();

    // getTypes copies the list under its own lock.
    for (auto& description : state.controller->audioEngine.knownPluginList.getTypes())
        if (! description.isInstrument)
            state.effectPlugins.add (description);
}

// Setting both flags in stateMask and state selects and focuses the row; LVM_ENSUREVISIBLE with
// FALSE scrolls it fully into view.
void selectRow (HWND list, int row)
{
    LVITEMW item {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW (list, LVM_SETITEMSTATE, (WPARAM) row, (LPARAM) &item);
    SendMessageW (list, LVM_ENSUREVISIBLE, (WPARAM) row, FALSE);
}

// Rebuilds the rows from the effect plugins for the present search text and sort order, keeping the
// selected plugin selected while it is still shown.
void fillPluginList (HWND dialog, AddPluginState& state)
{
    auto list = getList (dialog);
    // Trimmed, so a search of spaces alone counts as empty.
    const auto search = getWindowTextString (GetDlgItem (dialog, IDC_ADD_PLUGIN_SEARCH)).trim();

    juce::String selectedIdentifier;
    // The selection is remembered by identifier string, because row indices change once the rows
    // are filtered and sorted again; -1 (no selection) fails the range check.
    const int selected = getSelectedListIndex (list);

    if (juce::isPositiveAndBelow (selected, state.shownPlugins.size()))
        selectedIdentifier = state.shownPlugins.getReference (selected).createIdentifierString();

    state.shownPlugins.clearQuick();

    for (auto& description : state.effectPlugins)
        if (matchesSearch (description, search))
            state.shownPlugins.add (description);

    // stable_sort keeps the effectPlugins order among rows the comparator treats as equal.
    std::stable_sort (state.shownPlugins.begin(), state.shownPlugins.end(),
                      [&state] (const juce::PluginDescription& a, const juce::PluginDescription& b)
                      { return pluginRowLess (a, b, state.sortColumn, state.sortAscending); });

    // Redrawing stays off while every row is rebuilt; it is turned back on and the list repainted
    // at the end.
    SendMessageW (list, WM_SETREDRAW, FALSE, 0);
    SendMessageW (list, LVM_DELETEALLITEMS, 0, 0);
    // Row 0 when the remembered plugin is no longer shown, so a non-empty list always ends with a
    // selection.
    int rowToSelect = 0;

    for (int row = 0; row < state.shownPlugins.size(); ++row)
    {
        const auto& description = state.shownPlugins.getReference (row);
        auto name = toWideString (description.name);

        LVITEMW item {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = name.data();
        // The row's index in shownPlugins.
        item.lParam = row;
        SendMessageW (list, LVM_INSERTITEMW, 0, (LPARAM) &item);
        setListItemText (list, row, typeColumn, getPluginTypeText (description));
        setListItemText (list, row, manufacturerColumn, description.manufacturerName);
        setListItemText (list, row, formatColumn, description.pluginFormatName);

        // Should several rows share the identifier, the last of them is selected.
        if (selectedIdentifier.isNotEmpty() && description.createIdentifierString() == selectedIdentifier)
            rowToSelect = row;
    }

    if (! state.shownPlugins.isEmpty())
        selectRow (list, rowToSelect);

    SendMessageW (list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect (list, nullptr, TRUE);

    // For example, with 12 effect plugins known and 3 matching the search, the status reads "3 of
    // 12 effect plugins".
    const auto known = juce::String (state.effectPlugins.size());
    juce::String status;

    if (state.effectPlugins.isEmpty())
        status = "No plugins found yet";
    else if (search.isEmpty())
        status = known + " effect plugins";
    else
        status = juce::String (state.shownPlugins.size()) + " of " + known + " effect plugins";

    SetDlgItemTextW (dialog, IDC_ADD_PLUGIN_STATUS, toWideString (status).c_str());
    // OK is enabled only when at least one row exists; the code above then selects one.
    EnableWindow (GetDlgItem (dialog, IDOK), ! state.shownPlugins.isEmpty());
}

void updateSortArrows (HWND dialog, const AddPluginState& state)
{
    auto header = (HWND) SendMessageW (getList (dialog), LVM_GETHEADER, 0, 0);
    const int count = (int) SendMessageW (header, HDM_GETITEMCOUNT, 0, 0);

    for (int column = 0; column < count; ++column)
    {
        HDITEMW item {};
        item.mask = HDI_FORMAT;
        SendMessageW (header, HDM_GETITEMW, (WPARAM) column, (LPARAM) &item);
        // Both arrow flags are cleared on every column and set again only on the sort column, so
        // exactly one arrow shows.
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);

        if (column == state.sortColumn)
            item.fmt |= state.sortAscending ? HDF_SORTUP : HDF_SORTDOWN;

        SendMessageW (header, HDM_SETITEMW, (WPARAM) column, (LPARAM) &item);
    }
}

void acceptSelectedPlugin (HWND dialog, AddPluginState& state)
{
    // With no selection, or one outside shownPlugins, nothing is written and the dialog stays
    // open.
    const int row = getSelectedListIndex (getList (dialog));

    if (! juce::isPositiveAndBelow (row, state.shownPlugins.size()))
        return;

    *state.result = state.shownPlugins.getReference (row);
    EndDialog (dialog, IDOK);
}

void reloadPlugins (HWND dialog, AddPluginState& state)
{
    loadEffectPlugins (state);
    fillPluginList (dialog, state);
}

void scanForPlugins (HWND dialog, AddPluginState& state)
{
    // The scan's count of new plugins is ignored; the list is reloaded in any case.
    runScanDialog (dialog, state.controller);
    reloadPlugins (dialog, state);
}

// Page and arrow keys typed in the search box move the list's selection, so the user can keep typing.
LRESULT CALLBACK searchBoxSubclassProc (HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR list)
{
    // Only these four keys are forwarded; all others, left and right included, stay with the edit
    // control.
    if (message == WM_KEYDOWN
        && (wParam == VK_PRIOR || wParam == VK_NEXT || wParam == VK_UP || wParam == VK_DOWN))
    {
        // The list handles the key as though it had the focus and moves its selection, which leads
        // to LVN_ITEMCHANGED.
        SendMessageW ((HWND) list, message, wParam, lParam);
        // Returning 0 keeps the edit control from also acting on the key.
        return 0;
    }

    return DefSubclassProc (edit, message, wParam, lParam);
}

void initialiseDialog (HWND dialog, AddPluginState& state)
{
    auto list = getList (dialog);
    applyListViewStyle (list);

    // Four columns that fill the list's width beside a vertical scroll bar.
    const int width = getClientWidth (list) - GetSystemMetrics (SM_CXVSCROLL);
    const int pluginWidth = width * 38 / 100;
    const int typeWidth = width * 22 / 100;
    const int manufacturerWidth = width * 26 / 100;
    insertListColumn (list, pluginColumn, L"Plugin", pluginWidth);
    insertListColumn (list, typeColumn, L"Type", typeWidth);
    insertListColumn (list, manufacturerColumn, L"Manufacturer", manufacturerWidth);
    insertListColumn (list, formatColumn, L"Format", width - pluginWidth - typeWidth - manufacturerWidth);

    // Runs after all four columns exist; the same settings key is written back at WM_DESTROY.
    restoreListViewColumnOrder (list, *state.controller->settings, "pickerColumnOrder");
    updateSortArrows (dialog, state);

    auto searchBox = GetDlgItem (dialog, IDC_ADD_PLUGIN_SEARCH);
    SendMessageW (searchBox, EM_SETCUEBANNER, TRUE, (LPARAM) L"Type a plugin or company name");
    // The list's handle travels as the subclass data, so the procedure knows where to forward
    // keys.
    SetWindowSubclass (searchBox, searchBoxSubclassProc, searchBoxSubclassId, (DWORD_PTR) list);

    // Loading comes first, so the check below sees the current known plugin list.
    reloadPlugins (dialog, state);

    if (state.effectPlugins.isEmpty())
        PostMessageW (dialog, WM_APP_AUTO_SCAN, 0, 0);

    SetFocus (searchBox);
}

INT_PTR handleListNotification (HWND dialog, AddPluginState& state, NMHDR& header)
{
    switch (header.code)
    {
        case NM_DBLCLK:
            // A double-click without a valid selection changes nothing.
            acceptSelectedPlugin (dialog, state);
            return TRUE;

        case LVN_COLUMNCLICK:
        {
            // iSubItem is the logical column, which stays the same when the columns are shown in a
            // restored order.
            const int column = reinterpret_cast<NMLISTVIEW&> (header).iSubItem;

            if (column == state.sortColumn)
            {
                state.sortAscending = ! state.sortAscending;
            }
            else
            {
                state.sortColumn = column;
                state.sortAscending = true;
            }

            updateSortArrows (dialog, state);
            fillPluginList (dialog, state);
            return TRUE;
        }

        case LVN_ITEMCHANGED:
            // OK follows whether any row is selected at all.
            EnableWindow (GetDlgItem (dialog, IDOK), getSelectedListIndex (getList (dialog)) >= 0);
            return TRUE;

        case LVN_GETEMPTYMARKUP:
        {
            auto& markup = reinterpret_cast<NMLVEMPTYMARKUP&> (header);
            // A dialog procedure returns a notification's result through DWLP_MSGRESULT; TRUE
            // there makes the list draw the text.
            markup.dwFlags = EMF_CENTERED;
            lstrcpynW (markup.szMarkup, state.effectPlugins.isEmpty() ? noPluginsKnownText : noPluginsMatchText,
                       L_MAX_URL_LENGTH);
            SetWindowLongPtrW (dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }

        default:
            return FALSE;
    }
}

INT_PTR CALLBACK addPluginDialogProc (HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        // Stored before initialiseDialog runs; messages that come before WM_INITDIALOG find no
        // state and are ignored.
        SetWindowLongPtrW (dialog, DWLP_USER, lParam);
        initialiseDialog (dialog, *reinterpret_cast<AddPluginState*> (lParam));
        return FALSE;   // the search box has the focus
    }

    auto* state = reinterpret_cast<AddPluginState*> (GetWindowLongPtrW (dialog, DWLP_USER));

    if (state == nullptr)
        return FALSE;

    switch (message)
    {
        case WM_COMMAND:
            switch (LOWORD (wParam))
            {
                case IDOK:
                    acceptSelectedPlugin (dialog, *state);
                    return TRUE;

                case IDCANCEL:
                    EndDialog (dialog, IDCANCEL);
                    return TRUE;

                case IDC_ADD_PLUGIN_SEARCH:
                    // Other notifications from the search box are not handled here.
                    if (HIWORD (wParam) != EN_CHANGE)
                        return FALSE;

                    fillPluginList (dialog, *state);
                    return TRUE;

                case IDC_ADD_PLUGIN_FOLDERS:
                    // A scan may have run meanwhile, but only after a changed folder list.
                    if (runPluginFoldersDialog (dialog, state->controller))
                        reloadPlugins (dialog, *state);

                    return TRUE;

                case IDC_ADD_PLUGIN_SCAN:
                    scanForPlugins (dialog, *state);
                    return TRUE;

                default:
                    return FALSE;
            }

        case WM_APP_AUTO_SCAN:
            scanForPlugins (dialog, *state);
            return TRUE;

        case WM_NOTIFY:
        {
            auto& header = *reinterpret_cast<NMHDR*> (lParam);

            if (header.idFrom != IDC_ADD_PLUGIN_LIST)
                return FALSE;

            return handleListNotification (dialog, *state, header);
        }

        case WM_DESTROY:
            // The column order is saved and the subclass removed while the list and the edit
            // control still exist.
            storeListViewColumnOrder (getList (dialog), *state->controller->settings, "pickerColumnOrder");
            RemoveWindowSubclass (GetDlgItem (dialog, IDC_ADD_PLUGIN_SEARCH), searchBoxSubclassProc, searchBoxSubclassId);
            return FALSE;

        default:
            return FALSE;
    }
}
} // namespace

// The state lives in this frame for the whole modal loop; only an IDOK end counts, and chosen is
// written only then.
bool runAddPluginDialog (HWND owner, AppController* controller, juce::PluginDescription& chosen)
{
    AddPluginState state;
    state.controller = controller;
    state.result = &chosen;

    return DialogBoxParamW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDD_ADD_PLUGIN), owner,
                            addPluginDialogProc, reinterpret_cast<LPARAM> (&state)) == IDOK;
}
