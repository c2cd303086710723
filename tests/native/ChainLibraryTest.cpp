#include "ChainLibraryTestSupport.h"
#include "FileOperationsTestSupport.h"

#if JUCE_LINUX
 #include <fcntl.h>
 #include <linux/fs.h>
 #include <sys/ioctl.h>
 #include <unistd.h>
#endif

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

    // Nothing was stashed: A's edits are kept once, as the playing chain's.
    lib.c().shutdown();
    EXPECT_EQ (sessionEntries (sessionFileOf (lib.profile)), juce::StringArray ({ "A" }));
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
        expectStatus (*lib.reports, status ("Please enter a name for the chain.", true));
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

TEST (CreateChain, FailedWriteIsReportedAndChangesNothing)
{
    Library lib { "A" };
    appendGainPlugin (lib.c());
    // A file where the folder should be: nothing can be written below it.
    ASSERT_TRUE (replaceFileWithText (lib.folder().getChildFile ("Blocked"), "x"));

    juce::String error;
    lib.c().createChain ("Blocked/New", true, &error);
    const juce::String text ("Couldn't create the chain \"Blocked/New\": there's a file called \"Blocked\" where its "
                             "folder should be.");
    expectStatus (*lib.reports, status (text, true));
    EXPECT_EQ (error, text);
    EXPECT_EQ (lib.c().currentChainName, "A");
    EXPECT_EQ (slotCount (lib.c()), 1u);

    // A name that cleans to nothing gets the answer Save As gives.
    lib.c().createChain ("???", true, &error);
    expectStatus (*lib.reports, status ("Please enter a name for the chain.", true));
    EXPECT_EQ (error, "Please enter a name for the chain.");
    EXPECT_EQ (lib.c().currentChainName, "A");
    EXPECT_EQ (lib.chains(), juce::StringArray ({ "A" }));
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
    ASSERT_TRUE (lib.c().saveCurrentChain());   // writes the session file too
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
    juce::String error;
    EXPECT_FALSE (lib.c().saveCurrentChain (&error));
    expectStatus (*lib.reports, status ("Couldn't save \"A\": a folder of that name is in the way.", true));
    EXPECT_EQ (error, "Couldn't save \"A\": a folder of that name is in the way.");
    EXPECT_TRUE (lib.c().currentChainDirty);

    // Save As onto its own name fails the same way and says so to its caller.
    error.clear();
    EXPECT_FALSE (lib.c().saveCurrentChainAs ("A", error));
    EXPECT_EQ (error, "Couldn't save \"A\": a folder of that name is in the way.");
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
    EXPECT_EQ (getChainFile (lib.folder(), "A").loadFileAsString(), oldText);
    EXPECT_EQ (lib.c().settings->getValue ("currentChain"), "B");

    // B's old edits were written over, not kept aside for it.
    lib.c().switchToChain ("A", true);
    EXPECT_FALSE (lib.c().isChainDirty ("B"));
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
    EXPECT_EQ (error, "Couldn't save \"A\" as \"Taken\": a folder of that name is in the way.");
    EXPECT_EQ (lib.c().currentChainName, "A");
    EXPECT_TRUE (lib.c().currentChainDirty);

    lib.reports->clear();
    EXPECT_TRUE (lib.c().saveCurrentChainAs ("A", error));
    expectStatus (*lib.reports, status ("Saved \"A\""));
    EXPECT_FALSE (lib.c().currentChainDirty);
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
    EXPECT_FALSE (lib.c().renameCurrentChain ("  ", error));
    EXPECT_EQ (error, "Please enter a name for the chain.");
    EXPECT_FALSE (lib.c().renameCurrentChain ("B", error));
    EXPECT_EQ (error, "There's already a chain called \"B\".");
    EXPECT_EQ (lib.c().currentChainName, "A");
    EXPECT_EQ (lib.chains(), juce::StringArray ({ "A", "B" }));
    EXPECT_EQ (lib.reports->chainChanged, 0);

    getChainFile (lib.folder(), "Dir").createDirectory();
    EXPECT_FALSE (lib.c().renameCurrentChain ("Dir", error));
    EXPECT_EQ (error, "Couldn't rename \"A\" to \"Dir\": a folder of that name is in the way.");
}

// A new spelling of the chain's own name renames its one file and keeps the edits; a chain of its own
// under that exact spelling (possible where letter case makes files differ) is still taken.
TEST (RenameChain, ANewLetterCaseRenamesTheOneFile)
{
    Library lib { "A", "loud", "Z" };
    lib.c().switchToChain ("loud", true);
    appendGainPlugin (lib.c());
    juce::String error;

    EXPECT_TRUE (lib.c().renameCurrentChain ("Loud", error)) << error;
    EXPECT_EQ (lib.c().currentChainName, "Loud");
    EXPECT_EQ (lib.chains(), juce::StringArray ({ "A", "Loud", "Z" }));
    EXPECT_TRUE (getChainFile (lib.folder(), "Loud").existsAsFile());
    EXPECT_TRUE (lib.c().currentChainDirty);
    EXPECT_EQ (slotCount (lib.c()), 1u);

   #if JUCE_LINUX
    writeEmptyChain (lib.folder(), "LOUD");
    EXPECT_FALSE (lib.c().renameCurrentChain ("LOUD", error));
    EXPECT_EQ (error, "There's already a chain called \"LOUD\".");
    EXPECT_EQ (lib.c().currentChainName, "Loud");
   #endif
}

// Windows finds "Games/voice/Loud" in the chain's own folder "games": a rename whose one change is the
// letter case of a folder would have to rename the folder, and every chain in it, so it says why it does
// not instead of reporting a success that changed nothing. Any other rename takes the folders as they
// are spelt on disk, as a new chain does, also where letter case makes two folders.
namespace
{
struct FolderCaseCase
{
    const char* label;
    const char* typed;
    const char* refusedFolder;   // nullptr: renamed
    const char* current;         // the name it ends under
    std::vector<const char*> chains;
};

const FolderCaseCase folderCaseCases[] = {
    { "onlyTheTopFolder", "Games/voice/Loud", "games", "games/voice/Loud", { "games/voice/Loud", "games/voice/Other" } },
    { "onlyTheInnerFolder", "games/Voice/Loud", "games/voice", "games/voice/Loud", { "games/voice/Loud", "games/voice/Other" } },
    { "onlyBothFolders", "GAMES/VOICE/Loud", "games", "games/voice/Loud", { "games/voice/Loud", "games/voice/Other" } },
    { "andTheName", "Games/voice/Quiet", nullptr, "games/voice/Quiet", { "games/voice/Other", "games/voice/Quiet" } },
    { "andTheNamesLetterCase", "games/Voice/LOUD", nullptr, "games/voice/LOUD", { "games/voice/LOUD", "games/voice/Other" } },
    { "andAFolderToMake", "Games/other/Quiet", nullptr, "games/other/Quiet", { "games/other/Quiet", "games/voice/Other" } },
};

void PrintTo (const FolderCaseCase& c, std::ostream* os) { *os << c.label; }

class RenameFolderCase : public ::testing::TestWithParam<FolderCaseCase> {};
} // namespace

TEST_P (RenameFolderCase, IsRefusedOnlyWhenItIsTheOneChange)
{
    const auto& p = GetParam();
    Library lib { "games/voice/Loud", "games/voice/Other" };
    appendGainPlugin (lib.c());
    juce::String error;

    EXPECT_EQ (lib.c().renameCurrentChain (p.typed, error), p.refusedFolder == nullptr) << error;

    if (p.refusedFolder != nullptr)
        EXPECT_EQ (error, "Couldn't rename \"games/voice/Loud\" to \"" + juce::String (p.typed) + "\": a rename doesn't "
                          "change the letter case of the folder \"" + p.refusedFolder + "\". Rename the folder itself in "
                          "the chains folder.");

    EXPECT_EQ (lib.c().currentChainName, juce::String (p.current));
    EXPECT_EQ (lib.chains(), juce::StringArray (p.chains.data(), (int) p.chains.size()));
    EXPECT_EQ (lib.c().settings->getValue ("currentChain"), juce::String (p.current));
    EXPECT_TRUE (lib.c().currentChainDirty);
    EXPECT_EQ (lib.folder().findChildFiles (juce::File::findDirectories, false).size(), 1) << "one folder \"games\"";
}

INSTANTIATE_TEST_SUITE_P (Table, RenameFolderCase, ::testing::ValuesIn (folderCaseCases),
                          [] (const auto& info) { return std::string (info.param.label); });

// The program ended between the moves of a letter-case rename: at the next start the file comes back
// under the name it had, the one the remembered chain and the session's edits use; where a chain file of
// that name has been written since, under a free name beside it, with a word to the user.
TEST (RenameChain, AFileLeftUnderItsTemporaryNameComesBackAtStart)
{
    Profile profile;
    writeEmptyChain (profile.chainsFolder(), "A");
    writeEmptyChain (profile.chainsFolder(), "loud");
    const auto file = getChainFile (profile.chainsFolder(), "loud");
    const auto temporary = file.getSiblingFile (".loud.vocantachain-rename.tmp");

    {
        auto controller = profile.start();
        controller->switchToChain ("loud", true);
        appendGainPlugin (*controller);
        controller->shutdown();
    }

    ASSERT_TRUE (file.moveFileTo (temporary));

    {
        auto controller = profile.start();
        EXPECT_EQ (controller->currentChainName, "loud");
        EXPECT_TRUE (controller->currentChainDirty);
        EXPECT_EQ (slotCount (*controller), 1u);
        EXPECT_EQ (listChains (profile.chainsFolder()), juce::StringArray ({ "A", "loud" }));
        EXPECT_FALSE (temporary.exists());
        controller->shutdown();
    }

    // Left again, with a chain "loud" of other content written meanwhile.
    ASSERT_TRUE (file.copyFileTo (temporary));
    ASSERT_TRUE (replaceFileWithText (file, "<VocantaChain version=\"1\"/>"));

    auto controller = profile.start();
    Reports reports (*controller);
    controller->reportPendingStatus();
    EXPECT_EQ (listChains (profile.chainsFolder()), juce::StringArray ({ "A", "loud", "loud 2" }));
    expectStatus (reports, status ("A rename of \"loud\" didn't finish; the file it left is kept as the chain "
                                   "\"loud 2\"", true));
}

//==============================================================================
// A change of letter case whose file operations fail one at a time or behave as Wine's do: what the
// user is told, what is listed, and what the next start finds. The chain and its edits are never lost,
// and another chain that answers to the new name (from files copied in where letter case counts) is
// never touched.
namespace
{
struct RenameFailureCase
{
    const char* label;
    bool asUnderWine;
    std::set<int> failingMoves;
    bool copyFails;
    bool needsNamesApartByLetterCase;   // a chain "loud" beside "Loud"
    const char* error;                  // nullptr: renamed to "LOUD"
    std::vector<const char*> chains;
    std::vector<const char*> chainsAtStart;
    const char* startStatus;            // nullptr: none
};

const RenameFailureCase renameFailureCases[] = {
    { "respeltAsUnderWine", true, {}, false, false, nullptr, { "A", "LOUD" }, { "A", "LOUD" }, nullptr },
    { "firstMoveFails", false, { 1 }, false, false, "Couldn't rename \"Loud\" to \"LOUD\": the file couldn't be moved.",
      { "A", "Loud" }, { "A", "Loud" }, nullptr },
    { "copiedBack", true, { 3, 4 }, false, false, "Couldn't rename \"Loud\" to \"LOUD\": the file couldn't be moved.",
      { "A", "Loud" }, { "A", "Loud" }, nullptr },
    { "nothingWorks", true, { 3, 4 }, true, false,
      "Couldn't rename \"Loud\" to \"LOUD\": its file could be moved neither on nor back, and is kept under a "
      "temporary name until Vocanta starts again.",
      { "A" }, { "A", "Loud" },
      "A rename of \"Loud\" didn't finish; the chain \"Loud\" was brought back from the file it left" },
    { "anotherChainAnswersToTheNewName", true, {}, false, true, "There's already a chain called \"loud\".",
      { "A", "Loud", "loud" }, { "A", "Loud", "loud" }, nullptr },
};

void PrintTo (const RenameFailureCase& c, std::ostream* os) { *os << c.label; }

class RenameFailure : public ::testing::TestWithParam<RenameFailureCase> {};
} // namespace

TEST_P (RenameFailure, SaysWhyAndKeepsTheChainAndItsEdits)
{
    const auto& p = GetParam();
    ScriptedFileOperations script;   // outlives the controller that uses it
    Library lib { "A", "Loud" };

    if (p.needsNamesApartByLetterCase)
    {
        if (! keepsNamesApartByLetterCase (lib.folder()))
            GTEST_SKIP() << "this file system cannot hold names that differ only in letter case";

        ASSERT_TRUE (replaceFileWithText (getChainFile (lib.folder(), "loud"), "<VocantaChain version=\"1\"/>"));
    }

    const auto otherText = getChainFile (lib.folder(), "loud").loadFileAsString();
    lib.c().switchToChain ("Loud", true);
    appendGainPlugin (lib.c());
    lib.reports->clear();

    script.asUnderWine = p.asUnderWine;
    script.failingMoves = p.failingMoves;
    script.copyFails = p.copyFails;
    lib.c().chainFileOperations = script.make();

    juce::String error;
    EXPECT_EQ (lib.c().renameCurrentChain ("LOUD", error), p.error == nullptr) << script.calls.joinIntoString (", ");
    EXPECT_EQ (error, p.error != nullptr ? juce::String (p.error) : juce::String());
    EXPECT_EQ (lib.c().currentChainName, p.error != nullptr ? "Loud" : "LOUD");
    EXPECT_TRUE (lib.c().currentChainDirty);
    EXPECT_EQ (lib.chains(), juce::StringArray (p.chains.data(), (int) p.chains.size()));
    EXPECT_GE (lib.reports->chainChanged, lib.chains().contains (lib.c().currentChainName) ? 0 : 1) << "the list follows";

    if (p.needsNamesApartByLetterCase)
        EXPECT_EQ (getChainFile (lib.folder(), "loud").loadFileAsString(), otherText);

    // The next start: the chain is current again with its edits.
    lib.c().shutdown();
    lib.controller.reset();
    auto controller = lib.profile.start();
    Reports reports (*controller);
    controller->reportPendingStatus();

    EXPECT_EQ (listChains (lib.folder()), juce::StringArray (p.chainsAtStart.data(), (int) p.chainsAtStart.size()));
    EXPECT_EQ (reports.last().text, p.startStatus != nullptr ? juce::String (p.startStatus) : juce::String());
    EXPECT_EQ (controller->currentChainName, p.error != nullptr ? "Loud" : "LOUD");
    EXPECT_TRUE (controller->currentChainDirty);
    EXPECT_EQ (slotCount (*controller), 1u);
}

INSTANTIATE_TEST_SUITE_P (Table, RenameFailure, ::testing::ValuesIn (renameFailureCases),
                          [] (const auto& info) { return std::string (info.param.label); });

// A rename that copied the file back leaves the temporary copy beside the chain while something holds
// it. It goes as soon as it can: found at the next start, it would bring back the chain after the user
// has deleted it. Held until the controller's next timer tick, until the user deletes the chain, until
// the program ends, or beyond (then the start says what it brought back).
namespace
{
enum class HeldUntil { tick, deletion, exit, nextStart };

const char* nameOf (HeldUntil step)
{
    switch (step)
    {
        case HeldUntil::tick:       return "tick";
        case HeldUntil::deletion:   return "deletion";
        case HeldUntil::exit:       return "exit";
        case HeldUntil::nextStart:  return "nextStart";
    }

    return "";
}

void PrintTo (HeldUntil step, std::ostream* os) { *os << nameOf (step); }

class RenameCopyLeft : public ::testing::TestWithParam<HeldUntil> {};
} // namespace

TEST_P (RenameCopyLeft, GoesOnceItCanSoADeletedChainStaysDeleted)
{
    const auto heldUntil = GetParam();
    ScriptedFileOperations script;   // outlives the controller that uses it
    Library lib { "A", "Loud" };
    lib.c().switchToChain ("Loud", true);
    const auto temporary = getChainFile (lib.folder(), "Loud").getSiblingFile (".Loud.vocantachain-rename.tmp");

    script.asUnderWine = true;
    script.failingMoves = { 3, 4 };
    script.removeFails = true;
    lib.c().chainFileOperations = script.make();

    juce::String error;
    EXPECT_FALSE (lib.c().renameCurrentChain ("LOUD", error));
    EXPECT_EQ (error, "Couldn't rename \"Loud\" to \"LOUD\": the file couldn't be moved.");
    ASSERT_TRUE (temporary.existsAsFile()) << script.calls.joinIntoString (", ");

    auto release = [&] (HeldUntil step)
    {
        if (step == heldUntil)
            script.removeFails = false;
    };

    auto expectGoneAfter = [&] (HeldUntil step)
    {
        if (step == heldUntil)
            EXPECT_FALSE (temporary.exists()) << script.calls.joinIntoString (", ");
    };

    release (HeldUntil::tick);
    static_cast<juce::Timer&> (lib.c()).timerCallback();
    expectGoneAfter (HeldUntil::tick);

    release (HeldUntil::deletion);
    lib.c().deleteCurrentChain();
    expectGoneAfter (HeldUntil::deletion);
    EXPECT_EQ (lib.chains(), juce::StringArray ("A"));

    release (HeldUntil::exit);
    lib.c().shutdown();
    lib.controller.reset();
    expectGoneAfter (HeldUntil::exit);

    auto controller = lib.profile.start();
    Reports reports (*controller);
    controller->reportPendingStatus();

    if (heldUntil == HeldUntil::nextStart)
    {
        EXPECT_EQ (listChains (lib.folder()), juce::StringArray ({ "A", "Loud" }));
        expectStatus (reports, status ("A rename of \"Loud\" didn't finish; the chain \"Loud\" was brought back from "
                                       "the file it left", true));
    }
    else
    {
        EXPECT_EQ (listChains (lib.folder()), juce::StringArray ("A"));
        EXPECT_TRUE (reports.statuses.empty()) << reports.last().text;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, RenameCopyLeft,
                          ::testing::Values (HeldUntil::tick, HeldUntil::deletion, HeldUntil::exit, HeldUntil::nextStart),
                          [] (const auto& info) { return std::string (nameOf (info.param)); });

//==============================================================================
// Edits left in the stash under a name whose file is gone (deleted outside the program) belong to no
// chain any more: a command that makes a new chain of that name must not bring them back.
namespace
{
struct StaleEditsCase
{
    const char* label;
    std::vector<const char*> chains;      // the first is current
    const char* stale;                    // left with edits, then its file removed
    std::function<void (AppController&)> command;
    const char* current;                  // the chain the command ends on
};

const StaleEditsCase staleEditsCases[] = {
    { "create", { "A", "B" }, "B", [] (AppController& c) { c.createChain ("B", true); }, "B" },
    { "duplicate", { "A", "A copy" }, "A copy", [] (AppController& c) { c.duplicateCurrentChain(); }, "A copy" },
    { "rename", { "A", "B" }, "B", [] (AppController& c) { juce::String e; c.renameCurrentChain ("B", e); }, "B" },
    { "deleteTheLast", { "Solo", "Default" }, "Default", [] (AppController& c) { c.deleteCurrentChain(); }, "Default" },
};

void PrintTo (const StaleEditsCase& c, std::ostream* os) { *os << c.label; }

class StaleEdits : public ::testing::TestWithParam<StaleEditsCase> {};
} // namespace

TEST_P (StaleEdits, AreNotTakenOverByANewChainOfTheirName)
{
    const auto& p = GetParam();
    Library lib { p.chains.front() };
    for (size_t i = 1; i < p.chains.size(); ++i)
        writeEmptyChain (lib.folder(), p.chains[i]);

    lib.stashEditsOf (p.stale, p.chains.front(), 2);
    lib.removeFileOf (p.stale);
    ASSERT_TRUE (lib.c().isChainDirty (p.stale));

    p.command (lib.c());

    EXPECT_EQ (lib.c().currentChainName, p.current);
    EXPECT_EQ (slotCount (lib.c()), 0u);
    EXPECT_FALSE (lib.c().currentChainDirty);

    // Nor are they kept anywhere else.
    lib.c().shutdown();
    EXPECT_EQ (sessionEntries (sessionFileOf (lib.profile)), juce::StringArray());
}

INSTANTIATE_TEST_SUITE_P (Table, StaleEdits, ::testing::ValuesIn (staleEditsCases),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// Windows finds "games/New" in an existing "Games": the chain must then be called as its file is, or
// it is current under a name that listChains never shows, with its unsaved edits out of reach.
namespace
{
struct SpellingCase
{
    const char* label;
    std::function<void (AppController&, const juce::String&)> command;
    const char* typed;
    const char* whereCaseIsIgnored;   // the name it ends under on Windows (nullptr: as the disk has it)
    const char* whereCaseCounts;      // and where "games" and "Games" are two folders
};

const SpellingCase spellingCases[] = {
    { "createInFolder", [] (AppController& c, const juce::String& n) { c.createChain (n, true); },
      "games/New", "Games/New", "Games/New" },
    { "saveAsInFolder", [] (AppController& c, const juce::String& n) { juce::String e; c.saveCurrentChainAs (n, e); },
      "games/New", "Games/New", "games/New" },
    { "renameInFolder", [] (AppController& c, const juce::String& n) { juce::String e; c.renameCurrentChain (n, e); },
      "games/New", "Games/New", "Games/New" },
    // Over the same file where case is ignored, which keeps its spelling or takes the new one as the file
    // system does: either way the name is the one listed.
    { "saveAsOverAChainInOtherCase", [] (AppController& c, const juce::String& n) { juce::String e; c.saveCurrentChainAs (n, e); },
      "loud", nullptr, "loud" },
};

void PrintTo (const SpellingCase& c, std::ostream* os) { *os << c.label; }

class ChainNameSpelling : public ::testing::TestWithParam<SpellingCase> {};
} // namespace

TEST_P (ChainNameSpelling, TheCurrentNameIsTheOneOnDisk)
{
    const auto& p = GetParam();
    Library lib { "A", "Games/Voice", "Loud" };
    appendGainPlugin (lib.c());

    p.command (lib.c(), p.typed);

    const auto* expected = juce::File::areFileNamesCaseSensitive() ? p.whereCaseCounts : p.whereCaseIsIgnored;

    if (expected != nullptr)
        EXPECT_EQ (lib.c().currentChainName, juce::String (expected));

    EXPECT_TRUE (lib.chains().contains (lib.c().currentChainName)) << lib.chains().joinIntoString (", ");
    EXPECT_EQ (lib.c().settings->getValue ("currentChain"), lib.c().currentChainName);

    // Whatever edits the session keeps belong to chains the user can reach.
    lib.c().shutdown();
    for (auto& name : sessionEntries (sessionFileOf (lib.profile)))
        EXPECT_TRUE (lib.chains().contains (name)) << name;
}

INSTANTIATE_TEST_SUITE_P (Table, ChainNameSpelling, ::testing::ValuesIn (spellingCases),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST (DuplicateChain, FailedWriteIsReportedAndChangesNothing)
{
    Library lib { "Games/Loud" };
    appendGainPlugin (lib.c());

    // The folder removed outside the program and a file put in its place: nothing can be written there.
    ASSERT_TRUE (lib.folder().getChildFile ("Games").deleteRecursively());
    ASSERT_TRUE (replaceFileWithText (lib.folder().getChildFile ("Games"), "x"));
    lib.reports->clear();

    juce::String error;
    lib.c().duplicateCurrentChain (&error);

    expectStatus (*lib.reports, status ("Couldn't duplicate \"Games/Loud\": there's a file called \"Games\" where its "
                                        "folder should be.", true));
    EXPECT_EQ (error, lib.reports->last().text);
    EXPECT_EQ (lib.c().currentChainName, "Games/Loud");
    EXPECT_TRUE (lib.c().currentChainDirty);
    EXPECT_EQ (slotCount (lib.c()), 1u);
}

#if JUCE_LINUX
namespace
{
// The file system's immutable flag: not even root may delete, move or change the file while it is set.
// False where the file system or the user's rights do not allow it.
bool setImmutable (const juce::File& file, bool on)
{
    const auto fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY);

    if (fd < 0)
        return false;

    int flags = 0;
    auto done = ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;

    if (done)
    {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    }

    close (fd);
    return done;
}
} // namespace

// (Wine's Recycle Bin takes a read-only file; the window tests keep one under Wine by holding it open.)
TEST (DeleteChain, FailureIsReportedAndChangesNothing)
{
    Library lib { "A", "B" };
    appendGainPlugin (lib.c());
    const auto file = getChainFile (lib.folder(), "A");

    if (! setImmutable (file, true))
        GTEST_SKIP() << "this file system or user cannot keep a file from being deleted";

    lib.reports->clear();
    juce::String error;
    lib.c().deleteCurrentChain (&error);
    ASSERT_TRUE (setImmutable (file, false));

    expectStatus (*lib.reports, status ("Couldn't delete \"A\": the file couldn't be moved to the Recycle Bin.", true));
    EXPECT_EQ (error, lib.reports->last().text);
    EXPECT_EQ (lib.c().currentChainName, "A");
    EXPECT_TRUE (lib.c().currentChainDirty);
    EXPECT_EQ (slotCount (lib.c()), 1u);
    EXPECT_TRUE (file.existsAsFile());
}
#endif
