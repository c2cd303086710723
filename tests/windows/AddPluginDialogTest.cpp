// The Add Plugin dialog: searching, sorting, the selection and keys, the column order kept between
// openings, the automatic scan, and the way through the Plugin Folders dialog and its scan.

#include "PluginDialogTestSupport.h"

#include "resources/resource.h"
#include "ui/AddPluginDialog.h"
#include "ui/PluginFoldersDialog.h"
#include "ui/UiHelpers.h"

#include <commctrl.h>

#include <deque>

using namespace vocanta::test;

namespace
{
// One row of the table below; makeDescription turns it into a PluginDescription, and rows with
// instrument set are left out of the dialog's effect list.
struct KnownPlugin
{
    const char* name;
    const char* category;
    const char* manufacturer;
    const char* format;
    bool instrument;
};

// In the order of the known-plugin list. Type texts: Reverb, Dynamics, Reverb, Dynamics, (none), EQ,
// Spatial; "gate" has no manufacturer.
const KnownPlugin knownTable[] = {
    { "Reverb 10", "Fx|Reverb", "Zeta Audio", "VST3", false },
    { "Comp", "Fx|Dynamics|Stereo", "Alpha Labs", "VST", false },
    { "Reverb 2", "Fx|Reverb|Stereo", "Zeta Audio", "VST3", false },
    { "gate", "Fx|Dynamics", "", "VST", false },
    { "GATE", "Fx", "beta", "VST3", false },
    { "EQ One", "Fx|EQ", "alpha labs", "VST3", false },
    { "Stereo Widener", "Fx|Spatial", "Beta", "VST", false },
    { "Synth Pad", "Instrument|Synth", "Alpha Labs", "VST3", true },
};

// The number keeps descriptions apart: row 3 ("gate", VST) becomes C:\Plugins\Plugin3.dll with
// uniqueId 1003. Building the same row with the same number again gives the description that a
// chosen plugin is compared with.
juce::PluginDescription makeDescription (const KnownPlugin& plugin, int number)
{
    juce::PluginDescription d;
    d.name = plugin.name;
    d.descriptiveName = plugin.name;
    d.category = plugin.category;
    d.manufacturerName = plugin.manufacturer;
    d.pluginFormatName = plugin.format;
    d.isInstrument = plugin.instrument;
    d.fileOrIdentifier = "C:\\Plugins\\Plugin" + juce::String (number) + (juce::String (plugin.format) == "VST" ? ".dll" : ".vst3");
    d.uniqueId = d.deprecatedUid = 1000 + number;
    // Instruments get no inputs and effects get stereo in and out, matching the fixture plugins.
    d.numInputChannels = plugin.instrument ? 0 : 2;
    d.numOutputChannels = 2;
    return d;
}

HWND pluginList (HWND dialog) { return GetDlgItem (dialog, IDC_ADD_PLUGIN_LIST); }
HWND searchBox (HWND dialog) { return GetDlgItem (dialog, IDC_ADD_PLUGIN_SEARCH); }

// The column is the logical sub-item index, not the displayed position. Text past 255 characters
// would be cut off by the fixed buffer.
juce::String getCell (HWND list, int row, int column)
{
    wchar_t text[256] {};
    LVITEMW item {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW (list, LVM_GETITEMTEXTW, (WPARAM) row, (LPARAM) &item);
    return juce::String (text);
}

juce::StringArray getRowNames (HWND dialog)
{
    juce::StringArray names;
    auto list = pluginList (dialog);

    // The item count is asked for on each pass, and rows come back in the order the list shows
    // them.
    for (int row = 0; row < (int) SendMessageW (list, LVM_GETITEMCOUNT, 0, 0); ++row)
        names.add (getCell (list, row, 0));

    return names;
}

juce::String getSelectedName (HWND dialog)
{
    const int row = getSelectedListIndex (pluginList (dialog));
    // "(none)" stands for no selection, so expectations can compare plain text.
    return row < 0 ? juce::String ("(none)") : getCell (pluginList (dialog), row, 0);
}

juce::String getStatus (HWND dialog) { return getText (GetDlgItem (dialog, IDC_ADD_PLUGIN_STATUS)); }
bool isAddEnabled (HWND dialog) { return IsWindowEnabled (GetDlgItem (dialog, IDOK)) != 0; }

void search (HWND dialog, const juce::String& text)
{
    // The rows are read straight after this returns, with no message pumping, so the dialog has to
    // filter while handling the edit's change notification.
    SetWindowTextW (searchBox (dialog), toWideString (text).c_str());
}

// Clicks a column's header where it is displayed.
void clickHeader (HWND dialog, int column)
{
    auto header = (HWND) SendMessageW (pluginList (dialog), LVM_GETHEADER, 0, 0);
    RECT rc {};
    SendMessageW (header, HDM_GETITEMRECT, (WPARAM) column, (LPARAM) &rc);
    const auto point = MAKELPARAM ((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    // Down and up are sent, not posted, so the header has handled the click and the list is sorted
    // before this returns.
    SendMessageW (header, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW (header, WM_LBUTTONUP, 0, point);
}

// The sort arrow of every column: 'u' up, 'd' down, '-' none; in column-index order.
juce::String getSortArrows (HWND dialog)
{
    auto header = (HWND) SendMessageW (pluginList (dialog), LVM_GETHEADER, 0, 0);
    juce::String arrows;

    for (int column = 0; column < (int) SendMessageW (header, HDM_GETITEMCOUNT, 0, 0); ++column)
    {
        HDITEMW item {};
        item.mask = HDI_FORMAT;
        SendMessageW (header, HDM_GETITEMW, (WPARAM) column, (LPARAM) &item);
        // One character per header item: a four-column list gives, for example, "u---" for name
        // ascending.
        arrows << ((item.fmt & HDF_SORTUP) != 0 ? "u" : (item.fmt & HDF_SORTDOWN) != 0 ? "d" : "-");
    }

    return arrows;
}

// What the dialog answers to LVN_GETEMPTYMARKUP (Wine's list view never asks).
juce::String getEmptyMarkup (HWND dialog, DWORD& flags)
{
    // The notification is built by hand and sent straight to the dialog procedure.
    NMLVEMPTYMARKUP markup {};
    markup.hdr.hwndFrom = pluginList (dialog);
    markup.hdr.idFrom = IDC_ADD_PLUGIN_LIST;
    markup.hdr.code = LVN_GETEMPTYMARKUP;
    // DWLP_MSGRESULT is cleared first, so a TRUE left over from an earlier message cannot pass the
    // check below.
    SetWindowLongPtrW (dialog, DWLP_MSGRESULT, 0);
    EXPECT_TRUE (SendMessageW (dialog, WM_NOTIFY, IDC_ADD_PLUGIN_LIST, (LPARAM) &markup));
    EXPECT_EQ (GetWindowLongPtrW (dialog, DWLP_MSGRESULT), TRUE);
    // The flags come back through the reference, and the text through the return value.
    flags = markup.dwFlags;
    return juce::String (markup.szMarkup);
}

class AddPluginDialogTest : public PluginDialogTest
{
protected:
    // Adding from the last index down leaves table row i at list position i. The two assertions
    // check this at positions 0 and 3.
    void addKnownTable()
    {
        // The list puts each new plugin at its front.
        for (int i = (int) std::size (knownTable); --i >= 0;)
            knownPlugins().addType (makeDescription (knownTable[i], i));

        juce::StringArray names;

        for (auto& d : knownPlugins().getTypes())
            names.add (d.name);

        ASSERT_EQ (names[0], "Reverb 10");
        ASSERT_EQ (names[3], "gate");
    }

    // One test replaces the picker with a lambda that captures a local deque. Restoring it here
    // keeps that lambda from outliving its captures and reaching later tests.
    void TearDown() override { pluginFolderPicker = browseForFolder; }
};

// The order at opening is name ascending, ignoring case. "gate" and "GATE" tie and keep list order
// (rows 3 and 4), numbers compare by value so "Reverb 2" precedes "Reverb 10", and the instrument
// is absent, which leaves seven.
const juce::StringArray byName { "Comp", "EQ One", "gate", "GATE", "Reverb 2", "Reverb 10", "Stereo Widener" };
} // namespace

//==============================================================================
namespace
{
struct SearchCase
{
    const char* name;
    const char* text;
    juce::StringArray rows;
    const char* status;
};

// "Stereo" finds only Stereo Widener although Comp and Reverb 2 carry Stereo in their category,
// because the last category part is not searched. "ALPHA" finds both "Alpha Labs" and "alpha
// labs". The status reads "N of 7" whenever the search is not blank.
const SearchCase searchCases[] = {
    { "EmptyShowsEveryEffect", "", byName, "7 effect plugins" },
    { "BlanksOnlyAreAnEmptySearch", "   ", byName, "7 effect plugins" },
    { "NameIgnoringCase", "reverb", { "Reverb 2", "Reverb 10" }, "2 of 7 effect plugins" },
    { "BlankInsideIsPartOfTheText", "b 1", { "Reverb 10" }, "1 of 7 effect plugins" },
    { "OnlyThroughTheTypeText", "dynamics", { "Comp", "gate" }, "2 of 7 effect plugins" },
    { "RemovedWordMatchesOnlyTheName", "Stereo", { "Stereo Widener" }, "1 of 7 effect plugins" },
    { "Manufacturer", "ALPHA", { "Comp", "EQ One" }, "2 of 7 effect plugins" },
    { "BlanksAroundAreTrimmed", "  eq  ", { "EQ One" }, "1 of 7 effect plugins" },
    { "InstrumentsAreLeftOut", "Synth", {}, "0 of 7 effect plugins" },
};

// gtest prints the case name on failure instead of the struct's bytes.
void PrintTo (const SearchCase& c, std::ostream* os) { *os << c.name; }

class AddPluginSearchTest : public AddPluginDialogTest, public testing::WithParamInterface<SearchCase> {};
} // namespace

// Each case checks the rows, the status, that Add is enabled exactly when a row is shown, that the
// first row is selected, and the empty-list text. Cancel makes the dialog return false with
// nothing chosen.
TEST_P (AddPluginSearchTest, FiltersAsTheUserTypes)
{
    addKnownTable();
    const auto& c = GetParam();

    // The step runs against the dialog while runAddPluginDialog below waits for it to close;
    // allStepsRan shows the step was reached.
    ModalScript script (owner.getHandle());
    script.then ([&c] (HWND dialog)
    {
        EXPECT_EQ (getText (dialog), "Add Plugin");
        EXPECT_EQ (GetFocus(), searchBox (dialog));
        search (dialog, c.text);

        EXPECT_EQ (getRowNames (dialog), c.rows);
        EXPECT_EQ (getStatus (dialog), c.status);
        EXPECT_EQ (isAddEnabled (dialog), ! c.rows.isEmpty());

        if (! c.rows.isEmpty())
            EXPECT_EQ (getSelectedName (dialog), c.rows[0]);

        DWORD flags = 0;
        EXPECT_EQ (getEmptyMarkup (dialog, flags), "No plugins match your search.");
        EXPECT_EQ (flags, (DWORD) EMF_CENTERED);

        pressButton (dialog, IDCANCEL);
    });

    juce::PluginDescription chosen;
    EXPECT_FALSE (runAddPluginDialog (owner.getHandle(), &controller(), chosen));
    EXPECT_TRUE (script.allStepsRan());
    EXPECT_TRUE (chosen.name.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Texts, AddPluginSearchTest, testing::ValuesIn (searchCases),
                          [] (const testing::TestParamInfo<SearchCase>& info) { return std::string (info.param.name); });

//==============================================================================
namespace
{
struct SortCase
{
    const char* name;
    // Clicking a column twice reverses it, and clicking another column starts that one ascending.
    std::vector<int> clicks;   // column indexes whose headers are clicked, in order
    juce::StringArray rows;
    const char* arrows;
};

// Manufacturer ascending traced: Alpha Labs and alpha labs tie, so Comp comes before EQ One by
// name; next beta and Beta (GATE, Stereo Widener), then Zeta Audio (Reverb 2, Reverb 10), and
// "gate" with no manufacturer goes last. Descending reverses only the groups: ties stay name
// ascending and the empty one stays last. Format puts the three VST rows before VST3.
const SortCase sortCases[] = {
    { "ByNameAtOpening", {}, byName, "u---" },
    { "NameAgainDescendsCaseOnlyDifferencesKeepListOrder", { 0 },
      { "Stereo Widener", "Reverb 10", "Reverb 2", "gate", "GATE", "EQ One", "Comp" }, "d---" },
    { "ManufacturerEmptyLastTiesByName", { 2 },
      { "Comp", "EQ One", "GATE", "Stereo Widener", "Reverb 2", "Reverb 10", "gate" }, "--u-" },
    { "ManufacturerDescendingEmptyStillLastTiesStillAscending", { 2, 2 },
      { "Reverb 2", "Reverb 10", "GATE", "Stereo Widener", "Comp", "EQ One", "gate" }, "--d-" },
    { "TypeEmptyLast", { 1 }, { "Comp", "gate", "EQ One", "Reverb 2", "Reverb 10", "Stereo Widener", "GATE" }, "-u--" },
    { "Format", { 3 }, { "Comp", "gate", "Stereo Widener", "EQ One", "GATE", "Reverb 2", "Reverb 10" }, "---u" },
    { "AnotherColumnStartsAscending", { 2, 2, 0 }, byName, "u---" },
};

void PrintTo (const SortCase& c, std::ostream* os) { *os << c.name; }

class AddPluginSortTest : public AddPluginDialogTest, public testing::WithParamInterface<SortCase> {};
} // namespace

TEST_P (AddPluginSortTest, HeaderClicksSort)
{
    addKnownTable();
    const auto& c = GetParam();

    ModalScript script (owner.getHandle());
    script.then ([&c] (HWND dialog)
    {
        for (auto column : c.clicks)
            clickHeader (dialog, column);

        EXPECT_EQ (getRowNames (dialog), c.rows);
        EXPECT_EQ (getSortArrows (dialog), c.arrows);

        // The cells follow their rows.
        const int row = c.rows.indexOf ("Reverb 2");
        // Reverb 2 is in every expected list, so the row is never -1; its type, manufacturer and
        // format cells must have moved with it.
        EXPECT_EQ (getCell (pluginList (dialog), row, 1), "Reverb");
        EXPECT_EQ (getCell (pluginList (dialog), row, 2), "Zeta Audio");
        EXPECT_EQ (getCell (pluginList (dialog), row, 3), "VST3");

        pressButton (dialog, IDCANCEL);
    });

    juce::PluginDescription chosen;
    EXPECT_FALSE (runAddPluginDialog (owner.getHandle(), &controller(), chosen));
    EXPECT_TRUE (script.allStepsRan());
}

INSTANTIATE_TEST_SUITE_P (Clicks, AddPluginSortTest, testing::ValuesIn (sortCases),
                          [] (const testing::TestParamInfo<SortCase>& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (AddPluginDialogTest, SelectionFollowsTheSearchAndKeysInTheSearchBoxMoveIt)
{
    addKnownTable();

    ModalScript script (owner.getHandle());
    script.then ([] (HWND dialog)
    {
        // The first row is selected when the dialog opens.
        EXPECT_EQ (getSelectedName (dialog), "Comp");

        // Page and arrow keys typed in the search box move the list's selection.
        postKey (searchBox (dialog), VK_NEXT);
        // postKey posts the key, so messages are pumped before the selection is read. With seven
        // rows, Page Down reaches the last one and Up goes back one row.
        pumpMessages (30);
        EXPECT_EQ (getSelectedName (dialog), "Stereo Widener");
        postKey (searchBox (dialog), VK_UP);
        pumpMessages (30);
        EXPECT_EQ (getSelectedName (dialog), "Reverb 10");
        EXPECT_EQ (GetFocus(), searchBox (dialog));

        // The selected plugin stays selected while it matches; then the first row is.
        typeText (searchBox (dialog), "rev");
        // Reverb 10 still matches "rev", so it stays selected. Under "widen" it no longer matches,
        // so the first remaining row is selected, and that row survives clearing the search.
        EXPECT_EQ (getRowNames (dialog), (juce::StringArray { "Reverb 2", "Reverb 10" }));
        EXPECT_EQ (getSelectedName (dialog), "Reverb 10");
        search (dialog, "widen");
        EXPECT_EQ (getSelectedName (dialog), "Stereo Widener");
        search (dialog, "");
        EXPECT_EQ (getSelectedName (dialog), "Stereo Widener");

        postKey (searchBox (dialog), VK_UP);
        pumpMessages (30);
        EXPECT_EQ (getSelectedName (dialog), "Reverb 10");

        // Enter adds, through the dialog's own key handling.
        postKey (searchBox (dialog), VK_RETURN);
    });

    juce::PluginDescription chosen;
    EXPECT_TRUE (runAddPluginDialog (owner.getHandle(), &controller(), chosen));
    EXPECT_TRUE (script.allStepsRan());
    // Reverb 10 is table row 0, so what Enter adds must be the description built for row 0.
    EXPECT_TRUE (chosen.isDuplicateOf (makeDescription (knownTable[0], 0))) << chosen.fileOrIdentifier;
}

TEST_F (AddPluginDialogTest, AddNeedsASelectionAndADoubleClickAdds)
{
    addKnownTable();

    ModalScript script (owner.getHandle());
    script.then ([] (HWND dialog)
    {
        auto list = pluginList (dialog);
        LVITEMW none {};
        none.stateMask = LVIS_SELECTED;
        // Index -1 applies the change to every item, and state left at zero clears LVIS_SELECTED
        // on all of them.
        SendMessageW (list, LVM_SETITEMSTATE, (WPARAM) -1, (LPARAM) &none);
        EXPECT_FALSE (isAddEnabled (dialog));

        // Enter or Add without a selection leaves the dialog open.
        SendMessageW (dialog, WM_COMMAND, MAKEWPARAM (IDOK, BN_CLICKED), (LPARAM) GetDlgItem (dialog, IDOK));
        // Still visible means Add without a selection neither closed nor ended the dialog.
        EXPECT_TRUE (IsWindowVisible (dialog));

        const int row = getRowNames (dialog).indexOf ("EQ One");
        LVITEMW one {};
        one.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        one.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW (list, LVM_SETITEMSTATE, (WPARAM) row, (LPARAM) &one);
        EXPECT_TRUE (isAddEnabled (dialog));

        // LVM_GETITEMRECT reads which part of the item to measure from rc.left, so initialising
        // the first member asks for the label's rectangle.
        RECT rc { LVIR_LABEL };
        SendMessageW (list, LVM_GETITEMRECT, (WPARAM) row, (LPARAM) &rc);
        const auto point = MAKELPARAM ((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        // Posted rather than sent, so the double-click is handled by the dialog's own loop after
        // this step returns, and it is what closes the dialog with EQ One chosen.
        PostMessageW (list, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
        PostMessageW (list, WM_LBUTTONUP, 0, point);
    });

    juce::PluginDescription chosen;
    EXPECT_TRUE (runAddPluginDialog (owner.getHandle(), &controller(), chosen));
    EXPECT_TRUE (script.allStepsRan());
    EXPECT_EQ (chosen.name, "EQ One");
}

TEST_F (AddPluginDialogTest, ColumnOrderIsKeptBetweenOpeningsAndTheSortIsNot)
{
    addKnownTable();

    {
        ModalScript script (owner.getHandle());
        script.then ([] (HWND dialog)
        {
            EXPECT_EQ (getListViewColumnOrder (pluginList (dialog)), "0,1,2,3");

            // As if the user dragged Manufacturer to the front.
            const int order[] = { 2, 0, 1, 3 };
            // The header click below targets header item 2, the Manufacturer column, which now
            // sits first on screen.
            SendMessageW (pluginList (dialog), LVM_SETCOLUMNORDERARRAY, 4, (LPARAM) order);

            // The arrow goes to the logical column, wherever it is shown.
            clickHeader (dialog, 2);
            EXPECT_EQ (getSortArrows (dialog), "--u-");
            // Manufacturer ascending puts Comp first and gate, with no manufacturer, last.
            EXPECT_EQ (getRowNames (dialog)[0], "Comp");
            EXPECT_EQ (getRowNames (dialog)[6], "gate");
            pressButton (dialog, IDCANCEL);
        });

        juce::PluginDescription chosen;
        EXPECT_FALSE (runAddPluginDialog (owner.getHandle(), &controller(), chosen));
        EXPECT_TRUE (script.allStepsRan());
    }

    // The dragged order is saved as a comma-separated list when the dialog closes, even through
    // Cancel.
    EXPECT_EQ (settings().getValue ("pickerColumnOrder"), "2,0,1,3");

    ModalScript script (owner.getHandle());
    script.then ([] (HWND dialog)
    {
        // The second opening restores the order, but the sort returns to name ascending and the
        // search box starts empty.
        EXPECT_EQ (getListViewColumnOrder (pluginList (dialog)), "2,0,1,3");
        EXPECT_EQ (getSortArrows (dialog), "u---");
        EXPECT_EQ (getRowNames (dialog), byName);
        EXPECT_EQ (getText (searchBox (dialog)), "");
        pressButton (dialog, IDCANCEL);
    });

    juce::PluginDescription chosen;
    EXPECT_FALSE (runAddPluginDialog (owner.getHandle(), &controller(), chosen));
    EXPECT_TRUE (script.allStepsRan());
}

//==============================================================================
namespace
{
struct AutoScanCase
{
    const char* name;
    // Whether the fixture plugins are copied into the scanned folder before the dialog opens.
    bool withFixtures;
};

void PrintTo (const AutoScanCase& c, std::ostream* os) { *os << c.name; }

class AddPluginAutoScanTest : public AddPluginDialogTest, public testing::WithParamInterface<AutoScanCase> {};
} // namespace

TEST_P (AddPluginAutoScanTest, ScansOnceByItselfWhenNoEffectIsKnown)
{
    // Only an instrument is known: the dialog offers nothing and scans.
    knownPlugins().addType (makeDescription (knownTable[7], 7));

    // Five fixtures in two formats. The synth is an instrument, so four effect rows are expected:
    // each gain plugin appears once per format, and tied names stay adjacent.
    if (GetParam().withFixtures)
        addFixturePlugins (pluginFolder.dir, { { "Vocanta Test Gain", FixtureFormat::vst2 },
                                               { "Vocanta Test Gain Editor", FixtureFormat::vst2 },
                                               { "Vocanta Test Synth", FixtureFormat::vst2 },
                                               { "Vocanta Test Gain", FixtureFormat::vst3 },
                                               { "Vocanta Test Gain Editor", FixtureFormat::vst3 } });

    setFolders ({ pluginFolder.dir });
    ScanWatcher watcher;
    int dialogChecks = 0;

    const auto check = [&] (HWND dialog)
    {
        ++dialogChecks;
        EXPECT_EQ (getText (dialog), "Add Plugin");
        DWORD flags = 0;

        if (GetParam().withFixtures)
        {
            EXPECT_EQ (getRowNames (dialog), (juce::StringArray { "Vocanta Test Gain", "Vocanta Test Gain",
                                                                  "Vocanta Test Gain Editor", "Vocanta Test Gain Editor" }));
            EXPECT_EQ (getStatus (dialog), "4 effect plugins");
            EXPECT_TRUE (isAddEnabled (dialog));
            EXPECT_EQ (getCell (pluginList (dialog), 0, 2), "Vocanta Tests");

            EXPECT_TRUE (saveScreenshot (dialog, "add_plugin_dialog.png"));
        }
        else
        {
            EXPECT_TRUE (getRowNames (dialog).isEmpty());
            EXPECT_EQ (getStatus (dialog), "No plugins found yet");
            EXPECT_FALSE (isAddEnabled (dialog));
            EXPECT_EQ (getEmptyMarkup (dialog, flags),
                       "No plugins found yet.\nClick Plugin folders to choose where your plugins are, then Scan.");
        }

        // No second scan comes while the dialog stays open.
        pumpMessages (100);
        // The step presses Cancel itself, so the dialog closes after the single check.
        pressButton (dialog, IDCANCEL);
    };

    ModalScript script (owner.getHandle());
    // The check is queued twice; dialogChecks staying at 1 and one scan opened below show that the
    // dialog and its scan happened only once.
    script.then (afterScan (check)).then (afterScan (check));

    juce::PluginDescription chosen;
    EXPECT_FALSE (runAddPluginDialog (owner.getHandle(), &controller(), chosen));
    EXPECT_EQ (dialogChecks, 1);
    EXPECT_EQ (watcher.scansOpened, 1);
    // Both formats are recorded as scanned, even when the folder held nothing.
    EXPECT_EQ (settings().getValue ("scannedFormats"), "VST;VST3");
}

INSTANTIATE_TEST_SUITE_P (Folders, AddPluginAutoScanTest,
                          testing::Values (AutoScanCase { "FixturesFound", true }, AutoScanCase { "NothingFound", false }),
                          [] (const testing::TestParamInfo<AutoScanCase>& info) { return std::string (info.param.name); });

// Starts with the seven table effects and no folders. The Plugin Folders button, its Add button
// and a yes to the scan prompt must end with the new fixture among eight effects.
TEST_F (AddPluginDialogTest, PluginFoldersButtonReloadsTheListAfterAChangedListAndItsScan)
{
    addKnownTable();
    addFixturePlugins (pluginFolder.dir, { { "Vocanta Test Gain", FixtureFormat::vst2 } });
    setFolders ({});
    std::deque<juce::String> pickerAnswers { pluginFolder.dir.getFullPathName() };
    // Hands out the queued folder once, then returns false for every later call.
    pluginFolderPicker = [&pickerAnswers] (HWND, juce::String& path)
    {
        if (pickerAnswers.empty())
            return false;

        path = pickerAnswers.front();
        pickerAnswers.pop_front();
        return true;
    };

    int finalChecks = 0;
    const auto pickTheNewPlugin = [&finalChecks] (HWND dialog)
    {
        ++finalChecks;
        EXPECT_EQ (getText (dialog), "Add Plugin");
        EXPECT_EQ (getStatus (dialog), "8 effect plugins");
        search (dialog, "vocanta");
        EXPECT_EQ (getRowNames (dialog), juce::StringArray { "Vocanta Test Gain" });
        pressButton (dialog, IDOK);
    };

    ModalScript script (owner.getHandle());
    script.then ([&script] (HWND dialog)
          {
              EXPECT_EQ (getStatus (dialog), "7 effect plugins");
              pressButton (dialog, IDC_ADD_PLUGIN_FOLDERS);
              // Presses the Plugin Folders button from the first step, then hands the dialog that
              // opens to the next step.
              script.answerAgain (dialog);
          })
          .then ([] (HWND folders)
          {
              EXPECT_EQ (getText (folders), "Plugin Folders");
              // The Add command makes the Folders dialog ask the replaced picker, which answers
              // with the fixture folder.
              SendMessageW (folders, WM_COMMAND, MAKEWPARAM (IDC_FOLDERS_ADD, BN_CLICKED), 0);
              pressButton (folders, IDOK);
          })
          .answerMessageBox ("Plugin Folders", "Scan these folders for plugins now?", IDYES)
          .then (afterScan (pickTheNewPlugin))
          .then (afterScan (pickTheNewPlugin));

    juce::PluginDescription chosen;
    EXPECT_TRUE (runAddPluginDialog (owner.getHandle(), &controller(), chosen));
    EXPECT_EQ (finalChecks, 1);
    EXPECT_EQ (chosen.name, "Vocanta Test Gain");
    EXPECT_EQ (chosen.pluginFormatName, "VST");
    // An empty queue shows the picker was asked exactly once.
    EXPECT_TRUE (pickerAnswers.empty());
}
