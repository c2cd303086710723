#include "FileOperationsTestSupport.h"

#include "controller/ChainFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#if JUCE_LINUX
 #include <csignal>
 #include <sys/resource.h>
#endif

using namespace vocanta::test;

namespace juce
{
static void PrintTo (const StringArray& names, std::ostream* os)
{
    *os << "{ \"" << names.joinIntoString ("\", \"") << "\" }";
}
} // namespace juce

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// A fresh chains folder inside a scratch folder, so that a test can also see whether anything
// escaped into the folder above it.
class ChainFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (chains.createDirectory().wasOk());
    }

    std::unique_ptr<juce::XmlElement> makeChain (const juce::String& marker, int slots = 1)
    {
        auto chain = std::make_unique<juce::XmlElement> ("VocantaChain");

        for (int i = 0; i < slots; ++i)
        {
            auto* slot = chain->createNewChildElement ("Slot");
            slot->setAttribute ("name", marker + " " + juce::String (i));
            slot->setAttribute ("state", juce::String::repeatedString ("QUJD", 40));
        }

        return chain;
    }

    juce::StringArray allFilesUnder (const juce::File& folder) const
    {
        juce::StringArray paths;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            paths.add (f.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

        paths.sort (false);
        return paths;
    }

    juce::TemporaryFile scratch { juce::String(), juce::TemporaryFile::useHiddenFile }; // removed with its content
    juce::File root { scratch.getFile() };
    juce::File chains { root.getChildFile ("Chains") };
};

//==============================================================================
// Typed names: what sanitising makes of them, and where their chain file lands.
struct NameCase
{
    const char* typed;
    const char* sanitised;
};

const NameCase nameCases[] = {
    { "Loud", "Loud" },
    { "Games/Voice/Deep", "Games/Voice/Deep" },
    { "../x", "x" },
    { "..\\..\\x", "x" },
    { "C:\\x", "C/x" },
    { "C:x", "Cx" },
    { "\\\\srv\\sh\\x", "srv/sh/x" },
    { "/abs/x", "abs/x" },
    { "a/../../b", "a/b" },
    { " a:b / ..\\c. ", "ab/c" },
    { "~/x", "~/x" },
    { "~", "~" },
    { ".hidden", ".hidden" },
    { "...x", "...x" },
    { "Loud. ", "Loud" },
    { "a . . /b", "a/b" },
    { "Lo\tud\x01\x1f\r\n", "Loud" },
    { " \t a \x7 ", "a" },
    { "x\x0b. ", "x" },
    { "a*b?c\"d<e>f|g", "abcdefg" },
    { "x::$DATA", "x$DATA" },
    { "CON", "CON_" },
    { "con.txt", "con_.txt" },
    { "Games/nul", "Games/nul_" },
    { "AUX./x", "AUX_/x" },
    { "PRN .x", "PRN_ .x" },
    { "COM1", "COM1_" },
    { "lpt9", "lpt9_" },
    { "COM0", "COM0_" },
    { "CONIN$", "CONIN$_" },
    { "conout$.x", "conout$_.x" },
    { "COM\xc2\xb9", "COM\xc2\xb9_" },
    { "CONSOLE", "CONSOLE" },
    { "COM10", "COM10" },
    { "NUL_", "NUL_" },
    { "a CON", "a CON" },
    { ":*?\"<>|/\\. ..  ", "" },
    { " / .. / \\ ", "" },
    { "", "" },
};

TEST_F (ChainFilesTest, SanitisedNamesAndTheirFilesStayInsideTheChainsFolder)
{
    for (const auto& c : nameCases)
    {
        const auto typed = utf8 (c.typed);
        const auto expected = utf8 (c.sanitised);
        SCOPED_TRACE (("typed '" + typed + "'").toStdString());

        EXPECT_EQ (sanitiseChainName (typed), expected);
        EXPECT_EQ (sanitiseChainName (expected), expected) << "sanitising again changes the name";

        const auto file = getChainFile (chains, typed);
        EXPECT_TRUE (file.isAChildOf (chains)) << file.getFullPathName();
        EXPECT_EQ (file.getRelativePathFrom (chains).replaceCharacter ('\\', '/'), expected + ".vocantachain");

        if (expected.isEmpty())
        {
            EXPECT_FALSE (writeChain (chains, typed, *makeChain ("x")));
            EXPECT_EQ (readChain (chains, typed), nullptr);
            continue;
        }

        // The real file system has the last word: the file must be a plain file where we expect it,
        // listed under the sanitised name, and nothing may land beside the chains folder.
        const auto chain = makeChain (typed);
        ASSERT_TRUE (writeChain (chains, typed, *chain));
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (listChains (chains), juce::StringArray (expected));
        const auto back = readChain (chains, expected);
        ASSERT_NE (back, nullptr);
        EXPECT_TRUE (back->isEquivalentTo (chain.get(), false));
        EXPECT_EQ (allFilesUnder (root), juce::StringArray ("Chains/" + expected + ".vocantachain"));

        ASSERT_TRUE (chains.deleteRecursively());
        ASSERT_TRUE (chains.createDirectory().wasOk());
    }
}

TEST (ChainNames, LeafParentAndJoin)
{
    struct Case { const char* name; const char* parent; const char* leaf; };
    const Case cases[] = {
        { "Loud", "", "Loud" },
        { "Games/Loud", "Games", "Loud" },
        { "Games/Voice/Deep", "Games/Voice", "Deep" },
        { "", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (getChainNameParent (c.name), c.parent);
        EXPECT_EQ (getChainNameLeaf (c.name), c.leaf);
        EXPECT_EQ (joinChainName (c.parent, c.leaf), c.name);
    }
}

//==============================================================================
TEST (ChainNames, DisplayOrder)
{
    juce::StringArray names { "Zed", "b/x", "a/y", "chain 10", "Chain 2", "a/b/z" };
    std::sort (names.begin(), names.end(), chainNameLess);
    EXPECT_EQ (names, juce::StringArray ({ "Chain 2", "chain 10", "Zed", "a/y", "a/b/z", "b/x" }));
}

// std::sort needs a strict weak ordering. Names that read alike in natural, case-blind order but
// differ in text (folders "A" and "a", "x 1" and "x  1") must still be ordered one way.
TEST (ChainNames, OrderIsStrictAndTotalOverNamesThatReadAlike)
{
    const juce::StringArray names { "A/z", "a/y", "A/x", "a/x", "Loud", "loud", "LOUD", "x 1", "x  1",
                                    "x/01", "x/1", "x/001", "X/1", "Chain 2", "chain 10", "b/x",
                                    "a/b/z", "A/b/z", "a b/c", "a  b/c", "_", "a", "" };

    for (const auto& a : names)
    {
        EXPECT_FALSE (chainNameLess (a, a)) << a;

        for (const auto& b : names)
        {
            if (a == b)
                continue;

            // Different texts always have one order, so incomparability cannot break transitivity.
            EXPECT_NE (chainNameLess (a, b), chainNameLess (b, a)) << a << " / " << b;

            for (const auto& c : names)
            {
                if (chainNameLess (a, b) && chainNameLess (b, c))
                    EXPECT_TRUE (chainNameLess (a, c)) << a << " < " << b << " < " << c;
            }
        }
    }

    auto forward = names;
    auto backward = names;
    std::reverse (backward.begin(), backward.end());
    std::sort (forward.begin(), forward.end(), chainNameLess);
    std::sort (backward.begin(), backward.end(), chainNameLess);
    EXPECT_EQ (forward, backward);
}

//==============================================================================
TEST_F (ChainFilesTest, NestedChainsAreListedInDisplayOrderAndReadBackEqual)
{
    const juce::StringArray written { "Zed", "b/x", "a/y", "chain 10", "Chain 2", "a/b/z", "X.vocantachain/Y" };

    for (const auto& name : written)
        ASSERT_TRUE (writeChain (chains, name, *makeChain (name, 2))) << name;

    // Neither folders, other extensions, left-over temporary files nor hand-placed files whose names
    // sanitising would change (the other operations would reach another file) are chains.
    chains.getChildFile ("Empty").createDirectory();
    chains.getChildFile ("notes.txt").replaceWithText ("x");
    chains.getChildFile (".Zed.vocantachain-1a2b.tmp").replaceWithText ("junk");
    chains.getChildFile (" Loud.vocantachain").replaceWithText (getXmlFileText (*makeChain ("hand")));
    chains.getChildFile (" Games").getChildFile ("Loud.vocantachain").replaceWithText (getXmlFileText (*makeChain ("hand")));

    EXPECT_EQ (listChains (chains),
               juce::StringArray ({ "Chain 2", "chain 10", "Zed", "a/y", "a/b/z", "b/x", "X.vocantachain/Y" }));

    for (const auto& name : written)
    {
        const auto back = readChain (chains, name);
        ASSERT_NE (back, nullptr) << name;
        EXPECT_TRUE (back->isEquivalentTo (makeChain (name, 2).get(), false)) << name;
    }

    EXPECT_TRUE (chains.getChildFile ("Games").createDirectory());
    EXPECT_EQ (getChainFile (chains, "a:b/c"), getChainFile (chains, "ab/c"));
    EXPECT_TRUE (chainExists (chains, "a/b/z"));
    EXPECT_FALSE (chainExists (chains, "X")) << "a folder is not a chain";
    EXPECT_FALSE (chainExists (chains, "Games/Missing"));
    EXPECT_TRUE (listChains (chains.getChildFile ("Nowhere")).isEmpty());
}

TEST_F (ChainFilesTest, ReadingRefusesMissingBrokenAndForeignFiles)
{
    ASSERT_TRUE (chains.getChildFile ("Broken.vocantachain").replaceWithText ("<VocantaChain><Slot"));
    ASSERT_TRUE (chains.getChildFile ("Foreign.vocantachain").replaceWithText ("<?xml version=\"1.0\"?>\n<Other/>"));
    ASSERT_TRUE (chains.getChildFile ("Folder.vocantachain").createDirectory());

    for (auto* name : { "Missing", "Broken", "Foreign", "Folder" })
        EXPECT_EQ (readChain (chains, name), nullptr) << name;
}

TEST_F (ChainFilesTest, FileTextIsTheXmlDeclarationAndCrLfLines)
{
    const auto chain = makeChain ("Loud");
    ASSERT_TRUE (writeChain (chains, "Loud", *chain));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (getChainFile (chains, "Loud").loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VocantaChain>\r\n")) << text;
    EXPECT_TRUE (text.endsWith ("</VocantaChain>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (text, getXmlFileText (*chain));
}

TEST_F (ChainFilesTest, UnchangedTextLeavesTheFileUntouched)
{
    const auto chain = makeChain ("Loud");
    ASSERT_TRUE (writeChain (chains, "Games/Loud", *chain));

    const auto file = getChainFile (chains, "Games/Loud");
    const juce::Time longAgo (2001, 0, 1, 12, 0);
    ASSERT_TRUE (file.setLastModificationTime (longAgo));

    EXPECT_TRUE (writeChain (chains, "Games/Loud", *chain));
    EXPECT_EQ (file.getLastModificationTime(), longAgo);
    EXPECT_EQ (allFilesUnder (chains), juce::StringArray ("Games/Loud.vocantachain"));

    const auto changed = makeChain ("Changed");
    EXPECT_TRUE (writeChain (chains, "Games/Loud", *changed));
    EXPECT_NE (file.getLastModificationTime(), longAgo);
    EXPECT_TRUE (readChain (chains, "Games/Loud")->isEquivalentTo (changed.get(), false));
    EXPECT_EQ (allFilesUnder (chains), juce::StringArray ("Games/Loud.vocantachain"));
}

// A write that fails must leave the old chain whole and no temporary file behind. On Linux the
// file-size limit makes the write itself fail part-way, as a full disk does; on Windows another
// program holding the chain file open makes the final replacement fail.
TEST_F (ChainFilesTest, FailedWriteLeavesTheOldBytesAndNoStrayFile)
{
    const auto oldChain = makeChain ("Old");
    ASSERT_TRUE (writeChain (chains, "Loud", *oldChain));
    const auto file = getChainFile (chains, "Loud");
    juce::MemoryBlock oldBytes;
    ASSERT_TRUE (file.loadFileAsData (oldBytes));

    const auto bigChain = makeChain ("New", 50);
    ASSERT_GT (getXmlFileText (*bigChain).getNumBytesAsUTF8(), oldBytes.getSize() + 1000);

  #if JUCE_LINUX
    rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    auto limited = saved;
    limited.rlim_cur = (rlim_t) oldBytes.getSize() + 500;
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const auto written = writeChain (chains, "Loud", *bigChain);

    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, oldHandler);
  #elif JUCE_WINDOWS
    bool written = true;
    {
        juce::FileOutputStream holder (file); // opened without delete sharing, as an editor might
        ASSERT_TRUE (holder.openedOk());
        written = writeChain (chains, "Loud", *bigChain);
    }
  #else
    GTEST_SKIP() << "no way to make a write fail here";
    const bool written = true;
  #endif

    auto filesLeft = [this]
    {
        auto files = allFilesUnder (chains);
      #if JUCE_WINDOWS
        // Wine's ReplaceFileW (not Windows') creates an "rfXXXX.tmp" to move a locked target aside
        // and leaves it behind when that move fails. Our own temporary files start with a dot.
        files.strings.removeIf ([] (const juce::String& f) { return f.matchesWildcard ("rf*.tmp", true); });
      #endif
        return files;
    };

    EXPECT_FALSE (written);
    juce::MemoryBlock nowBytes;
    ASSERT_TRUE (file.loadFileAsData (nowBytes));
    EXPECT_TRUE (nowBytes == oldBytes);
    EXPECT_EQ (filesLeft(), juce::StringArray ("Loud.vocantachain"));

    // Nothing stuck: the next write goes through.
    EXPECT_TRUE (writeChain (chains, "Loud", *bigChain));
    EXPECT_EQ (filesLeft(), juce::StringArray ("Loud.vocantachain"));
}

TEST_F (ChainFilesTest, ReplacingAFileRefusesAFolderAndAMissingParent)
{
    const auto folder = chains.getChildFile ("Session.xml");
    ASSERT_TRUE (folder.getChildFile ("inner.txt").create().wasOk());

    EXPECT_FALSE (replaceFileWithText (folder, "text"));
    EXPECT_TRUE (folder.getChildFile ("inner.txt").existsAsFile());
    EXPECT_FALSE (replaceFileWithText (chains.getChildFile ("No/Such.xml"), "text"));
    EXPECT_EQ (allFilesUnder (chains), juce::StringArray ("Session.xml/inner.txt"));

    const auto session = chains.getSiblingFile ("Session.xml");
    EXPECT_TRUE (replaceFileWithText (session, utf8 ("caf\xc3\xa9\r\n")));
    EXPECT_EQ (session.getSize(), 7);
    EXPECT_TRUE (replaceFileWithText (session, {}));
    EXPECT_TRUE (session.existsAsFile());
    EXPECT_EQ (session.getSize(), 0);
}

//==============================================================================
TEST_F (ChainFilesTest, UniqueNames)
{
    for (auto* name : { "Chain", "Games/Loud", "Games/Loud 2", "Deep" })
        ASSERT_TRUE (writeChain (chains, name, *makeChain (name)));
    ASSERT_TRUE (chains.getChildFile ("Taken.vocantachain").createDirectory());

    struct Case { const char* wanted; const char* unique; };
    const Case cases[] = {
        { "", "Chain 2" },
        { " :: ", "Chain 2" },
        { "Chain 2", "Chain 2" },
        { "Games/Loud", "Games/Loud 3" },
        { "Games/Loud 3", "Games/Loud 3" },
        { "New", "New" },
        { "Games/New:", "Games/New" },
        { "Taken", "Taken 2" },           // a folder at the path counts as taken
        { "deep", "deep 2" },             // one file on Windows
        { "games/LOUD", "Games/LOUD 3" }, // existing folders keep their spelling on disk
        { "games/New/x", "Games/New/x" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeUniqueChainName (chains, c.wanted), c.unique) << c.wanted;

    EXPECT_EQ (makeUniqueChainName (chains.getChildFile ("Empty"), {}), "Chain");
}

TEST_F (ChainFilesTest, RenameMovesOnlyOntoAFreeName)
{
    const auto loud = makeChain ("Loud");
    const auto deep = makeChain ("Deep");
    ASSERT_TRUE (writeChain (chains, "Loud", *loud));
    ASSERT_TRUE (writeChain (chains, "Deep", *deep));
    ASSERT_TRUE (chains.getChildFile ("Folder.vocantachain").createDirectory());

    // Refused, and nothing changes: an existing chain (in any letter case), a folder, an empty name,
    // a missing source or a source that is a folder.
    const std::pair<const char*, const char*> refused[] = {
        { "Loud", "Deep" }, { "Loud", "DEEP" }, { "Loud", "Folder" }, { "Loud", ":" },
        { "Missing", "Other" }, { "Folder", "Other" }, { "Loud", "Loud" },
    };

    for (const auto& [from, to] : refused)
    {
        EXPECT_FALSE (renameChain (chains, from, to)) << from << " -> " << to;
        EXPECT_EQ (listChains (chains), juce::StringArray ({ "Deep", "Loud" }));
        EXPECT_TRUE (readChain (chains, "Loud")->isEquivalentTo (loud.get(), false));
        EXPECT_TRUE (readChain (chains, "Deep")->isEquivalentTo (deep.get(), false));
        EXPECT_TRUE (chains.getChildFile ("Folder.vocantachain").isDirectory());
    }

    EXPECT_TRUE (renameChain (chains, "Loud", "Games/Voice/Loud"));
    EXPECT_EQ (listChains (chains), juce::StringArray ({ "Deep", "Games/Voice/Loud" }));
    EXPECT_TRUE (readChain (chains, "Games/Voice/Loud")->isEquivalentTo (loud.get(), false));
}

// A new letter case of the chain's own name respells its one file and leaves nothing else behind (under
// Wine, whose file system keeps the spelling of a single move, through a temporary name). Folders that
// exist keep their spelling, also where letter case would make another folder: a new name that changes
// only theirs is refused.
TEST_F (ChainFilesTest, ANewLetterCaseRespellsTheOneFile)
{
    const auto loud = makeChain ("Loud");
    ASSERT_TRUE (writeChain (chains, "Games/loud", *loud));

    EXPECT_TRUE (renameChain (chains, "Games/loud", "Games/Loud"));
    EXPECT_EQ (allFilesUnder (chains), juce::StringArray ("Games/Loud.vocantachain"));
    EXPECT_TRUE (readChain (chains, "Games/Loud")->isEquivalentTo (loud.get(), false));

    EXPECT_FALSE (renameChain (chains, "Games/Loud", "games/Loud"));
    EXPECT_EQ (allFilesUnder (chains), juce::StringArray ("Games/Loud.vocantachain"));

    EXPECT_TRUE (renameChain (chains, "Games/Loud", "GAMES/LOUD"));
    EXPECT_EQ (allFilesUnder (chains), juce::StringArray ("Games/LOUD.vocantachain"));

    EXPECT_TRUE (renameChain (chains, "Games/LOUD", "games/Quiet"));
    EXPECT_EQ (allFilesUnder (chains), juce::StringArray ("Games/Quiet.vocantachain"));
    EXPECT_EQ (chains.findChildFiles (juce::File::findDirectories, false).size(), 1);
    const auto quiet = readChain (chains, "Games/Quiet");
    ASSERT_NE (quiet, nullptr);
    EXPECT_TRUE (quiet->isEquivalentTo (loud.get(), false));
}

//==============================================================================
// A change of letter case step by step, with the file operations made to fail one at a time and to behave
// as Wine's do (there the first move changes nothing, and the file goes through a temporary name: moves 2
// to the temporary name, 3 on to the new name, 4 back). Whatever fails, the chain's content is never lost
// and no other file is touched; a temporary copy stays only while something holds it, and what waits
// under the temporary name comes back at start-up.
struct RenameStepsCase
{
    const char* label;
    const char* from;
    std::vector<const char*> others;   // other chain files in its folder
    bool asUnderWine;
    std::set<int> failingMoves;
    bool copyFails, removeFails;
    bool renamed;
    std::vector<const char*> after;     // the files under the chains folder afterwards
    bool copyLeft;                      // the temporary copy is named to the caller
    std::vector<const char*> afterStart;   // and once start-up has run
};

constexpr const char* temporaryOfLoud = "Games/.Loud.vocantachain-rename.tmp";

const RenameStepsCase renameStepsCases[] = {
    { "respeltAsUnderWine", "Games/Loud", {}, true, {}, false, false, true,
      { "Games/LOUD.vocantachain" }, false, { "Games/LOUD.vocantachain" } },
    { "firstMoveFails", "Games/Loud", {}, false, { 1 }, false, false, false,
      { "Games/Loud.vocantachain" }, false, { "Games/Loud.vocantachain" } },
    { "moveToTheTemporaryNameFails", "Games/Loud", {}, true, { 2 }, false, false, false,
      { "Games/Loud.vocantachain" }, false, { "Games/Loud.vocantachain" } },
    // A copy needs room on the disk that a move does not: the move back is tried first.
    { "moveOnFailsAndBackWorks", "Games/Loud", {}, true, { 3 }, true, false, false,
      { "Games/Loud.vocantachain" }, false, { "Games/Loud.vocantachain" } },
    { "copiedBack", "Games/Loud", {}, true, { 3, 4 }, false, false, false,
      { "Games/Loud.vocantachain" }, false, { "Games/Loud.vocantachain" } },
    { "copiedBackWhileTheTemporaryCopyIsHeld", "Games/Loud", {}, true, { 3, 4 }, false, true, false,
      { temporaryOfLoud, "Games/Loud.vocantachain" }, true, { "Games/Loud.vocantachain" } },
    { "nothingWorks", "Games/Loud", {}, true, { 3, 4 }, true, false, false,
      { temporaryOfLoud }, false, { "Games/Loud.vocantachain" } },
    // Wine would find the other chain at the new name and remove it first. Which of the two its own
    // lookup meets first depends on the folder, so both ways round.
    { "anotherChainAnswersToTheNewName", "Games/Loud", { "Games/loud" }, true, {}, false, false, false,
      { "Games/Loud.vocantachain", "Games/loud.vocantachain" }, false,
      { "Games/Loud.vocantachain", "Games/loud.vocantachain" } },
    { "anotherChainAnswersToTheNewNameTheOtherWayRound", "Games/loud", { "Games/Loud" }, true, {}, false, false, false,
      { "Games/Loud.vocantachain", "Games/loud.vocantachain" }, false,
      { "Games/Loud.vocantachain", "Games/loud.vocantachain" } },
};

void PrintTo (const RenameStepsCase& c, std::ostream* os) { *os << c.label; }

class RenameStepsTest : public ChainFilesTest, public ::testing::WithParamInterface<RenameStepsCase> {};

TEST_P (RenameStepsTest, NeverLoseTheChainNorTouchAnotherFile)
{
    const auto& p = GetParam();

    ASSERT_TRUE (writeChain (chains, p.from, *makeChain ("Loud")));
    const auto content = getChainFile (chains, p.from).loadFileAsString();

    for (const auto* other : p.others)
    {
        if (! keepsNamesApartByLetterCase (chains))
            GTEST_SKIP() << "this file system cannot hold names that differ only in letter case";

        ASSERT_TRUE (writeChain (chains, other, *makeChain (other)));
    }

    ScriptedFileOperations script;
    script.asUnderWine = p.asUnderWine;
    script.failingMoves = p.failingMoves;
    script.copyFails = p.copyFails;
    script.removeFails = p.removeFails;

    juce::File copyLeft;
    EXPECT_EQ (renameChain (chains, p.from, "Games/LOUD", script.make(), &copyLeft), p.renamed)
        << script.calls.joinIntoString (", ");

    // Each file holds what it held: the renamed chain's content wherever it went, the others their own.
    auto expectFiles = [&] (const std::vector<const char*>& expected)
    {
        juce::StringArray paths;
        for (const auto* path : expected)
            paths.add (path);
        paths.sort (false);

        EXPECT_EQ (allFilesUnder (chains), paths) << script.calls.joinIntoString (", ");

        for (const auto& path : allFilesUnder (chains))
        {
            const auto name = path.upToLastOccurrenceOf (".vocantachain", false, false);
            const auto isOther = std::any_of (p.others.begin(), p.others.end(), [&] (auto* o) { return name == o; });
            const auto expectedContent = isOther ? getXmlFileText (*makeChain (name)) : content;
            EXPECT_EQ (chains.getChildFile (path).loadFileAsString(), expectedContent) << path;
        }
    };

    expectFiles (p.after);
    EXPECT_EQ (copyLeft, p.copyLeft ? chains.getChildFile (temporaryOfLoud) : juce::File());

    const auto restored = restoreInterruptedRenames (chains);
    expectFiles (p.afterStart);

    // Only a chain that was missing is said to be brought back.
    const auto broughtBack = p.after.size() == 1 && juce::String (p.after.front()) == temporaryOfLoud;
    EXPECT_EQ (restored.getDescription(), broughtBack ? juce::String ("Games/Loud = Games/Loud, ") : juce::String());
}

INSTANTIATE_TEST_SUITE_P (Table, RenameStepsTest, ::testing::ValuesIn (renameStepsCases),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// Start-up brings back what a change of letter case left under its temporary name: under the name it
// had, never over a chain file, and only files of that making.
struct RestoreCase
{
    const char* label;
    std::vector<std::pair<const char*, const char*>> files;   // path under the chains folder, content
    std::vector<std::pair<const char*, const char*>> after;
    std::vector<std::pair<const char*, const char*>> renamed;  // the name it had, the name it got
};

const RestoreCase restoreCases[] = {
    { "atTheTop", { { ".Loud.vocantachain-rename.tmp", "old" } }, { { "Loud.vocantachain", "old" } },
      { { "Loud", "Loud" } } },
    { "numberedInAFolder", { { "Games/.Loud.vocantachain-rename2.tmp", "old" } },
      { { "Games/Loud.vocantachain", "old" } }, { { "Games/Loud", "Games/Loud" } } },
    { "nameTakenByTheSameFile", { { ".Loud.vocantachain-rename.tmp", "old" }, { "Loud.vocantachain", "old" } },
      { { "Loud.vocantachain", "old" } }, {} },
    { "nameTakenByAnotherFile", { { ".Loud.vocantachain-rename.tmp", "old" }, { "LOUD.vocantachain", "new" } },
      { { "LOUD.vocantachain", "new" }, { "Loud 2.vocantachain", "old" } }, { { "Loud", "Loud 2" } } },
    { "otherTemporaryFiles",
      { { ".Loud.vocantachain-1a2b3c.tmp", "write" }, { ".Loud.txt-rename.tmp", "text" },
        { "Loud.vocantachain-rename.tmp", "no dot" }, { ".Loud.vocantachain-renamed.tmp", "other" } },
      { { ".Loud.txt-rename.tmp", "text" }, { ".Loud.vocantachain-1a2b3c.tmp", "write" },
        { ".Loud.vocantachain-renamed.tmp", "other" }, { "Loud.vocantachain-rename.tmp", "no dot" } },
      {} },
};

void PrintTo (const RestoreCase& c, std::ostream* os) { *os << c.label; }

class RestoreTest : public ChainFilesTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P (RestoreTest, BringsBackWhatARenameLeftUnderItsTemporaryName)
{
    const auto& p = GetParam();

    for (const auto& [path, content] : p.files)
    {
        const auto file = chains.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (content));
    }

    const auto renamed = restoreInterruptedRenames (chains);

    juce::StringArray expectedFiles, expectedContents, contents;

    for (const auto& [path, content] : p.after)
    {
        expectedFiles.add (path);
        expectedContents.add (juce::String (path) + ": " + content);
    }

    expectedFiles.sort (false);
    expectedContents.sort (false);
    EXPECT_EQ (allFilesUnder (chains), expectedFiles);

    for (const auto& path : allFilesUnder (chains))
        contents.add (path + ": " + chains.getChildFile (path).loadFileAsString());

    EXPECT_EQ (contents, expectedContents);

    juce::StringPairArray expectedRenamed;
    for (const auto& [from, to] : p.renamed)
        expectedRenamed.set (from, to);

    EXPECT_EQ (renamed.getDescription(), expectedRenamed.getDescription());
}

INSTANTIATE_TEST_SUITE_P (Table, RestoreTest, ::testing::ValuesIn (restoreCases),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (ChainFilesTest, DeleteTakesOnlyTheChainFile)
{
  #if JUCE_LINUX
    // The framework finds the trash through HOME: use one of our own, not the user's.
    const juce::String oldHome (getenv ("HOME"));
    setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    const juce::ScopeGuard restoreHome { [&oldHome] { setenv ("HOME", oldHome.toRawUTF8(), 1); } };
    const auto trash = root.getChildFile (".local/share/Trash/files");
    ASSERT_TRUE (trash.createDirectory().wasOk());
  #endif

    ASSERT_TRUE (writeChain (chains, "Loud", *makeChain ("Loud")));
    ASSERT_TRUE (writeChain (chains, "X.vocantachain/Y", *makeChain ("Y")));

    EXPECT_TRUE (deleteChain (chains, "Loud"));
    EXPECT_FALSE (getChainFile (chains, "Loud").exists());
  #if JUCE_LINUX
    EXPECT_TRUE (trash.getChildFile ("Loud.vocantachain").existsAsFile()) << "moved to the trash";
  #endif
    EXPECT_TRUE (deleteChain (chains, "Loud")) << "already gone";

    // Chain "X" would be the folder that holds chain "X.vocantachain/Y".
    EXPECT_TRUE (deleteChain (chains, "X"));
    EXPECT_EQ (listChains (chains), juce::StringArray ("X.vocantachain/Y"));
    EXPECT_TRUE (deleteChain (chains, "X.vocantachain/Y"));
    EXPECT_TRUE (listChains (chains).isEmpty());
    EXPECT_TRUE (chains.getChildFile ("X.vocantachain").isDirectory()) << "folders are never removed";
}
} // namespace

TEST (ChainFilesWithoutAFolder, NothingIsWrittenReadOrListed)
{
    // An unknown application-data folder leaves the chains folder invalid; names must not resolve
    // against the drive's root then.
    const juce::File none;
    juce::XmlElement chain ("VocantaChain");
    EXPECT_EQ (getChainFile (none, "Default"), juce::File());
    EXPECT_FALSE (writeChain (none, "Default", chain));
    EXPECT_FALSE (chainExists (none, "Default"));
    EXPECT_EQ (readChain (none, "Default"), nullptr);
    EXPECT_TRUE (listChains (none).isEmpty());
    EXPECT_FALSE (renameChain (none, "Default", "Other"));
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("Default.vocantachain").exists());
}
