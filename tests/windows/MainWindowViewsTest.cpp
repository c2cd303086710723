// The main window's views in process: the effect list (check boxes, grey rows, keys, drag and drop,
// context menu), the chain selector's entries and drawing, the status bar's timed messages, the
// device controls and the output hint, and a screenshot with a chain of fixture plugins.

#include "MainWindowTestSupport.h"

#include <commctrl.h>

using namespace vocanta::test;

// Builds on the main-window fixture with helpers that drive the window through direct SendMessageW
// calls, so each effect has happened by the time the call returns. They set up a three-slot chain,
// imitate the list's custom-draw request, find where rows sit for mouse messages, and turn the
// chain into a short string of letters that the expectations compare.
class MainWindowViews : public MainWindowFixture
{
protected:
    // The gain fixture, the same one bypassed, and a plugin that is not installed.
    void startWithThreeSlots()
    {
        // Chain A holds the gain fixture (playing), the editor fixture (bypassed) and a plugin
        // that isn't installed. The missing one is written from a made-up description by
        // makeChainXml. It still takes a slot, as the count of 3 below checks.
        writeChainFile ("A", { { "Vocanta Test Gain" }, { "Vocanta Test Gain Editor", true }, { missingPluginName } });
        // An empty second chain, so the profile holds two chains.
        writeChainFile ("B");
        start ("A");
        ASSERT_EQ (slotCount(), 3);
    }

    // The text colour and result the list's owner gives for a row's custom drawing.
    std::pair<COLORREF, LONG_PTR> customDrawRow (int row)
    {
        // Fills in the notification the list sends before it paints a row. clrText starts as
        // CLR_DEFAULT, so any colour the owner writes back shows up in the returned pair.
        NMLVCUSTOMDRAW draw {};
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        draw.nmcd.dwItemSpec = (DWORD_PTR) row;
        draw.clrText = CLR_DEFAULT;
        sendNotify (list, draw.nmcd.hdr);
        // The owner's answer is read from DWLP_MSGRESULT, because a dialog procedure hands its
        // notification result back there rather than as a return value.
        return { draw.clrText, GetWindowLongPtrW (hwnd, DWLP_MSGRESULT) };
    }

    // Gives a row's centre in the main window's client coordinates. Mouse messages go to the main
    // window because it holds the capture during a drag.
    POINT rowCentreInWindow (int row)
    {
        RECT r {};
        // LVM_GETITEMRECT reads which part of the item to measure from rect.left; LVIR_BOUNDS asks
        // for the whole row, in list-client coordinates.
        r.left = LVIR_BOUNDS;
        SendMessageW (list, LVM_GETITEMRECT, (WPARAM) row, reinterpret_cast<LPARAM> (&r));
        POINT p { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
        // Converts from the list's client area into the main window's client area, where the mouse
        // messages below are aimed.
        MapWindowPoints (list, hwnd, &p, 1);
        return p;
    }

    void mouse (UINT message, POINT p)
    {
        // Moves and presses carry MK_LBUTTON because the left button is held during a drag. The
        // release carries 0 because the button is up by then.
        SendMessageW (hwnd, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM (p.x, p.y));
    }

    // The slots in order: G the gain fixture, E the one with an editor, V the vanished plugin; "-"
    // after a bypassed one.
    juce::String slotOrder()
    {
        // Each slot adds one letter, plus "-" when bypassed. For chain A this gives "GE-V":
        // playing gain, bypassed editor, vanished plugin with no loaded instance.
        juce::String order;

        for (int i = 0; i < slotCount(); ++i)
            order << (slot (i).plugin == nullptr                        ? "V"
                      : slot (i).plugin->getName().endsWith ("Editor") ? "E"
                                                                        : "G")
                  << (slot (i).bypassed.load() ? "-" : "");

        return order;
    }

    juce::String comboFieldText() const
    {
        // Passing true asks for the closed field's look rather than the drop-down list's. The
        // field shows the full path with " / " and a trailing " *" for unsaved edits, as the combo
        // test below shows.
        return window->getComboItemLook (getComboSelection (GetDlgItem (hwnd, IDC_CHAIN_COMBO)), true).text;
    }
};

//==============================================================================
TEST_F (MainWindowViews, EffectListShowsEverySlotWithItsStateAndColumns)
{
    // Checks the list's texts, check boxes, grey drawing and first selection for chain A.
    startWithThreeSlots();
    const auto rows = readListView (list);
    ASSERT_EQ (rows.size(), 3u);

    // The four columns joined with "|": the name, an empty second column, the manufacturer and the
    // format. The missing plugin keeps only its name, with " (not found)" added.
    EXPECT_EQ (rows[0].texts.joinIntoString ("|"), "Vocanta Test Gain||Vocanta Tests|VST3");
    EXPECT_EQ (rows[1].texts.joinIntoString ("|"), "Vocanta Test Gain Editor||Vocanta Tests|VST3");
    EXPECT_EQ (rows[2].texts.joinIntoString ("|"), "Vanished Reverb (not found)|||");
    // State image 2 is a ticked check box and 1 a cleared one. Only the playing slot is ticked;
    // the bypassed slot and the missing slot both show cleared.
    EXPECT_EQ (rows[0].stateImage, 2);
    EXPECT_EQ (rows[1].stateImage, 1);
    EXPECT_EQ (rows[2].stateImage, 1);

    // Bypassed and missing rows are grey; a playing one is drawn as the list draws it.
    EXPECT_EQ (customDrawRow (0).second, CDRF_DODEFAULT);
    // CDRF_NEWFONT tells the list to use the colour the owner wrote. Both grey rows answer with
    // COLOR_GRAYTEXT and that result.
    EXPECT_EQ (customDrawRow (1), std::make_pair (GetSysColor (COLOR_GRAYTEXT), (LONG_PTR) CDRF_NEWFONT));
    EXPECT_EQ (customDrawRow (2), std::make_pair (GetSysColor (COLOR_GRAYTEXT), (LONG_PTR) CDRF_NEWFONT));

    // With nothing selected before, the first row is.
    EXPECT_TRUE (rows[0].selected && rows[0].focused);
}

// An empty chain: the list has no rows and asks its owner for the text to show instead.
TEST_F (MainWindowViews, AnEmptyChainShowsItsHintInTheMiddleOfTheList)
{
    writeChainFile ("A");
    start ("A");
    EXPECT_EQ (ListView_GetItemCount (list), 0);

    // The list sends LVN_GETEMPTYMARKUP when it has no items. A TRUE answer makes it draw
    // szMarkup, and EMF_CENTERED places that text in the middle.
    NMLVEMPTYMARKUP markup {};
    markup.hdr.code = LVN_GETEMPTYMARKUP;
    // The answer is checked both as the send's return value and in DWLP_MSGRESULT, where a dialog
    // procedure leaves it.
    EXPECT_EQ (sendNotify (list, markup.hdr), TRUE);
    EXPECT_EQ (GetWindowLongPtrW (hwnd, DWLP_MSGRESULT), TRUE);
    EXPECT_EQ (markup.dwFlags, (DWORD) EMF_CENTERED);
    EXPECT_EQ (juce::String (markup.szMarkup), "No effects in this chain yet.\nClick Add plugin to add one.");
}

//==============================================================================
// Ticking and clearing a row's box: a loaded slot follows it (and the chain shows unsaved edits),
// a missing one never switches on.
struct TickCase
{
    // The case's name, used as the test's name.
    const char* name;
    // The row whose box is changed.
    int row;
    // fromImage is the box expected before the change; toImage is the box the test sets.
    int fromImage, toImage;
    // The slot's bypass flag after the change.
    bool bypassedAfter;
    // Whether the chain then counts as changed from its file.
    bool dirtyAfter;
    // The box shown once the window has answered. For the missing row it goes back to 1 even when
    // 2 was set.
    int imageAfter;
};

// Each TickCase starts a fresh window on chain A.
class TickTest : public MainWindowViews, public ::testing::WithParamInterface<TickCase> {};

// A box change is applied to the slot only when the slot's plugin is loaded.
TEST_P (TickTest, TheSlotFollowsTheBoxUnlessItsPluginIsMissing)
{
    const auto& param = GetParam();
    startWithThreeSlots();
    ASSERT_EQ (readListView (list)[(size_t) param.row].stateImage, param.fromImage);

    // When the box should end as it began, an item-changed notification is sent straight to the
    // owner instead of changing the state image.
    if (param.fromImage == param.toImage)
        sendListItemChanged (list, param.row, INDEXTOSTATEIMAGEMASK (2), INDEXTOSTATEIMAGEMASK (1));   // as a click that changed nothing
    else
        setListStateImage (list, param.row, param.toImage);

    // Lets any work the window posted in answer to the change run before the checks.
    pumpMessages (20);

    EXPECT_EQ (readListView (list)[(size_t) param.row].stateImage, param.imageAfter);
    EXPECT_EQ (slot (param.row).bypassed.load(), param.bypassedAfter);
    // Changing a box never loads the missing plugin: only row 2 stays without an instance.
    EXPECT_EQ (slot (param.row).plugin == nullptr, param.row == 2);
    EXPECT_EQ (controller->currentChainDirty, param.dirtyAfter);
    // The field's " *" follows the dirty flag, so it appears only after a loaded slot changed.
    EXPECT_EQ (comboFieldText(), param.dirtyAfter ? "A *" : "A");
    // A row is drawn grey exactly when its box ends cleared.
    EXPECT_EQ (customDrawRow (param.row).second, param.imageAfter == 1 ? CDRF_NEWFONT : CDRF_DODEFAULT);
}

// LoadedClear bypasses the playing gain slot. LoadedTick brings the bypassed editor slot back. For
// the missing slot, neither a tick nor an unchanged click makes it bypassed or dirty, and its box
// stays cleared.
INSTANTIATE_TEST_SUITE_P (Boxes, TickTest,
                          ::testing::Values (TickCase { "LoadedClear", 0, 2, 1, true, true, 1 },
                                             TickCase { "LoadedTick", 1, 1, 2, false, true, 2 },
                                             TickCase { "MissingTick", 2, 1, 2, false, false, 1 },
                                             TickCase { "MissingClear", 2, 1, 1, false, false, 1 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// While the controller runs a chain operation, a box change must not reach the slot.
TEST_F (MainWindowViews, ABoxClickedWhileAChainOperationRunsShowsTheSlotAsItIs)
{
    startWithThreeSlots();

    {
        // The scoped operation is held only while the box is cleared; its scope closes before the
        // checks.
        const AppController::ScopedChainOperation running (*controller);
        setListStateImage (list, 0, 1);
    }

    // The slot keeps playing, and the box returns to the ticked image that matches it.
    EXPECT_FALSE (slot (0).bypassed.load());
    EXPECT_EQ (readListView (list)[0].stateImage, 2);
}

//==============================================================================
// Dragging a row: the drop target follows the pointer; the release moves the slot there.
enum class DropAt { row2, aboveList, belowRows, ownRow };

// One drag: the row it starts from, where it is released, the slot order after the release and the
// selection then.
struct DragCase
{
    // The case's name, used as the test's name.
    const char* name;
    // The dragged row.
    int from;
    // Where the pointer is released.
    DropAt at;
    const char* orderAfter;   // slotOrder() after the drop
    // The row selected after the drop, or -1 for none.
    int selectedAfter;
};

// Each DragCase starts from chain A with no row selected.
class DragTest : public MainWindowViews, public ::testing::WithParamInterface<DragCase> {};

// A drag moves the dragged slot to the row under the pointer at release.
TEST_P (DragTest, MovesTheSlotToWhereItIsDropped)
{
    const auto& param = GetParam();
    startWithThreeSlots();
    // Clears every selection, so a drop that moves nothing leaves -1 behind.
    ListView_SetItemState (list, -1, 0, LVIS_SELECTED);

    // The list's rectangle in the main window's client coordinates, used to aim above the list and
    // below its rows.
    RECT listRect {};
    GetWindowRect (list, &listRect);
    // Passing the RECT as two POINTs converts both corners at once.
    MapWindowPoints (HWND_DESKTOP, hwnd, reinterpret_cast<POINT*> (&listRect), 2);

    POINT target {};
    switch (param.at)
    {
        // The centre of the last row: the drop target is row 2.
        case DropAt::row2:      target = rowCentreInWindow (2); break;
        // Ten pixels above the list's top edge, outside it; the drop target becomes row 0.
        case DropAt::aboveList: target = { (listRect.left + listRect.right) / 2, listRect.top - 10 }; break;
        // Six pixels above the list's bottom edge, in the empty space under the three rows; the
        // target is taken as the last row.
        case DropAt::belowRows: target = { (listRect.left + listRect.right) / 2, listRect.bottom - 6 }; break;
        // The dragged row itself: nothing should move.
        case DropAt::ownRow:    target = rowCentreInWindow (param.from); break;
    }

    // The begin-drag notification makes the window take the mouse capture, which the next line
    // checks.
    sendListBeginDrag (list, param.from);
    EXPECT_EQ (GetCapture(), hwnd);
    // One move is enough for the window to work out the drop target from the pointer.
    mouse (WM_MOUSEMOVE, target);

    // The drag starts with its own row as the target, which is not marked.
    const int expectedTarget = param.at == DropAt::aboveList ? 0 : param.at == DropAt::ownRow ? param.from : 2;
    EXPECT_EQ (window->dropIndex, expectedTarget);
    // The drop highlight marks the target only when it is a different row from the one dragged.
    EXPECT_EQ (readListView (list)[(size_t) expectedTarget].dropHighlighted, expectedTarget != param.from);

    // The release ends the drag; the pump then lets whatever the window posted run.
    mouse (WM_LBUTTONUP, target);
    pumpMessages (20);

    EXPECT_EQ (slotOrder(), param.orderAfter);
    for (int i = 0; i < slotCount(); ++i)
        EXPECT_TRUE (getListTexts (list)[i].startsWith (slot (i).getDisplayName())) << i;
    EXPECT_EQ (getSelectedListIndex (list), param.selectedAfter);
    // After the release no drag is in progress and the capture is given back.
    EXPECT_EQ (window->dragIndex, -1);
    EXPECT_EQ (GetCapture(), nullptr);

    for (auto& row : readListView (list))
        EXPECT_FALSE (row.dropHighlighted);

    // Any real move leaves unsaved edits; a drop onto the dragged row does not.
    EXPECT_EQ (controller->currentChainDirty, param.at != DropAt::ownRow);
}

// FirstOntoThird takes G from row 0 to row 2 ("GE-V" becomes "E-VG") and selects it there.
// AboveTheList brings V from row 2 to the top. BelowTheLastRow acts like dropping on row 2.
// OntoItself changes nothing and selects nothing.
INSTANTIATE_TEST_SUITE_P (Drops, DragTest,
                          ::testing::Values (DragCase { "FirstOntoThird", 0, DropAt::row2, "E-VG", 2 },
                                             DragCase { "AboveTheList", 2, DropAt::aboveList, "VGE-", 0 },
                                             DragCase { "BelowTheLastRow", 0, DropAt::belowRows, "E-VG", 2 },
                                             DragCase { "OntoItself", 1, DropAt::ownRow, "GE-V", -1 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Taking the capture away ends the drag at once. A later release over row 2 therefore moves
// nothing, and slot 0 keeps the gain fixture.
TEST_F (MainWindowViews, LosingTheCaptureEndsADragWithoutAMove)
{
    startWithThreeSlots();
    sendListBeginDrag (list, 0);
    mouse (WM_MOUSEMOVE, rowCentreInWindow (2));
    // ReleaseCapture makes the system tell the window its capture has changed, without any button
    // release.
    ReleaseCapture();

    EXPECT_EQ (window->dragIndex, -1);
    EXPECT_FALSE (readListView (list)[2].dropHighlighted);
    mouse (WM_LBUTTONUP, rowCentreInWindow (2));
    EXPECT_EQ (slot (0).plugin->getName(), "Vocanta Test Gain");
}

// A rebuild of the list ends a drag: the release then moves nothing, in the chain switched to or in the
// chain whose dragged row was removed.
enum class MidDrag { chainHotkey, deleteKey };

// Changes the list in the middle of a drag, either by switching chains with a hotkey or by
// deleting the dragged row.
class DragRebuildTest : public MainWindowViews, public ::testing::WithParamInterface<MidDrag> {};

TEST_P (DragRebuildTest, TheReleaseMovesNothing)
{
    // B holds the editor fixture, then the gain fixture, so a switch to it can be told from A by
    // slotOrder.
    writeChainFile ("A", { { "Vocanta Test Gain" }, { "Vocanta Test Gain Editor", true }, { missingPluginName } });
    writeChainFile ("B", { { "Vocanta Test Gain Editor" }, { "Vocanta Test Gain" } });
    start ("A");
    // Row 0 is both the dragged row and the selection, so Delete removes the very row being
    // dragged.
    window->selectPluginRow (0);

    // The drag starts on row 0 and the pointer rests on row 1, so a release there would normally
    // move the slot.
    sendListBeginDrag (list, 0);
    const auto target = rowCentreInWindow (1);
    mouse (WM_MOUSEMOVE, target);
    ASSERT_EQ (window->dropIndex, 1);

    if (GetParam() == MidDrag::chainHotkey)
    {
        // Hotkey 2 loads B, the second of the chains A and B.
        pressChainHotkey (2);
        ASSERT_EQ (controller->currentChainName, "B");
    }
    else
    {
        // Delete removes the selected row 0, leaving two slots.
        sendListKeyDown (list, VK_DELETE);
        ASSERT_EQ (slotCount(), 2);
    }

    // The rebuild has already cleared the drag, the drop target and the capture, before any
    // release arrives.
    EXPECT_EQ (window->dragIndex, -1);
    EXPECT_EQ (window->dropIndex, -1);
    EXPECT_EQ (GetCapture(), nullptr);

    // The release comes after the drag has ended, so nothing should move.
    mouse (WM_LBUTTONUP, target);
    pumpMessages (20);

    if (GetParam() == MidDrag::chainHotkey)
    {
        // B stays in its file's order. Neither B nor the chain that was left shows unsaved edits.
        EXPECT_EQ (slotOrder(), "EG");
        EXPECT_FALSE (controller->currentChainDirty);
        EXPECT_FALSE (controller->isChainDirty ("A"));
    }
    else
    {
        // Only the gain slot is gone; the remaining two keep their order.
        EXPECT_EQ (slotOrder(), "E-V");
    }

    for (auto& row : readListView (list))
        EXPECT_FALSE (row.dropHighlighted);
}

// Names the two cases after the action taken in the middle of the drag.
INSTANTIATE_TEST_SUITE_P (Rebuilds, DragRebuildTest, ::testing::Values (MidDrag::chainHotkey, MidDrag::deleteKey),
                          [] (const auto& info) { return info.param == MidDrag::chainHotkey ? "ChainHotkey" : "DeleteKey"; });

//==============================================================================
// Keys and the mouse on the effect list.
TEST_F (MainWindowViews, ListKeysRemoveAndDuplicateAndADoubleClickOpensTheWindow)
{
    // Two slots, both playing.
    writeChainFile ("A", { { "Vocanta Test Gain" }, { "Vocanta Test Gain Editor" } });
    start ("A");

    window->selectPluginRow (0);
    // A plain D key reaches the list without Ctrl held down.
    sendListKeyDown (list, 'D');
    EXPECT_EQ (slotCount(), 2) << "D without Ctrl does nothing";

    {
        // ScopedKeyState reports Ctrl as held only inside this block. The copy goes in right after
        // the original and is selected, so slot 1 is a second gain fixture.
        const ScopedKeyState ctrl ({ VK_CONTROL });
        sendListKeyDown (list, 'D');
    }
    ASSERT_EQ (slotCount(), 3);
    EXPECT_EQ (slot (1).plugin->getName(), "Vocanta Test Gain");
    EXPECT_EQ (getSelectedListIndex (list), 1);

    // Removing the last row selects the one before it.
    window->selectPluginRow (2);
    // With the last row gone, the row before it is selected and the status bar names the removed
    // plugin.
    sendListKeyDown (list, VK_DELETE);
    ASSERT_EQ (slotCount(), 2);
    EXPECT_EQ (getSelectedListIndex (list), 1);
    EXPECT_EQ (statusText(), "Removed Vocanta Test Gain Editor");

    // B is written while the controller runs and is reached with hotkey 2. It exists only to put
    // an editor plugin in row 0 for the double-click.
    writeChainFile ("B", { { "Vocanta Test Gain Editor" } });
    pressChainHotkey (2);
    ASSERT_EQ (controller->currentChainName, "B");
    // A double-click on a row opens that slot's plugin editor.
    sendListDoubleClick (list, 0);
    EXPECT_NE (slot (0).plugin->getActiveEditor(), nullptr);
}

// Enter opens a plugin window only when the list has the focus, and Escape never closes or hides
// the main window.
TEST_F (MainWindowViews, EnterOpensThePluginWindowAndEscNeverClosesTheMainWindow)
{
    writeChainFile ("A", { { "Vocanta Test Gain Editor" } });
    start ("A");

    // Enter with the focus elsewhere does nothing.
    SetForegroundWindow (hwnd);
    // With the focus on a button, IDOK, the command a dialog gets for Enter, opens no plugin
    // window.
    SetFocus (control (IDC_SAVE_CHAIN_AS));
    command (IDOK);
    EXPECT_EQ (slot (0).plugin->getActiveEditor(), nullptr);

    SetFocus (list);
    // The key is posted rather than sent, so it travels through the pump and the program's message
    // filter as a real key would.
    postKey (list, VK_RETURN);
    pumpMessages (100);
    EXPECT_NE (slot (0).plugin->getActiveEditor(), nullptr);

    SetForegroundWindow (hwnd);
    SetFocus (list);
    // Escape turns into IDCANCEL in a dialog, which would normally close it; the window must stay
    // open and visible.
    postKey (list, VK_ESCAPE);
    pumpMessages (100);
    EXPECT_TRUE (IsWindow (hwnd));
    EXPECT_TRUE (IsWindowVisible (hwnd));
}

// Tab and the access keys reach the window only through the program's own key handling (the harness's
// pump hands no key to the dialog manager itself). Alt+R is Preview's, Alt+V Save As's, and Alt+P opens
// the Plugins menu instead of starting the Preview.
TEST_F (MainWindowViews, TabAndAccessKeysWorkThroughTheProgramsOwnKeyHandling)
{
    // An empty chain is enough for the keyboard checks.
    writeChainFile ("A");
    start ("A");
    SetForegroundWindow (hwnd);

    // Posts an Alt key as the system sends it. lParam carries a repeat count of 1, the scan code
    // in bits 16 to 23 and bit 29 for Alt held. The key-up also sets bit 30 (the key was down) and
    // bit 31 (release).
    auto altKey = [] (HWND target, UINT key)
    {
        const auto scan = MapVirtualKeyW (key, MAPVK_VK_TO_VSC);
        // While posting and pumping, Alt and left Alt read as down for any code that checks the
        // key state.
        const ScopedKeyState alt ({ VK_MENU, VK_LMENU });
        PostMessageW (target, WM_SYSKEYDOWN, key, (LPARAM) (1 | (scan << 16) | (1u << 29)));
        PostMessageW (target, WM_SYSKEYUP, key, (LPARAM) (1 | (scan << 16) | (1u << 29) | (1u << 30) | (1u << 31)));
        pumpMessages (50);
    };

    // Tab is posted to the Add Plugin button. The focus lands on Save Chain only if the program's
    // own key handling moves it.
    SetFocus (control (IDC_ADD_PLUGIN));
    postKey (control (IDC_ADD_PLUGIN), VK_TAB);
    pumpMessages (50);
    EXPECT_EQ (GetFocus(), control (IDC_SAVE_CHAIN));

    // Alt+R turns the preview on, giving it a device; a second Alt+R stops it and removes the
    // device.
    altKey (GetFocus(), 'R');
    EXPECT_NE (controller->audioEngine.preview.device, nullptr);
    altKey (GetFocus(), 'R');
    EXPECT_EQ (controller->audioEngine.preview.device, nullptr);

    // The Plugin Folders dialog is replaced by a counter that returns false, so nothing real
    // opens.
    int foldersOpened = 0;
    getDialogLaunchers().pluginFolders = [&] (HWND, AppController*) { ++foldersOpened; return false; };
    {
        // The script picks Plugin Folders from the menu that Alt+P opens, within this scope.
        ModalScript script (hwnd);
        script.chooseMenuItem (IDM_PLUGIN_FOLDERS);
        altKey (GetFocus(), 'P');
        pumpMessages (50);
        EXPECT_TRUE (script.allStepsRan());
    }
    EXPECT_EQ (foldersOpened, 1);
    // Alt+P only opened the menu: the preview did not start.
    EXPECT_EQ (controller->audioEngine.preview.device, nullptr);

    // The name dialog records its caption and returns false, as a cancel.
    juce::StringArray nameDialogs;
    getDialogLaunchers().chainName = [&] (HWND, const juce::String& caption, juce::String&)
    {
        nameDialogs.add (caption);
        return false;
    };
    // Alt+V opens exactly one name dialog, the one titled Save Chain As.
    altKey (GetFocus(), 'V');
    EXPECT_EQ (nameDialogs.joinIntoString ("|"), "Save Chain As");
}

//==============================================================================
// The effect list's context menu: what is grayed, checked and default for each selection.
struct MenuCase
{
    // The case's name, used as the test's name.
    const char* name;
    // The row selected before the menu opens, or -1 for none.
    int selected;   // -1: none
    // open, enabled, up, down, duplicate, remove: grayed?
    bool openGrayed, enabledGrayed, upGrayed, downGrayed, duplicateGrayed, removeGrayed;
    // Whether the Enabled item carries a check mark.
    bool enabledChecked;
};

// Each MenuCase opens the list's context menu on chain A with one selection.
class ListMenuTest : public MainWindowViews, public ::testing::WithParamInterface<MenuCase> {};

TEST_P (ListMenuTest, GraysWhatTheSelectionCannotDo)
{
    const auto& param = GetParam();
    startWithThreeSlots();
    // Clears selection and focus from every row, so a selection of -1 really leaves none.
    ListView_SetItemState (list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    window->selectPluginRow (param.selected);

    std::vector<MenuItem> items;
    ModalScript script (hwnd);
    // The script stores the menu's items when the menu opens and then answers with id 0.
    script.chooseMenuItem (0, [&] (const auto& menu) { items = menu; });
    // A position of (-1, -1) is the keyboard form of WM_CONTEXTMENU, so the menu belongs to the
    // selection rather than a clicked point.
    SendMessageW (hwnd, WM_CONTEXTMENU, (WPARAM) list, MAKELPARAM (-1, -1));
    ASSERT_TRUE (script.allStepsRan());

    juce::StringArray texts;
    for (auto& item : items)
        texts.add (item.separator ? juce::String ("-") : item.text);

    // "&" marks each access key and "\t" separates an item from its shortcut text; "-" stands for
    // a separator.
    EXPECT_EQ (texts.joinIntoString ("|"),
               "&Open plugin window|&Enabled|-|Move &up|Move &down|-|Du&plicate\tCtrl+D|&Remove\tDel|-|&Add plugin...");

    EXPECT_EQ (findMenuItem (items, IDM_OPEN_PLUGIN_WINDOW).grayed, param.openGrayed);
    // Open Plugin Window is the menu's default item exactly when it is enabled.
    EXPECT_EQ (findMenuItem (items, IDM_OPEN_PLUGIN_WINDOW).isDefault, ! param.openGrayed);
    EXPECT_EQ (findMenuItem (items, IDM_ENABLE_PLUGIN).grayed, param.enabledGrayed);
    EXPECT_EQ (findMenuItem (items, IDM_ENABLE_PLUGIN).checked, param.enabledChecked);
    EXPECT_EQ (findMenuItem (items, IDM_MOVE_PLUGIN_UP).grayed, param.upGrayed);
    EXPECT_EQ (findMenuItem (items, IDM_MOVE_PLUGIN_DOWN).grayed, param.downGrayed);
    EXPECT_EQ (findMenuItem (items, IDM_DUPLICATE_PLUGIN).grayed, param.duplicateGrayed);
    EXPECT_EQ (findMenuItem (items, IDM_REMOVE_PLUGIN).grayed, param.removeGrayed);
    EXPECT_FALSE (findMenuItem (items, IDM_ADD_PLUGIN).grayed);
}

// With nothing selected, every item but Add is grayed. The first row can't move up and shows
// Enabled checked. The bypassed middle row allows everything. The missing last row can only move
// up or be removed.
INSTANTIATE_TEST_SUITE_P (Selections, ListMenuTest,
                          ::testing::Values (MenuCase { "Nothing", -1, true, true, true, true, true, true, false },
                                             MenuCase { "FirstRow", 0, false, false, true, false, false, false, true },
                                             MenuCase { "BypassedMiddleRow", 1, false, false, false, false, false, false, false },
                                             MenuCase { "MissingLastRow", 2, true, true, false, true, true, false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Picks one item from the context menu on one row, then compares the slot order and the selection.
struct ListCommandCase
{
    const char* name;
    int row;
    int id;
    const char* orderAfter;
    int selectedAfter;
};

// Each case starts from chain A, "GE-V".
class ListMenuCommandTest : public MainWindowViews, public ::testing::WithParamInterface<ListCommandCase> {};

TEST_P (ListMenuCommandTest, TheChosenItemActsOnTheSelectedRow)
{
    const auto& param = GetParam();
    startWithThreeSlots();
    window->selectPluginRow (param.row);

    ModalScript script (hwnd);
    // The script picks the case's item as soon as the menu opens.
    script.chooseMenuItem (param.id);
    SendMessageW (hwnd, WM_CONTEXTMENU, (WPARAM) list, MAKELPARAM (-1, -1));
    EXPECT_TRUE (script.allStepsRan());

    EXPECT_EQ (slotOrder(), param.orderAfter);
    // The list is rebuilt with one row for each slot.
    EXPECT_EQ (ListView_GetItemCount (list), slotCount());
    EXPECT_EQ (getSelectedListIndex (list), param.selectedAfter);
}

// The moves swap G and E either way. Enable and Disable flip one slot's bypass. Duplicate puts a
// bypassed copy of E right after it and selects the copy. Removing the last row selects the one
// before it; removing the first selects the new first row.
INSTANTIATE_TEST_SUITE_P (Items, ListMenuCommandTest,
                          ::testing::Values (ListCommandCase { "MoveUp", 1, IDM_MOVE_PLUGIN_UP, "E-GV", 0 },
                                             ListCommandCase { "MoveDown", 0, IDM_MOVE_PLUGIN_DOWN, "E-GV", 1 },
                                             ListCommandCase { "Enable", 1, IDM_ENABLE_PLUGIN, "GEV", 1 },
                                             ListCommandCase { "Disable", 0, IDM_ENABLE_PLUGIN, "G-E-V", 0 },
                                             ListCommandCase { "Duplicate", 1, IDM_DUPLICATE_PLUGIN, "GE-E-V", 2 },
                                             ListCommandCase { "RemoveLast", 2, IDM_REMOVE_PLUGIN, "GE-", 1 },
                                             ListCommandCase { "RemoveFirst", 0, IDM_REMOVE_PLUGIN, "E-V", 0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The chain selector: folder headers, the texts the list and the field show, " *", and a selection
// that skips headers in the direction it travelled.
struct ComboCase
{
    // The case's name, used as the test's name.
    const char* name;
    // Chain names written as empty chain files; "/" puts a chain in a folder.
    std::vector<juce::String> chains;
    // The chain made current and then edited, so it shows " *".
    juce::String current;
    const char* items;        // the combo's own item texts
    const char* listLooks;    // what each entry draws in the list: [b] bold, >n indent
};

class ChainComboTest : public MainWindowViews, public ::testing::WithParamInterface<ComboCase> {};

TEST_P (ChainComboTest, BuildsHeadersAndDrawsEachEntry)
{
    const auto& param = GetParam();

    // Only the names matter here, so every chain file is empty.
    for (auto& name : param.chains)
        writeChainFile (name);

    start (param.current);
    // Gives the current chain unsaved edits, so both the field and its list entry carry " *".
    editCurrentChain();

    const auto combo = control (IDC_CHAIN_COMBO);
    EXPECT_EQ (getComboItems (combo).joinIntoString ("|"), param.items);

    juce::StringArray looks;
    for (int i = 0; i < (int) window->comboEntries.size(); ++i)
    {
        // false asks for the look inside the open list: bold for a folder header, with indent in
        // pixels.
        const auto look = window->getComboItemLook (i, false);
        looks.add ((look.bold ? "[b]" : "") + look.text + ">" + juce::String (look.indent));
    }

    EXPECT_EQ (looks.joinIntoString ("|"), param.listLooks);

    const int selected = getComboSelection (combo);
    ASSERT_GE (selected, 0);
    // The selection sits on the current chain's entry, never on a header.
    EXPECT_EQ (window->comboEntries[(size_t) selected].text, param.current);
    // The field shows the full path with " / " between the parts, followed by " *".
    EXPECT_EQ (comboFieldText(), param.current.replace ("/", " / ") + " *");
}

// In TopAndOneFolder, a bold "Work" header comes before the folder's chains. Those are indented 17
// and show only the last part of their names, while top-level chains and headers sit at 3. In
// NestedFolders, "Work / Stream" is its own header at indent 3, so headers are not nested.
INSTANTIATE_TEST_SUITE_P (Lists, ChainComboTest,
    ::testing::Values (
        ComboCase { "TopAndOneFolder", { "A", "B", "Work/Calls", "Work/Music" }, "Work/Calls",
                    "A|B|Work|Work / Calls|Work / Music", "A>3|B>3|[b]Work>3|Calls *>17|Music>17" },
        ComboCase { "NestedFolders", { "Top", "Work/Day", "Work/Stream/Night" }, "Top",
                    "Top|Work|Work / Day|Work / Stream|Work / Stream / Night",
                    "Top *>3|[b]Work>3|Day>17|[b]Work / Stream>3|Night>17" },
        ComboCase { "OnlyFolders", { "a/x", "b/y" }, "b/y", "a|a / x|b|b / y", "[b]a>3|x>17|[b]b>3|y *>17" }),
    [] (const auto& info) { return std::string (info.param.name); });

// The case's name, used as the test's name.
struct SkipCase
{
    const char* name;
    // The chain current before the choice.
    juce::String from;
    int choose;          // the entry chosen (a header)
    bool closedUp;       // chosen in the list that has just closed
    // The chain current afterwards, and the one the selector shows.
    juce::String currentAfter;
};

// Three folders with one chain each, so every chain has a header directly above it.
class ComboSkipTest : public MainWindowViews, public ::testing::WithParamInterface<SkipCase> {};

TEST_P (ComboSkipTest, AHeaderMovesTheSelectionOnOrBack)
{
    const auto& param = GetParam();

    // Entries: 0 [a], 1 a/x, 2 [b], 3 b/y, 4 [c], 5 c/z
    for (auto name : { "a/x", "b/y", "c/z" })
        writeChainFile (name);

    start (param.from);
    const auto combo = control (IDC_CHAIN_COMBO);
    // Guards the case table: the entry chosen must be a header.
    ASSERT_TRUE (window->comboEntries[(size_t) param.choose].isHeader);

    // A CBN_CLOSEUP just before the choice stands for a click made in the list as it closed.
    if (param.closedUp)
        sendComboNotification (combo, CBN_CLOSEUP);

    chooseComboItem (combo, param.choose);
    EXPECT_EQ (controller->currentChainName, param.currentAfter);
    // The selector's selection agrees with the controller's current chain.
    EXPECT_EQ (window->comboEntries[(size_t) getComboSelection (combo)].text, param.currentAfter);

    pumpMessages (30);
    // Once the queue has run, the close-up flag is cleared and the selection is unchanged.
    EXPECT_FALSE (window->comboClosedUp);
    EXPECT_EQ (window->comboEntries[(size_t) getComboSelection (combo)].text, param.currentAfter);
}

// Going down from a/x onto header 2 skips on to b/y. Going up from c/z onto header 4 goes back to
// b/y. Going up onto header 0 finds no chain above it, so a/x stays. A header clicked in the
// closing list changes nothing.
INSTANTIATE_TEST_SUITE_P (Headers, ComboSkipTest,
                          ::testing::Values (SkipCase { "DownOntoAHeader", "a/x", 2, false, "b/y" },
                                             SkipCase { "UpOntoAHeader", "c/z", 4, false, "b/y" },
                                             SkipCase { "UpOntoTheTopHeader", "a/x", 0, false, "a/x" },
                                             SkipCase { "HeaderClickedInTheClosingList", "a/x", 2, true, "a/x" }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A chain added while the selector's list is open shows once the list has closed, never under the pointer.
TEST_F (MainWindowViews, TheChainSelectorWaitsForItsListToClose)
{
    // Two chains, then a third added while the drop-down is open.
    writeChainFile ("A");
    writeChainFile ("B");
    start ("A");
    const auto combo = control (IDC_CHAIN_COMBO);
    SetForegroundWindow (hwnd);
    SetFocus (combo);

    // Opens the drop-down as a click on the arrow would; the next line checks it is down.
    SendMessageW (combo, CB_SHOWDROPDOWN, TRUE, 0);
    ASSERT_NE (SendMessageW (combo, CB_GETDROPPEDSTATE, 0, 0), 0);

    writeChainFile ("C");
    // A dirty-state change would rebuild the selector, but while the list is open the entries stay
    // "A|B".
    window->handleDirtyChanged();
    EXPECT_EQ (getComboItems (combo).joinIntoString ("|"), "A|B");
    EXPECT_EQ (window->comboEntries.size(), 2u);

    // Once the list is closed and the queue has run, C appears and A stays selected.
    SendMessageW (combo, CB_SHOWDROPDOWN, FALSE, 0);
    pumpMessages (30);
    EXPECT_EQ (getComboItems (combo).joinIntoString ("|"), "A|B|C");
    EXPECT_EQ (getComboItems (combo)[getComboSelection (combo)], "A");
}

TEST_F (MainWindowViews, OwnerDrawingReachesTheChainSelector)
{
    writeChainFile ("A");
    writeChainFile ("Work/B");
    start ("Work/B");
    const auto combo = control (IDC_CHAIN_COMBO);

    // The subclass procedure must be a lambda with no captures to convert to a function pointer,
    // so the count lives in a static.
    static int drawn = 0;
    drawn = 0;
    auto counter = [] (HWND h, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) -> LRESULT
    {
        if (message == WM_DRAWITEM && wParam == IDC_CHAIN_COMBO)
            ++drawn;

        return DefSubclassProc (h, message, wParam, lParam);
    };
    // The same id must be given when the subclass is removed.
    SetWindowSubclass (hwnd, counter, 7, 0);
    // Redraws the combo at once. An owner-drawn combo sends WM_DRAWITEM to its parent, the main
    // window, where the subclass counts it.
    RedrawWindow (combo, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    pumpMessages (20);
    RemoveWindowSubclass (hwnd, counter, 7);
    EXPECT_GT (drawn, 0);

    // Into a bitmap: a highlighted header is not highlighted; a chain is, and its text is drawn.
    RECT rc { 0, 0, 200, 20 };
    // A 200 by 20 memory bitmap compatible with the screen, to draw entries into and count their
    // pixels.
    const auto screen = GetDC (nullptr);
    const auto dc = CreateCompatibleDC (screen);
    const auto bitmap = CreateCompatibleBitmap (screen, 200, 20);
    ReleaseDC (nullptr, screen);
    const auto old = SelectObject (dc, bitmap);

    // The dialog manager hands the sender DWLP_MSGRESULT; the window's own answer is handleMessage's.
    auto draw = [&] (int item, UINT state)
    {
        // Filling with black before each draw means the colours counted afterwards are only what
        // that draw painted.
        FillRect (dc, &rc, (HBRUSH) GetStockObject (BLACK_BRUSH));
        DRAWITEMSTRUCT d {};
        d.CtlType = ODT_COMBOBOX;
        d.CtlID = IDC_CHAIN_COMBO;
        d.itemID = (UINT) item;
        d.itemState = state;
        d.hwndItem = combo;
        d.hDC = dc;
        d.rcItem = rc;
        // handleMessage is called directly, so its return value is the window's own answer; 1
        // means it drew the item.
        return window->handleMessage (WM_DRAWITEM, IDC_CHAIN_COMBO, reinterpret_cast<LPARAM> (&d));
    };
    auto countColour = [&] (COLORREF colour)
    {
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 200; ++x)
                n += GetPixel (dc, x, y) == colour ? 1 : 0;
        return n;
    };

    const auto highlight = GetSysColor (COLOR_HIGHLIGHT);
    // Entry 1 is the "Work" header, between A and Work/B. Even when marked selected, it is drawn
    // without the highlight colour.
    EXPECT_EQ (draw (1, ODS_SELECTED), 1);   // [Work]
    EXPECT_EQ (countColour (highlight), 0);
    EXPECT_NE (window->boldFont, nullptr);
    // The bold font is made from the combo's own font, and boldFontSource remembers which font
    // that was.
    EXPECT_EQ (window->boldFontSource, reinterpret_cast<HFONT> (SendMessageW (combo, WM_GETFONT, 0, 0)));

    EXPECT_EQ (draw (2, ODS_SELECTED), 1);   // Work/B
    // A selected chain fills more than half of the 4000 pixels with the highlight colour and draws
    // its text in the highlight-text colour.
    EXPECT_GT (countColour (highlight), 200 * 20 / 2);
    EXPECT_GT (countColour (GetSysColor (COLOR_HIGHLIGHTTEXT)), 0);

    // No entry (an empty selector) draws nothing; another control's item is not this window's.
    EXPECT_EQ (draw (-1, 0), 1);
    // Item -1 still counts as handled, but all 4000 pixels stay black.
    EXPECT_EQ (countColour (RGB (0, 0, 0)), 200 * 20);

    DRAWITEMSTRUCT other {};
    other.CtlID = IDC_INPUT_DEVICE;
    // A draw request for the input-device control returns 0 and is left to other handling.
    EXPECT_EQ (window->handleMessage (WM_DRAWITEM, IDC_INPUT_DEVICE, reinterpret_cast<LPARAM> (&other)), 0);

    // Puts the DC's old bitmap back before the bitmap and DC are freed.
    SelectObject (dc, old);
    DeleteObject (bitmap);
    DeleteDC (dc);
}

//==============================================================================
// The status bar: a message stays its time (with the warning icon when it is an error), a device
// change meanwhile leaves it standing, then the device line returns.
struct StatusCase
{
    // The case's name, used as the test's name.
    const char* name;
    // An error shows the small warning icon; information shows no icon.
    bool isError;
    // The number of tickMeters calls after which the device line returns: 150 for information, 360
    // for an error.
    int ticks;
};

class StatusTest : public MainWindowViews, public ::testing::WithParamInterface<StatusCase> {};

TEST_P (StatusTest, AMessageStaysItsTimeThenTheDeviceLineReturns)
{
    const auto& param = GetParam();
    start();
    // Timer 1 is stopped, so only the explicit tickMeters calls below move the countdown.
    KillTimer (hwnd, 1);   // this test counts the ticks itself

    const auto deviceLine = statusText();
    // The start-up line gives the open device's rate, 48 kHz.
    EXPECT_TRUE (deviceLine.startsWith ("Running at 48.0 kHz, ")) << deviceLine;

    controller->onStatus ("Something happened", param.isError);
    EXPECT_EQ (statusText(), "Something happened");
    EXPECT_EQ (statusIcon(), param.isError ? window->smallWarningIcon : nullptr);

    // Runs one tick fewer than the message lasts: for Information, 149 ticks keep it on the bar
    // and the 150th brings the device line back.
    for (int tick = 1; tick < param.ticks; ++tick)
    {
        window->tickMeters();

        // Reopening the device would normally rewrite the device line, but it leaves the standing
        // message alone.
        if (tick == 10)
            controller->openAudioDevice (false);   // a device-list change
    }

    EXPECT_EQ (statusText(), "Something happened");
    window->tickMeters();
    EXPECT_EQ (statusText(), deviceLine);
    EXPECT_EQ (statusIcon(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Kinds, StatusTest,
                          ::testing::Values (StatusCase { "Information", false, 150 }, StatusCase { "Error", true, 360 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (MainWindowViews, TheDeviceLineGivesTheOpenDevicesRateAndBlock)
{
    start();

    // Block sizes the shared-mode device takes; the milliseconds round up, exactly and down.
    struct Case { int block; const char* text; };

    // At 48000 Hz the millisecond figures are 480 → 10.0, 512 → 10.67 → 10.7 and 1024 → 21.33 →
    // 21.3.
    for (auto c : { Case { 480, "Running at 48.0 kHz, 480 samples (10.0 ms)" },
                    Case { 512, "Running at 48.0 kHz, 512 samples (10.7 ms)" },
                    Case { 1024, "Running at 48.0 kHz, 1024 samples (21.3 ms)" } })
    {
        // Each block size is asked for in turn; the asserts check that the device really took it.
        controller->setBufferSize (c.block);
        window->setStatus ("before", false);
        // A countdown of 1 makes the very next tick end "before" and show the device line, worked
        // out again from the device.
        window->statusCountdown = 1;
        window->tickMeters();

        auto* device = controller->audioEngine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (device->getCurrentSampleRate(), 48000.0);
        ASSERT_EQ (device->getCurrentBufferSizeSamples(), c.block);
        EXPECT_EQ (statusText(), c.text);
    }

    // With no device open, the device line says audio is stopped.
    controller->audioEngine.deviceManager.closeAudioDevice();
    window->showDeviceStatus();
    EXPECT_EQ (statusText(), "Audio is stopped");
}

// Problems met at start-up show once the window is up.
struct StartUpProblemCase
{
    // The case's name, printed by PrintTo.
    const char* name;
    // Writes the profile's files before start-up and returns the start of the message the status
    // bar should show.
    juce::String (*prepare) (const Profile&);   // gives how the status bar then begins
};

// Makes gtest print the case by name instead of the bytes of a struct that holds a function
// pointer.
void PrintTo (const StartUpProblemCase& c, std::ostream* os) { *os << c.name; }

// Each case prepares the profile's files, then starts the controller and the window.
class StartUpProblemTest : public MainWindowViews, public ::testing::WithParamInterface<StartUpProblemCase> {};

TEST_P (StartUpProblemTest, ShowsOnceTheWindowIsUp)
{
    // Runs before the controller starts, so start-up meets the prepared files.
    const auto shown = GetParam().prepare (profile);

    // With the defaults no plugin is known, so a scan runs at start-up: the problem outlasts its report.
    int scans = 0;
    // The scan dialog is replaced by a counter that returns 0, so a due scan runs without showing
    // anything.
    getDialogLaunchers().scan = [&] (HWND, AppController*) { ++scans; return 0; };
    // Starts directly from the profile, skipping startController, so the fixture's settings with a
    // known plugin are never written.
    controller = profile.start();
    openWindow();

    EXPECT_EQ (scans, 1);
    // Only the start is compared, because the message may go on after it.
    EXPECT_TRUE (statusText().startsWith (shown)) << statusText();
    EXPECT_EQ (statusIcon(), window->smallWarningIcon);
}

INSTANTIATE_TEST_SUITE_P (Problems, StartUpProblemTest,
    ::testing::Values (
        StartUpProblemCase { "UnreadableSettings",
                             [] (const Profile& p)
                             {
                                 // The folder is created first so the file can be written. Its
                                 // text can't be read as settings.
                                 p.userFile().getParentDirectory().createDirectory();
                                 p.userFile().replaceWithText ("this is not a settings file <");
                                 return juce::String ("Your settings file couldn't be read");
                             } },
        // Wine makes every file the user's own, so the machine-wide file's plugins are never taken.
        StartUpProblemCase { "MachineWidePluginFoldersIgnored",
                             [] (const Profile& p)
                             {
                                 // Plugin folders written to the machine-wide file, not to the
                                 // user's file.
                                 juce::StringPairArray values;
                                 values.set ("pluginFolders", "C:\\Machine Plugins");
                                 Profile::writeSettings (p.commonFile(), values);
                                 // Only the prefix "S-1-5-21-" of the owning account's id is
                                 // compared, because the rest differs from account to account.
                                 return "The plugins and plugin folders in \"" + p.commonFile().getFullPathName()
                                      + "\" are ignored because it is owned by the account S-1-5-21-";
                             } }),
    [] (const auto& info) { return std::string (info.param.name); });

// Started hidden (with Windows), the start-up's problems wait for the window's first showing instead
// of running out unseen on the hidden status bar; when a scan is due then, they follow the scan.
struct HiddenStartCase
{
    // The case's name, used as the test's name.
    const char* name;
    // Whether a plugin scan is due when the window first shows.
    bool scanDue;
};

// Starts the window hidden, as with --minimised, and shows it only after the status bar would have
// run any message out.
class HiddenStartProblemTest : public MainWindowViews, public ::testing::WithParamInterface<HiddenStartCase> {};

TEST_P (HiddenStartProblemTest, WaitsForTheFirstShowing)
{
    // The scan dialog is replaced by a counter that returns 0.
    int scans = 0;
    getDialogLaunchers().scan = [&] (HWND, AppController*) { ++scans; return 0; };
    juce::String problem;

    // With a scan due, unreadable settings are the problem and no plugin is known. Otherwise the
    // fixture's settings know the gain fixture, and the problem is a chain plugin that won't load.
    if (GetParam().scanDue)
    {
        // With the defaults no plugin is known.
        profile.userFile().getParentDirectory().createDirectory();
        profile.userFile().replaceWithText ("this is not a settings file <");
        // Started directly, so the unreadable file is what the controller reads.
        controller = profile.start();
        problem = "Your settings file couldn't be read";
    }
    else
    {
        writeChainFile ("A", { { missingPluginName } });
        // Writes the fixture's settings, with the gain fixture known, and makes A current.
        startController ("A");
        // The start of the message for the plugin that can't be loaded.
        problem = "Couldn't load: " + missingPluginName;
    }

    // false opens the window hidden, as a start with Windows does.
    openWindow (false);
    // Guards the case table: a scan is due exactly in the ScanDue case.
    ASSERT_EQ (controller->needsPluginScan(), GetParam().scanDue);

    // Longer than any status message stays on the bar.
    for (int tick = 0; tick < 400; ++tick)
        window->tickMeters();

    // The first showing starts the scan when one is due, and the start-up problem shows after it.
    window->showAndActivate();
    pumpMessages (50);

    // The scan ran exactly once when it was due, and not at all otherwise.
    EXPECT_EQ (scans, GetParam().scanDue ? 1 : 0);
    EXPECT_TRUE (statusText().startsWith (problem)) << statusText();
    EXPECT_EQ (statusIcon(), window->smallWarningIcon);
}

INSTANTIATE_TEST_SUITE_P (Starts, HiddenStartProblemTest,
                          ::testing::Values (HiddenStartCase { "NoScanDue", false }, HiddenStartCase { "ScanDue", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Settings that cannot be saved as the Noise Gate dialog closes (a folder in the way of the file here)
// say so on the status bar, as a problem.
TEST_F (MainWindowViews, SettingsThatCannotBeSavedSaySoOnTheStatusBar)
{
    // Replaces the settings file with a folder of the same name, so writing the file fails.
    start();
    const auto file = profile.userFile();
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());

    ModalScript script (hwnd);
    // Inside the Noise Gate dialog, moves the threshold slider to -20. It then sends the
    // WM_HSCROLL a trackbar sends its parent at the end of a drag, and presses OK.
    script.then ([] (HWND dialog)
    {
        const auto threshold = GetDlgItem (dialog, IDC_NOISE_GATE_THRESHOLD);
        SendMessageW (threshold, TBM_SETPOS, TRUE, -20);
        SendMessageW (dialog, WM_HSCROLL, MAKEWPARAM (TB_THUMBPOSITION, -20), reinterpret_cast<LPARAM> (threshold));
        pressButton (dialog, IDOK);
    });
    // The command opens the dialog modally, and the script runs inside that modal loop.
    command (IDM_NOISE_GATE);
    EXPECT_TRUE (script.allStepsRan());

    // The message names the folder in the way, with its full path, and the warning icon marks it
    // as a problem.
    EXPECT_EQ (statusText(), "Your settings couldn't be saved: a folder is in the way of the file ("
                                 + file.getFullPathName() + ")");
    EXPECT_EQ (statusIcon(), window->smallWarningIcon);
    // Removes the folder that stands where the settings file was.
    file.deleteRecursively();
}

//==============================================================================
TEST_F (MainWindowViews, DeviceControlsShowAndChangeTheChoice)
{
    // Checks the input and channel-mode selectors against the controller and the stored settings.
    start();
    const auto inputs = control (IDC_INPUT_DEVICE);
    const auto items = getComboItems (inputs);

    // The first entry is the system default, with the current default device's name in brackets.
    EXPECT_EQ (items[0], "Windows default (" + controller->getDefaultInputDevice() + ")");
    EXPECT_TRUE (controller->getDefaultInputDevice().isNotEmpty());
    EXPECT_TRUE (items.contains ("Microphone (Test)"));
    // "CABLE Output" appears nowhere among the inputs.
    EXPECT_FALSE (items.joinIntoString ("|").contains ("CABLE Output"));
    EXPECT_EQ (getComboSelection (inputs), 0);

    // Choosing an entry sets the controller's input and stores it under "inputDevice".
    chooseComboItem (inputs, items.indexOf ("Microphone (Test)"));
    EXPECT_EQ (controller->inputDeviceName, "Microphone (Test)");
    EXPECT_EQ (controller->settings->getValue ("inputDevice"), "Microphone (Test)");
    EXPECT_EQ (getComboSelection (inputs), items.indexOf ("Microphone (Test)"));

    // Entry 0 stands for the default and clears the chosen name.
    chooseComboItem (inputs, 0);
    EXPECT_EQ (controller->inputDeviceName, "");

    // A chosen device that is not there shows as the Windows default.
    controller->inputDeviceName = "Unplugged Microphone";
    window->refreshDevices();
    EXPECT_EQ (getComboSelection (inputs), 0);

    const auto modes = control (IDC_CHANNEL_MODE);
    EXPECT_EQ (getComboItems (modes).joinIntoString ("|"), "Mono (channel 1)|Mono (channel 2)|Stereo");

    // Going 2, 1, 0 makes every choice differ from the one before. Each index equals the engine's
    // input mode and the stored value; the default of -1 catches a value that was never stored.
    for (int mode : { 2, 1, 0 })
    {
        chooseComboItem (modes, mode);
        EXPECT_EQ (controller->audioEngine.inputMode.load(), mode);
        EXPECT_EQ (controller->settings->getIntValue ("inputChannelMode", -1), mode);
    }
}

TEST_F (MainWindowViews, TheOutputHintSaysWhereTheSoundGoes)
{
    // Checks the hint under the output choice, first for the output in use at start and then for
    // an output that isn't a virtual cable.
    start();
    const auto hint = control (IDC_OUTPUT_HINT);
    // The expected text is given as UTF-8 bytes so juce builds the same characters the hint shows.
    EXPECT_EQ (getText (hint), juce::String (juce::CharPointer_UTF8 (
                                   "Set Input Device to \xe2\x80\x9c" "CABLE Output (VB-Audio Virtual Cable)\xe2\x80\x9d.")));

    // Choosing a plain output changes the hint at once, before any message is pumped.
    controller->setOutputDevice ("Speakers (Test)");
    EXPECT_EQ (getText (hint), "Sending to \"Speakers (Test)\". That isn't a virtual cable, so other apps won't see it "
                               "as a microphone.");
}

//==============================================================================
TEST_F (MainWindowViews, ScreenshotWithAChainOfFixturePlugins)
{
    // A top-level chain and a chain in a folder, so the selector shows a header. The folder chain
    // is the three-slot chain.
    writeChainFile ("Default");
    writeChainFile ("Voice/Radio", { { "Vocanta Test Gain" }, { "Vocanta Test Gain Editor", true }, { missingPluginName } });
    start ("Voice/Radio");

    // Writes a picture of the window to disk and must succeed.
    ASSERT_TRUE (saveScreenshot (hwnd, "main_window_chain.png"));

    // The picture holds the children's own drawing: the list's grey rows among them.
    const auto image = captureWindow (hwnd);
    RECT row {};
    // LVIR_LABEL measures only the text area of row 2, the missing plugin's row.
    row.left = LVIR_LABEL;
    SendMessageW (list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM> (&row));
    // The label's rectangle in screen coordinates. With the window's own screen rectangle, each
    // point becomes a position in the captured image.
    MapWindowPoints (list, HWND_DESKTOP, reinterpret_cast<POINT*> (&row), 2);
    RECT bounds {};
    GetWindowRect (hwnd, &bounds);

    // COLOR_GRAYTEXT as a juce colour, to compare with the image's pixels.
    const auto greyText = juce::Colour::fromRGB (GetRValue (GetSysColor (COLOR_GRAYTEXT)),
                                                 GetGValue (GetSysColor (COLOR_GRAYTEXT)),
                                                 GetBValue (GetSysColor (COLOR_GRAYTEXT)));
    int grey = 0;
    for (int y = row.top; y < row.bottom; ++y)
    {
        for (int x = row.left; x < row.right; ++x)
        {
            const auto c = image.getPixelAt (x - bounds.left, y - bounds.top);
            // A pixel counts as grey text when its red, green and blue differ from the grey by
            // less than 60 in total, which lets smoothed text edges count.
            grey += std::abs (c.getRed() - greyText.getRed()) + std::abs (c.getGreen() - greyText.getGreen())
                          + std::abs (c.getBlue() - greyText.getBlue()) < 60 ? 1 : 0;
        }
    }

    // At least one grey-text pixel means the capture holds the list's own drawing of the grey row.
    EXPECT_GT (grey, 0);
}
