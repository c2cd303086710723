#include "ChainLibraryTestSupport.h"
#include "HookedPlugin.h"

using namespace vocanta::test;

//==============================================================================
// Which edits make the current chain modified: each case edits a saved chain of two gain plugins, step by
// step, and the chain is modified after each step exactly as the step says.
namespace
{
struct DirtyStep
{
    std::function<void (AppController&)> edit;
    bool dirty;
};

struct DirtyCase
{
    const char* name;
    std::vector<DirtyStep> steps;
};

void setGainExactly (AppController& c, int slot, float normalised)
{
    findParameter (pluginAt (c, slot), "Gain")->setValueNotifyingHost (normalised);
}

const DirtyCase dirtyCases[] = {
    { "nothing", { { [] (AppController&) {}, false } } },
    { "parameterChangedAndBack", { { [] (AppController& c) { setGainExactly (c, 0, 0.25f); }, true },
                                   { [] (AppController& c) { setGainExactly (c, 0, 0.5f); }, false } } },
    { "belowFourDecimals", { { [] (AppController& c) { setGainExactly (c, 0, 0.50001f); }, false } } },
    { "bypassedAndBack", { { [] (AppController& c) { c.setPluginEnabled (1, false); }, true },
                           { [] (AppController& c) { c.setPluginEnabled (1, true); }, false } } },
    { "movedAndBack", { { [] (AppController& c) { c.movePlugin (0, 1); }, true },
                        { [] (AppController& c) { c.movePlugin (1, 0); }, false } } },
    { "removed", { { [] (AppController& c) { c.removePlugin (1); }, true } } },
    { "added", { { [] (AppController& c) { appendGainPlugin (c, 0.5f); }, true } } },
};

void PrintTo (const DirtyCase& c, std::ostream* os) { *os << c.name; }

class DirtyEdits : public ::testing::TestWithParam<DirtyCase> {};
} // namespace

TEST_P (DirtyEdits, MarkTheChainModifiedOnlyWhileItDiffersFromItsFile)
{
    Profile profile;
    auto controller = profile.start();
    appendGainPlugin (*controller, 1.0f);
    appendGainPlugin (*controller, 2.0f);
    ASSERT_TRUE (controller->saveCurrentChain());
    ASSERT_FALSE (controller->currentChainDirty);

    for (size_t i = 0; i < GetParam().steps.size(); ++i)
    {
        SCOPED_TRACE ("after step " + std::to_string (i + 1));
        GetParam().steps[i].edit (*controller);
        controller->updateDirtyState();

        EXPECT_EQ (controller->currentChainDirty, GetParam().steps[i].dirty);
        EXPECT_EQ (controller->isChainDirty (controller->currentChainName), GetParam().steps[i].dirty);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, DirtyEdits, ::testing::ValuesIn (dirtyCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// One line per slot: the plugin's identifier, on or off, and each parameter's value to four decimals;
// a missing plugin by its name.
TEST (ChainSignature, DescribesEachSlotOnALine)
{
    Profile profile;
    PluginHooks hooks;
    auto controller = profile.start();
    EXPECT_EQ (controller->computeChainSignature(), juce::String());

    addHookedPlugins (*controller, hooks);
    const auto hooked = HookedPlugin::describe().createXml()->toString (juce::XmlElement::TextFormat().withoutHeader());
    ASSERT_TRUE (replaceFileWithText (getChainFile (profile.chainsFolder(), "Signed"),
                                      "<VocantaChain version=\"1\"><Slot>" + hooked + "</Slot>"
                                      "<Slot><Plugin name=\"Nowhere\" format=\"VST3\" file=\"/nonexistent/Nowhere.vst3\"/></Slot>"
                                      "<Slot bypassed=\"1\">" + hooked + "</Slot></VocantaChain>"));
    controller->switchToChain ("Signed", true);
    ASSERT_EQ (slotCount (*controller), 3u);
    dynamic_cast<HookedPlugin&> (pluginAt (*controller, 2)).level->setValueNotifyingHost (0.123456f);

    EXPECT_EQ (controller->computeChainSignature(),
               "InProcess-Hooked-6cc4f0d2-484f4f4b on 0.5000 1.0000\n"
               "missing:Nowhere\n"
               "InProcess-Hooked-6cc4f0d2-484f4f4b off 0.1235 1.0000\n");
}

TEST (ChainSignature, MissingSlotIsStableOverSaveAndLoad)
{
    Profile profile;
    writeEmptyChain (profile.chainsFolder(), "Default");
    ASSERT_TRUE (replaceFileWithText (getChainFile (profile.chainsFolder(), "Lost"),
                                      "<VocantaChain version=\"1\"><Slot bypassed=\"0\">"
                                      "<Plugin name=\"Nowhere\" format=\"VST3\" file=\"/nonexistent/Nowhere.vst3\"/>"
                                      "</Slot></VocantaChain>"));
    auto controller = profile.start();
    controller->switchToChain ("Lost", true);

    EXPECT_EQ (controller->computeChainSignature(), "missing:Nowhere\n");
    EXPECT_FALSE (controller->currentChainDirty);
    ASSERT_TRUE (controller->saveCurrentChain());
    controller->switchToChain ("Default", false);
    controller->switchToChain ("Lost", false);
    EXPECT_EQ (controller->computeChainSignature(), "missing:Nowhere\n");
    EXPECT_FALSE (controller->currentChainDirty);
}

//==============================================================================
TEST (Session, UnsavedEditsSurviveARestart)
{
    Profile profile;
    writeEmptyChain (profile.chainsFolder(), "A");
    writeEmptyChain (profile.chainsFolder(), "B");
    const auto session = sessionFileOf (profile);

    {
        auto controller = profile.start();
        ASSERT_EQ (controller->currentChainName, "A");

        controller->switchToChain ("B", true);
        appendGainPlugin (*controller, 1.5f);
        controller->switchToChain ("A", true);
        appendGainPlugin (*controller, 0.5f);
        appendGainPlugin (*controller, 0.25f);
        ASSERT_TRUE (controller->currentChainDirty);
        ASSERT_TRUE (controller->isChainDirty ("B"));

        controller->shutdown();
        // The current chain first, then the stash.
        EXPECT_EQ (sessionEntries (session), juce::StringArray ({ "A", "B" }));
    }

    auto controller = profile.start();
    Reports reports (*controller);
    EXPECT_EQ (controller->currentChainName, "A");
    EXPECT_TRUE (controller->currentChainDirty);
    ASSERT_EQ (slotCount (*controller), 2u);
    EXPECT_NEAR (getGain (pluginAt (*controller, 1)), 0.25f, 1.0e-4f);
    EXPECT_TRUE (controller->isChainDirty ("B"));

    // Saving A clears it and the session keeps only B.
    ASSERT_TRUE (controller->saveCurrentChain());
    EXPECT_FALSE (controller->currentChainDirty);
    EXPECT_EQ (reports.dirtyChanged, 1);
    EXPECT_EQ (sessionEntries (session), juce::StringArray ({ "B" }));

    controller->switchToChain ("B", true);
    EXPECT_TRUE (controller->currentChainDirty);
    EXPECT_EQ (reports.last().text, "Switched to \"B\" (unsaved changes)");
    ASSERT_EQ (slotCount (*controller), 1u);
    EXPECT_NEAR (getGain (pluginAt (*controller, 0)), 1.5f, 1.0e-4f);
}

// The session may be written while a switch pumps messages: by the 5 s timer, or at logoff, after which
// the process ends. That happens while the plugins of the chain switched to load, and after the swap while
// the chain that was still fading out is deleted (its plugins may pump too), when the engine already plays
// the new chain under the old name. The file written then must hold the edits of the chain being left and
// those of the chain switched to, which are still only in the stash.
namespace
{
struct SwitchWriteCase
{
    const char* name;
    bool afterTheSwap;
    std::function<void (AppController&)> write;
};

void writeByTimer (AppController& c)  { static_cast<juce::Timer&> (c).timerCallback(); }
void writeAtLogoff (AppController& c) { c.shutdown(); }

const SwitchWriteCase switchWriteCases[] = {
    { "timerWhileLoading", false, writeByTimer },
    { "logoffWhileLoading", false, writeAtLogoff },
    { "timerAfterTheSwap", true, writeByTimer },
    { "logoffAfterTheSwap", true, writeAtLogoff },
};

void PrintTo (const SwitchWriteCase& c, std::ostream* os) { *os << c.name; }

class SessionWrittenDuringASwitch : public ::testing::TestWithParam<SwitchWriteCase> {};

// Which slots of the chain are bypassed, as "01".
juce::String bypassPattern (AppController& c)
{
    juce::String pattern;

    for (auto& slot : c.audioEngine.activeChain->slots)
        pattern << (slot->bypassed.load() ? "1" : "0");

    return pattern;
}
} // namespace

TEST_P (SessionWrittenDuringASwitch, KeepsTheEditsOfBothChainsOverARestart)
{
    const auto& p = GetParam();
    Profile profile;
    PluginHooks hooks;
    juce::StringPairArray filesThen;

    {
        auto controller = profile.start();
        addHookedPlugins (*controller, hooks);
        const auto gain = gainDescription (*controller);
        ASSERT_TRUE (replaceFileWithText (getChainFile (profile.chainsFolder(), "Hooked"), chainText ({ "hooked", "gain" }, gain)));
        ASSERT_TRUE (replaceFileWithText (getChainFile (profile.chainsFolder(), "Plain"), chainText ({ "gain", "gain" }, gain)));

        controller->switchToChain ("Hooked", true);
        controller->setPluginEnabled (1, false);
        controller->switchToChain ("Plain", true);
        controller->setPluginEnabled (0, false);
        ASSERT_TRUE (controller->isChainDirty ("Hooked"));
        ASSERT_TRUE (controller->currentChainDirty);

        // After the swap: the hooked plugin left fading out is deleted then (no device runs the fade).
        if (p.afterTheSwap)
            ASSERT_NE (controller->audioEngine.fadingChain, nullptr);

        // What is on disk right after the write is all that a process ended then leaves behind.
        (p.afterTheSwap ? hooks.onDestroyed : hooks.onPrepare) = [&, armed = std::make_shared<bool> (true)]
        {
            if (! std::exchange (*armed, false))
                return;

            p.write (*controller);

            for (auto& file : { sessionFileOf (profile), profile.userFile() })
                filesThen.set (file.getFullPathName(), file.loadFileAsString());
        };

        controller->switchToChain ("Hooked", true);
        ASSERT_EQ (filesThen.size(), 2);
        hooks.onDestroyed = nullptr;
    }

    for (auto& path : filesThen.getAllKeys())
        ASSERT_TRUE (replaceFileWithText (juce::File (path), filesThen[path]));

    auto controller = profile.start();
    addHookedPlugins (*controller, hooks);
    EXPECT_TRUE (controller->isChainDirty ("Hooked"));
    EXPECT_TRUE (controller->isChainDirty ("Plain"));

    controller->switchToChain ("Hooked", true);
    EXPECT_EQ (bypassPattern (*controller), "01");
    controller->switchToChain ("Plain", true);
    EXPECT_EQ (bypassPattern (*controller), "10");
}

INSTANTIATE_TEST_SUITE_P (Table, SessionWrittenDuringASwitch, ::testing::ValuesIn (switchWriteCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The same for the chain being left, which a switch, a new chain or a revert replaces while another
// chain still fades out behind it: the fading chain's plugins are deleted as the new one is swapped in,
// when the engine already plays it under the name of the chain being left. Left clean or with edits
// (here restored from the last session), that chain must come back after a restart as the command left
// it, never as the chain that replaced it.
namespace
{
struct LeftChainCase
{
    const char* name;
    bool leftWithEdits;   // "Plain" comes with its first slot switched off
    std::function<void (AppController&)> command;
    bool editsKept;
};

const LeftChainCase leftChainCases[] = {
    { "switchFromAClean", false, [] (AppController& c) { c.switchToChain ("A", true); }, false },
    { "switchFromAnEdited", true, [] (AppController& c) { c.switchToChain ("A", true); }, true },
    { "createFromAClean", false, [] (AppController& c) { c.createChain ("New", true); }, false },
    { "createFromAnEdited", true, [] (AppController& c) { c.createChain ("New", true); }, true },
    { "revertAnEdited", true, [] (AppController& c) { c.revertCurrentChain(); }, false },
};

void PrintTo (const LeftChainCase& c, std::ostream* os) { *os << c.name; }

class SessionWrittenWhileAChainIsReplaced : public ::testing::TestWithParam<LeftChainCase> {};
} // namespace

TEST_P (SessionWrittenWhileAChainIsReplaced, KeepsTheChainBeingLeftAsTheCommandLeavesIt)
{
    const auto& p = GetParam();
    Profile profile;
    PluginHooks hooks;
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    const auto gain = fixtureDescription (formats, FixtureFormat::vst3);

    writeEmptyChain (profile.chainsFolder(), "A");
    ASSERT_TRUE (replaceFileWithText (getChainFile (profile.chainsFolder(), "Hooked"), chainText ({ "hooked", "gain" }, gain)));
    ASSERT_TRUE (replaceFileWithText (getChainFile (profile.chainsFolder(), "Plain"), chainText ({ "gain", "gain" }, gain)));

    if (p.leftWithEdits)
    {
        auto edited = juce::parseXML (chainText ({ "gain", "gain" }, gain));
        edited->getChildByName ("Slot")->setAttribute ("bypassed", 1);
        juce::XmlElement session ("VocantaSession");
        auto* entry = session.createNewChildElement ("Unsaved");
        entry->setAttribute ("name", "Plain");
        entry->addChildElement (edited.release());
        ASSERT_TRUE (replaceFileWithText (sessionFileOf (profile), session.toString()));
    }

    juce::StringPairArray filesThen;

    {
        auto controller = profile.start();
        addHookedPlugins (*controller, hooks);
        controller->switchToChain ("Hooked", true);
        controller->switchToChain ("Plain", true);
        ASSERT_EQ (controller->currentChainDirty, p.leftWithEdits);

        // The hooked plugin fades out behind "Plain" (no device runs the fade) until the command swaps.
        ASSERT_NE (controller->audioEngine.fadingChain, nullptr);
        ASSERT_EQ (hooks.alive, 1);

        hooks.onDestroyed = [&, armed = std::make_shared<bool> (true)]
        {
            if (! std::exchange (*armed, false))
                return;

            writeAtLogoff (*controller);

            for (auto& file : { sessionFileOf (profile), profile.userFile() })
                filesThen.set (file.getFullPathName(), file.loadFileAsString());
        };

        p.command (*controller);
        ASSERT_EQ (filesThen.size(), 2);
        hooks.onDestroyed = nullptr;
    }

    for (auto& path : filesThen.getAllKeys())
        ASSERT_TRUE (replaceFileWithText (juce::File (path), filesThen[path]));

    auto controller = profile.start();
    EXPECT_EQ (controller->isChainDirty ("Plain"), p.editsKept);

    controller->switchToChain ("Plain", true);
    ASSERT_EQ (controller->currentChainName, "Plain");
    EXPECT_EQ (bypassPattern (*controller), p.editsKept ? "10" : "00");
}

INSTANTIATE_TEST_SUITE_P (Table, SessionWrittenWhileAChainIsReplaced, ::testing::ValuesIn (leftChainCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (Session, EntriesOfGoneChainsAreDroppedAndBadEntriesSkipped)
{
    Profile profile;
    writeEmptyChain (profile.chainsFolder(), "Kept");
    writeEmptyChain (profile.chainsFolder(), "Other");
    const auto session = sessionFileOf (profile);
    ASSERT_TRUE (replaceFileWithText (session,
                                      "<VocantaSession>"
                                      "<Unsaved name=\"Gone\"><VocantaChain version=\"1\"/></Unsaved>"
                                      "<Unsaved name=\"Other\"><NotAChain/></Unsaved>"
                                      "<unsaved name=\"Kept\"><vocantachain version=\"1\"/></unsaved>"
                                      "</VocantaSession>"));

    auto controller = profile.start();
    EXPECT_EQ (controller->currentChainName, "Kept");
    EXPECT_TRUE (controller->currentChainDirty);
    EXPECT_FALSE (controller->isChainDirty ("Gone"));
    EXPECT_FALSE (controller->isChainDirty ("Other"));

    controller->shutdown();
    EXPECT_EQ (sessionEntries (session), juce::StringArray ({ "Kept" }));
}

// The controller's own 5 s timer keeps the session: it writes once something changed, and leaves the file
// alone while nothing does.
TEST (Session, TheTimerWritesAfterAChangeAndOnlyThen)
{
    Profile profile;
    writeEmptyChain (profile.chainsFolder(), "A");
    auto controller = profile.start();
    const auto session = sessionFileOf (profile);
    appendGainPlugin (*controller);
    ASSERT_FALSE (sessionEntries (session).contains ("A"));

    const auto changed = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 70 && ! sessionEntries (session).contains ("A"); ++i)
        pumpMessages (100);

    EXPECT_EQ (sessionEntries (session), juce::StringArray ({ "A" }));
    EXPECT_LT (juce::Time::getMillisecondCounter() - changed, 6500u);

    const juce::Time longAgo (2001, 0, 1, 0, 0);
    ASSERT_TRUE (session.setLastModificationTime (longAgo));
    pumpMessages (5500);
    EXPECT_EQ (session.getLastModificationTime(), longAgo);
}

TEST (Session, UnreadableFileIsKeptAsideBeforeAnythingIsWritten)
{
    Profile profile;
    writeEmptyChain (profile.chainsFolder(), "Default");
    const auto session = sessionFileOf (profile);
    const juce::String damaged = "<VocantaSession><Unsaved name=\"Default\"><VocantaChain";
    ASSERT_TRUE (replaceFileWithText (session, damaged));

    auto controller = profile.start();
    juce::String status;
    controller->onStatus = [&] (const juce::String& text, bool) { status = text; };
    controller->reportPendingStatus();
    controller->shutdown();

    const auto aside = profile.vocantaFolder().getChildFile ("Session (unreadable).xml");
    EXPECT_EQ (aside.loadFileAsString(), damaged);
    EXPECT_TRUE (status.contains ("Session (unreadable).xml"));
    // The new session file is the program's own again.
    EXPECT_NE (juce::parseXMLIfTagMatches (session, "VocantaSession"), nullptr);
}
