/*
 * Runs a modal dialog that edits a chain name: runChainNameDialog passes a ChainNameState through
 * DialogBoxParamW, WM_INITDIALOG keeps it in DWLP_USER and fills the caption and the edit control,
 * and OK writes the trimmed text back before the dialog ends. The caller's name changes only when
 * OK ended the dialog with a non-blank entry.
 */
#include "ChainNameDialog.h"

#include "UiHelpers.h"
#include "resources/resource.h"

namespace
{
// What the Chain Name dialog works on while it is open.
struct ChainNameState
{
    juce::String caption;
    juce::String name;    // the proposed name on entry; the trimmed entry after OK
};

INT_PTR CALLBACK chainNameDialogProc (HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_INITDIALOG:
        {
            auto* state = reinterpret_cast<ChainNameState*> (lParam);
            SetWindowLongPtrW (dialog, DWLP_USER, lParam);
            SetWindowTextW (dialog, toWideString (state->caption).c_str());

            auto edit = GetDlgItem (dialog, IDC_CHAIN_NAME_EDIT);
            SetWindowTextW (edit, toWideString (state->name).c_str());
            // Entries are limited to 100 characters.
            SendMessageW (edit, EM_LIMITTEXT, 100, 0);
            // Selects all of the proposal, so typing replaces it.
            SendMessageW (edit, EM_SETSEL, 0, -1);
            SetFocus (edit);
            // FALSE, because the focus was already set here.
            return FALSE;
        }

        case WM_COMMAND:
            if (LOWORD (wParam) == IDOK)
            {
                auto* state = reinterpret_cast<ChainNameState*> (GetWindowLongPtrW (dialog, DWLP_USER));
                state->name = getWindowTextString (GetDlgItem (dialog, IDC_CHAIN_NAME_EDIT)).trim();
                EndDialog (dialog, IDOK);
                return TRUE;
            }

            if (LOWORD (wParam) == IDCANCEL)
            {
                EndDialog (dialog, IDCANCEL);
                return TRUE;
            }

            return FALSE;

        default:
            return FALSE;
    }
}
} // namespace

bool runChainNameDialog (HWND owner, const juce::String& caption, juce::String& name)
{
    // A copy, so a cancelled dialog leaves the caller's name untouched.
    ChainNameState state { caption, name };

    const auto result = DialogBoxParamW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDD_CHAIN_NAME), owner,
                                         chainNameDialogProc, reinterpret_cast<LPARAM> (&state));

    // An entry that is blank after trimming counts the same as Cancel.
    if (result != IDOK || state.name.isEmpty())
        return false;

    name = state.name;
    return true;
}
