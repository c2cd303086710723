// The main window's commands and flows in process: menu, button, tray and hotkey commands against the
// engine, the controls and the menus; the chain flows with their questions answered; chain commands
// held off while a question is open; the dialogs reached through the launcher table.

#include "MainWindowTestSupport.h"

#include "ui/AddPluginDialog.h"
#include "ui/MeterControl.h"
#include "ui/NoiseGateDialog.h"
#include "ui/PluginFoldersDialog.h"
#include "ui/ScanDialog.h"
#include "ui/SettingsDialog.h"

#include <optional>

using namespace vocanta::test;

namespace
{
// Parses the text as XML and counts the root's direct children tagged "Slot". Text that doesn't
// parse gives 0, and deeper Slot elements aren't counted. Tests use it to read how many effects a
// chain file on disk holds, apart from the chain in memory.
int countSlotsInFile (const juce::String& text)
{
    int count = 0;

    if (auto xml = juce::parseXML (text))
        for (auto* child : xml->getChildIterator())
            count += child->hasTagName ("Slot") ? 1 : 0;

    return count;
}

// What a replaced name dialog was asked, and what it answers in turn.
struct NameDialogScript
{
    // One opening of the replaced dialog: its caption and the name it was opened with, recorded
    // before any answer overwrites it.
    struct Call
    {
        juce::String caption, text;
    };

    // Filled in order of opening. The position of an entry also picks its answer from answers.
    std::vector<Call> calls;
    // Matched by position: the n-th opening gets answers[n], and openings past the end of the
    // vector cancel too.
    std::vector<juce::String> answers;   // an empty answer cancels
    // Runs inside the replaced dialog, after the call is recorded and before the answer is given,
    // so a test can send commands while a flow waits for a name.
    std::function<void()> whileOpen;

    // Replaces the chainName entry of the launcher table with a lambda that captures this, so the
    // script must stay alive while any flow can open the dialog. Tests declare it in the test body
    // before the command.
    void install()
    {
        getDialogLaunchers().chainName = [this] (HWND owner, const juce::String& caption, juce::String& name)
        {
            // The flow must pass a live window as the dialog's owner.
            EXPECT_TRUE (IsWindow (owner));
            // At this point name holds the text the flow proposes, such as "A 2" for Save As from
            // A. Tests check it through calls[i].text.
            calls.push_back ({ caption, name });

            if (whileOpen != nullptr)
                whileOpen();

            // Taken after the push, so the first opening uses answers[0].
            const auto index = calls.size() - 1;

            // Returning false reports a cancel and leaves name as the flow proposed it.
            if (index >= answers.size() || answers[index].isEmpty())
                return false;

            // Written through the reference, so the flow receives the typed name.
            name = answers[index];
            return true;
        };
    }
};
} // namespace

// Gives every test in this file one suite name over MainWindowFixture's set-up.
class MainWindowCommands : public MainWindowFixture {};

//==============================================================================
// Mute, bypass, gate and Preview from every place that switches them: the engine's flag, the check
// box, the menu's check mark as the user opens the menu, and the status text; then off again.
enum class Flag { mute, bypass, gate, preview };

// One way of switching one flag. id is a control ID when isBox is set and a command ID otherwise.
struct ToggleCase
{
    const char* name;
    int id;
    bool isBox;   // a click on the window's check box rather than a menu command
    // Picks the state that is read back, the check box and menu item that must follow, and the
    // status text expected.
    Flag flag;
};

class ToggleCommandTest : public MainWindowCommands, public ::testing::WithParamInterface<ToggleCase> {};

// Each case starts with the flag off, then switches it on and off again with the same input,
// checking every view of the flag after each switch.
TEST_P (ToggleCommandTest, SwitchesTheEngineTheBoxAndTheMenuAndSaysSo)
{
    const auto& param = GetParam();
    start();

    auto& engine = controller->audioEngine;
    // Reads the flag where it takes effect. The gate counts as on only when the controller's
    // settings and the engine agree, and Preview counts as on only while a preview device exists.
    auto isOn = [&]
    {
        switch (param.flag)
        {
            case Flag::mute:    return engine.muted.load();
            case Flag::bypass:  return engine.bypassAll.load();
            case Flag::gate:    return controller->gateSettings.enabled && engine.gate.enabled.load();
            case Flag::preview: return engine.preview.device != nullptr;
        }
        // Reached only for a value outside the enum.
        return false;
    };

    // Always the window's own check box for the flag, whatever switched it, so a menu or tray
    // command must also update the box.
    const int box = param.flag == Flag::mute   ? IDC_MUTE
                  : param.flag == Flag::bypass ? IDC_BYPASS_ALL
                  : param.flag == Flag::gate   ? IDC_GATE_ENABLE
                                               : IDC_PREVIEW;
    // The gate has no menu bar item, so 0 turns off the menu check below.
    const int menuItem = param.flag == Flag::mute   ? IDM_MUTE
                       : param.flag == Flag::bypass ? IDM_BYPASS_ALL
                       : param.flag == Flag::gate   ? 0
                                                    : IDM_PREVIEW;
    // Preview's on text goes on with the device's name after "playing through ", which is why the
    // check uses startsWith.
    auto expectedText = [&] (bool on) -> juce::String
    {
        switch (param.flag)
        {
            case Flag::mute:    return on ? "Muted: nothing is being sent" : "Unmuted";
            case Flag::bypass:  return on ? "Effects bypassed: your mic is going through clean" : "Effects on";
            case Flag::gate:    return on ? "Noise gate on" : "Noise gate off";
            case Flag::preview: return on ? "Preview on: playing through " : "Preview off";
        }
        return {};
    };

    // The meter control keeps a MeterState pointer in its GWLP_USERDATA slot. marker is the
    // threshold line's position, and -1 stands for no line.
    auto marker = [&] { return reinterpret_cast<MeterState*> (GetWindowLongPtrW (control (IDC_INPUT_METER), GWLP_USERDATA))->marker; };

    // The default start must have all four flags off, or the on-then-off sequence below would test
    // the wrong direction.
    ASSERT_FALSE (isOn());

    for (bool on : { true, false })
    {
        // A box gets a click and everything else gets a command, so tray and menu entries go
        // through the same command path.
        if (param.isBox)
            click (param.id);
        else
            command (param.id);

        // Lets posted follow-up messages run before the state is read.
        pumpMessages (20);

        EXPECT_EQ (isOn(), on);
        EXPECT_EQ (IsDlgButtonChecked (hwnd, box) == BST_CHECKED, on);

        // The popup is opened as the user opens it, so the check mark is the one the window sets
        // when the menu opens, not one set ahead of time.
        if (menuItem != 0)
            EXPECT_EQ (findMenuItem (openMenuBarPopup (hwnd, menuItem), menuItem).checked, on);

        EXPECT_TRUE (statusText().startsWith (expectedText (on))) << statusText();
        // A toggle's status carries no warning icon, either on or off.
        EXPECT_EQ (statusIcon(), nullptr);

        // The gate's threshold line: the default -45 dB sits a quarter along the input meter.
        if (param.flag == Flag::gate)
            EXPECT_FLOAT_EQ (marker(), on ? 0.25f : -1.0f);
    }
}

// Mute, bypass and Preview are each reached from the menu, the box and the tray. The gate is
// reached only from its box. The lambda turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P (Commands, ToggleCommandTest,
                          ::testing::Values (ToggleCase { "MuteMenu", IDM_MUTE, false, Flag::mute },
                                             ToggleCase { "MuteBox", IDC_MUTE, true, Flag::mute },
                                             ToggleCase { "MuteTray", IDM_TRAY_MUTE, false, Flag::mute },
                                             ToggleCase { "BypassMenu", IDM_BYPASS_ALL, false, Flag::bypass },
                                             ToggleCase { "BypassBox", IDC_BYPASS_ALL, true, Flag::bypass },
                                             ToggleCase { "BypassTray", IDM_TRAY_BYPASS_ALL, false, Flag::bypass },
                                             ToggleCase { "GateBox", IDC_GATE_ENABLE, true, Flag::gate },
                                             ToggleCase { "PreviewMenu", IDM_PREVIEW, false, Flag::preview },
                                             ToggleCase { "PreviewBox", IDC_PREVIEW, true, Flag::preview },
                                             ToggleCase { "PreviewTray", IDM_TRAY_PREVIEW, false, Flag::preview }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// "Delete..." is grayed with a single chain, in the menu bar and in the New button's chain menu.
struct DeleteItemCase
{
    const char* name;
    int chainCount;
    // When set, the chain menu is read from the New button's drop-down instead of the menu bar.
    bool fromSplitButton;
};

class DeleteItemTest : public MainWindowCommands, public ::testing::WithParamInterface<DeleteItemCase> {};

TEST_P (DeleteItemTest, IsGrayedWithOneChain)
{
    const auto& param = GetParam();

    // Writes chainCount chains named "Chain 1" to "Chain n", and the first becomes current.
    for (int i = 0; i < param.chainCount; ++i)
        writeChainFile ("Chain " + juce::String (i + 1));

    start ("Chain 1");
    // Delete is expected to be grayed exactly when there is one chain or none.
    const bool grayed = param.chainCount <= 1;

    if (param.fromSplitButton)
    {
        std::vector<MenuItem> items;
        ModalScript script (hwnd);
        // The script's step for the next popup menu hands the menu's items to the lambda, and the
        // test reads only those items.
        script.chooseMenuItem (0, [&] (const auto& menu) { items = menu; });
        // The split button's drop-down notification is what opens the chain menu under the New
        // button.
        sendSplitButtonDropDown (control (IDC_NEW_CHAIN));
        ASSERT_TRUE (script.allStepsRan());

        // Separators become "-", so one string comparison checks the order, the texts and the
        // accelerator letters together.
        juce::StringArray texts;
        for (auto& item : items)
            texts.add (item.separator ? juce::String ("-") : item.text);

        EXPECT_EQ (texts.joinIntoString ("|"), "Re&vert to saved|-|&Rename...|D&uplicate|&Delete...|-|&Open chains folder");
        EXPECT_EQ (findMenuItem (items, IDM_DELETE_CHAIN).grayed, grayed);
    }
    else
    {
        EXPECT_EQ (findMenuItem (openMenuBarPopup (hwnd, IDM_DELETE_CHAIN), IDM_DELETE_CHAIN).grayed, grayed);
    }
}

INSTANTIATE_TEST_SUITE_P (Menus, DeleteItemTest,
                          ::testing::Values (DeleteItemCase { "MenuBarOneChain", 1, false },
                                             DeleteItemCase { "MenuBarTwoChains", 2, false },
                                             DeleteItemCase { "SplitButtonOneChain", 1, true },
                                             DeleteItemCase { "SplitButtonTwoChains", 2, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A is written with one slot and has no edits, so the duplicate's file must hold that one slot.
// Its proposed name "A copy" becomes current without a name dialog being scripted.
TEST_F (MainWindowCommands, ChainMenuCommandsReachTheirFlows)
{
    writeChainFile ("A", { { "Vocanta Test Gain" } });
    writeChainFile ("B");
    start ("A");

    // Duplicate from the split button's menu: the copy becomes current.
    {
        ModalScript script (hwnd);
        script.chooseMenuItem (IDM_DUPLICATE_CHAIN);
        sendSplitButtonDropDown (control (IDC_NEW_CHAIN));
        EXPECT_TRUE (script.allStepsRan());
    }

    EXPECT_EQ (controller->currentChainName, "A copy");
    EXPECT_EQ (countSlotsInFile (chainFileText ("A copy")), 1);
}

//==============================================================================
// Switching chains in the selector while the current one has unsaved edits.
struct SwitchCase
{
    const char* name;
    int answer;   // IDYES, IDNO, IDCANCEL
};

class SwitchQuestionTest : public MainWindowCommands, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P (SwitchQuestionTest, AsksAboutUnsavedEditsAndDoesWhatTheAnswerSays)
{
    const int answer = GetParam().answer;
    // A is saved with one slot. Editing it below gives two slots in memory, so the count in A's
    // file afterwards tells whether Yes saved.
    writeChainFile ("A", { { "Vocanta Test Gain" } });
    writeChainFile ("B");
    start ("A");
    editCurrentChain();
    // Kept to prove that Cancel writes nothing to A's file.
    const auto savedText = chainFileText ("A");

    const auto combo = control (IDC_CHAIN_COMBO);
    // Looked up by name, so the test doesn't depend on the selector's order.
    const int indexOfB = getComboItems (combo).indexOf ("B");
    ASSERT_GE (indexOfB, 0);

    {
        ModalScript script (hwnd);
        // The switch must ask exactly this question once, and gets the case's answer.
        script.answerMessageBox ("Vocanta", "Do you want to save changes to \"A\"?", answer);
        chooseComboItem (combo, indexOfB, true);
        // Lets messages posted by the switch run before the script is checked.
        pumpMessages (50);
        EXPECT_TRUE (script.allStepsRan());
    }

    // Cancel keeps everything: A stays current and dirty, its file is unchanged, and the selector
    // goes back to showing A.
    if (answer == IDCANCEL)
    {
        EXPECT_EQ (controller->currentChainName, "A");
        EXPECT_TRUE (controller->currentChainDirty);
        EXPECT_EQ (chainFileText ("A"), savedText);
        EXPECT_EQ (getComboItems (combo)[getComboSelection (combo)], "A");
        return;
    }

    EXPECT_EQ (controller->currentChainName, "B");
    EXPECT_EQ (getComboItems (combo)[getComboSelection (combo)], "B");
    // Yes writes the two edited slots into A's file, while No leaves the saved single slot.
    EXPECT_EQ (countSlotsInFile (chainFileText ("A")), answer == IDYES ? 2 : 1);

    // Back to A: saved edits come from the file, dropped ones are gone; either way nothing is unsaved.
    {
        ModalScript script (hwnd);   // B has no edits: no question
        chooseComboItem (combo, getComboItems (combo).indexOf ("A"), true);
        pumpMessages (50);
    }

    EXPECT_EQ (controller->currentChainName, "A");
    EXPECT_EQ (slotCount(), answer == IDYES ? 2 : 1);
    EXPECT_FALSE (controller->currentChainDirty);
}

INSTANTIATE_TEST_SUITE_P (Answers, SwitchQuestionTest,
                          ::testing::Values (SwitchCase { "Yes", IDYES }, SwitchCase { "No", IDNO },
                                             SwitchCase { "Cancel", IDCANCEL }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (MainWindowCommands, ChoosingTheCurrentChainOrOneWithoutEditsAsksNothing)
{
    writeChainFile ("A");
    writeChainFile ("B");
    start ("A");
    const auto combo = control (IDC_CHAIN_COMBO);

    ModalScript script (hwnd);   // any question fails the test
    // A has no edits, so switching to index 1 (B) asks nothing.
    chooseComboItem (combo, 1, true);
    pumpMessages (50);
    EXPECT_EQ (controller->currentChainName, "B");

    // B is now edited. Choosing B in the selector, and the tray entry at position 1 (B in the list
    // A, B), both name the current chain, so neither asks and the edits stay.
    editCurrentChain();
    chooseComboItem (combo, getComboItems (combo).indexOf ("B"), true);
    command (IDM_TRAY_CHAIN_FIRST + 1);
    pumpMessages (50);
    EXPECT_EQ (controller->currentChainName, "B");
    EXPECT_TRUE (controller->currentChainDirty);
}

//==============================================================================
// Deleting the current chain: one row per number of chains and answer.
struct FlowCase
{
    const char* name;
    int command;
    std::vector<juce::String> chains;   // the first is current
    // Each case expects exactly one box, answered with this value.
    int answer;                         // the question's answer
    juce::String caption, text;         // the question
    juce::String currentAfter;
    std::vector<juce::String> filesAfter;
};

class DeleteChainTest : public MainWindowCommands, public ::testing::WithParamInterface<FlowCase> {};

TEST_P (DeleteChainTest, AsksAndActsOnTheAnswer)
{
    const auto& param = GetParam();

    for (auto& name : param.chains)
        writeChainFile (name);

    start (param.chains.front());

    {
        ModalScript script (hwnd);
        script.answerMessageBox (param.caption, param.text, param.answer);
        command (param.command);
        pumpMessages (20);
        EXPECT_TRUE (script.allStepsRan());
    }

    EXPECT_EQ (controller->currentChainName, param.currentAfter);

    // chains() is compared in order with the expected files, so a deleted chain must also leave
    // the list.
    EXPECT_EQ (chains(), juce::StringArray (param.filesAfter.data(), (int) param.filesAfter.size()));
}

// A single chain is refused with an OK box and nothing changes. With two chains, Yes removes A and
// makes B current, while No keeps both.
INSTANTIATE_TEST_SUITE_P (Flows, DeleteChainTest,
    ::testing::Values (
        FlowCase { "DeleteOnlyChain", IDM_DELETE_CHAIN, { "A" }, IDOK, "Delete Chain",
                   "This is your only chain, so it can't be deleted.", "A", { "A" } },
        FlowCase { "DeleteYes", IDM_DELETE_CHAIN, { "A", "B" }, IDYES, "Delete Chain",
                   "Delete the chain \"A\"?\n\nIt will be moved to the Recycle Bin.", "B", { "B" } },
        FlowCase { "DeleteNo", IDM_DELETE_CHAIN, { "A", "B" }, IDNO, "Delete Chain",
                   "Delete the chain \"A\"?\n\nIt will be moved to the Recycle Bin.", "A", { "A", "B" } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (MainWindowCommands, RevertAnsweredYesDropsTheEditsAndNoKeepsThem)
{
    writeChainFile ("A", { { "Vocanta Test Gain" } });
    start ("A");

    // No first, then Yes. After No the chain keeps its two slots. The second edit adds to that,
    // and Yes then goes back to the saved single slot.
    for (int answer : { IDNO, IDYES })
    {
        editCurrentChain();
        ModalScript script (hwnd);
        script.answerMessageBox ("Revert to Saved", "Discard your changes to \"A\" and go back to the saved version?",
                                 answer);
        command (IDM_REVERT_CHAIN);
        EXPECT_TRUE (script.allStepsRan());
        EXPECT_EQ (controller->currentChainDirty, answer == IDNO);
        EXPECT_EQ (slotCount(), answer == IDNO ? 2 : 1);
        // The effect list must be rebuilt to match the chain after each answer.
        EXPECT_EQ (ListView_GetItemCount (list), slotCount());
    }
}

//==============================================================================
TEST_F (MainWindowCommands, SaveAsOntoAnotherChainAsksAndNoBringsTheTypedNameBack)
{
    writeChainFile ("A", { { "Vocanta Test Gain" } });
    writeChainFile ("B");
    start ("A");
    editCurrentChain();

    NameDialogScript names;
    // "B" is typed first. After No the dialog opens again, and "" cancels it.
    names.answers = { "B", "" };
    names.install();

    {
        ModalScript script (hwnd);
        script.answerMessageBox ("Save Chain As", "There's already a chain called \"B\". Replace it?", IDNO);
        // The first round comes from the button, the second from the menu command, and both reach
        // the same flow.
        command (IDC_SAVE_CHAIN_AS, BN_CLICKED, control (IDC_SAVE_CHAIN_AS));
        EXPECT_TRUE (script.allStepsRan());
    }

    ASSERT_EQ (names.calls.size(), 2u);
    EXPECT_EQ (names.calls[0].caption, "Save Chain As");
    // The proposal for a chain named A is "A 2".
    EXPECT_EQ (names.calls[0].text, "A 2");
    // After No, the dialog reopens with the name that was typed rather than the proposal.
    EXPECT_EQ (names.calls[1].text, "B");
    // B was written without slots and No must leave its file that way.
    EXPECT_EQ (countSlotsInFile (chainFileText ("B")), 0);
    EXPECT_EQ (controller->currentChainName, "A");

    names.calls.clear();
    // Yes ends the flow, so one answer is enough for the second round.
    names.answers = { "B" };

    {
        ModalScript script (hwnd);
        script.answerMessageBox ("Save Chain As", "There's already a chain called \"B\". Replace it?", IDYES);
        command (IDM_SAVE_CHAIN_AS);
        EXPECT_TRUE (script.allStepsRan());
    }

    // B's file gets the two edited slots, A's file keeps its single saved slot, and B becomes
    // current with nothing unsaved.
    EXPECT_EQ (countSlotsInFile (chainFileText ("B")), 2);
    EXPECT_EQ (countSlotsInFile (chainFileText ("A")), 1);
    EXPECT_EQ (controller->currentChainName, "B");
    EXPECT_FALSE (controller->currentChainDirty);
}

struct OwnNameCase
{
    const char* name;
    juce::String current, typed;
};

class SaveAsOwnNameTest : public MainWindowCommands, public ::testing::WithParamInterface<OwnNameCase> {};

// Typing the current chain's own name, even in another letter case, saves over its file with no
// replace question.
TEST_P (SaveAsOwnNameTest, SavesOverItWithoutAQuestion)
{
    const auto& param = GetParam();
    writeChainFile (param.current, { { "Vocanta Test Gain" } });
    writeChainFile ("Other");
    start (param.current);
    editCurrentChain();

    NameDialogScript names;
    names.answers = { param.typed };
    names.install();

    {
        ModalScript script (hwnd);   // no question: the file is the chain's own
        command (IDM_SAVE_CHAIN_AS);
    }

    EXPECT_EQ (names.calls.size(), 1u);
    EXPECT_EQ (countSlotsInFile (chainFileText (param.current)), 2);
    // No file is added, so the library still holds the chain and Other.
    EXPECT_EQ (chains().size(), 2);
    // Compared ignoring case, because the test doesn't fix which spelling the chain ends up with.
    EXPECT_TRUE (controller->currentChainName.equalsIgnoreCase (param.current));
    EXPECT_FALSE (controller->currentChainDirty);
}

INSTANTIATE_TEST_SUITE_P (Names, SaveAsOwnNameTest,
                          ::testing::Values (OwnNameCase { "SameName", "Default", "Default" },
                                             OwnNameCase { "OtherLetterCase", "Default", "default" }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (MainWindowCommands, SaveAsAFailedNameShowsTheErrorAndAsksAgain)
{
    writeChainFile ("A");
    start ("A");

    NameDialogScript names;
    names.answers = { "???", "C" };
    names.install();

    ModalScript script (hwnd);
    script.answerMessageBox ("Save Chain As", "Please enter a name for the chain.", IDOK);
    command (IDM_SAVE_CHAIN_AS);

    EXPECT_TRUE (script.allStepsRan());
    ASSERT_EQ (names.calls.size(), 2u);
    EXPECT_EQ (names.calls[1].text, "???");
    EXPECT_EQ (controller->currentChainName, "C");
}

TEST_F (MainWindowCommands, SaveAsATopLevelNameTypedInsideAFolderLandsAtTheTop)
{
    writeChainFile ("Work/A");
    writeChainFile ("Work/B");
    writeChainFile ("B", { { "Vocanta Test Gain" } });
    start ("Work/A");

    NameDialogScript names;
    // A leading "/" names the path from the top of the library, so "/Work/B" is the taken Work/B.
    // The empty second answer cancels the reopened dialog.
    names.answers = { "/Work/B", "" };
    names.install();

    // "/Work/B" is Work/B from the top: it is taken, and No leaves everything as it was.
    {
        ModalScript script (hwnd);
        script.answerMessageBox ("Save Chain As", "There's already a chain called \"Work/B\". Replace it?", IDNO);
        command (IDM_SAVE_CHAIN_AS);
        EXPECT_TRUE (script.allStepsRan());
    }

    names.calls.clear();
    // "/B" names the top-level B, not Work/B in the current folder, and Yes replaces it.
    names.answers = { "/B" };

    {
        ModalScript script (hwnd);
        script.answerMessageBox ("Save Chain As", "There's already a chain called \"B\". Replace it?", IDYES);
        command (IDM_SAVE_CHAIN_AS);
        EXPECT_TRUE (script.allStepsRan());
    }

    // The top-level chain it asked about was replaced; the one in the folder was not touched.
    EXPECT_EQ (controller->currentChainName, "B");
    // Work/A was saved without slots and not edited, so replacing B writes zero slots over B's
    // one.
    EXPECT_EQ (countSlotsInFile (chainFileText ("B")), 0);
    // Save As keeps the source, so Work/A stays and Work/B is untouched.
    EXPECT_EQ (chains().joinIntoString ("|"), "B|Work/A|Work/B");
}

//==============================================================================
struct NewChainCase
{
    const char* name;
    juce::String current;
    std::vector<juce::String> others;
    juce::String proposed, created;
};

class NewChainTest : public MainWindowCommands, public ::testing::WithParamInterface<NewChainCase> {};

// The first round cancels, checking only the proposal and that nothing changed. The second accepts
// the proposal and checks that the chain was made inside the current chain's folder.
TEST_P (NewChainTest, ProposesNewChainInTheCurrentFolder)
{
    const auto& param = GetParam();
    writeChainFile (param.current);

    for (auto& other : param.others)
        writeChainFile (other);

    start (param.current);

    NameDialogScript names;
    names.answers = { "" };
    names.install();

    // The first round comes from the button, the second from the menu command.
    command (IDC_NEW_CHAIN, BN_CLICKED, control (IDC_NEW_CHAIN));
    ASSERT_EQ (names.calls.size(), 1u);
    EXPECT_EQ (names.calls[0].caption, "New Chain");
    EXPECT_EQ (names.calls[0].text, param.proposed);
    EXPECT_EQ (controller->currentChainName, param.current);

    names.calls.clear();
    names.answers = { param.proposed };
    command (IDM_NEW_CHAIN);

    EXPECT_EQ (controller->currentChainName, param.created);
    EXPECT_TRUE (chains().contains (param.created));
}

// The proposal shows only the leaf name. For example, in Work with "Work/New chain" taken, "New
// chain 2" is proposed and "Work/New chain 2" is created.
INSTANTIATE_TEST_SUITE_P (Folders, NewChainTest,
                          ::testing::Values (NewChainCase { "TopLevel", "Default", {}, "New chain", "New chain" },
                                             NewChainCase { "InAFolder", "Work/Calls", {}, "New chain", "Work/New chain" },
                                             NewChainCase { "NameTaken", "Work/Calls", { "Work/New chain" }, "New chain 2",
                                                            "Work/New chain 2" }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Cancel to the unsaved-edits question stops before the name dialog. No opens it and creates
// "Fresh". A's edits are then dropped rather than kept, and its file keeps its single slot.
TEST_F (MainWindowCommands, NewChainAfterNoDropsTheEditsAndCancelCreatesNothing)
{
    writeChainFile ("A", { { "Vocanta Test Gain" } });
    start ("A");

    NameDialogScript names;
    names.answers = { "Fresh" };
    names.install();

    editCurrentChain();
    {
        ModalScript script (hwnd);
        script.answerMessageBox ("Vocanta", "Do you want to save changes to \"A\"?", IDCANCEL);
        command (IDM_NEW_CHAIN);
        EXPECT_TRUE (script.allStepsRan());
    }
    EXPECT_TRUE (names.calls.empty());
    EXPECT_EQ (controller->currentChainName, "A");

    {
        ModalScript script (hwnd);
        script.answerMessageBox ("Vocanta", "Do you want to save changes to \"A\"?", IDNO);
        command (IDM_NEW_CHAIN);
        EXPECT_TRUE (script.allStepsRan());
    }
    EXPECT_EQ (controller->currentChainName, "Fresh");
    EXPECT_FALSE (controller->isChainDirty ("A"));
    EXPECT_EQ (countSlotsInFile (chainFileText ("A")), 1);
}

TEST_F (MainWindowCommands, RenameFailureShowsTheControllersText)
{
    writeChainFile ("A");
    writeChainFile ("B");
    start ("A");

    NameDialogScript names;
    // "B" is taken. The error box uses the controller's text, and A stays current.
    names.answers = { "B" };
    names.install();

    ModalScript script (hwnd);
    script.answerMessageBox ("Rename Chain", "There's already a chain called \"B\".", IDOK);
    command (IDM_RENAME_CHAIN);

    EXPECT_TRUE (script.allStepsRan());
    ASSERT_EQ (names.calls.size(), 1u);
    EXPECT_EQ (names.calls[0].caption, "Rename Chain");
    EXPECT_EQ (names.calls[0].text, "A");
    EXPECT_EQ (controller->currentChainName, "A");

    names.calls.clear();
    names.answers = { "C" };
    command (IDM_RENAME_CHAIN);
    EXPECT_EQ (controller->currentChainName, "C");
    // After renaming A to C, the selector lists only B and C.
    EXPECT_EQ (getComboItems (control (IDC_CHAIN_COMBO)).joinIntoString ("|"), "B|C");
}

// On Windows "loud" and "Loud" are one file: a new spelling renames it and keeps the edits and the
// chain's place in the list (its hotkey).
TEST_F (MainWindowCommands, RenameToAnotherLetterCaseOfItsOwnName)
{
    writeChainFile ("A");
    writeChainFile ("loud", { { "Vocanta Test Gain" } });
    writeChainFile ("Z");
    start ("loud");
    editCurrentChain();

    NameDialogScript names;
    names.answers = { "Loud" };
    names.install();

    {
        // The ScriptedModal script has no steps, so any box opened here fails the test.
        ModalScript script (hwnd);   // no box: nothing is in the way
        command (IDM_RENAME_CHAIN);
    }

    EXPECT_EQ (controller->currentChainName, "Loud");
    // The chain keeps its place in the list, and hotkey 2 (the second chain) still reaches it.
    EXPECT_EQ (chains().joinIntoString ("|"), "A|Loud|Z");
    const auto files = profile.chainsFolder().findChildFiles (juce::File::findFiles, false, "*.vocantachain");
    juce::StringArray fileNames;
    for (auto& file : files)
        fileNames.add (file.getFileName());
    EXPECT_TRUE (fileNames.contains ("Loud.vocantachain")) << fileNames.joinIntoString ("|");
    EXPECT_FALSE (fileNames.contains ("loud.vocantachain")) << fileNames.joinIntoString ("|");
    EXPECT_TRUE (controller->currentChainDirty);
    EXPECT_EQ (slotCount(), 2);
    // A rename doesn't save: the file still holds one slot while memory holds two, and the chain
    // stays dirty.
    EXPECT_EQ (countSlotsInFile (chainFileText ("Loud")), 1);

    pressChainHotkey (2);
    EXPECT_EQ (controller->currentChainName, "Loud");
    EXPECT_EQ (getComboItems (control (IDC_CHAIN_COMBO)).joinIntoString ("|"), "A|Loud|Z");
}

// Under Wine the first move of a new letter case changes nothing, and the file goes through a temporary
// name. When it can be moved neither on from there nor back, nor copied back, the box says where it is,
// the chain list leaves it out until the next start brings it back, and the chain plays on with its edits.
TEST_F (MainWindowCommands, RenameWhoseFileCanBeMovedNeitherOnNorBackSaysWhereItIs)
{
    writeChainFile ("A");
    writeChainFile ("Loud", { { "Vocanta Test Gain" } });
    writeChainFile ("Z");
    start ("Loud");
    editCurrentChain();

    // The system's own moves, except any from the temporary name; no copy.
    controller->chainFileOperations.move = [] (const juce::File& from, const juce::File& to)
    {
        return ! from.getFileName().endsWith (".tmp") && from.moveFileTo (to);
    };
    // Copying always fails, so the file can't be copied back either.
    controller->chainFileOperations.copy = [] (const juce::File&, const juce::File&) { return false; };

    NameDialogScript names;
    names.answers = { "LOUD" };
    names.install();

    {
        ModalScript script (hwnd);
        script.answerMessageBox ("Rename Chain",
                                 "Couldn't rename \"Loud\" to \"LOUD\": its file could be moved neither on nor back, "
                                 "and is kept under a temporary name until Vocanta starts again.",
                                 IDOK);
        command (IDM_RENAME_CHAIN);
        EXPECT_TRUE (script.allStepsRan());
    }

    const auto combo = control (IDC_CHAIN_COMBO);
    EXPECT_EQ (chains().joinIntoString ("|"), "A|Z");
    EXPECT_EQ (getComboItems (combo).joinIntoString ("|"), "A|Z");
    // With the current chain left out of the list, the selector shows no selection.
    EXPECT_EQ (getComboSelection (combo), -1);
    // The file stays under this temporary name in the chains folder.
    EXPECT_TRUE (profile.chainsFolder().getChildFile (".Loud.vocantachain-rename.tmp").existsAsFile());
    EXPECT_EQ (controller->currentChainName, "Loud");
    EXPECT_TRUE (controller->currentChainDirty);
    EXPECT_EQ (slotCount(), 2);
}

//==============================================================================
// A chain command that fails shows the reason in a box captioned with its flow, and changes nothing:
// the chain stays current with its edits, the library as it was.
enum class Obstacle { none, readOnlyChainFile, folderAtB, fileAtBlocked, fileInPlaceOfTheChainsFolder,
                      // Each value sets up one way for a chain command to fail before the command
                      // runs.
                      chainFileHeldOpen };

// A question the flow asks before it fails, and its answer.
struct Question
{
    juce::String caption, text;
    // A zero answer is left in cases that ask nothing.
    int answer = 0;
};

struct FailureCase
{
    const char* name;
    juce::String current;      // current, with unsaved edits
    Obstacle obstacle;
    int command;
    // The second dialog answer is always "", so a reopened dialog cancels.
    juce::String typed;        // the name dialog's answer
    Question question;         // none when its caption is empty
    juce::String caption, text;
};

class FailureTest : public MainWindowCommands, public ::testing::WithParamInterface<FailureCase> {};

// Each case makes the current chain dirty, sets up its obstacle, runs the command, answers the
// optional question, and then answers the error box with OK. Afterwards the chain, its edits, the
// library and the selector must all be as they were.
TEST_P (FailureTest, TheBoxNamesTheChainAndTheReasonAndNothingChanges)
{
    const auto& param = GetParam();
    // The saved file has one slot and editing makes two in memory, so a slot count of 2 afterwards
    // shows the edits survived.
    writeChainFile (param.current, { { "Vocanta Test Gain" } });
    writeChainFile ("B");
    start (param.current);
    editCurrentChain();

    const auto chainFile = getChainFile (profile.chainsFolder(), param.current);
    const auto savedText = chainFileText (param.current);

    // As a virus scanner or an indexer holds a file: others may read it, but not move or delete it.
    HANDLE holder = INVALID_HANDLE_VALUE;
    // Closes the handle on every way out of the test, including an ASSERT that returns early.
    const juce::ScopeGuard release { [&holder] { if (holder != INVALID_HANDLE_VALUE) CloseHandle (holder); } };

    switch (param.obstacle)
    {
        case Obstacle::none:
            break;
        case Obstacle::readOnlyChainFile:
            ASSERT_TRUE (chainFile.setReadOnly (true));
            break;
        case Obstacle::folderAtB:
            // B's file is swapped for a folder with the same file name.
            ASSERT_TRUE (getChainFile (profile.chainsFolder(), "B").deleteFile());
            ASSERT_TRUE (getChainFile (profile.chainsFolder(), "B").createDirectory());
            break;
        case Obstacle::fileAtBlocked:
            // A plain file named "Blocked" sits where "Blocked/X" needs a folder.
            ASSERT_TRUE (profile.chainsFolder().getChildFile ("Blocked").replaceWithText ("x"));
            break;
        case Obstacle::fileInPlaceOfTheChainsFolder:
            // For a current chain "Work/A", the folder Work is deleted with A's file inside it and
            // replaced by a file. This is why the file check at the end is conditional.
            ASSERT_TRUE (chainFile.getParentDirectory().deleteRecursively());
            ASSERT_TRUE (chainFile.getParentDirectory().replaceWithText ("x"));
            break;
        case Obstacle::chainFileHeldOpen:
            // Shares reading only, so the file can still be read but not moved, renamed or deleted
            // while the handle is open.
            holder = CreateFileW (chainFile.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE (holder, INVALID_HANDLE_VALUE);
            break;
    }

    // Snapshots taken after the obstacle, so they describe the library the command meets.
    const auto chainsBefore = chains();
    const auto combo = control (IDC_CHAIN_COMBO);
    const auto comboBefore = getComboItems (combo)[getComboSelection (combo)];

    NameDialogScript names;
    names.answers = { param.typed, "" };
    names.install();

    {
        ModalScript script (hwnd);

        // The script's steps run in order: the question, if any, comes before the error box.
        if (param.question.caption.isNotEmpty())
            script.answerMessageBox (param.question.caption, param.question.text, param.question.answer);

        script.answerMessageBox (param.caption, param.text, IDOK);

        // The switch case goes through the selector to B, which is where the unsaved-edits
        // question and the save come from.
        if (param.command == IDC_CHAIN_COMBO)
            chooseComboItem (combo, getComboItems (combo).indexOf ("B"), true);
        else
            command (param.command);

        pumpMessages (30);
        EXPECT_TRUE (script.allStepsRan());
    }

    EXPECT_EQ (controller->currentChainName, param.current);
    EXPECT_TRUE (controller->currentChainDirty);
    EXPECT_EQ (slotCount(), 2);
    EXPECT_EQ (chains(), chainsBefore);
    EXPECT_EQ (getComboItems (combo)[getComboSelection (combo)], comboBefore);

    // Skipped when the obstacle removed the file itself.
    if (chainFile.existsAsFile())
        EXPECT_EQ (chainFileText (param.current), savedText);

    // Undoes the read-only obstacle. In the other cases the file was writable already or is gone.
    chainFile.setReadOnly (false);
}

namespace
{
// The unsaved-edits question that New and switching ask about A before their failure. The answer
// is filled in by answered().
const Question saveChangesToA { "Vocanta", "Do you want to save changes to \"A\"?", 0 };

// Works on a copy, so the shared constant keeps its zero answer.
Question answered (Question question, int answer)
{
    question.answer = answer;
    return question;
}
} // namespace

// For example, SaveBeforeSwitching picks B, answers Yes to saving A, and hits the read-only file.
// The save's failure box then appears and the switch doesn't happen. For New, the answer No lets
// the flow go on to the name, which is then blocked.
INSTANTIATE_TEST_SUITE_P (Commands, FailureTest,
    ::testing::Values (
        FailureCase { "Save", "A", Obstacle::readOnlyChainFile, IDC_SAVE_CHAIN, {}, {}, "Save Chain",
                      "Couldn't save \"A\": the file is read-only." },
        FailureCase { "SaveBeforeSwitching", "A", Obstacle::readOnlyChainFile, IDC_CHAIN_COMBO, {},
                      answered (saveChangesToA, IDYES), "Save Chain", "Couldn't save \"A\": the file is read-only." },
        FailureCase { "SaveAsItsOwnName", "A", Obstacle::readOnlyChainFile, IDM_SAVE_CHAIN_AS, "A", {}, "Save Chain As",
                      "Couldn't save \"A\": the file is read-only." },
        FailureCase { "SaveAsOntoAFolder", "A", Obstacle::folderAtB, IDM_SAVE_CHAIN_AS, "B", {}, "Save Chain As",
                      "Couldn't save \"A\" as \"B\": a folder of that name is in the way." },
        FailureCase { "New", "A", Obstacle::fileAtBlocked, IDM_NEW_CHAIN, "Blocked/X", answered (saveChangesToA, IDNO),
                      "New Chain",
                      "Couldn't create the chain \"Blocked/X\": there's a file called \"Blocked\" where its folder "
                      "should be." },
        FailureCase { "Rename", "A", Obstacle::fileAtBlocked, IDM_RENAME_CHAIN, "Blocked/X", {}, "Rename Chain",
                      "Couldn't rename \"A\" to \"Blocked/X\": there's a file called \"Blocked\" where its folder "
                      "should be." },
        FailureCase { "RenameToAnotherLetterCaseOfAHeldFile", "A", Obstacle::chainFileHeldOpen, IDM_RENAME_CHAIN, "a", {},
                      "Rename Chain", "Couldn't rename \"A\" to \"a\": the file couldn't be moved." },
        FailureCase { "Duplicate", "Work/A", Obstacle::fileInPlaceOfTheChainsFolder, IDM_DUPLICATE_CHAIN, {}, {},
                      "Duplicate Chain",
                      "Couldn't duplicate \"Work/A\": there's a file called \"Work\" where its folder should be." },
        // Wine's Recycle Bin takes a read-only file, but neither it nor deleting takes a file held open.
        FailureCase { "DeleteAHeldFile", "A", Obstacle::chainFileHeldOpen, IDM_DELETE_CHAIN, {},
                      { "Delete Chain", "Delete the chain \"A\"?\n\nIt will be moved to the Recycle Bin.", IDYES },
                      "Delete Chain", "Couldn't delete \"A\": the file couldn't be moved to the Recycle Bin." },
        FailureCase { "NewWithANameThatCleansToNothing", "A", Obstacle::none, IDM_NEW_CHAIN, "???",
                      answered (saveChangesToA, IDNO), "New Chain", "Please enter a name for the chain." },
        FailureCase { "RenameToANameThatCleansToNothing", "A", Obstacle::none, IDM_RENAME_CHAIN, "///", {},
                      "Rename Chain", "Please enter a name for the chain." }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// A command refused while a chain operation runs says so: on the status bar, and in a balloon while
// the window is hidden. Nothing changes. The effect list's rows are only reached while the window shows.
enum class Refused { chainHotkey, trayChain, saveMenu, ctrlS, removePlugin,
                     enterOnRow, doubleClickOnRow, checkBoxOfRow, dropOfADraggedRow };

struct RefusedCase
{
    const char* name;
    Refused command;
    // Row cases set this to false, so they run only while the window shows.
    bool alsoHidden = true;
};

class RefusedCommandTest : public MainWindowCommands, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P (RefusedCommandTest, SaysTheControllerIsBusy)
{
    // The plugin in slot 0 has an editor, which lets the row cases prove that no editor opened.
    writeChainFile ("A", { { "Vocanta Test Gain Editor" } });
    writeChainFile ("B");
    start ("A");
    editCurrentChain();
    const auto savedText = chainFileText ("A");

    juce::StringArray balloons;
    // Wraps the controller's notifier so every balloon is recorded as "title: text" and still
    // shown as before.
    const auto showBalloon = controller->onNotify;
    controller->onNotify = [&] (const juce::String& title, const juce::String& text)
    {
        balloons.add (title + ": " + text);
        showBalloon (title, text);
    };

    // LVM_GETITEMRECT with left set to LVIR_BOUNDS returns the row's whole rectangle. Its centre
    // is mapped into the main window's client coordinates and packed as a mouse message lParam,
    // because the drag's mouse messages below go to the main window.
    auto rowCentre = [this] (int row)
    {
        RECT r {};
        r.left = LVIR_BOUNDS;
        SendMessageW (list, LVM_GETITEMRECT, (WPARAM) row, reinterpret_cast<LPARAM> (&r));
        POINT p { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
        MapWindowPoints (list, hwnd, &p, 1);
        return MAKELPARAM (p.x, p.y);
    };

    for (bool hidden : { false, true })
    {
        if (hidden && ! GetParam().alsoHidden)
            continue;

        SCOPED_TRACE (hidden ? "hidden" : "shown");
        ShowWindow (hwnd, hidden ? SW_HIDE : SW_SHOW);
        // Resets the status so the busy text can only come from this command.
        window->setStatus ("before", false);
        balloons.clear();

        // Focus and a selected row 0 are needed for the key, double-click and row commands to act
        // on a row, and are only possible while the window shows.
        if (! hidden)
        {
            SetForegroundWindow (hwnd);
            SetFocus (list);
            window->selectPluginRow (0);
        }

        {
            // Marks the controller busy for this block only. Every command inside it must be
            // refused, and the checks run after it ends.
            const AppController::ScopedChainOperation running (*controller);

            switch (GetParam().command)
            {
                case Refused::chainHotkey:  pressChainHotkey (2); break;
                case Refused::trayChain:    command (IDM_TRAY_CHAIN_FIRST + 1); break;
                case Refused::saveMenu:     command (IDM_SAVE_CHAIN); break;
                case Refused::removePlugin: command (IDM_REMOVE_PLUGIN); break;
                case Refused::ctrlS:
                {
                    // Holds Ctrl down while the posted S is handled.
                    const ScopedKeyState ctrl ({ VK_CONTROL, VK_LCONTROL });
                    postKey (list, 'S');
                    pumpMessages (30);
                    break;
                }
                case Refused::enterOnRow:
                    postKey (list, VK_RETURN);
                    pumpMessages (30);
                    break;
                case Refused::doubleClickOnRow:
                    sendListDoubleClick (list, 0);
                    break;
                case Refused::checkBoxOfRow:
                    // In a check box list view, state image 1 is unchecked and 2 is checked.
                    // Setting 1 would bypass slot 0, so the check below expects 2.
                    setListStateImage (list, 0, 1);
                    break;
                case Refused::dropOfADraggedRow:
                    sendListBeginDrag (list, 0);
                    // Moving and releasing over row 1 would drop row 0 there, which would change
                    // the slot order checked below.
                    SendMessageW (hwnd, WM_MOUSEMOVE, MK_LBUTTON, rowCentre (1));
                    SendMessageW (hwnd, WM_LBUTTONUP, 0, rowCentre (1));
                    break;
            }
        }

        EXPECT_EQ (statusText(), AppController::getBusyText());
        EXPECT_EQ (statusIcon(), window->smallWarningIcon);
        // A balloon is shown only while the window is hidden, and exactly one with the busy text.
        EXPECT_EQ (balloons.joinIntoString ("|"), hidden ? "Vocanta: " + AppController::getBusyText() : juce::String());
        EXPECT_EQ (controller->currentChainName, "A");
        EXPECT_TRUE (controller->currentChainDirty);
        EXPECT_EQ (slotCount(), 2);
        EXPECT_EQ (chainFileText ("A"), savedText);
        // Slot 0 is still the editor plugin, so no drop or removal changed the order.
        EXPECT_EQ (slot (0).plugin->getName(), "Vocanta Test Gain Editor");
        EXPECT_EQ (slot (0).plugin->getActiveEditor(), nullptr);
        EXPECT_FALSE (slot (0).bypassed.load());
        EXPECT_EQ (readListView (list)[0].stateImage, 2);
    }
}

INSTANTIATE_TEST_SUITE_P (Commands, RefusedCommandTest,
                          ::testing::Values (RefusedCase { "ChainHotkey", Refused::chainHotkey },
                                             RefusedCase { "TrayChain", Refused::trayChain },
                                             RefusedCase { "SaveMenu", Refused::saveMenu },
                                             RefusedCase { "CtrlS", Refused::ctrlS },
                                             RefusedCase { "RemovePlugin", Refused::removePlugin },
                                             RefusedCase { "EnterOnARow", Refused::enterOnRow, false },
                                             RefusedCase { "DoubleClickOnARow", Refused::doubleClickOnRow, false },
                                             RefusedCase { "CheckBoxOfARow", Refused::checkBoxOfRow, false },
                                             RefusedCase { "DropOfADraggedRow", Refused::dropOfADraggedRow, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Ctrl+S through the program's own loop hooks: the chain file is written, not only the key eaten.
TEST_F (MainWindowCommands, CtrlSSavesTheCurrentChain)
{
    writeChainFile ("A", { { "Vocanta Test Gain" } });
    start ("A");
    editCurrentChain();

    {
        // The key is posted to the list and handled through the program's loop hooks while Ctrl is
        // held.
        const ScopedKeyState ctrl ({ VK_CONTROL, VK_LCONTROL });
        SetFocus (list);
        postKey (list, 'S');
        pumpMessages (50);
    }

    EXPECT_EQ (countSlotsInFile (chainFileText ("A")), 2);
    EXPECT_FALSE (controller->currentChainDirty);
    // The file now holds both edited slots, and the chain is clean.
    EXPECT_EQ (statusText(), "Saved \"A\"");
}

//==============================================================================
// A question of a flow is open: hotkeys and tray commands for chains change nothing (a device reopening
// runs), and the answer acts on the chain the question named.
struct HeldCase
{
    const char* name;
    int command;
    bool edited;
    int answer;
    juce::String caption, text;
    juce::String currentAfter;
    std::vector<juce::String> filesAfter;
    // Whether A still counts as having unsaved edits after the flow has finished.
    bool editsOfAStashed;
};

class HeldDuringQuestionTest : public MainWindowCommands, public ::testing::WithParamInterface<HeldCase> {};

TEST_P (HeldDuringQuestionTest, HotkeysAndTrayChainCommandsWaitForTheAnswer)
{
    const auto& param = GetParam();
    writeChainFile ("A", { { "Vocanta Test Gain" } });
    writeChainFile ("B");
    writeChainFile ("C");
    start ("A");

    if (param.edited)
        editCurrentChain();

    {
        ModalScript script (hwnd);
        // Runs while the box is open. The hotkey for B and the tray command for C must leave A
        // current until the box is answered.
        script.then ([&] (HWND box)
        {
            EXPECT_EQ (getText (box), param.caption);
            EXPECT_EQ (getMessageBoxText (box), param.text);
            pressChainHotkey (2);                                // B
            // Sent straight to the window, since the box's modal loop is running.
            // IDM_TRAY_CHAIN_FIRST + 2 is the third chain, C.
            SendMessageW (hwnd, WM_COMMAND, IDM_TRAY_CHAIN_FIRST + 2, 0);   // C
            EXPECT_EQ (controller->currentChainName, "A");

            // The devices need not wait for the answer: a question changes no chain.
            EXPECT_NE (controller->openAudioDevice (false), AppController::DeviceOpening::deferred);
            pressButton (box, param.answer);
        });

        // The switch case opens its question by choosing C in the selector.
        if (param.command == IDC_CHAIN_COMBO)
            chooseComboItem (control (IDC_CHAIN_COMBO), getComboItems (control (IDC_CHAIN_COMBO)).indexOf ("C"), true);
        else
            command (param.command);

        pumpMessages (50);
        EXPECT_TRUE (script.allStepsRan());
    }

    EXPECT_EQ (controller->currentChainName, param.currentAfter);

    EXPECT_EQ (chains(), juce::StringArray (param.filesAfter.data(), (int) param.filesAfter.size()));
    EXPECT_EQ (controller->isChainDirty ("A"), param.editsOfAStashed);
    EXPECT_FALSE (controller->isChainDirty ("B"));
}

// After the answer, Delete goes to B, Revert stays on A, and the switch goes to C, which the
// selector named. The held commands never take effect.
INSTANTIATE_TEST_SUITE_P (Questions, HeldDuringQuestionTest,
    ::testing::Values (
        HeldCase { "DeleteYes", IDM_DELETE_CHAIN, false, IDYES, "Delete Chain",
                   "Delete the chain \"A\"?\n\nIt will be moved to the Recycle Bin.", "B", { "B", "C" }, false },
        HeldCase { "RevertYes", IDM_REVERT_CHAIN, true, IDYES, "Revert to Saved",
                   "Discard your changes to \"A\" and go back to the saved version?", "A", { "A", "B", "C" }, false },
        HeldCase { "SwitchDontSave", IDC_CHAIN_COMBO, true, IDNO, "Vocanta",
                   "Do you want to save changes to \"A\"?", "C", { "A", "B", "C" }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (MainWindowCommands, ChainCommandsWaitWhileANameDialogIsOpen)
{
    writeChainFile ("A");
    writeChainFile ("B");
    start ("A");

    NameDialogScript names;
    names.answers = { "" };
    // Runs inside each name dialog. The hotkey, the tray entry for B and Duplicate must all do
    // nothing while a flow waits for the name.
    names.whileOpen = [&]
    {
        pressChainHotkey (2);
        window->handleCommand (IDM_TRAY_CHAIN_FIRST + 1, 0, nullptr);
        window->handleCommand (IDM_DUPLICATE_CHAIN, 0, nullptr);
    };
    names.install();

    // Each flow's dialog gets the empty answer and cancels, so nothing may change afterwards.
    for (int flow : { IDM_NEW_CHAIN, IDM_RENAME_CHAIN, IDM_SAVE_CHAIN_AS })
    {
        command (flow);
        EXPECT_EQ (controller->currentChainName, "A") << flow;
        EXPECT_EQ (chains().joinIntoString ("|"), "A|B") << flow;
    }

    // Exactly one dialog opened per flow.
    EXPECT_EQ (names.calls.size(), 3u);

    // Once no flow holds them, the same commands work.
    pressChainHotkey (2);
    EXPECT_EQ (controller->currentChainName, "B");
}

TEST_F (MainWindowCommands, AFlowStartedWhileAChainOperationRunsDoesNothing)
{
    writeChainFile ("A", { { "Vocanta Test Gain" } });
    writeChainFile ("B");
    start ("A");

    NameDialogScript names;
    names.answers = { "X" };
    names.install();
    int scans = 0;
    // Counts scan dialog openings so a refused scan command can be checked.
    getDialogLaunchers().scan = [&] (HWND, AppController*) { ++scans; return 1; };

    ModalScript script (hwnd);   // no question may open
    {
        const AppController::ScopedChainOperation running (*controller);

        // Every chain flow, the scan, the plugin removal and a tray switch, each sent while the
        // controller is busy.
        for (int id : { IDM_NEW_CHAIN, IDM_RENAME_CHAIN, IDM_SAVE_CHAIN_AS, IDM_REVERT_CHAIN, IDM_DELETE_CHAIN,
                        IDM_SCAN_PLUGINS, IDM_REMOVE_PLUGIN, IDM_TRAY_CHAIN_FIRST + 1 })
            command (id);

        chooseComboItem (control (IDC_CHAIN_COMBO), 1, true);
        pumpMessages (50);
    }

    EXPECT_TRUE (names.calls.empty());
    EXPECT_EQ (scans, 0);
    EXPECT_EQ (controller->currentChainName, "A");
    // The refused removal leaves the single saved slot.
    EXPECT_EQ (slotCount(), 1);
    EXPECT_EQ (getComboItems (control (IDC_CHAIN_COMBO))[getComboSelection (control (IDC_CHAIN_COMBO))], "A");
}

//==============================================================================
// Chains of the notification-area menu, by position in a fresh list.
TEST_F (MainWindowCommands, TrayChainCommandsSwitchByPosition)
{
    // With these files, the chain list in order is A, B, Work/C.
    writeChainFile ("A");
    writeChainFile ("B");
    writeChainFile ("Work/C");
    start ("A");

    // Past the end from B: an index that wrapped round or stopped at the end would land on A or Work/C.
    struct Case { int index; juce::String current; };
    // The cases run in order from the previous current chain. Indices 3 and 99 come after B, so
    // only leaving the chain unchanged passes.
    for (auto c : { Case { 2, "Work/C" }, Case { 1, "B" }, Case { 3, "B" }, Case { 99, "B" }, Case { 0, "A" } })
    {
        command (IDM_TRAY_CHAIN_FIRST + c.index);
        EXPECT_EQ (controller->currentChainName, c.current) << c.index;
    }
}

TEST_F (MainWindowCommands, TrayOpenShowsTheWindowAndTrayExitEndsIt)
{
    start();
    ShowWindow (hwnd, SW_HIDE);

    command (IDM_TRAY_OPEN);
    EXPECT_TRUE (IsWindowVisible (hwnd));
    EXPECT_TRUE (window->isShowing());

    // Exiting destroys the window and posts WM_QUIT.
    command (IDM_TRAY_EXIT);
    EXPECT_FALSE (IsWindow (hwnd));

    // The loop's end is posted; this test has no loop to end.
    MSG quit {};
    // PM_REMOVE takes the WM_QUIT off the queue as it is checked.
    EXPECT_TRUE (PeekMessageW (&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

//==============================================================================
// The dialogs reached through the launcher table: an empty entry does nothing.
struct ScanCase
{
    const char* name;
    bool hasDialog;
    int found;
    // The posted message needs pumping, while the command is handled directly.
    bool posted;   // WM_APP_SCAN_PLUGINS instead of the menu command
    const char* status;
};

class ScanTest : public MainWindowCommands, public ::testing::WithParamInterface<ScanCase> {};

TEST_P (ScanTest, ReportsWhatTheScanFound)
{
    const auto& param = GetParam();
    start();
    window->setStatus ("before", false);

    // Stays null unless the launcher ran, which lets the check below tell whether the dialog was
    // opened and over which window.
    HWND owner = nullptr;

    // An empty launcher entry must leave the status as it was.
    if (! param.hasDialog)
        getDialogLaunchers().scan = nullptr;
    else
        getDialogLaunchers().scan = [&] (HWND o, AppController* c)
        {
            owner = o;
            EXPECT_EQ (c, controller.get());
            return param.found;
        };

    if (param.posted)
    {
        PostMessageW (hwnd, WM_APP_SCAN_PLUGINS, 0, 0);
        pumpMessages (30);
    }
    else
    {
        command (IDM_SCAN_PLUGINS);
    }

    EXPECT_EQ (statusText(), param.status);
    EXPECT_EQ (owner, param.hasDialog ? hwnd : nullptr);
}

// One is "1 new plugin", while zero and three take "plugins". Without a dialog the status stays
// "before".
INSTANTIATE_TEST_SUITE_P (Scans, ScanTest,
                          ::testing::Values (ScanCase { "NoScanDialog", false, 0, false, "before" },
                                             ScanCase { "NoScanDialogPosted", false, 0, true, "before" },
                                             ScanCase { "NoneFound", true, 0, false, "Scan finished: 0 new plugins found" },
                                             ScanCase { "OneFound", true, 1, true, "Scan finished: 1 new plugin found" },
                                             ScanCase { "ThreeFound", true, 3, false, "Scan finished: 3 new plugins found" }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The start-up scan is asked for when the window first shows, at start or later from the notification
// area. A chain operation running then (a plugin loading) does not drop it: it runs, and the start-up's
// problems after it, once the operation has ended.
class StartUpScanTest : public MainWindowCommands, public ::testing::WithParamInterface<bool> {};

TEST_P (StartUpScanTest, WaitsForAChainOperationThatRuns)
{
    const bool startVisible = GetParam();
    int scans = 0;
    // Counts scans without opening a real dialog.
    getDialogLaunchers().scan = [&] (HWND, AppController*) { ++scans; return 0; };

    // With the defaults no plugin is known, and the unreadable file is a start-up problem.
    profile.userFile().getParentDirectory().createDirectory();
    // Makes the settings unreadable, so the start-up has a problem to report after the scan.
    profile.userFile().replaceWithText ("this is not a settings file <");
    // Started here rather than through start(), so the window can be opened later inside the chain
    // operation.
    controller = profile.start();
    ASSERT_TRUE (controller->needsPluginScan());

    // For the later-shown case, the window is created hidden first and shown only inside the
    // operation.
    if (! startVisible)
        openWindow (false);

    {
        const AppController::ScopedChainOperation running (*controller);

        if (startVisible)
            openWindow();
        else
            window->showAndActivate();

        pumpMessages (50);
        // While the operation runs, the scan must not have started.
        EXPECT_EQ (scans, 0);
    }

    // Once the operation has ended, the postponed scan must run.
    EXPECT_TRUE (pumpUntil ([&] { return scans > 0; }));
    pumpMessages (50);
    // The scan must run once only, not again for each showing.
    EXPECT_EQ (scans, 1);
    // The start-up problem is reported after the scan.
    EXPECT_TRUE (statusText().startsWith ("Your settings file couldn't be read")) << statusText();
}

INSTANTIATE_TEST_SUITE_P (Showings, StartUpScanTest, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "StartedVisible" : "FirstShownLater"; });

TEST_F (MainWindowCommands, OtherDialogsOpenOverTheWindowOnlyWhenTheyExist)
{
    start();

    // The table the program starts with holds its own dialogs.
    using AddPluginFn = bool (*) (HWND, AppController*, juce::PluginDescription&);
    using ScanFn = int (*) (HWND, AppController*);
    using FoldersFn = bool (*) (HWND, AppController*);
    using DialogFn = void (*) (HWND, AppController&);
    // target returns a pointer only when the stored callable is exactly this function pointer
    // type, so null means the entry holds something else.
    ASSERT_NE (savedLaunchers.addPlugin.target<AddPluginFn>(), nullptr);
    EXPECT_EQ (*savedLaunchers.addPlugin.target<AddPluginFn>(), &runAddPluginDialog);
    ASSERT_NE (savedLaunchers.scan.target<ScanFn>(), nullptr);
    EXPECT_EQ (*savedLaunchers.scan.target<ScanFn>(), &runScanDialog);
    ASSERT_NE (savedLaunchers.pluginFolders.target<FoldersFn>(), nullptr);
    EXPECT_EQ (*savedLaunchers.pluginFolders.target<FoldersFn>(), &runPluginFoldersDialog);
    ASSERT_NE (savedLaunchers.noiseGate.target<DialogFn>(), nullptr);
    EXPECT_EQ (*savedLaunchers.noiseGate.target<DialogFn>(), &runNoiseGateDialog);
    ASSERT_NE (savedLaunchers.settings.target<DialogFn>(), nullptr);
    EXPECT_EQ (*savedLaunchers.settings.target<DialogFn>(), &runSettingsDialog);

    // A dialog missing from the table: its command does nothing (no box, no status).
    getDialogLaunchers().settings = nullptr;
    window->setStatus ("before", false);
    {
        ModalScript script (hwnd);
        // The script has no steps, so any box opened here fails the test.
        command (IDM_SETTINGS);
    }
    EXPECT_EQ (statusText(), "before");

    // The real Noise Gate and Settings dialogs open over the window from their commands.
    getDialogLaunchers().settings = savedLaunchers.settings;

    for (const auto& [id, caption] : { std::pair { IDM_NOISE_GATE, "Noise Gate" }, std::pair { IDM_SETTINGS, "Settings" } })
    {
        ModalScript script (hwnd);
        // Checks the real dialog's caption and that the main window owns it, then closes it with
        // OK.
        script.then ([this, caption = juce::String (caption)] (HWND box)
        {
            EXPECT_EQ (getText (box), caption);
            EXPECT_EQ (GetWindow (box, GW_OWNER), hwnd);
            pressButton (box, IDOK);
        });
        command (id);
        EXPECT_TRUE (script.allStepsRan()) << caption;
    }

    std::vector<int> opened;
    auto& launchers = getDialogLaunchers();
    // The fakes record the order of openings and check the owner and controller they receive.
    launchers.pluginFolders = [&] (HWND o, AppController* c) { EXPECT_EQ (o, hwnd); EXPECT_EQ (c, controller.get()); opened.push_back (1); return true; };
    launchers.settings = [&] (HWND o, AppController& c) { EXPECT_EQ (o, hwnd); EXPECT_EQ (&c, controller.get()); opened.push_back (2); };
    launchers.noiseGate = [&] (HWND o, AppController& c)
    {
        EXPECT_EQ (o, hwnd);
        opened.push_back (3);
        // Turns the gate on through the controller. The gate's check box must follow.
        auto gate = c.gateSettings;
        gate.enabled = true;
        c.setGateSettings (gate);
    };

    command (IDM_PLUGIN_FOLDERS);
    command (IDM_SETTINGS);
    command (IDM_NOISE_GATE);
    EXPECT_EQ (opened, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (IsDlgButtonChecked (hwnd, IDC_GATE_ENABLE), (UINT) BST_CHECKED);

    // The gate settings button opens the noise gate launcher too, as the fourth entry.
    click (IDC_GATE_SETTINGS);
    EXPECT_EQ (opened.size(), 4u);
}

// The dialog changes only the threshold of a gate that stays on: the controller reports no change of
// the controls, so the window itself must show the new threshold line.
TEST_F (MainWindowCommands, AfterTheNoiseGateDialogTheMeterShowsTheNewThreshold)
{
    // Starts with the gate on, so the threshold line shows at once at the default.
    settingsValues.set ("gateEnabled", "1");
    start();
    auto marker = [&] { return reinterpret_cast<MeterState*> (GetWindowLongPtrW (control (IDC_INPUT_METER), GWLP_USERDATA))->marker; };
    ASSERT_FLOAT_EQ (marker(), 0.25f);

    getDialogLaunchers().noiseGate = [] (HWND, AppController& c)
    {
        auto gate = c.gateSettings;
        // Moves only the threshold. The line must move from 0.25 to 0.5.
        gate.thresholdDb = -30.0f;
        c.setGateSettings (gate);
    };

    command (IDM_NOISE_GATE);
    EXPECT_FLOAT_EQ (marker(), 0.5f);
}

TEST_F (MainWindowCommands, AddPluginAppendsTheChoiceOrSaysWhyNot)
{
    writeChainFile ("A", { { "Vocanta Test Gain" } });
    start ("A");

    // An empty description makes the fake report a cancel.
    juce::PluginDescription next;
    getDialogLaunchers().addPlugin = [&] (HWND owner, AppController* c, juce::PluginDescription& chosen)
    {
        EXPECT_EQ (owner, hwnd);
        EXPECT_EQ (c, controller.get());
        chosen = next;
        // Reports a choice only when the description has a name.
        return next.name.isNotEmpty();
    };

    // Cancelled: nothing happens.
    command (IDM_ADD_PLUGIN);
    EXPECT_EQ (slotCount(), 1);

    // Chosen: appended, its row selected, its window open.
    next = fixtureDescription (controller->audioEngine.formatManager, FixtureFormat::vst3, "Vocanta Test Gain Editor");
    command (IDC_ADD_PLUGIN, BN_CLICKED, control (IDC_ADD_PLUGIN));
    ASSERT_EQ (slotCount(), 2);
    // The new slot's row is the one selected.
    EXPECT_EQ (getSelectedListIndex (list), 1);
    EXPECT_NE (slot (1).plugin->getActiveEditor(), nullptr);
    EXPECT_EQ (statusText(), "Added Vocanta Test Gain Editor");

    // A plugin that cannot be loaded: the box names it and gives the controller's reason.
    next = juce::PluginDescription();
    next.name = "Bogus";
    next.pluginFormatName = "VST3";
    // A VST3 description pointing at Bogus.vst3 in the temp folder, which fails to load.
    next.fileOrIdentifier = profile.temp.dir.getChildFile ("Bogus.vst3").getFullPathName();

    ModalScript script (hwnd);
    script.then ([] (HWND box)
    {
        EXPECT_EQ (getText (box), "Add Plugin");
        EXPECT_TRUE (getMessageBoxText (box).startsWith ("\"Bogus\" couldn't be loaded.\n\n")) << getMessageBoxText (box);
        // The reason must follow the heading, so the text must be longer than the heading alone.
        EXPECT_GT (getMessageBoxText (box).length(), juce::String ("\"Bogus\" couldn't be loaded.\n\n").length());
        pressButton (box, IDOK);
    });
    command (IDM_ADD_PLUGIN);
    EXPECT_TRUE (script.allStepsRan());
    EXPECT_EQ (slotCount(), 2);
}

//==============================================================================
// "Check again" says that all is set only once the cable's device has opened: a cable that is listed but
// fails to open says why, and a reopening that waits for a running chain operation says that it waits.
namespace
{
struct CheckAgainCase
{
    const char* name;
    juce::String openError;   // of the listed cable device
    bool duringChainOperation;
    juce::String status;
    bool isError;
};

class CheckAgainTest : public MainWindowCommands, public ::testing::WithParamInterface<CheckAgainCase> {};
} // namespace

TEST_P (CheckAgainTest, SaysAllIsSetOnlyWhenTheCableOpened)
{
    const auto& c = GetParam();
    start();

    // The cable as a device that is listed and then opens as the case says.
    auto& manager = controller->audioEngine.deviceManager;
    // A fake device type with one microphone and one cable output is made current, so that opening
    // succeeds.
    auto ownType = std::make_unique<TestDeviceType> ("Vocanta Test Devices");
    auto& type = *ownType;
    type.inputNames = { "Microphone (Test)" };
    type.outputNames = { "CABLE Input (VB-Audio Virtual Cable)" };
    manager.addAudioDeviceType (std::move (ownType));
    manager.setCurrentAudioDeviceType ("Vocanta Test Devices", true);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    // Set after the first open, so only the reopening that Check again triggers meets the case's
    // error.
    type.settings.openError = c.openError;
    // created counts the devices made, so an increase proves that a reopening ran.
    const int createdBefore = type.created;

    {
        // The operation exists only for the case that needs it, and ends with this block.
        std::optional<AppController::ScopedChainOperation> operation;

        if (c.duringChainOperation)
            operation.emplace (*controller);

        command (IDC_CABLE_CHECK, BN_CLICKED, control (IDC_CABLE_CHECK));

        // Check again hides the cable notice in every case.
        EXPECT_FALSE (window->cableNoticeShown);
        EXPECT_EQ (statusText(), c.status);
        EXPECT_EQ (statusIcon(), c.isError ? window->smallWarningIcon : nullptr);
        // While an operation runs, the device is not reopened yet.
        EXPECT_EQ (type.created, createdBefore + (c.duringChainOperation ? 0 : 1));
    }

    // A reopening that waited runs once the operation has ended.
    for (int i = 0; i < 50 && type.created == createdBefore; ++i)
        pumpMessages (20);

    EXPECT_EQ (type.created, createdBefore + 1);
    // A device remains open only when the reopening succeeded.
    EXPECT_EQ (manager.getCurrentAudioDevice() != nullptr, c.openError.isEmpty());
}

// The failure's status keeps only the error's first line, "The device is in use". The waiting case
// says that the reopening follows once the operation ends.
INSTANTIATE_TEST_SUITE_P (Opens, CheckAgainTest,
                          ::testing::Values (CheckAgainCase { "opened", {}, false, "VB-Cable found. You're all set.", false },
                                             CheckAgainCase { "failed", "The device is in use\nby another program", false,
                                                              "Couldn't open audio device: The device is in use", true },
                                             CheckAgainCase { "waitsForAChainOperation", {}, true,
                                                              "VB-Cable found. The devices are opened again once the "
                                                              "current operation ends.", false }),
                          [] (const auto& info) { return std::string (info.param.name); });
