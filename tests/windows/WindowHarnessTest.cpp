// The harness that every window test relies on: answering message boxes, nested modal windows and
// popup menus in order, refusing windows nobody expected or left open, and reading and driving
// controls in process.

#include "WindowHarness.h"

#include "resources/resource.h"
#include "ui/UiHelpers.h"

#include <commctrl.h>

#include <algorithm>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace vocanta::test;

namespace
{
// One message box case: the style handed to MessageBoxW and the button the script presses, which
// MessageBoxW must then return.
struct BoxCase
{
    UINT style;
    int button;
};

// Runs once for each BoxCase listed in INSTANTIATE_TEST_SUITE_P below.
class MessageBoxAnswerTest : public testing::TestWithParam<BoxCase> {};

// A private message that askingDialogProc takes as the cue to ask its question; the ParentLog
// tests use WM_APP + 5 instead.
constexpr UINT askAgainMessage = WM_APP + 1;

// The Chain Name template with a procedure that asks a question over itself before closing.
INT_PTR CALLBACK askingDialogProc (HWND dialog, UINT message, WPARAM, LPARAM)
{
    // Returning TRUE lets the dialog manager give the focus to the first control.
    if (message == WM_INITDIALOG)
        return TRUE;

    if (message == askAgainMessage)
    {
        // MessageBoxW runs its own modal loop over the dialog, so a second modal window opens
        // inside the first; whatever button closes it becomes the dialog's result and so the
        // return value of DialogBoxParamW.
        EndDialog (dialog, MessageBoxW (dialog, L"Really?", L"Check", MB_OKCANCEL | MB_ICONQUESTION));
        return TRUE;
    }

    return FALSE;
}
} // namespace

TEST_P (MessageBoxAnswerTest, PressesTheGivenButton)
{
    TestWindow owner;
    // The script is created and given its steps before any box opens, because MessageBoxW blocks
    // this thread until the box is answered.
    ModalScript script (owner.getHandle());
    script.answerMessageBox ("Delete Chain", "Delete the chain \"A\"?\n\nIt will be moved to the Recycle Bin.",
                             GetParam().button);

    // The step names the caption and text the box must show; MessageBoxW returns the button the
    // script pressed.
    EXPECT_EQ (MessageBoxW (owner.getHandle(), L"Delete the chain \"A\"?\n\nIt will be moved to the Recycle Bin.",
                            L"Delete Chain", GetParam().style),
               GetParam().button);
    // Confirms that the one queued step was used.
    EXPECT_TRUE (script.allStepsRan());
}

INSTANTIATE_TEST_SUITE_P (Buttons, MessageBoxAnswerTest,
                          testing::Values (BoxCase { MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDYES },
                                           BoxCase { MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDNO },
                                           BoxCase { MB_YESNOCANCEL | MB_ICONWARNING, IDCANCEL },
                                           BoxCase { MB_OK | MB_ICONINFORMATION, IDOK }));

TEST (ModalScript, AnswersWindowsOneAfterAnotherAndNested)
{
    TestWindow owner;
    ModalScript script (owner.getHandle());
    // Four steps in order: two boxes, then a step that posts askAgainMessage to the next window
    // (the Chain Name dialog), then the answer to the "Check" box that dialog opens inside its own
    // modal loop.
    script.answerMessageBox ("First", "One", IDOK)
          .answerMessageBox ("Second", "Two", IDOK)
          .then ([] (HWND dialog) { PostMessageW (dialog, askAgainMessage, 0, 0); })
          .answerMessageBox ("Check", "Really?", IDCANCEL);

    MessageBoxW (owner.getHandle(), L"One", L"First", MB_OK);
    MessageBoxW (owner.getHandle(), L"Two", L"Second", MB_OK);
    // IDCANCEL here is the fourth step's answer, passed on by EndDialog in askingDialogProc.
    EXPECT_EQ (DialogBoxParamW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDD_CHAIN_NAME), owner.getHandle(),
                                askingDialogProc, 0),
               IDCANCEL);
    // The then step counts as a step, so two answers, the step and the nested answer make four.
    EXPECT_EQ (script.getStepsRun(), 4);
}

TEST (ModalScript, AnUnexpectedWindowFailsTheTestAndIsClosed)
{
    TestWindow owner;
    const auto ownerHandle = owner.getHandle();
    // No step is queued, so the first window that opens is unexpected.
    ModalScript script (ownerHandle);
    int result = 0;

    // The script reports the failure as non-fatal, naming the caption and the text, while
    // MessageBoxW is still blocked.
    EXPECT_NONFATAL_FAILURE (result = MessageBoxW (ownerHandle, L"Surprise", L"Vocanta", MB_YESNO),
                             "Unexpected modal window \"Vocanta\": Surprise");
    // The harness closes the refused box itself; a Yes/No box closed that way returns IDNO.
    EXPECT_EQ (result, IDNO);
}

//==============================================================================
namespace
{
// Records what a test window's children tell it.
struct ParentLog
{
    // The notification code (high word of wParam) of each WM_COMMAND, in the order they arrived.
    std::vector<int> commandCodes;
    // The code of each WM_NOTIFY, in the order they arrived.
    std::vector<int> notifyCodes;
    // A copy of the last LVN_ITEMCHANGED or LVN_BEGINDRAG; NM_DBLCLK overwrites only iItem, so
    // iItem always holds the row of the latest of the three.
    NMLISTVIEW lastListView {};
    // The virtual key of the last LVN_KEYDOWN.
    WORD lastKey = 0;
    // How many WM_APP + 5 messages reached the window procedure, which leaves out any a message
    // filter consumed.
    int dispatchedApp = 0;

    // Subclass procedure; data is the ParentLog pointer passed to SetWindowSubclass, so the log
    // has to outlive the subclass, and each test removes it at its end.
    static LRESULT CALLBACK proc (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        auto& log = *reinterpret_cast<ParentLog*> (data);

        if (message == WM_COMMAND)
            log.commandCodes.push_back (HIWORD (wParam));

        if (message == WM_APP + 5)
            ++log.dispatchedApp;

        // wParam is the popup about to be shown; item 902 is checked there so the menu test can
        // tell that the popup was read after the window prepared it.
        if (message == WM_INITMENUPOPUP)
            CheckMenuItem (reinterpret_cast<HMENU> (wParam), 902, MF_BYCOMMAND | MF_CHECKED);

        if (message == WM_NOTIFY)
        {
            auto& header = *reinterpret_cast<NMHDR*> (lParam);
            log.notifyCodes.push_back ((int) header.code);

            // Both notifications carry an NMLISTVIEW, so the whole structure is copied.
            if (header.code == LVN_ITEMCHANGED || header.code == LVN_BEGINDRAG)
                log.lastListView = reinterpret_cast<NMLISTVIEW&> (header);

            if (header.code == LVN_KEYDOWN)
                log.lastKey = reinterpret_cast<NMLVKEYDOWN&> (header).wVKey;

            if (header.code == NM_DBLCLK)
                log.lastListView.iItem = reinterpret_cast<NMITEMACTIVATE&> (header).iItem;
        }

        // Every message goes on to the window's own procedure, so the host behaves as it would
        // without the subclass.
        return DefSubclassProc (hwnd, message, wParam, lParam);
    }
};

// A report-style list with check boxes, two columns and three rows whose texts are "Row n" and
// "Kn" (n from 0 to 2).
HWND makeReportList (TestWindow& host)
{
    auto list = host.addChild (WC_LISTVIEWW, WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 10, 10, 300, 150, 50);
    // With check boxes on, every row gets state image 1 (unchecked), which is what the reader test
    // expects of row 1.
    ListView_SetExtendedListViewStyle (list, LVS_EX_CHECKBOXES);
    insertListColumn (list, 0, L"Name", 100);
    insertListColumn (list, 1, L"Kind", 100);

    for (int row = 0; row < 3; ++row)
    {
        auto text = std::wstring (L"Row ") + std::to_wstring (row);
        LVITEMW item {};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        // pszText points into text, which lasts for the whole loop body; the list view keeps its
        // own copy of the string.
        item.pszText = text.data();
        ListView_InsertItem (list, &item);
        auto kind = std::wstring (L"K") + std::to_wstring (row);
        ListView_SetItemText (list, row, 1, kind.data());
    }

    return list;
}
} // namespace

TEST (ListViewReader, ReadsTextsStateImagesAndSelection)
{
    TestWindow host;
    ParentLog log;
    SetWindowSubclass (host.getHandle(), ParentLog::proc, 1, reinterpret_cast<DWORD_PTR> (&log));
    auto list = makeReportList (host);

    // Each flag is set on a different row so that every reader field is checked on its own.
    ListView_SetItemState (list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState (list, 2, LVIS_DROPHILITED, LVIS_DROPHILITED);
    // Cleared so that only the notification from setListStateImage can satisfy the check below.
    log.notifyCodes.clear();
    // Changes row 0's state image through the control itself, so the list sends LVN_ITEMCHANGED to
    // its parent.
    setListStateImage (list, 0, 2);

    const auto rows = readListView (list);
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[1].texts.joinIntoString ("|"), "Row 1|K1");
    EXPECT_EQ (getListTexts (list).joinIntoString ("|"), "Row 0|Row 1|Row 2");
    EXPECT_EQ (rows[0].stateImage, 2);
    // Row 1 keeps the unchecked image the check box style gave it.
    EXPECT_EQ (rows[1].stateImage, 1);
    EXPECT_TRUE (rows[1].selected && rows[1].focused);
    EXPECT_FALSE (rows[0].selected || rows[2].selected);
    EXPECT_TRUE (rows[2].dropHighlighted);

    // The control itself told its parent, as a click on the box does.
    EXPECT_NE (std::find (log.notifyCodes.begin(), log.notifyCodes.end(), (int) LVN_ITEMCHANGED), log.notifyCodes.end());
    EXPECT_EQ (log.lastListView.iItem, 0);
    // The notification's new state carries image 2 in its state image bits, the same way a click
    // on the check box reports it.
    EXPECT_EQ (log.lastListView.uNewState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK (2));

    RemoveWindowSubclass (host.getHandle(), ParentLog::proc, 1);
}

TEST (Notifications, ReachTheParentAsTheControlsSendThem)
{
    TestWindow host;
    ParentLog log;
    SetWindowSubclass (host.getHandle(), ParentLog::proc, 1, reinterpret_cast<DWORD_PTR> (&log));
    auto list = makeReportList (host);
    auto split = host.addChild (L"Button", WS_VISIBLE | BS_SPLITBUTTON, 10, 200, 100, 24, 60, L"New");
    // Cleared so the list below holds only what the five send calls produce, not what the controls
    // sent while being built.
    log.notifyCodes.clear();

    // An item change for row 2 from state image 1 to 2, delivered to the parent as if the list had
    // sent it.
    sendListItemChanged (list, 2, INDEXTOSTATEIMAGEMASK (1), INDEXTOSTATEIMAGEMASK (2));
    EXPECT_EQ (log.lastListView.iItem, 2);
    EXPECT_EQ (log.lastListView.uChanged, (UINT) LVIF_STATE);
    EXPECT_EQ (log.lastListView.uOldState, INDEXTOSTATEIMAGEMASK (1));

    sendListKeyDown (list, VK_DELETE);
    EXPECT_EQ (log.lastKey, VK_DELETE);
    sendListBeginDrag (list, 1);
    EXPECT_EQ (log.lastListView.iItem, 1);
    sendListDoubleClick (list, 0);
    EXPECT_EQ (log.lastListView.iItem, 0);
    // The split button tells its parent BCN_DROPDOWN, the last code in the expected list.
    sendSplitButtonDropDown (split);

    // Exactly one notification per call, in the order of the calls.
    EXPECT_EQ (log.notifyCodes, (std::vector<int> { (int) LVN_ITEMCHANGED, (int) LVN_KEYDOWN, (int) LVN_BEGINDRAG,
                                                     (int) NM_DBLCLK, (int) BCN_DROPDOWN }));
    RemoveWindowSubclass (host.getHandle(), ParentLog::proc, 1);
}

TEST (Combo, ChoosingSelectsThenNotifiesAsTheUserDoes)
{
    TestWindow host;
    ParentLog log;
    SetWindowSubclass (host.getHandle(), ParentLog::proc, 1, reinterpret_cast<DWORD_PTR> (&log));
    // CBS_HASSTRINGS makes the combo keep the texts, so getComboItems can read them back.
    auto combo = host.addChild (L"ComboBox", WS_VISIBLE | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 10, 10, 200, 200, 70);

    for (auto* text : { L"One", L"Two", L"Three" })
        SendMessageW (combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM> (text));

    EXPECT_EQ (getComboItems (combo).joinIntoString ("|"), "One|Two|Three");

    log.commandCodes.clear();
    // With true, the choice also ends as a closed dropdown would: CBN_SELCHANGE then CBN_CLOSEUP;
    // without it, as at the next call, only CBN_SELCHANGE comes.
    chooseComboItem (combo, 2, true);
    EXPECT_EQ (getComboSelection (combo), 2);
    EXPECT_EQ (log.commandCodes, (std::vector<int> { CBN_SELCHANGE, CBN_CLOSEUP }));

    log.commandCodes.clear();
    chooseComboItem (combo, 0);
    EXPECT_EQ (log.commandCodes, (std::vector<int> { CBN_SELCHANGE }));
    RemoveWindowSubclass (host.getHandle(), ParentLog::proc, 1);
}

TEST (Menus, MenuBarPopupIsReadAfterTheWindowPreparedIt)
{
    TestWindow host;
    ParentLog log;
    SetWindowSubclass (host.getHandle(), ParentLog::proc, 1, reinterpret_cast<DWORD_PTR> (&log));

    // A bar with one popup whose item 902 is grayed but not checked; only ParentLog's
    // WM_INITMENUPOPUP checks it.
    auto bar = CreateMenu();
    auto popup = CreatePopupMenu();
    AppendMenuW (popup, MF_STRING, 901, L"&First");
    AppendMenuW (popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW (popup, MF_STRING | MF_GRAYED, 902, L"&Second");
    AppendMenuW (bar, MF_POPUP, reinterpret_cast<UINT_PTR> (popup), L"&File");
    SetMenu (host.getHandle(), bar);

    // Returns the items of the bar popup that holds id 902; an id found in no popup gives an empty
    // list, as the last check shows.
    const auto items = openMenuBarPopup (host.getHandle(), 902);
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].text, "&First");
    EXPECT_TRUE (items[1].separator);
    EXPECT_TRUE (findMenuItem (items, 902).grayed);
    EXPECT_TRUE (findMenuItem (items, 902).checked);   // set by the window's WM_INITMENUPOPUP
    EXPECT_FALSE (findMenuItem (items, 901).checked);
    EXPECT_TRUE (openMenuBarPopup (host.getHandle(), 999).empty());

    RemoveWindowSubclass (host.getHandle(), ParentLog::proc, 1);
}

TEST (Menus, APopupMenuItemIsChosenWithTheKeyboard)
{
    TestWindow host;
    // Five top-level items (grayed 801, a separator, checked 802, default 803 and the Folder
    // submenu), so the read flags can each be checked.
    auto menu = CreatePopupMenu();
    AppendMenuW (menu, MF_STRING | MF_GRAYED, 801, L"&Grayed");
    AppendMenuW (menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW (menu, MF_STRING | MF_CHECKED, 802, L"&Checked");
    AppendMenuW (menu, MF_STRING, 803, L"&Last");
    SetMenuDefaultItem (menu, 803, FALSE);
    auto folder = CreatePopupMenu();
    AppendMenuW (folder, MF_STRING, 811, L"&Inner");
    AppendMenuW (folder, MF_SEPARATOR, 0, nullptr);
    AppendMenuW (folder, MF_STRING, 812, L"Inner &second");
    AppendMenuW (menu, MF_POPUP, reinterpret_cast<UINT_PTR> (folder), L"&Folder");

    // 812 lies in the submenu, so the script has to open Folder first; 0 means choosing nothing,
    // which TrackPopupMenuEx with TPM_RETURNCMD returns as 0.
    for (int wanted : { 803, 802, 812, 0 })
    {
        std::vector<MenuItem> items;
        // A new script for each round, so every round starts with exactly one step.
        ModalScript script (host.getHandle());
        // The callback gets the items the script saw in the top-level menu, even when the choice
        // lies in the submenu.
        script.chooseMenuItem (wanted, [&] (const auto& seen) { items = seen; });

        // TPM_RETURNCMD makes the chosen id the return value instead of a WM_COMMAND sent to the
        // host.
        const auto chosen = (int) TrackPopupMenuEx (menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 60, 60, host.getHandle(), nullptr);
        EXPECT_EQ (chosen, wanted);
        EXPECT_TRUE (script.allStepsRan());
        ASSERT_EQ (items.size(), 5u);
        EXPECT_TRUE (findMenuItem (items, 801).grayed);
        EXPECT_TRUE (findMenuItem (items, 802).checked);
        EXPECT_TRUE (findMenuItem (items, 803).isDefault);
        EXPECT_EQ (items[4].text, "&Folder");
        EXPECT_EQ (items[4].submenu, folder);
        // A submenu entry carries its HMENU and has id 0.
        EXPECT_EQ (items[4].id, 0u);
    }

    // Destroying the menu also destroys the Folder popup attached to it.
    DestroyMenu (menu);
}

TEST (ModalScript, ABoxLeftOpenPastTheTimeLimitFailsTheTestAndIsClosed)
{
    TestWindow owner;
    const auto ownerHandle = owner.getHandle();
    int result = 0;

    // The block holds the whole script, so a failure it reports at any point up to its destruction
    // is caught here; the second constructor argument sets the time limit.
    EXPECT_NONFATAL_FAILURE (
        {
            ModalScript script (ownerHandle, 300);
            script.then ([] (HWND) {});   // looks at the box and leaves it open
            result = MessageBoxW (ownerHandle, L"Waiting", L"Vocanta", MB_OKCANCEL);
        },
        "Still open after the time limit");
    // The harness closes the box that was left open, which an OK/Cancel box reports as IDCANCEL.
    EXPECT_EQ (result, IDCANCEL);
}

TEST (ModalScript, ABoxOpenedInsideAStepIsClosedAfterTheTimeLimit)
{
    TestWindow owner;
    const auto ownerHandle = owner.getHandle();
    INT_PTR result = 0;

    EXPECT_NONFATAL_FAILURE (
        {
            ModalScript script (ownerHandle, 300);
            // The step itself waits in the question the dialog asks: nothing can answer it from here.
            script.then ([] (HWND dialog) { SendMessageW (dialog, askAgainMessage, 0, 0); });
            result = DialogBoxParamW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDD_CHAIN_NAME), ownerHandle,
                                      askingDialogProc, 0);
        },
        "Opened inside a step and still open after the time limit");
    // The nested box closed by the harness returns IDCANCEL to askingDialogProc, which ends the
    // dialog with it.
    EXPECT_EQ (result, IDCANCEL);
}

TEST (MessageFilter, SeesEveryMessageBeforeItIsDispatched)
{
    TestWindow host;
    ParentLog log;
    SetWindowSubclass (host.getHandle(), ParentLog::proc, 1, reinterpret_cast<DWORD_PTR> (&log));

    {
        int seen = 0;
        // The filter sees each retrieved message before it is dispatched; returning true keeps it
        // from the window.
        const ScopedMessageFilter filter ([&] (MSG& msg)
                                          {
                                              if (msg.message != WM_APP + 5)
                                                  return false;

                                              ++seen;
                                              return msg.wParam == 1;   // consumed
                                          });
        // wParam 1 is consumed and wParam 2 is not, so the filter sees two messages and the window
        // gets one.
        PostMessageW (host.getHandle(), WM_APP + 5, 1, 0);
        PostMessageW (host.getHandle(), WM_APP + 5, 2, 0);
        pumpMessages (20);
        EXPECT_EQ (seen, 2);
        EXPECT_EQ (log.dispatchedApp, 1);
    }

    // With the filter gone, the message it used to consume reaches the window.
    PostMessageW (host.getHandle(), WM_APP + 5, 1, 0);
    pumpMessages (20);
    EXPECT_EQ (log.dispatchedApp, 2);
    RemoveWindowSubclass (host.getHandle(), ParentLog::proc, 1);
}

TEST (Processes, FindsTheWindowsOfAProcess)
{
    TestWindow host;
    SetWindowTextW (host.getHandle(), L"Harness window to find");

    // Searches this process's windows with a caption test, which should match only the host.
    const auto found = findProcessWindows (GetCurrentProcessId(), [] (HWND h) { return getText (h) == "Harness window to find"; });
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0], host.getHandle());
    // Under another process id the same caption test finds nothing.
    EXPECT_TRUE (findProcessWindows (GetCurrentProcessId() + 4, [] (HWND h) { return getText (h) == "Harness window to find"; }).empty());
}

TEST (Screenshot, HoldsTheChildWindowsAsTheyPaintThemselves)
{
    // A 300 by 200 host.
    TestWindow host (300, 200);
    auto black = host.addChild (L"Static", WS_VISIBLE | SS_BLACKRECT, 20, 20, 60, 40, 80);
    // A group box paints only its frame: what lies beneath it stays visible.
    host.addChild (L"Button", WS_VISIBLE | BS_GROUPBOX, 10, 10, 200, 100, 81, L"Group");
    // Lets the children paint before the capture.
    pumpMessages (30);

    const auto image = captureWindow (host.getHandle());
    ASSERT_TRUE (image.isValid());

    RECT window {}, child {};
    GetWindowRect (host.getHandle(), &window);
    GetWindowRect (black, &child);
    // The centre of the black child, turned from screen coordinates into offsets from the host
    // window's top-left corner.
    const int x = (child.left + child.right) / 2 - window.left;
    const int y = (child.top + child.bottom) / 2 - window.top;
    const auto alone = captureWindow (black);
    // The colour is read from a capture of the child alone, so the test does not depend on the
    // system colour SS_BLACKRECT paints with.
    const auto childColour = getPixelColour (alone, alone.getWidth() / 2, alone.getHeight() / 2);
    // Ensures the child can be told apart from the background at all.
    EXPECT_NE (childColour, GetSysColor (COLOR_BTNFACE));
    EXPECT_EQ (getPixelColour (image, x, y), childColour);
    // 20 pixels right of the child's edge is inside the group box but outside the black rectangle:
    // the face colour there shows that the group box left its inside unpainted.
    EXPECT_EQ (getPixelColour (image, child.right - window.left + 20, y), GetSysColor (COLOR_BTNFACE));
}
