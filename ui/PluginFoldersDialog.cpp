/*
 * Runs the Plugin Folders dialog. The controller's folders are copied into a state on the stack,
 * edited there by the Add, Remove and Defaults buttons, and stored only when OK closes the dialog
 * with a list that differs from the copy. The dialog procedure reaches that state through the
 * pointer kept in DWLP_USER from WM_INITDIALOG on, and each edit redraws the list box from it.
 */
#include "PluginFoldersDialog.h"

#include "ScanDialog.h"
#include "UiHelpers.h"
#include "controller/AppController.h"
#include "resources/resource.h"

#include <shobjidl.h>

// Replaceable; addFolder does nothing while it is empty.
std::function<bool (HWND, juce::String&)> pluginFolderPicker = browseForFolder;

namespace
{
// What the Plugin Folders dialog works on while it is open.
struct PluginFoldersState
{
    AppController* controller = nullptr;
    juce::StringArray folders;           // the list being edited, in display order
    juce::StringArray originalFolders;   // as the dialog opened, to tell whether anything changed
};

// Full paths as the framework's file class writes them (uniform separators, no trailing one), in the
// same order; nothing removed or merged.
juce::StringArray normaliseFolders (const juce::FileSearchPath& folders)
{
    juce::StringArray result;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        result.add (folders[i].getFullPathName());

    return result;
}

// Rebuilds the list box and selects selection, clamped into range: removing the last of three
// folders (index 2) leaves two, and jlimit (0, 1, 2) selects the new last one. Remove is disabled
// while the list is empty.
void refreshFolderList (HWND dialog, PluginFoldersState& state, int selection)
{
    auto list = GetDlgItem (dialog, IDC_FOLDERS_LIST);
    SendMessageW (list, LB_RESETCONTENT, 0, 0);

    // The horizontal scroll bar reaches the end of the longest path.
    auto dc = GetDC (list);
    // The list's own font is measured with, so the scroll extent matches the drawn text; the old
    // font is restored before the context is released.
    auto oldFont = SelectObject (dc, (HFONT) SendMessageW (list, WM_GETFONT, 0, 0));
    int widest = 0;

    for (auto& folder : state.folders)
    {
        const auto text = toWideString (folder);
        SendMessageW (list, LB_ADDSTRING, 0, (LPARAM) text.c_str());

        SIZE size {};
        GetTextExtentPoint32W (dc, text.c_str(), (int) text.size(), &size);
        widest = juce::jmax (widest, (int) size.cx);
    }

    SelectObject (dc, oldFont);
    ReleaseDC (list, dc);
    SendMessageW (list, LB_SETHORIZONTALEXTENT, (WPARAM) (widest + 8), 0);

    if (! state.folders.isEmpty())
        SendMessageW (list, LB_SETCURSEL, (WPARAM) juce::jlimit (0, state.folders.size() - 1, selection), 0);

    EnableWindow (GetDlgItem (dialog, IDC_FOLDERS_REMOVE), ! state.folders.isEmpty());
}

int indexOfIgnoringCase (const juce::StringArray& folders, const juce::String& folder)
{
    return folders.indexOf (folder, true);
}

void addFolder (HWND dialog, PluginFoldersState& state)
{
    juce::String chosen;

    // A cancelled or failed pick leaves the list untouched.
    if (! pluginFolderPicker || ! pluginFolderPicker (dialog, chosen))
        return;

    // A folder already listed in any letter case is not added again; the selection moves to the
    // existing entry instead.
    if (indexOfIgnoringCase (state.folders, chosen) < 0)
        state.folders.add (chosen);

    refreshFolderList (dialog, state, indexOfIgnoringCase (state.folders, chosen));
}

void removeSelectedFolder (HWND dialog, PluginFoldersState& state)
{
    // LB_GETCURSEL gives LB_ERR (-1) with nothing selected, which the range check turns into no
    // action.
    const auto selection = (int) SendDlgItemMessageW (dialog, IDC_FOLDERS_LIST, LB_GETCURSEL, 0, 0);

    if (selection < 0 || selection >= state.folders.size())
        return;

    state.folders.remove (selection);
    refreshFolderList (dialog, state, selection);
}

INT_PTR CALLBACK pluginFoldersDialogProc (HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        // Messages that arrive before this one find no state and return FALSE.
        SetWindowLongPtrW (dialog, DWLP_USER, lParam);
        refreshFolderList (dialog, *reinterpret_cast<PluginFoldersState*> (lParam), 0);
        return TRUE;
    }

    auto* state = reinterpret_cast<PluginFoldersState*> (GetWindowLongPtrW (dialog, DWLP_USER));

    if (message != WM_COMMAND || state == nullptr)
        return FALSE;

    switch (LOWORD (wParam))
    {
        // Both buttons end with their own id; only IDOK lets the list be stored.
        case IDOK:
        case IDCANCEL:
            EndDialog (dialog, LOWORD (wParam));
            return TRUE;

        case IDC_FOLDERS_ADD:
            addFolder (dialog, *state);
            return TRUE;

        case IDC_FOLDERS_REMOVE:
            removeSelectedFolder (dialog, *state);
            return TRUE;

        case IDC_FOLDERS_DEFAULTS:
            // Only the edited list changes; the defaults are stored like any other edit, on OK.
            state->folders = normaliseFolders (state->controller->getDefaultPluginFolders());
            refreshFolderList (dialog, *state, 0);
            return TRUE;

        default:
            return FALSE;
    }
}

// Releases the interface on leaving scope, so each early return in browseForFolder frees what was
// created so far.
template <typename Interface>
struct ComRelease
{
    Interface* p = nullptr;
    ~ComRelease() { if (p != nullptr) p->Release(); }
};
} // namespace

bool browseForFolder (HWND owner, juce::String& path)
{
    ComRelease<IFileOpenDialog> picker;

    if (FAILED (CoCreateInstance (CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS (&picker.p))))
        return false;

    FILEOPENDIALOGOPTIONS options = 0;
    picker.p->GetOptions (&options);
    picker.p->SetOptions (options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    picker.p->SetTitle (L"Choose a folder that contains VST plugins");

    if (FAILED (picker.p->Show (owner)))
        return false;

    ComRelease<IShellItem> item;

    if (FAILED (picker.p->GetResult (&item.p)))
        return false;

    PWSTR fileSystemPath = nullptr;

    if (FAILED (item.p->GetDisplayName (SIGDN_FILESYSPATH, &fileSystemPath)) || fileSystemPath == nullptr)
        return false;

    path = juce::String (fileSystemPath);
    // The shell allocated this string; it is freed once copied.
    CoTaskMemFree (fileSystemPath);
    return true;
}

bool runPluginFoldersDialog (HWND owner, AppController* controller)
{
    PluginFoldersState state;
    state.controller = controller;
    state.folders = normaliseFolders (controller->getPluginFolders());
    state.originalFolders = state.folders;

    // The state lives on this stack frame, and the modal call returns only after the dialog is
    // gone, so the pointer stays valid for the dialog's whole life.
    const auto result = DialogBoxParamW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDD_PLUGIN_FOLDERS), owner,
                                         pluginFoldersDialogProc, reinterpret_cast<LPARAM> (&state));

    // Compared exactly, letter case included, position by position.
    if (result != IDOK || state.folders == state.originalFolders)
        return false;

    juce::FileSearchPath folders;

    for (auto& folder : state.folders)
        folders.add (juce::File (folder));

    controller->setPluginFolders (folders);

    if (MessageBoxW (owner, L"Scan these folders for plugins now?", L"Plugin Folders", MB_ICONQUESTION | MB_YESNO) == IDYES)
        runScanDialog (owner, controller);

    // True even when the scan is declined: the changed list was stored either way.
    return true;
}
