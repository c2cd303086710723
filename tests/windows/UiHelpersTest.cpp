// Text, list-view and plugin-type helpers, and the Chain Name dialog.

#include "WindowHarness.h"

#include "resources/resource.h"
#include "ui/ChainNameDialog.h"
#include "ui/UiHelpers.h"

#include <gtest/gtest.h>

using namespace vocanta::test;

namespace
{
// Each test gets a fresh host window with a report-style list view and four 100-pixel columns, so
// every test starts from the natural column order "0,1,2,3".
struct ListFixture : public testing::Test
{
    ListFixture()
    {
        list = host.addChild (WC_LISTVIEWW, WS_VISIBLE | WS_BORDER | LVS_REPORT, 10, 10, 400, 200, 1026);
        insertListColumn (list, 0, L"Effect", 100);
        insertListColumn (list, 1, L"Type", 100);
        insertListColumn (list, 2, L"Manufacturer", 100);
        insertListColumn (list, 3, L"Format", 100);
    }

    TestWindow host;
    HWND list = nullptr;
};

// One column-order case: a label that also becomes the test name, the string passed to
// setListViewColumnOrder, and the order read back afterwards.
struct OrderCase
{
    const char* name;
    const char* value;
    const char* expected;   // order afterwards, starting from "1,0,3,2"
};

// Going by these cases, an order is applied only when it is a full permutation of the four column
// indices; any other input leaves the order as it was. Blanks and a leading plus sign are
// accepted, and a part with no digits reads as zero. So "1,x,2,3" becomes 1,0,2,3, which is a
// permutation and is applied, while "0,1,1,3" repeats 1 and is rejected.
const OrderCase orderCases[] = {
    { "EmptyKeepsPresentOrder", "", "1,0,3,2" },
    { "Reversed", "3,2,1,0", "3,2,1,0" },
    { "Natural", "0,1,2,3", "0,1,2,3" },
    { "BlankAfterCommaStillReads", "0, 2,1,3", "0,2,1,3" },
    { "SignAndTrailingBlankRead", "+2, 0 ,1,3", "2,0,1,3" },
    { "PartWithoutDigitsReadsAsZero", "1,x,2,3", "1,0,2,3" },
    { "RepeatIgnored", "0,1,1,3", "1,0,3,2" },
    { "TooFewIgnored", "0,1,2", "1,0,3,2" },
    { "TooManyIgnored", "0,1,2,3,4", "1,0,3,2" },
    { "TrailingCommaIgnored", "0,1,2,3,", "1,0,3,2" },
    { "OutOfRangeIgnored", "0,1,2,4", "1,0,3,2" },
    { "NegativeIgnored", "0,-1,2,3", "1,0,3,2" },
    { "HugeNumberIgnored", "99999999999,0,1,2", "1,0,3,2" },
    { "SemicolonsIgnored", "0;1;2;3", "1,0,3,2" },
};

class ColumnOrderTest : public ListFixture, public testing::WithParamInterface<OrderCase> {};
} // namespace

// A non-natural order is set first, so that a rejected value shows up as "1,0,3,2" staying in
// place rather than matching the natural order by chance.
TEST_P (ColumnOrderTest, AppliesWholeOrNothing)
{
    ASSERT_EQ (getListViewColumnOrder (list), "0,1,2,3");
    setListViewColumnOrder (list, "1,0,3,2");
    ASSERT_EQ (getListViewColumnOrder (list), "1,0,3,2");

    setListViewColumnOrder (list, GetParam().value);
    EXPECT_EQ (getListViewColumnOrder (list), GetParam().expected);
}

// The name generator returns each case's label, so a failure names the input that caused it.
INSTANTIATE_TEST_SUITE_P (Values, ColumnOrderTest, testing::ValuesIn (orderCases),
                          [] (const testing::TestParamInfo<OrderCase>& info) { return std::string (info.param.name); });

// Store and restore round-trip: the order is saved as the same comma string, and restoring it into
// a different four-column list reproduces that order.
TEST_F (ListFixture, ColumnOrderSurvivesTheSettings)
{
    juce::PropertySet settings;
    setListViewColumnOrder (list, "0,2,1,3");
    storeListViewColumnOrder (list, settings, "chainColumnOrder");
    EXPECT_EQ (settings.getValue ("chainColumnOrder"), "0,2,1,3");

    TestWindow otherHost;
    auto other = otherHost.addChild (WC_LISTVIEWW, WS_VISIBLE | LVS_REPORT, 0, 0, 300, 100, 1);
    for (int i = 0; i < 4; ++i)
        insertListColumn (other, i, L"Column", 60);
    restoreListViewColumnOrder (other, settings, "chainColumnOrder");
    EXPECT_EQ (getListViewColumnOrder (other), "0,2,1,3");

    // A key that was never written leaves the natural order.
    restoreListViewColumnOrder (other, settings, "pickerColumnOrder");
    // Restoring from a missing key leaves the list as it already was, here the order restored just
    // above.
    EXPECT_EQ (getListViewColumnOrder (other), "0,2,1,3");
}

// A list without columns stores an empty order, which leaves a list with columns as it is.
TEST_F (ListFixture, ListWithoutColumnsStoresAnEmptyOrder)
{
    // This list view has no columns, so the order it stores is empty. The key is still written,
    // which the "unset" default below would reveal if it were not.
    auto bare = host.addChild (WC_LISTVIEWW, WS_VISIBLE | LVS_REPORT, 10, 220, 200, 60, 2);
    juce::PropertySet settings;
    storeListViewColumnOrder (bare, settings, "chainColumnOrder");
    EXPECT_TRUE (settings.containsKey ("chainColumnOrder"));
    EXPECT_EQ (settings.getValue ("chainColumnOrder", "unset"), "");

    // Restoring that empty value leaves a list that has columns unchanged, matching the empty case
    // in the order table.
    setListViewColumnOrder (list, "1,0,3,2");
    restoreListViewColumnOrder (list, settings, "chainColumnOrder");
    EXPECT_EQ (getListViewColumnOrder (list), "1,0,3,2");
}

// Checks what insertListColumn produces (title, width, a subitem index equal to the position, and
// left alignment) and that getSelectedListIndex gives -1 when nothing is selected.
TEST_F (ListFixture, ColumnsItemsAndSelection)
{
    LVCOLUMNW column {};
    wchar_t title[32] {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
    column.pszText = title;
    column.cchTextMax = 32;
    ASSERT_TRUE (SendMessageW (list, LVM_GETCOLUMNW, 2, (LPARAM) &column));
    EXPECT_STREQ (title, L"Manufacturer");
    EXPECT_EQ (column.cx, 100);
    EXPECT_EQ (column.iSubItem, 2);
    EXPECT_EQ (column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);

    EXPECT_EQ (getSelectedListIndex (list), -1);

    // Three empty rows are inserted first, because subitem text can only be set on a row that
    // exists.
    for (int i = 0; i < 3; ++i)
    {
        LVITEMW item {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<wchar_t*> (L"");
        SendMessageW (list, LVM_INSERTITEMW, 0, (LPARAM) &item);
    }

    // The é is written as UTF-8 bytes, which checks that setListItemText converts non-ASCII text
    // to UTF-16 intact.
    setListItemText (list, 1, 2, juce::String::fromUTF8 ("Ac\xc3\xa9me Audio"));
    wchar_t text[64] {};
    LVITEMW read {};
    read.iSubItem = 2;
    read.pszText = text;
    read.cchTextMax = 64;
    SendMessageW (list, LVM_GETITEMTEXTW, 1, (LPARAM) &read);
    EXPECT_EQ (juce::String (text), juce::String::fromUTF8 ("Ac\xc3\xa9me Audio"));

    LVITEMW select {};
    select.stateMask = LVIS_SELECTED;
    select.state = LVIS_SELECTED;
    // LVM_SETITEMSTATE with row 2 selects that row alone, so the helper has exactly one selected
    // index to report.
    SendMessageW (list, LVM_SETITEMSTATE, 2, (LPARAM) &select);
    EXPECT_EQ (getSelectedListIndex (list), 2);
}

TEST_F (ListFixture, StyleReplacesExtendedStyles)
{
    // Checkboxes and grid lines are set beforehand; the expected value has neither, so
    // applyListViewStyle must replace the extended style set rather than add to it.
    SendMessageW (list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES);
    applyListViewStyle (list);
    EXPECT_EQ (SendMessageW (list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
               LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
}

TEST (WindowText, EmptyLongAndOutsideTheBasicPlane)
{
    TestWindow host;
    auto edit = host.addChild (L"Edit", WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 200, 24, 1);
    EXPECT_EQ (getWindowTextString (edit), "");

    // U+1F3A4 (microphone) is a surrogate pair in UTF-16 and one code point in juce::String.
    const auto text = juce::String::fromUTF8 ("Mic \xf0\x9f\x8e\xa4 chain");
    SetWindowTextW (edit, toWideString (text).c_str());
    EXPECT_EQ (getWindowTextString (edit), text);
    // "Mic " is 4 code points, the emoji 1 and " chain" 6, giving 11 in juce::String. The emoji
    // needs two UTF-16 units, so the wide string holds 12.
    EXPECT_EQ (getWindowTextString (edit).length(), 11);
    EXPECT_EQ (toWideString (text).size(), 12u);

    // 5000 characters check that getWindowTextString has no fixed buffer limit.
    const auto longText = juce::String::repeatedString ("abcdefghij", 500);
    SetWindowTextW (edit, toWideString (longText).c_str());
    EXPECT_EQ (getWindowTextString (edit), longText);

    // The edit has no border style, so the width of its client area equals its width in the
    // parent.
    EXPECT_EQ (getClientWidth (edit), getRectInParent (edit).right - getRectInParent (edit).left);
}

//==============================================================================
namespace
{
struct TypeCase
{
    const char* category;
    const char* expected;
};

// Going by these cases, getPluginTypeText splits the category on '|', trims the parts, drops empty
// parts and filler words such as Fx, Stereo or Effect regardless of case, and joins the rest with
// ", ". Only whole parts are dropped, so "Stereo Imager" and "Effects" survive.
const TypeCase typeCases[] = {
    { "Fx|Dynamics|Stereo", "Dynamics" },
    { "Fx|Delay|Reverb", "Delay, Reverb" },
    { "Reverb", "Reverb" },
    { "Fx", "" },
    { "Stereo", "" },
    { "fx|STEREO|mono", "" },
    { "Fx|Effect|Unknown|Mono|Stereo|Ambisonics|OnlyRT|OnlyOfflineProcess|NoOfflineProcess", "" },
    { " Fx | EQ | ", "EQ" },
    { "Fx||Filter", "Filter" },
    { "Stereo Imager|Fx", "Stereo Imager" },
    { "Effects|Fx", "Effects" },
    { "Instrument|Synth", "Instrument, Synth" },
    { "", "" },
};

class PluginTypeTextTest : public testing::TestWithParam<TypeCase> {};
} // namespace

TEST_P (PluginTypeTextTest, DropsWordsThatSayNothing)
{
    juce::PluginDescription description;
    description.category = GetParam().category;
    EXPECT_EQ (getPluginTypeText (description), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Categories, PluginTypeTextTest, testing::ValuesIn (typeCases));

//==============================================================================
namespace
{
// Returns the dialog's name edit, looked up by its resource id.
HWND nameEdit (HWND dialog) { return GetDlgItem (dialog, IDC_CHAIN_NAME_EDIT); }

// The five ways a step can close the dialog: two buttons, two keys, and the title-bar close box.
enum class Close { ok, cancel, enter, escape, closeBox };

struct NameCase
{
    const char* name;
    const char* typed;   // nullptr: leave the proposed name
    Close close;
    // result is what runChainNameDialog should return; nameAfter is the caller's string after the
    // call.
    bool result;
    const char* nameAfter;
};

// Going by these cases, the caller's name changes only when the dialog returns true. OK with an
// empty or blank entry returns false and keeps "Old chain", the same as Cancel, Escape or the
// close box.
const NameCase nameCases[] = {
    { "ProposedNameConfirmed", nullptr, Close::ok, true, "Old chain" },
    { "BlanksAroundAreTrimmedInsideKept", " a b ", Close::ok, true, "a b" },
    { "OnlyBlanksGiveFalse", "   ", Close::ok, false, "Old chain" },
    { "EmptyGivesFalse", "", Close::ok, false, "Old chain" },
    { "CancelKeepsTheName", "Other", Close::cancel, false, "Old chain" },
    { "EnterActsAsOk", "Voice", Close::enter, true, "Voice" },
    { "EscapeActsAsCancel", "Voice", Close::escape, false, "Old chain" },
    { "CloseBoxActsAsCancel", "Voice", Close::closeBox, false, "Old chain" },
};

class ChainNameDialogTest : public testing::TestWithParam<NameCase> {};
} // namespace

TEST_P (ChainNameDialogTest, ReturnsTheTrimmedEntry)
{
    const auto& c = GetParam();
    TestWindow owner;
    juce::String name ("Old chain");

    // The script is created before the dialog opens, so its timer is already running when
    // runChainNameDialog enters its modal loop; the step then runs from inside that loop.
    ModalScript script (owner.getHandle());
    script.then ([&c] (HWND dialog)
    {
        EXPECT_EQ (getText (dialog), "Rename Chain");
        auto edit = nameEdit (dialog);
        EXPECT_EQ (getText (edit), "Old chain");
        EXPECT_EQ (GetFocus(), edit);

        // The proposal is fully selected, so typing replaces it.
        DWORD start = 1, end = 0;
        SendMessageW (edit, EM_GETSEL, (WPARAM) &start, (LPARAM) &end);
        EXPECT_EQ (start, 0u);
        EXPECT_EQ (end, (DWORD) GetWindowTextLengthW (edit));

        if (c.typed != nullptr)
        {
            // For an empty entry, WM_CLEAR deletes the selection, which is the whole proposal,
            // leaving the edit empty.
            if (*c.typed == 0)
                SendMessageW (edit, WM_CLEAR, 0, 0);
            else
                typeText (edit, c.typed);
        }

        switch (c.close)
        {
            case Close::ok: pressButton (dialog, IDOK); break;
            case Close::cancel: pressButton (dialog, IDCANCEL); break;
            // Keys are posted rather than sent, so they reach the dialog through the message queue
            // and its key handling, as a real key press would.
            case Close::enter: postKey (edit, VK_RETURN); break;
            case Close::escape: postKey (edit, VK_ESCAPE); break;
            // SC_CLOSE is the system command that the title-bar close box sends.
            case Close::closeBox: PostMessageW (dialog, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
    });

    EXPECT_EQ (runChainNameDialog (owner.getHandle(), "Rename Chain", name), c.result);
    EXPECT_EQ (name, c.nameAfter);
    // Fails if the dialog never appeared, in which case none of the step's checks ran.
    EXPECT_TRUE (script.allStepsRan());
}

INSTANTIATE_TEST_SUITE_P (Entries, ChainNameDialogTest, testing::ValuesIn (nameCases),
                          [] (const testing::TestParamInfo<NameCase>& info) { return std::string (info.param.name); });

TEST (ChainNameDialog, TypingStopsAt100CharactersButALongerProposalShowsWhole)
{
    TestWindow owner;
    const auto longName = juce::String::repeatedString ("x", 120);
    juce::String name = longName;

    ModalScript script (owner.getHandle());
    script.then ([&] (HWND dialog)
    {
        EXPECT_EQ (getText (dialog), "Save Chain As");
        EXPECT_EQ (getText (nameEdit (dialog)), longName);
        // The 150 typed characters replace the selected 120 x's, and the edit keeps only the first
        // 100. The limit therefore applies to typing, not to the proposal set when the dialog
        // opens.
        typeText (nameEdit (dialog), juce::String::repeatedString ("y", 150));
        EXPECT_EQ (getText (nameEdit (dialog)), juce::String::repeatedString ("y", 100));
        pressButton (dialog, IDOK);
    });

    EXPECT_TRUE (runChainNameDialog (owner.getHandle(), "Save Chain As", name));
    EXPECT_EQ (name, juce::String::repeatedString ("y", 100));
    EXPECT_TRUE (script.allStepsRan());
}
