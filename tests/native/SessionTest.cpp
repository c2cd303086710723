#include "ChainLibraryTestSupport.h"

using namespace vocanta::test;

//==============================================================================
// Which edits make the current chain modified: each case edits a saved chain of two gain plugins.
namespace
{
struct DirtyCase
{
    const char* name;
    std::function<void (AppController&)> edit;
    bool dirty;
};

void setGainExactly (AppController& c, int slot, float normalised)
{
    findParameter (pluginAt (c, slot), "Gain")->setValueNotifyingHost (normalised);
}

const DirtyCase dirtyCases[] = {
    { "nothing", [] (AppController&) {}, false },
    { "parameterChanged", [] (AppController& c) { setGainExactly (c, 0, 0.25f); }, true },
    { "parameterChangedAndBack", [] (AppController& c) { setGainExactly (c, 0, 0.25f); setGainExactly (c, 0, 0.5f); }, false },
    { "belowFourDecimals", [] (AppController& c) { setGainExactly (c, 0, 0.50001f); }, false },
    { "bypassed", [] (AppController& c) { c.audioEngine.activeChain->slots[1]->bypassed = true; }, true },
    { "bypassedAndBack", [] (AppController& c) { auto& s = *c.audioEngine.activeChain->slots[1];
                                                 s.bypassed = true; s.bypassed = false; }, false },
    { "moved", [] (AppController& c) { c.audioEngine.moveSlot (0, 1); }, true },
    { "movedAndBack", [] (AppController& c) { c.audioEngine.moveSlot (0, 1); c.audioEngine.moveSlot (1, 0); }, false },
    { "removed", [] (AppController& c) { auto slot = c.audioEngine.takeSlot (1);
                                         c.stopListeningTo (slot->plugin.get()); }, true },
    { "added", [] (AppController& c) { appendGainPlugin (c, 0.5f); }, true },
};

class DirtyEdits : public ::testing::TestWithParam<DirtyCase> {};
} // namespace

TEST_P (DirtyEdits, MarkTheChainModifiedOnlyWhenItDiffersFromItsFile)
{
    Profile profile;
    auto controller = profile.start();
    appendGainPlugin (*controller, 1.0f);
    appendGainPlugin (*controller, 2.0f);
    ASSERT_TRUE (controller->saveCurrentChain());
    ASSERT_FALSE (controller->currentChainDirty);

    GetParam().edit (*controller);
    controller->updateDirtyState();

    EXPECT_EQ (controller->currentChainDirty, GetParam().dirty);
    EXPECT_EQ (controller->isChainDirty (controller->currentChainName), GetParam().dirty);
}

INSTANTIATE_TEST_SUITE_P (Table, DirtyEdits, ::testing::ValuesIn (dirtyCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ChainSignature, DescribesEachSlotOnALine)
{
    Profile profile;
    auto controller = profile.start();
    EXPECT_EQ (controller->computeChainSignature(), juce::String());
    EXPECT_FALSE (controller->currentChainDirty);

    appendGainPlugin (*controller, 1.0f);
    auto& plugin = pluginAt (*controller, 0);
    const auto identifier = dynamic_cast<juce::AudioPluginInstance&> (plugin).getPluginDescription().createIdentifierString();

    juce::String values;
    for (auto* parameter : plugin.getParameters())
        values << " " << juce::String ((double) parameter->getValue(), 4);

    EXPECT_EQ (controller->computeChainSignature(), identifier + " on" + values + "\n");
    EXPECT_TRUE (values.startsWith (" 0.5000"));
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

    controller->saveSession();
    EXPECT_EQ (sessionEntries (session), juce::StringArray ({ "Kept" }));
}

TEST (Session, FileIsLeftAloneWithoutCurrentChainOrChange)
{
    Profile profile;
    auto controller = profile.start();
    const auto session = sessionFileOf (profile);

    controller->saveSession();
    ASSERT_TRUE (session.existsAsFile());
    const juce::Time longAgo (2001, 0, 1, 0, 0);
    ASSERT_TRUE (session.setLastModificationTime (longAgo));

    // Nothing changed since the last write.
    controller->updateDirtyState();
    controller->timerCallback();
    EXPECT_EQ (session.getLastModificationTime(), longAgo);

    // No chain current: nothing is written, however much changed.
    controller->currentChainName = {};
    ASSERT_TRUE (session.deleteFile());
    controller->sessionNeedsSave = true;
    controller->saveSession();
    EXPECT_FALSE (session.exists());
    EXPECT_TRUE (controller->sessionNeedsSave);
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
