#include "ControllerTestSupport.h"
#include "PluginTestSupport.h"
#include "TestPlugin.h"

#include "pluginwindows/PluginWindow.h"

#if JUCE_WINDOWS
 #include "pluginwindows/ParamWindow.h"
#endif

using namespace vocanta::test;

namespace
{
const juce::String gainName = "Vocanta Test Gain";
const juce::String editorName = "Vocanta Test Gain Editor";

struct Status
{
    juce::String text;
    bool isError;
    bool operator== (const Status& o) const { return text == o.text && isError == o.isError; }
};

void PrintTo (const Status& s, std::ostream* os) { *os << (s.isError ? "error: " : "") << s.text; }

// A started controller with its own profile, recording what it tells the user interface.
class PluginSlots : public testing::Test
{
protected:
    void SetUp() override
    {
        controller = profile.start();
        controller->onStatus = [this] (const juce::String& text, bool isError) { statuses.push_back ({ text, isError }); };
        controller->onChainChanged = [this] { ++chainChanges; };
    }

    void TearDown() override { controller.reset(); }

    juce::PluginDescription fixture (const juce::String& name, FixtureFormat format = FixtureFormat::vst3)
    {
        return fixtureDescription (controller->audioEngine.formatManager, format, name);
    }

    // Appends a plugin the way the Add Plugin flow does, then forgets what that reported. A plugin
    // without editor gets its parameter window closed again: tests open those themselves.
    void add (const juce::String& name)
    {
        ASSERT_EQ (controller->addPlugin (fixture (name)), juce::String());

        if (auto* plugin = slots().back()->plugin.get(); plugin != nullptr && ! plugin->hasEditor())
            controller->closePluginWindow (plugin);

        forgetReports();
    }

    void forgetReports()
    {
        statuses.clear();
        chainChanges = 0;
    }

    std::vector<std::unique_ptr<Slot>>& slots() { return controller->audioEngine.activeChain->slots; }
    juce::AudioProcessor* pluginAt (int i) { return slots()[(size_t) i]->plugin.get(); }

    std::vector<const Slot*> slotOrder()
    {
        std::vector<const Slot*> order;
        for (auto& s : slots())
            order.push_back (s.get());
        return order;
    }

    PluginWindow* windowOf (juce::AudioProcessor* plugin)
    {
        const auto it = controller->openWindows.find (plugin);
        return it != controller->openWindows.end() ? dynamic_cast<PluginWindow*> (it->second.get()) : nullptr;
    }

   #if JUCE_WINDOWS
    ParamWindow* paramWindowOf (juce::AudioProcessor* plugin)
    {
        const auto it = controller->openWindows.find (plugin);
        return it != controller->openWindows.end() ? dynamic_cast<ParamWindow*> (it->second.get()) : nullptr;
    }

    static juce::String titleOf (HWND hwnd)
    {
        wchar_t text[256] {};
        GetWindowTextW (hwnd, text, 256);
        return juce::String (text);
    }
   #endif

    bool isListenedTo (juce::AudioProcessor* p)
    {
        auto& l = controller->listenedProcessors;
        return std::find (l.begin(), l.end(), p) != l.end();
    }

    Profile profile;
    std::unique_ptr<AppController> controller;
    std::vector<Status> statuses;
    int chainChanges = 0;
};
} // namespace

//==============================================================================
struct AddCase
{
    const char* label;
    const char* plugin;
    FixtureFormat format;
    bool hasEditor;
};

class PluginSlotsAdd : public PluginSlots, public testing::WithParamInterface<AddCase> {};

TEST_P (PluginSlotsAdd, AppendsAndOpensItsWindow)
{
    const juce::String name = GetParam().plugin;
    add (gainName);

    EXPECT_EQ (controller->addPlugin (fixture (name, GetParam().format)), juce::String());

    ASSERT_EQ (slots().size(), 2u);
    auto* plugin = pluginAt (1);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), name);
    EXPECT_TRUE (isListenedTo (plugin));
    EXPECT_EQ (chainChanges, 1);
    EXPECT_TRUE (controller->currentChainDirty);
    EXPECT_EQ (statuses, (std::vector<Status> { { "Added " + name, false } }));

    if (GetParam().hasEditor)
    {
        ASSERT_EQ (controller->openWindows.size(), 1u);
        auto* window = windowOf (plugin);
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isVisible());
        EXPECT_EQ (window->getName(), name + " - Default");
        EXPECT_EQ (plugin->getActiveEditor(), window->getContentComponent());
    }
    else
    {
       #if JUCE_WINDOWS
        ASSERT_EQ (controller->openWindows.size(), 1u);
        auto* window = paramWindowOf (plugin);
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (IsWindowVisible (window->getHandle()));
        EXPECT_EQ (titleOf (window->getHandle()), name + " - Default");
        EXPECT_EQ (window->getModel().getNumRows(), plugin->getParameters().size());
       #else
        // The parameter window is a Win32 dialog: natively nothing opens.
        EXPECT_TRUE (controller->openWindows.empty());
       #endif
    }
}

INSTANTIATE_TEST_SUITE_P (Fixtures, PluginSlotsAdd,
                          testing::Values (AddCase { "EditorVst3", "Vocanta Test Gain Editor", FixtureFormat::vst3, true },
                                           AddCase { "EditorVst2", "Vocanta Test Gain Editor", FixtureFormat::vst2, true },
                                           AddCase { "NoEditorVst3", "Vocanta Test Gain", FixtureFormat::vst3, false },
                                           AddCase { "NoEditorVst2", "Vocanta Test Gain", FixtureFormat::vst2, false }),
                          [] (const auto& info) { return std::string (info.param.label); });

struct AddFailureCase
{
    const char* label;
    const char* format;
    const char* file;
};

class PluginSlotsAddFailure : public PluginSlots, public testing::WithParamInterface<AddFailureCase> {};

TEST_P (PluginSlotsAddFailure, ReportsTheErrorAndLeavesTheChain)
{
    add (gainName);
    juce::PluginDescription description;
    description.name = "Ghost";
    description.pluginFormatName = GetParam().format;
    description.fileOrIdentifier = profile.temp.dir.getChildFile (GetParam().file).getFullPathName();

    const auto error = controller->addPlugin (description);

    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (statuses, (std::vector<Status> { { "Couldn't load Ghost: " + error, true } }));
    EXPECT_EQ (slots().size(), 1u);
    EXPECT_EQ (chainChanges, 0);
    EXPECT_TRUE (controller->openWindows.empty());
    EXPECT_EQ (controller->listenedProcessors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (Cases, PluginSlotsAddFailure,
                          testing::Values (AddFailureCase { "MissingVst3", "VST3", "Ghost.vst3" },
                                           AddFailureCase { "MissingVst2", "VST", "Ghost.dll" },
                                           AddFailureCase { "UnknownFormat", "AU", "Ghost.component" }),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST_F (PluginSlots, OpeningAnOpenWindowAgainBringsTheSameWindow)
{
    add (editorName);
    auto* window = windowOf (pluginAt (0));
    ASSERT_NE (window, nullptr);

    window->setMinimised (true);
    controller->openPluginWindow (0);

    EXPECT_EQ (controller->openWindows.size(), 1u);
    EXPECT_EQ (windowOf (pluginAt (0)), window);
    EXPECT_FALSE (window->isMinimised());
    EXPECT_TRUE (statuses.empty());
}

TEST_F (PluginSlots, CloseRequestIsDeliveredLaterAndThenANewWindowOpens)
{
    add (editorName);
    auto* plugin = pluginAt (0);
    auto* window = windowOf (plugin);
    ASSERT_NE (window, nullptr);
    const auto cascadeBefore = PluginWindow::cascadeIndex;

    // The close button only posts the request; reopening before it arrives brings the old window back.
    window->userTriedToCloseWindow();
    EXPECT_EQ (windowOf (plugin), window);
    controller->openPluginWindow (0);
    EXPECT_EQ (windowOf (plugin), window);
    EXPECT_EQ (PluginWindow::cascadeIndex, cascadeBefore);

    pumpMessages (50);
    EXPECT_TRUE (controller->openWindows.empty());
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);

    controller->openPluginWindow (0);
    ASSERT_NE (windowOf (plugin), nullptr);
    EXPECT_EQ (PluginWindow::cascadeIndex, (cascadeBefore + 1) % PluginWindow::cascadeSteps);
    EXPECT_EQ (plugin->getActiveEditor(), windowOf (plugin)->getContentComponent());
}

TEST_F (PluginSlots, OpeningIgnoresInvalidIndexesAndMissingPlugins)
{
    ASSERT_TRUE (controller->audioEngine.loadChain (*juce::parseXML ("<VocantaChain><Slot/></VocantaChain>")).size() == 1);
    add (editorName);
    controller->closeAllPluginWindows();

    for (const int index : { -1, 0, 2, 99 })
        controller->openPluginWindow (index);

    EXPECT_TRUE (controller->openWindows.empty());
    EXPECT_TRUE (statuses.empty());
}

TEST_F (PluginSlots, AnEditorShownElsewhereIsNotTakenOver)
{
    add (editorName);
    controller->closeAllPluginWindows();
    std::unique_ptr<juce::AudioProcessorEditor> elsewhere (pluginAt (0)->createEditorIfNeeded());
    ASSERT_NE (elsewhere, nullptr);

    controller->openPluginWindow (0);

    EXPECT_EQ (windowOf (pluginAt (0)), nullptr);
    EXPECT_EQ (pluginAt (0)->getActiveEditor(), elsewhere.get());
    EXPECT_TRUE (statuses.empty());

   #if JUCE_WINDOWS
    // Its parameters are shown in the parameter window instead.
    EXPECT_NE (paramWindowOf (pluginAt (0)), nullptr);
   #else
    EXPECT_TRUE (controller->openWindows.empty());
   #endif

    controller->closeAllPluginWindows();
}

#if JUCE_WINDOWS
TEST_F (PluginSlots, AParameterWindowComesBackWhenOpenedAgainAndClosesThroughTheController)
{
    add (gainName);
    auto* plugin = pluginAt (0);
    controller->openPluginWindow (0);
    auto* window = paramWindowOf (plugin);
    ASSERT_NE (window, nullptr);
    const auto hwnd = window->getHandle();

    ShowWindow (hwnd, SW_MINIMIZE);
    controller->openPluginWindow (0);
    EXPECT_EQ (paramWindowOf (plugin), window);
    EXPECT_FALSE (IsIconic (hwnd));

    // The close box only asks; the controller deletes the window when the posted call arrives.
    SendMessageW (hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE (IsWindow (hwnd));
    EXPECT_EQ (paramWindowOf (plugin), window);

    pumpMessages (50);
    EXPECT_TRUE (controller->openWindows.empty());
    EXPECT_FALSE (IsWindow (hwnd));
}
#endif

//==============================================================================
TEST_F (PluginSlots, RemovingClosesTheWindowFirstAndStopsListening)
{
    add (editorName);
    add (gainName);
    auto* plugin = pluginAt (0);
    ASSERT_NE (windowOf (plugin), nullptr);
    const auto* kept = slots()[1].get();

    controller->removePlugin (0);

    EXPECT_TRUE (controller->openWindows.empty());
    EXPECT_EQ (slotOrder(), std::vector<const Slot*> { kept });
    EXPECT_FALSE (isListenedTo (plugin));
    EXPECT_EQ (controller->listenedProcessors.size(), 1u);
    EXPECT_EQ (chainChanges, 1);
    EXPECT_EQ (statuses, (std::vector<Status> { { "Removed " + editorName, false } }));

    // The close request the window may have posted finds nothing.
    pumpMessages (20);
}

TEST_F (PluginSlots, RemovingASlotWithoutPluginNamesIt)
{
    const auto failures = controller->audioEngine.loadChain (*juce::parseXML (
        "<VocantaChain><Slot><PLUGIN name=\"\" format=\"VST3\" file=\"/nowhere/x.vst3\"/></Slot>"
        "<Slot><PLUGIN name=\"Lost\" format=\"VST3\" file=\"/nowhere/y.vst3\"/></Slot></VocantaChain>"));
    ASSERT_EQ (failures, juce::StringArray ({ "Unknown plugin", "Lost" }));

    controller->removePlugin (0);
    controller->removePlugin (0);

    EXPECT_TRUE (slots().empty());
    EXPECT_EQ (chainChanges, 2);
    EXPECT_EQ (statuses, (std::vector<Status> { { "Removed Unknown plugin", false }, { "Removed Lost", false } }));
}

TEST_F (PluginSlots, RemovingAnInvalidIndexDoesNothing)
{
    add (gainName);

    for (const int index : { -1, 1, 42 })
        controller->removePlugin (index);

    EXPECT_EQ (slots().size(), 1u);
    EXPECT_EQ (chainChanges, 0);
    EXPECT_TRUE (statuses.empty());
}

//==============================================================================
struct DuplicateCase
{
    const char* label;
    int index;
    int copyAt;
};

class PluginSlotsDuplicate : public PluginSlots, public testing::WithParamInterface<DuplicateCase> {};

TEST_P (PluginSlotsDuplicate, CopyFollowsTheOriginalWithItsStateAndBypass)
{
    // Five slots told apart by their gain; every other one bypassed.
    for (int i = 0; i < 5; ++i)
    {
        add (gainName);
        setGain (*pluginAt (i), 0.2f * (float) (i + 1));
        controller->setPluginEnabled (i, i % 2 != 0);
    }
    const auto before = slotOrder();

    EXPECT_EQ (controller->duplicatePlugin (GetParam().index), juce::String());

    ASSERT_EQ (slots().size(), 6u);
    const auto copyAt = GetParam().copyAt;
    auto expectedOrder = before;
    expectedOrder.insert (expectedOrder.begin() + copyAt, slots()[(size_t) copyAt].get());
    EXPECT_EQ (slotOrder(), expectedOrder);

    const auto& original = *slots()[(size_t) GetParam().index];
    const auto& copy = *slots()[(size_t) copyAt];
    ASSERT_NE (copy.plugin.get(), nullptr);
    EXPECT_NEAR (getGain (*copy.plugin), getGain (*original.plugin), 1.0e-5f);
    EXPECT_EQ (stateOf (*copy.plugin), stateOf (*original.plugin));
    EXPECT_EQ (copy.bypassed.load(), original.bypassed.load());

    EXPECT_TRUE (isListenedTo (copy.plugin.get()));
    EXPECT_EQ (chainChanges, 1);
    EXPECT_EQ (statuses, (std::vector<Status> { { "Duplicated " + gainName, false } }));
    EXPECT_TRUE (controller->openWindows.empty());
}

INSTANTIATE_TEST_SUITE_P (Positions, PluginSlotsDuplicate,
                          testing::Values (DuplicateCase { "BypassedInTheMiddle", 2, 3 },
                                           DuplicateCase { "SwitchedOn", 1, 2 },
                                           DuplicateCase { "LastIsAppended", 4, 5 }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (PluginSlots, DuplicatingNothingLoadedOnlyReturnsTheText)
{
    ASSERT_EQ (controller->audioEngine.loadChain (*juce::parseXML ("<VocantaChain><Slot/></VocantaChain>")).size(), 1);
    add (gainName);

    for (const int index : { -1, 0, 2 })
        EXPECT_EQ (controller->duplicatePlugin (index), "That plugin isn't loaded") << index;

    EXPECT_EQ (slots().size(), 2u);
    EXPECT_TRUE (statuses.empty());
    EXPECT_EQ (chainChanges, 0);
}

TEST_F (PluginSlots, DuplicateThatCannotBeLoadedIsReported)
{
    // An in-process plugin: its format is not one the engine can load a copy from.
    auto slot = std::make_unique<Slot>();
    slot->plugin = TestPlugin::make();
    {
        const juce::SpinLock::ScopedLockType lock (controller->audioEngine.chainLock);
        controller->audioEngine.activeChain->insertSlot (std::move (slot), 0);
    }

    const auto error = controller->duplicatePlugin (0);

    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (statuses, (std::vector<Status> { { "Couldn't duplicate Test Plugin: " + error, true } }));
    EXPECT_EQ (slots().size(), 1u);
    EXPECT_EQ (chainChanges, 0);
}

//==============================================================================
TEST_F (PluginSlots, SwitchingOnAndOffSetsBypassQuietly)
{
    ASSERT_EQ (controller->audioEngine.loadChain (*juce::parseXML ("<VocantaChain><Slot/></VocantaChain>")).size(), 1);
    add (gainName);
    // As if the chain had just been saved.
    controller->savedSignature = controller->computeChainSignature();
    controller->currentChainDirty = false;

    controller->setPluginEnabled (1, false);
    EXPECT_TRUE (slots()[1]->bypassed.load());
    EXPECT_TRUE (controller->currentChainDirty);

    controller->setPluginEnabled (1, true);
    EXPECT_FALSE (slots()[1]->bypassed.load());
    EXPECT_FALSE (controller->currentChainDirty);

    // A slot without plugin cannot be switched; bad indexes are ignored.
    for (const int index : { 0, -1, 2 })
        controller->setPluginEnabled (index, false);
    EXPECT_FALSE (slots()[0]->bypassed.load());

    EXPECT_TRUE (statuses.empty());
    EXPECT_EQ (chainChanges, 0);
}

struct MoveCase
{
    const char* label;
    int from, to;
    std::vector<int> order;
};

class PluginSlotsMove : public PluginSlots, public testing::WithParamInterface<MoveCase> {};

TEST_P (PluginSlotsMove, MovesAndAlwaysRefreshes)
{
    for (int i = 0; i < 3; ++i)
        add (gainName);
    const auto before = slotOrder();

    controller->movePlugin (GetParam().from, GetParam().to);

    std::vector<const Slot*> expected;
    for (const int i : GetParam().order)
        expected.push_back (before[(size_t) i]);
    EXPECT_EQ (slotOrder(), expected);
    EXPECT_EQ (chainChanges, 1);
    EXPECT_TRUE (statuses.empty());
}

INSTANTIATE_TEST_SUITE_P (Cases, PluginSlotsMove,
                          testing::Values (MoveCase { "FirstToLast", 0, 2, { 1, 2, 0 } },
                                           MoveCase { "NegativeTargetMeansFirst", 2, -3, { 2, 0, 1 } },
                                           MoveCase { "OntoItself", 1, 1, { 0, 1, 2 } },
                                           MoveCase { "SourcePastTheEnd", 3, 0, { 0, 1, 2 } },
                                           MoveCase { "NegativeSource", -1, 1, { 0, 1, 2 } }),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST_F (PluginSlots, SwitchingChainsClosesTheWindows)
{
    writeEmptyChain (profile.chainsFolder(), "Other");
    add (editorName);
    auto* plugin = pluginAt (0);
    ASSERT_EQ (controller->openWindows.size(), 1u);
    EXPECT_NE (plugin->getActiveEditor(), nullptr);

    controller->switchToChain ("Other", true);

    EXPECT_EQ (controller->currentChainName, "Other");
    EXPECT_TRUE (controller->openWindows.empty());
    pumpMessages (20);
}

TEST_F (PluginSlots, ShutdownClosesTheWindows)
{
    add (editorName);
    auto* plugin = pluginAt (0);
    ASSERT_EQ (controller->openWindows.size(), 1u);

    controller->shutdown();

    EXPECT_TRUE (controller->openWindows.empty());
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}
