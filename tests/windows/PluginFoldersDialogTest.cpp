// The Plugin Folders dialog: what is stored and asked after each way of editing and closing it, the
// list's selection and scrolling, and the shell's folder picker.

#include "PluginDialogTestSupport.h"

#include "resources/resource.h"
#include "ui/PluginFoldersDialog.h"

#include <algorithm>

using namespace vocanta::test;

namespace
{
// Clicks a button of the dialog and lets it act before returning (the replaced picker opens no window).
void click (HWND dialog, int id)
{
    // SendMessage runs the dialog's handler synchronously, so the click has acted by the time this
    // returns. lParam carries the button handle, as a real click does.
    SendMessageW (dialog, WM_COMMAND, MAKEWPARAM (id, BN_CLICKED), (LPARAM) GetDlgItem (dialog, id));
}

HWND folderList (HWND dialog) { return GetDlgItem (dialog, IDC_FOLDERS_LIST); }

juce::StringArray getListedFolders (HWND dialog)
{
    juce::StringArray folders;
    auto list = folderList (dialog);

    // LB_GETTEXTLEN excludes the terminator, hence the +1 in the zero-filled buffer.
    for (int i = 0; i < (int) SendMessageW (list, LB_GETCOUNT, 0, 0); ++i)
    {
        std::vector<wchar_t> text ((size_t) SendMessageW (list, LB_GETTEXTLEN, (WPARAM) i, 0) + 1, 0);
        SendMessageW (list, LB_GETTEXT, (WPARAM) i, (LPARAM) text.data());
        folders.add (juce::String (text.data()));
    }

    return folders;
}

int getSelection (HWND dialog)
{
    // Returns LB_ERR when nothing is selected.
    return (int) SendMessageW (folderList (dialog), LB_GETCURSEL, 0, 0);
}

void select (HWND dialog, int index)
{
    // An index of -1 clears the selection.
    SendMessageW (folderList (dialog), LB_SETCURSEL, (WPARAM) index, 0);
}

// The dialog asks this after OK with a changed list; the scripts match it to answer the message
// box.
const juce::String askText ("Scan these folders for plugins now?");

class PluginFoldersDialogTest : public FolderPickerTest {};
} // namespace

//==============================================================================
namespace
{
// Edits a case performs in the dialog, in order.
enum class Edit { add, cancelledAdd, removeLast, removeFirst, restoreDefaults };

struct FoldersCase
{
    const char* name;
    const char* ownList;        // "pluginFolders" before opening; nullptr: none, the folders are the defaults
    std::vector<std::pair<Edit, const char*>> edits;
    int close;                  // IDOK or IDCANCEL
    int scanAnswer;             // the answer to the scan question; 0 when it must not be asked
    // What runPluginFoldersDialog must return; true exactly in the cases that store a list.
    bool result;
    const char* storedAfter;    // "pluginFolders" afterwards, "<defaults>" standing for the default folders;
                                // nullptr: nothing stored
};

// LetterCaseChangeIsAChange removes C:\Plugins\Mine, leaving the list empty, then adds
// C:\PLUGINS\Mine. That list differs from the opening one only in case and still counts as a
// change. Adding c:\plugins\MINE beside C:\Plugins\Mine adds nothing. Removing the first default
// and restoring the defaults returns to the opening list, so nothing is stored.
const FoldersCase foldersCases[] = {
    { "OkWithoutChangesStoresNothingAndAsksNothing", nullptr, {}, IDOK, 0, false, nullptr },
    { "PickerCancelledChangesNothing", nullptr, { { Edit::cancelledAdd, nullptr } }, IDOK, 0, false, nullptr },
    { "AddThenRemoveIsNoChange", nullptr, { { Edit::add, "C:\\Plugins\\Extra" }, { Edit::removeLast, nullptr } },
      IDOK, 0, false, nullptr },
    { "CancelAfterEditsStoresNothing", "C:\\Plugins\\Mine",
      { { Edit::add, "C:\\Plugins\\Extra" }, { Edit::removeFirst, nullptr } }, IDCANCEL, 0, false, nullptr },
    { "NoToTheScanQuestionStillStores", nullptr, { { Edit::add, "C:\\Plugins\\Extra" } }, IDOK, IDNO, true,
      "<defaults>;C:\\Plugins\\Extra" },
    { "YesScansTheNewList", "C:\\Plugins\\Mine", { { Edit::add, "C:\\Plugins\\Extra" } }, IDOK, IDYES, true,
      "C:\\Plugins\\Mine;C:\\Plugins\\Extra" },
    { "SameFolderInOtherCaseAddsNothing", "C:\\Plugins\\Mine", { { Edit::add, "c:\\plugins\\MINE" } }, IDOK, 0,
      false, nullptr },
    { "RestoreDefaultsReplacesAnOwnList", "C:\\Plugins\\Mine", { { Edit::restoreDefaults, nullptr } }, IDOK, IDNO,
      true, "<defaults>" },
    { "RestoreDefaultsEqualToTheOpeningListIsNoChange", nullptr,
      { { Edit::removeFirst, nullptr }, { Edit::restoreDefaults, nullptr } }, IDOK, 0, false, nullptr },
    { "LetterCaseChangeIsAChange", "C:\\Plugins\\Mine",
      { { Edit::removeFirst, nullptr }, { Edit::add, "C:\\PLUGINS\\Mine" } }, IDOK, IDNO, true, "C:\\PLUGINS\\Mine" },
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo (const FoldersCase& c, std::ostream* os) { *os << c.name; }

class PluginFoldersCaseTest : public PluginFoldersDialogTest, public testing::WithParamInterface<FoldersCase> {};
} // namespace

TEST_P (PluginFoldersCaseTest, StoresAndAsksOnlyAfterOkWithAChangedList)
{
    const auto& c = GetParam();

    // Without an own list, the dialog opens on the default folders.
    if (c.ownList != nullptr)
        setFolders ({ juce::File (c.ownList) });

    // The defaults are read here so that "<defaults>" in storedAfter can be expanded. A non-empty
    // list also gives the default-list cases an entry to remove.
    const auto defaults = controller().getDefaultPluginFolders().toString();
    ASSERT_TRUE (defaults.isNotEmpty());

    ModalScript script (owner.getHandle());
    // All edits and the close happen in the first step, which runs once the dialog is open.
    script.then ([&] (HWND dialog)
    {
        EXPECT_EQ (getText (dialog), "Plugin Folders");

        for (const auto& [edit, path] : c.edits)
        {
            switch (edit)
            {
                // The answer is queued before the click because the replaced picker is called
                // during the click.
                case Edit::add:             pickerAnswers.push_back (path); click (dialog, IDC_FOLDERS_ADD); break;
                case Edit::cancelledAdd:    pickerAnswers.push_back ({}); click (dialog, IDC_FOLDERS_ADD); break;
                case Edit::removeFirst:     select (dialog, 0); click (dialog, IDC_FOLDERS_REMOVE); break;
                case Edit::removeLast:
                    // Selects the last entry by count minus one.
                    select (dialog, (int) SendMessageW (folderList (dialog), LB_GETCOUNT, 0, 0) - 1);
                    click (dialog, IDC_FOLDERS_REMOVE);
                    break;
                case Edit::restoreDefaults: click (dialog, IDC_FOLDERS_DEFAULTS); break;
            }
        }

        pressButton (dialog, c.close);
    });

    if (c.scanAnswer != 0)
        script.answerMessageBox ("Plugin Folders", askText, c.scanAnswer);

    if (c.scanAnswer == IDYES)
        script.then (waitForScanToEnd());   // unless it has ended before the script sees it

    EXPECT_EQ (runPluginFoldersDialog (owner.getHandle(), &controller()), c.result);
    // The count is at least the dialog step, plus the message box when the question is asked. The
    // scan step may not run if the scan ends first, hence GE instead of an exact count.
    EXPECT_GE (script.getStepsRun(), c.scanAnswer != 0 ? 2 : 1);

    // With nothing stored, the key must be as it was before opening: absent for the defaults, or
    // the own list unchanged.
    if (c.storedAfter == nullptr)
    {
        if (c.ownList == nullptr)
            EXPECT_FALSE (settings().containsKey ("pluginFolders")) << settings().getValue ("pluginFolders");
        else
            EXPECT_EQ (settings().getValue ("pluginFolders"), c.ownList);
    }
    else
    {
        // For example, "<defaults>;C:\Plugins\Extra" becomes the default folders string followed
        // by ";C:\Plugins\Extra".
        EXPECT_EQ (settings().getValue ("pluginFolders"), juce::String (c.storedAfter).replace ("<defaults>", defaults));
    }

    // Only the scan that Yes started records the formats.
    EXPECT_EQ (settings().getValue ("scannedFormats"), c.scanAnswer == IDYES ? "VST;VST3" : "");
}

// Names each test after its case, so case names must be unique valid test names.
INSTANTIATE_TEST_SUITE_P (Edits, PluginFoldersCaseTest, testing::ValuesIn (foldersCases),
                          [] (const testing::TestParamInfo<FoldersCase>& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (PluginFoldersDialogTest, SelectionFollowsRemovalsAndLongPathsScrollToTheirEnd)
{
    setFolders ({ juce::File ("C:\\A"), juce::File ("C:\\B"), juce::File ("C:\\C") });
    // Twelve repeats, with the trailing space trimmed, give a path far wider than the list.
    const auto longPath = "C:\\Plugins\\" + juce::String::repeatedString ("Very long folder name ", 12).trim();

    ModalScript script (owner.getHandle());
    script.then ([&] (HWND dialog)
    {
        EXPECT_EQ (getListedFolders (dialog), (juce::StringArray { "C:\\A", "C:\\B", "C:\\C" }));
        // The dialog opens with the first entry selected, so Remove is enabled.
        EXPECT_EQ (getSelection (dialog), 0);
        EXPECT_TRUE (IsWindowEnabled (GetDlgItem (dialog, IDC_FOLDERS_REMOVE)));

        // Removing the last entry selects the new last one.
        select (dialog, 2);
        click (dialog, IDC_FOLDERS_REMOVE);
        EXPECT_EQ (getListedFolders (dialog), (juce::StringArray { "C:\\A", "C:\\B" }));
        EXPECT_EQ (getSelection (dialog), 1);

        // Each Remove acts on the selection the previous removal left, so two clicks empty the
        // two-entry list.
        click (dialog, IDC_FOLDERS_REMOVE);
        click (dialog, IDC_FOLDERS_REMOVE);
        EXPECT_TRUE (getListedFolders (dialog).isEmpty());
        EXPECT_EQ (getSelection (dialog), LB_ERR);
        EXPECT_FALSE (IsWindowEnabled (GetDlgItem (dialog, IDC_FOLDERS_REMOVE)));

        // Without a selection Remove does nothing.
        pickerAnswers.push_back ("C:\\B");
        click (dialog, IDC_FOLDERS_ADD);
        // Adding selects the new entry, so the selection is cleared explicitly to try Remove
        // without one.
        select (dialog, -1);
        click (dialog, IDC_FOLDERS_REMOVE);
        EXPECT_EQ (getListedFolders (dialog), juce::StringArray { "C:\\B" });

        pickerAnswers.push_back (longPath);
        click (dialog, IDC_FOLDERS_ADD);
        EXPECT_EQ (getListedFolders (dialog), (juce::StringArray { "C:\\B", longPath }));
        EXPECT_EQ (getSelection (dialog), 1);
        EXPECT_TRUE (IsWindowEnabled (GetDlgItem (dialog, IDC_FOLDERS_REMOVE)));

        // The scroll range covers the whole of the longest path.
        auto list = folderList (dialog);
        // Measures the path in the list's own font, restoring the old font before the DC is
        // released.
        auto dc = GetDC (list);
        auto oldFont = SelectObject (dc, (HFONT) SendMessageW (list, WM_GETFONT, 0, 0));
        SIZE size {};
        GetTextExtentPoint32W (dc, longPath.toWideCharPointer(), longPath.length(), &size);
        SelectObject (dc, oldFont);
        ReleaseDC (list, dc);
        RECT client {};
        GetClientRect (list, &client);
        const auto extent = (int) SendMessageW (list, LB_GETHORIZONTALEXTENT, 0, 0);
        // The extent must exceed both the text width and the client width, so the list can scroll
        // to the end of the path.
        EXPECT_GT (extent, size.cx);
        EXPECT_GT (extent, client.right);

        pickerAnswers.push_back ("C:\\Program Files\\Common Files\\VST3");
        click (dialog, IDC_FOLDERS_ADD);
        EXPECT_TRUE (saveScreenshot (dialog, "plugin_folders_dialog.png"));

        pressButton (dialog, IDOK);
    });
    // OK with a changed list asks the scan question; No stores the list without scanning.
    script.answerMessageBox ("Plugin Folders", askText, IDNO);

    EXPECT_TRUE (runPluginFoldersDialog (owner.getHandle(), &controller()));
    EXPECT_TRUE (script.allStepsRan());
    // Folders are stored in list order, separated by semicolons.
    EXPECT_EQ (settings().getValue ("pluginFolders"), "C:\\B;" + longPath + ";C:\\Program Files\\Common Files\\VST3");
}

TEST_F (PluginFoldersDialogTest, ShellFolderPickerCancelledChoosesNothing)
{
    ModalScript script (owner.getHandle());
    // FolderPickerTest replaces only pluginFolderPicker, so browseForFolder here opens the real
    // shell picker, which the script drives like the dialog.
    script.then ([] (HWND picker)
    {
        EXPECT_EQ (getText (picker), "Choose a folder that contains VST plugins");
        pressButton (picker, IDCANCEL);
    });

    juce::String path ("unchanged");
    // A cancelled picker returns false and leaves path untouched.
    EXPECT_FALSE (browseForFolder (owner.getHandle(), path));
    EXPECT_EQ (path, "unchanged");
    EXPECT_TRUE (script.allStepsRan());
}
