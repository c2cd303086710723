#include "ChainLibraryTestSupport.h"

using namespace vocanta::test;

namespace
{
// A profile with the given empty chains; the controller starts on the first in list order.
struct Library
{
    Profile profile;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<Reports> reports;

    explicit Library (std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            writeEmptyChain (profile.chainsFolder(), name);

        controller = profile.start();
        reports = std::make_unique<Reports> (*controller);
    }

    AppController& c() { return *controller; }

    // Leaves `name` with unsaved edits (kept in the stash) for `back`; its file can then be removed, as
    // when the user deletes it outside the program.
    void stashEditsOf (const juce::String& name, const juce::String& back, int plugins = 1)
    {
        c().switchToChain (name, true);

        for (int i = 0; i < plugins; ++i)
            appendGainPlugin (c());

        c().switchToChain (back, true);
    }

    void removeFileOf (const juce::String& name)
    {
        ASSERT_TRUE (getChainFile (folder(), name).deleteFile());
    }
    juce::File folder() const { return profile.chainsFolder(); }
    juce::StringArray chains() const { return listChains (folder()); }
};

Reports::Status status (const juce::String& text, bool isError = false) { return { text, isError }; }

void expectStatus (const Reports& reports, const Reports::Status& expected)
{
    EXPECT_EQ (reports.last().text, expected.text);
    EXPECT_EQ (reports.last().isError, expected.isError);
}
} // namespace

//==============================================================================
TEST (ChainSwitch, ToCurrentOrEmptyNameOnlyRefreshes)
{
    Library lib { "A", "B" };

    for (auto* name : { "A", "" })
    {
        lib.reports->clear();
        lib.c().switchToChain (name, true);
        EXPECT_EQ (lib.c().currentChainName, "A");
        EXPECT_EQ (lib.reports->chainChanged, 1);
        EXPECT_TRUE (lib.reports->statuses.empty());
    }
}

TEST (ChainSwitch, StashKeepsEditsOnlyWhenAsked)
{
    Library lib { "A", "B" };
    appendGainPlugin (lib.c(), 1.5f);

    lib.c().switchToChain ("B", true);
    expectStatus (*lib.reports, status ("Switched to \"B\""));
    EXPECT_TRUE (lib.c().isChainDirty ("A"));
    EXPECT_EQ (slotCount (lib.c()), 0u);

    lib.c().switchToChain ("A", false);
    expectStatus (*lib.reports, status ("Switched to \"A\" (unsaved changes)"));
    EXPECT_TRUE (lib.c().currentChainDirty);
    EXPECT_FALSE (lib.c().isChainDirty ("B"));
    ASSERT_EQ (slotCount (lib.c()), 1u);
    EXPECT_NEAR (getGain (pluginAt (lib.c(), 0)), 1.5f, 1.0e-4f);

    // Left without stashing: the edits are gone and the file's version comes back.
    lib.c().switchToChain ("B", false);
    EXPECT_FALSE (lib.c().isChainDirty ("A"));
    lib.c().switchToChain ("A", true);
    EXPECT_EQ (slotCount (lib.c()), 0u);
    EXPECT_FALSE (lib.c().currentChainDirty);
}

TEST (ChainSwitch, StashedChainWhoseFileIsGoneStillComesBack)
{
    Library lib { "A", "B" };
    lib.stashEditsOf ("B", "A");
    lib.removeFileOf ("B");

    lib.c().switchToChain ("B", true);
    EXPECT_EQ (lib.c().currentChainName, "B");
    EXPECT_EQ (slotCount (lib.c()), 1u);
}

TEST (ChainSwitch, UnreadableChainLeavesTheCurrentOnePlaying)
{
    Library lib { "A", "Broken" };
    appendGainPlugin (lib.c());
    ASSERT_TRUE (replaceFileWithText (getChainFile (lib.folder(), "Broken"), "not xml"));
    lib.reports->clear();

    lib.c().switchToChain ("Broken", true);
    expectStatus (*lib.reports, status ("Couldn't read the chain \"Broken\"", true));
    EXPECT_EQ (lib.reports->chainChanged, 1);
    EXPECT_EQ (lib.c().currentChainName, "A");
    EXPECT_EQ (slotCount (lib.c()), 1u);
    EXPECT_EQ (lib.c().unsavedChains.count ("A"), 0u);
}

TEST (ChainSwitch, MissingPluginIsReportedAndTheChainStillBecomesCurrent)
{
    Library lib { "A" };
    ASSERT_TRUE (replaceFileWithText (getChainFile (lib.folder(), "Lost"),
                                      "<VocantaChain version=\"1\"><Slot><Plugin name=\"Nowhere\" format=\"VST3\""
                                      " file=\"/nonexistent/Nowhere.vst3\"/></Slot></VocantaChain>"));

    lib.c().switchToChain ("Lost", true);
    expectStatus (*lib.reports, status ("Couldn't load: Nowhere", true));
    EXPECT_EQ (lib.c().currentChainName, "Lost");
    EXPECT_EQ (lib.c().settings->getValue ("currentChain"), "Lost");
}

TEST (ChainSwitch, ByPositionFollowsTheListAndIgnoresOthers)
{
    Library lib { "A", "B", "C" };

    for (auto [index, expected] : std::vector<std::pair<int, const char*>> { { 2, "C" }, { 3, "C" }, { -1, "C" }, { 0, "A" } })
    {
        lib.c().switchToChainAt (index);
        EXPECT_EQ (lib.c().currentChainName, expected) << index;
    }
}

//==============================================================================
namespace
{
struct CreateCase
{
    const char* name;
    const char* current;
    const char* typed;
    const char* created;   // empty: nothing happens
};

const CreateCase createCases[] = {
    { "besideCurrent", "Games/Voice", "Loud", "Games/Loud" },
    { "leadingSlashIsTopLevel", "Games/Voice", "/New", "New" },
    { "typedFolder", "Voice", "Games/Loud", "Games/Loud" },
    { "takenNameGetsNumber", "Voice", "Loud", "Loud 2" },
    { "takenIgnoringCase", "Voice", "LOUD", "LOUD 2" },
    { "onlyJunk", "Voice", " / .. ", "" },
    { "empty", "Voice", "", "" },
};

class CreateChain : public ::testing::TestWithParam<CreateCase> {};
} // namespace

TEST_P (CreateChain, ResolvesTheTypedNameAndMakesItCurrent)
{
    const auto& p = GetParam();
    Library lib { "Loud", "Games/Voice", "Voice" };
    lib.c().switchToChain (p.current, true);
    appendGainPlugin (lib.c());
    lib.reports->clear();

    lib.c().createChain (p.typed, true);

    if (juce::String (p.created).isEmpty())
    {
        EXPECT_EQ (lib.c().currentChainName, p.current);
        EXPECT_TRUE (lib.reports->statuses.empty());
        EXPECT_EQ (lib.chains().size(), 3);
        return;
    }

    EXPECT_EQ (lib.c().currentChainName, p.created);
    EXPECT_TRUE (chainExists (lib.folder(), p.created));
    EXPECT_EQ (slotCount (lib.c()), 0u);
    EXPECT_FALSE (lib.c().currentChainDirty);
    EXPECT_TRUE (lib.c().isChainDirty (p.current));
    expectStatus (*lib.reports, status ("Created \"" + juce::String (p.created) + "\". Click Add plugin to add effects."));
}

INSTANTIATE_TEST_SUITE_P (Table, CreateChain, ::testing::ValuesIn (createCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (CreateChain, StaleEditsUnderTheNewNameAreCleared)
{
    Library lib { "A", "B" };
    lib.stashEditsOf ("B", "A");
    lib.removeFileOf ("B");

    lib.c().createChain ("B", true);
    EXPECT_EQ (lib.c().currentChainName, "B");
    EXPECT_FALSE (lib.c().currentChainDirty);
    lib.c().switchToChain ("A", true);
    lib.c().switchToChain ("B", true);
    EXPECT_EQ (slotCount (lib.c()), 0u);
}

TEST (CreateChain, FailedWriteIsReportedAndChangesNothing)
{
    Library lib { "A" };
    appendGainPlugin (lib.c());
    // A file where the folder should be: nothing can be written below it.
    ASSERT_TRUE (replaceFileWithText (lib.folder().getChildFile ("Blocked"), "x"));

    lib.c().createChain ("Blocked/New", true);
    expectStatus (*lib.reports, status ("Couldn't create the chain \"Blocked/New\"", true));
    EXPECT_EQ (lib.c().currentChainName, "A");
    EXPECT_EQ (slotCount (lib.c()), 1u);
}

//==============================================================================
TEST (DuplicateChain, CopiesTheEditsAndSwitchesToTheCopy)
{
    Library lib { "Games/Loud" };
    lib.c().switchToChain ("Games/Loud", true);
    appendGainPlugin (lib.c(), 1.25f);

    lib.c().duplicateCurrentChain();
    EXPECT_EQ (lib.c().currentChainName, "Games/Loud copy");
    expectStatus (*lib.reports, status ("Switched to \"Games/Loud copy\""));
    EXPECT_FALSE (lib.c().currentChainDirty);
    ASSERT_EQ (slotCount (lib.c()), 1u);
    EXPECT_NEAR (getGain (pluginAt (lib.c(), 0)), 1.25f, 1.0e-4f);
    EXPECT_TRUE (lib.c().isChainDirty ("Games/Loud"));

    lib.c().switchToChain ("Games/Loud", true);
    lib.c().duplicateCurrentChain();
    EXPECT_EQ (lib.c().currentChainName, "Games/Loud copy 2");
}

TEST (DuplicateChain, StaleEditsUnderTheCopysNameAreNotLoaded)
{
    Library lib { "A", "A copy" };
    lib.stashEditsOf ("A copy", "A", 2);
    lib.removeFileOf ("A copy");

    lib.c().duplicateCurrentChain();
    EXPECT_EQ (lib.c().currentChainName, "A copy");
    EXPECT_EQ (slotCount (lib.c()), 0u);
    EXPECT_FALSE (lib.c().currentChainDirty);
}

//==============================================================================
TEST (DeleteChain, TheOnlyChainIsReplacedByDefault)
{
    Library lib { "Solo" };
    appendGainPlugin (lib.c());

    lib.c().deleteCurrentChain();
    EXPECT_EQ (lib.chains(), juce::StringArray ({ "Default" }));
    EXPECT_EQ (lib.c().currentChainName, "Default");
    EXPECT_EQ (slotCount (lib.c()), 0u);
    EXPECT_FALSE (lib.c().isChainDirty ("Solo"));
    expectStatus (*lib.reports, status ("Deleted \"Solo\""));
}

TEST (DeleteChain, UnreadableNextChainLeavesNoChainCurrent)
{
    Library lib { "A", "B" };
    ASSERT_TRUE (replaceFileWithText (getChainFile (lib.folder(), "B"), "not xml"));
    const auto session = sessionFileOf (lib.profile);
    lib.c().saveSession();
    const auto sessionBefore = session.loadFileAsString();
    appendGainPlugin (lib.c());

    lib.c().deleteCurrentChain();
    EXPECT_EQ (lib.c().currentChainName, juce::String());
    ASSERT_GE (lib.reports->statuses.size(), 2u);
    EXPECT_EQ (lib.reports->statuses[lib.reports->statuses.size() - 2].text, "Couldn't read the chain \"B\"");
    expectStatus (*lib.reports, status ("Deleted \"A\""));
    EXPECT_EQ (session.loadFileAsString(), sessionBefore);

    // Every command on "the current chain" now has nothing to act on.
    juce::String error;
    EXPECT_FALSE (lib.c().saveCurrentChain());
    EXPECT_FALSE (lib.c().renameCurrentChain ("X", error));
    lib.c().duplicateCurrentChain();
    lib.c().revertCurrentChain();
    lib.c().deleteCurrentChain();
    EXPECT_EQ (lib.chains(), juce::StringArray ({ "B" }));
    EXPECT_FALSE (lib.folder().getChildFile (".vocantachain").exists());
}

//==============================================================================
TEST (RevertChain, DropsTheEditsOrKeepsThemWhenTheFileIsUnreadable)
{
    Library lib { "A" };
    appendGainPlugin (lib.c());
    ASSERT_TRUE (lib.c().currentChainDirty);

    const auto file = getChainFile (lib.folder(), "A");
    const auto saved = file.loadFileAsString();
    ASSERT_TRUE (replaceFileWithText (file, "garbage"));
    lib.c().revertCurrentChain();
    expectStatus (*lib.reports, status ("Couldn't read the chain \"A\"", true));
    EXPECT_TRUE (lib.c().currentChainDirty);
    EXPECT_EQ (slotCount (lib.c()), 1u);

    ASSERT_TRUE (replaceFileWithText (file, saved));
    lib.c().revertCurrentChain();
    expectStatus (*lib.reports, status ("Reverted \"A\" to its saved version"));
    EXPECT_FALSE (lib.c().currentChainDirty);
    EXPECT_EQ (slotCount (lib.c()), 0u);
}

//==============================================================================
TEST (SaveChain, WritesAndClearsTheModifiedState)
{
    Library lib { "A" };
    appendGainPlugin (lib.c());

    EXPECT_TRUE (lib.c().saveCurrentChain());
    expectStatus (*lib.reports, status ("Saved \"A\""));
    EXPECT_FALSE (lib.c().currentChainDirty);
    const auto xml = readChain (lib.folder(), "A");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 1);

    // The chain's path taken by a folder: the write fails and the edits stay unsaved.
    appendGainPlugin (lib.c());
    const auto file = getChainFile (lib.folder(), "A");
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());
    EXPECT_FALSE (lib.c().saveCurrentChain());
    expectStatus (*lib.reports, status ("Couldn't save \"A\"", true));
    EXPECT_TRUE (lib.c().currentChainDirty);
}

TEST (SaveChainAs, TakesTheNewNameAndLeavesTheOldFile)
{
    Library lib { "A", "B" };
    lib.stashEditsOf ("B", "A");
    const auto oldText = getChainFile (lib.folder(), "A").loadFileAsString();
    appendGainPlugin (lib.c(), 0.75f);

    juce::String error;
    EXPECT_TRUE (lib.c().saveCurrentChainAs ("B", error));
    expectStatus (*lib.reports, status ("Saved as \"B\""));
    EXPECT_EQ (lib.c().currentChainName, "B");
    EXPECT_FALSE (lib.c().currentChainDirty);
    EXPECT_FALSE (lib.c().isChainDirty ("A"));
    EXPECT_EQ (lib.c().unsavedChains.count ("B"), 0u);
    EXPECT_EQ (getChainFile (lib.folder(), "A").loadFileAsString(), oldText);
    EXPECT_EQ (lib.c().settings->getValue ("currentChain"), "B");
}

TEST (SaveChainAs, EmptyNameFailedWriteAndSameName)
{
    Library lib { "A" };
    appendGainPlugin (lib.c());
    juce::String error;

    EXPECT_FALSE (lib.c().saveCurrentChainAs (" .. ", error));
    EXPECT_EQ (error, "Please enter a name for the chain.");

    getChainFile (lib.folder(), "Taken").createDirectory();
    EXPECT_FALSE (lib.c().saveCurrentChainAs ("Taken", error));
    EXPECT_EQ (error, "The chain couldn't be saved as \"Taken\".");
    EXPECT_EQ (lib.c().currentChainName, "A");
    EXPECT_TRUE (lib.c().currentChainDirty);

    lib.reports->clear();
    EXPECT_TRUE (lib.c().saveCurrentChainAs ("A", error));
    expectStatus (*lib.reports, status ("Saved \"A\""));
    EXPECT_FALSE (lib.c().currentChainDirty);
}

TEST (SaveChainAs, NameDifferingOnlyInCaseStaysTheListedName)
{
    Library lib { "Loud" };
    appendGainPlugin (lib.c());
    juce::String error;

    EXPECT_TRUE (lib.c().saveCurrentChainAs ("loud", error));
    // Where names ignore letter case this is the same file; either way the current name is one listed.
    EXPECT_TRUE (lib.chains().contains (lib.c().currentChainName));
   #if JUCE_WINDOWS
    EXPECT_EQ (lib.chains().size(), 1);
   #endif
}

//==============================================================================
TEST (RenameChain, KeepsTheEditsUnderTheNewName)
{
    Library lib { "A", "Other" };
    appendGainPlugin (lib.c());
    juce::String error;

    EXPECT_TRUE (lib.c().renameCurrentChain ("Games/B", error));
    EXPECT_EQ (lib.c().currentChainName, "Games/B");
    EXPECT_TRUE (lib.c().currentChainDirty);
    EXPECT_EQ (lib.c().settings->getValue ("currentChain"), "Games/B");
    EXPECT_EQ (lib.chains(), juce::StringArray ({ "Other", "Games/B" }));
    // The session follows at once, so a crash cannot drop the edits.
    EXPECT_EQ (sessionEntries (sessionFileOf (lib.profile)), juce::StringArray ({ "Games/B" }));
}

TEST (RenameChain, SameEmptyOrTakenNamesChangeNothing)
{
    Library lib { "A", "B" };
    juce::String error;
    lib.reports->clear();

    EXPECT_TRUE (lib.c().renameCurrentChain ("A", error));
    EXPECT_TRUE (lib.c().renameCurrentChain ("  ", error));
    EXPECT_FALSE (lib.c().renameCurrentChain ("B", error));
    EXPECT_EQ (error, "There's already a chain called \"B\".");
    EXPECT_EQ (lib.c().currentChainName, "A");
    EXPECT_EQ (lib.chains(), juce::StringArray ({ "A", "B" }));
    EXPECT_EQ (lib.reports->chainChanged, 0);

    getChainFile (lib.folder(), "Dir").createDirectory();
    EXPECT_FALSE (lib.c().renameCurrentChain ("Dir", error));
    EXPECT_EQ (error, "The chain couldn't be renamed.");
}

TEST (RenameChain, StaleEditsUnderTheNewNameAreCleared)
{
    Library lib { "A", "B" };
    lib.stashEditsOf ("B", "A");
    lib.removeFileOf ("B");

    juce::String error;
    ASSERT_TRUE (lib.c().renameCurrentChain ("B", error));
    EXPECT_FALSE (lib.c().isChainDirty ("B"));
    EXPECT_EQ (lib.c().unsavedChains.size(), 0u);
}
