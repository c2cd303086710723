/*
 * Tests how the application controller manages the slots of its active chain: adding, failing to
 * add, removing, duplicating, switching on and off and moving plugins, and how plugin windows and
 * parameter windows open, come back and close. Each test starts a fresh controller from its own
 * profile, and the fixture records every status message and chain change so expectations can
 * compare exact sequences. Helpers such as add and switchToChainWithAMissingPlugin build a chain
 * and then clear those records, so a test sees only what its own action reports. hearsChangesOf
 * checks that the controller still listens to a plugin by saving, turning a parameter and reading
 * the dirty flag.
 */
#include "ControllerTestSupport.h"
#include "PluginTestSupport.h"
#include "TestPlugin.h"

#include "pluginwindows/PluginWindow.h"

#if JUCE_WINDOWS
 #include "pluginwindows/ParamWindow.h"
 #include "pluginwindows/ParamWindowProperty.h"
#endif

using namespace vocanta::test;

namespace
{
// The fixture plugin without an editor; the AddCase table marks it with hasEditor false.
const juce::String gainName = "Vocanta Test Gain";
// The fixture plugin with an editor, so adding it opens a PluginWindow.
const juce::String editorName = "Vocanta Test Gain Editor";

// One onStatus report; operator== lets whole vectors of reports be compared in EXPECT_EQ.
struct Status
{
    juce::String text;
    bool isError;
    bool operator== (const Status& o) const { return text == o.text && isError == o.isError; }
};

// Lets googletest print a report in failure messages, with error reports prefixed by "error: ".
void PrintTo (const Status& s, std::ostream* os) { *os << (s.isError ? "error: " : "") << s.text; }

// A started controller with its own profile, recording what it tells the user interface.
class PluginSlots : public testing::Test
{
protected:
    void SetUp() override
    {
        controller = profile.start();
        // The callbacks capture this, so they must not outlive the fixture's vectors; TearDown
        // resets the controller for that reason.
        controller->onStatus = [this] (const juce::String& text, bool isError) { statuses.push_back ({ text, isError }); };
        controller->onChainChanged = [this] { ++chainChanges; };
    }

    // Members are destroyed in reverse order, so statuses would go before controller; resetting
    // here keeps callbacks fired during controller destruction from writing into a destroyed
    // vector.
    void TearDown() override { controller.reset(); }

    // The description a scan of the named fixture file gives in the given format, VST3 unless
    // stated.
    juce::PluginDescription fixture (const juce::String& name, FixtureFormat format = FixtureFormat::vst3)
    {
        return fixtureDescription (controller->audioEngine.formatManager, format, name);
    }

    // Appends a plugin the way the Add Plugin flow does, then forgets what that reported. A plugin
    // without editor gets its parameter window closed again: tests open those themselves.
    void add (const juce::String& name)
    {
        // An empty returned string means the add succeeded; a failing ASSERT here returns only
        // from add, not from the test.
        ASSERT_EQ (controller->addPlugin (fixture (name)), juce::String());

       #if JUCE_WINDOWS
        // back() is the slot just appended; a plugin with an editor gets a PluginWindow instead,
        // so nothing is found and nothing is closed.
        if (auto* window = paramWindowOf (slots().back()->plugin.get()))
        {
            // WM_CLOSE only asks; the controller deletes the parameter window in a posted call,
            // which pumping delivers.
            SendMessageW (window->getHandle(), WM_CLOSE, 0, 0);
            pumpMessages (50);
        }
       #endif

        forgetReports();
    }

    // The chain "Gapped": a slot whose plugin is missing ("Lost"), then the gain fixture.
    void switchToChainWithAMissingPlugin()
    {
        juce::XmlElement chain ("VocantaChain");
        // A PLUGIN element with only a name cannot be loaded, so this first slot keeps a null
        // plugin.
        chain.createNewChildElement ("Slot")->createNewChildElement ("PLUGIN")->setAttribute ("name", "Lost");
        // The second slot embeds the full fixture description, so it loads.
        chain.createNewChildElement ("Slot")->addChildElement (fixture (gainName).createXml().release());
        ASSERT_TRUE (writeChain (profile.chainsFolder(), "Gapped", chain));
        controller->switchToChain ("Gapped", true);
        ASSERT_EQ (slots().size(), 2u);
        // A plugin that fails to load leaves its slot in place with a null plugin rather than
        // dropping it.
        ASSERT_EQ (pluginAt (0), nullptr);
        ASSERT_NE (pluginAt (1), nullptr);
        forgetReports();
    }

    void forgetReports()
    {
        statuses.clear();
        chainChanges = 0;
    }

    // The live slot vector of the engine's active chain, not a copy.
    std::vector<std::unique_ptr<Slot>>& slots() { return controller->audioEngine.activeChain->slots; }
    // No bounds check: callers must pass an index inside the chain.
    juce::AudioProcessor* pluginAt (int i) { return slots()[(size_t) i]->plugin.get(); }

    // Compares slot identity rather than content, so moves and inserts are visible even when every
    // slot holds the same fixture.
    std::vector<const Slot*> slotOrder()
    {
        std::vector<const Slot*> order;
        for (auto& s : slots())
            order.push_back (s.get());
        return order;
    }

    PluginWindow* windowOf (juce::AudioProcessor* plugin) { return pluginWindowOf (plugin); }

    // Whether the controller hears the plugin's changes: from a saved chain, a turned parameter marks it
    // modified once the update is delivered. (Saves the chain and reports that.)
    bool hearsChangesOf (juce::AudioProcessor& plugin)
    {
        // Starts from a saved, clean chain; if it is still dirty after saving, a later dirty flag
        // could not be credited to the parameter change.
        if (! controller->saveCurrentChain() || controller->currentChainDirty)
            return false;

        // Uses the first parameter, so the plugin must have at least one.
        auto* parameter = plugin.getParameters()[0];
        const auto before = parameter->getValue();
        // Picks a target far from the current value so the value always changes: 0.25 goes to 0.9,
        // 0.75 goes to 0.1.
        parameter->setValueNotifyingHost (before > 0.5f ? 0.1f : 0.9f);
        // The change reaches the controller only once queued messages are delivered.
        pumpMessages (50);
        const auto heard = controller->currentChainDirty;
        // Puts the value back and has the controller recompute its dirty flag, leaving the chain
        // as it was saved.
        parameter->setValueNotifyingHost (before);
        controller->updateDirtyState();
        return heard;
    }

   #if JUCE_WINDOWS
    // The parameter window showing the plugin, found among this thread's windows by the property every
    // parameter window carries (its value is the window object).
    static ParamWindow* paramWindowOf (juce::AudioProcessor* plugin)
    {
        // The callback must capture nothing to convert to a function pointer, so the target and
        // result travel through LPARAM.
        struct Search { juce::AudioProcessor* plugin; ParamWindow* found; } search { plugin, nullptr };

        EnumThreadWindows (GetCurrentThreadId(), [] (HWND hwnd, LPARAM lParam) -> BOOL
        {
            auto& s = *reinterpret_cast<Search*> (lParam);
            // GetPropW gives null for windows without the property, which skips every window that
            // is not a parameter window.
            auto* window = static_cast<ParamWindow*> (GetPropW (hwnd, paramWindowProperty));

            if (window != nullptr && &window->getModel().getProcessor() == s.plugin)
            {
                s.found = window;
                // Returning FALSE stops the enumeration at the first match.
                return FALSE;
            }

            return TRUE;
        }, reinterpret_cast<LPARAM> (&search));

        return search.found;
    }

    static juce::String titleOf (HWND hwnd)
    {
        // Zero-initialised buffer of 256 wide characters; longer titles are cut short.
        wchar_t text[256] {};
        GetWindowTextW (hwnd, text, 256);
        return juce::String (text);
    }
   #endif

    // Closes every plugin window as the user does: the close button, then the delivered request.
    void closeWindowsByHand()
    {
        // userTriedToCloseWindow only posts the close request, so windows are gone only after
        // pumping.
        for (auto& slot : slots())
            if (auto* window = windowOf (slot->plugin.get()))
                window->userTriedToCloseWindow();

        pumpMessages (50);
        ASSERT_EQ (countPluginWindows(), 0);
    }

    // Owns this test's profile folders, including the chains folder used by writeChain and
    // writeEmptyChain.
    Profile profile;
    std::unique_ptr<AppController> controller;
    // Every onStatus report since the last forgetReports, in order.
    std::vector<Status> statuses;
    // onChainChanged calls since the last forgetReports.
    int chainChanges = 0;
};
} // namespace

//==============================================================================
struct AddCase
{
    // Used as the generated test name.
    const char* label;
    const char* plugin;
    FixtureFormat format;
    // Decides whether a PluginWindow or, on Windows, a parameter window is expected.
    bool hasEditor;
};

class PluginSlotsAdd : public PluginSlots, public testing::WithParamInterface<AddCase> {};

TEST_P (PluginSlotsAdd, AppendsAndOpensItsWindow)
{
    const juce::String name = GetParam().plugin;
    // A plugin already in place means the new one must be appended at index 1, not merely become
    // first.
    add (gainName);

    EXPECT_EQ (controller->addPlugin (fixture (name, GetParam().format)), juce::String());

    ASSERT_EQ (slots().size(), 2u);
    auto* plugin = pluginAt (1);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), name);
    // add cleared the records, so exactly one chain change and one report belong to the second
    // addPlugin.
    EXPECT_EQ (chainChanges, 1);
    EXPECT_TRUE (controller->currentChainDirty);
    EXPECT_EQ (statuses, (std::vector<Status> { { "Added " + name, false } }));

    if (GetParam().hasEditor)
    {
        ASSERT_EQ (countPluginWindows(), 1);
        auto* window = windowOf (plugin);
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isVisible());
        // The window title is the plugin name followed by " - Default".
        EXPECT_EQ (window->getName(), name + " - Default");
        EXPECT_EQ (plugin->getActiveEditor(), window->getContentComponent());
    }
    else
    {
       #if JUCE_WINDOWS
        auto* window = paramWindowOf (plugin);
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (IsWindowVisible (window->getHandle()));
        EXPECT_EQ (titleOf (window->getHandle()), name + " - Default");
        // The parameter window shows one row per plugin parameter.
        EXPECT_EQ (window->getModel().getNumRows(), plugin->getParameters().size());
       #else
        // The parameter window is a Win32 dialog: natively nothing opens.
        EXPECT_EQ (countPluginWindows(), 0);
       #endif
    }

    EXPECT_TRUE (hearsChangesOf (*plugin));
}

// The last argument names each instance after its label.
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
    // A file name inside the profile's temporary folder that is never created.
    const char* file;
};

class PluginSlotsAddFailure : public PluginSlots, public testing::WithParamInterface<AddFailureCase> {};

TEST_P (PluginSlotsAddFailure, ReportsTheErrorAndLeavesTheChain)
{
    // A plugin already in the chain shows that a failed add leaves the existing slots untouched.
    add (gainName);
    juce::PluginDescription description;
    description.name = "Ghost";
    description.pluginFormatName = GetParam().format;
    description.fileOrIdentifier = profile.temp.dir.getChildFile (GetParam().file).getFullPathName();

    const auto error = controller->addPlugin (description);

    EXPECT_TRUE (error.isNotEmpty());
    // A failed load is reported once, as an error, in the form "Couldn't load <name>: <error>".
    EXPECT_EQ (statuses, (std::vector<Status> { { "Couldn't load Ghost: " + error, true } }));
    EXPECT_EQ (slots().size(), 1u);
    EXPECT_EQ (chainChanges, 0);
    EXPECT_EQ (countPluginWindows(), 0);
    // The plugin already there is still listened to after the failure.
    EXPECT_TRUE (hearsChangesOf (*pluginAt (0)));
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

    // (A bare X display has no window manager to minimise it; Windows always can.)
    window->setMinimised (true);
    // Read back because the request may have no effect on a display without a window manager; only
    // Windows asserts it worked.
    const auto wasMinimised = window->isMinimised();
   #if JUCE_WINDOWS
    ASSERT_TRUE (wasMinimised);
   #endif
    controller->openPluginWindow (0);

    EXPECT_EQ (countPluginWindows(), 1);
    EXPECT_EQ (windowOf (pluginAt (0)), window);
    // Restoring is checked only when minimising actually happened.
    if (wasMinimised)
        EXPECT_FALSE (window->isMinimised());
    EXPECT_TRUE (statuses.empty());
}

TEST_F (PluginSlots, CloseRequestIsDeliveredLaterAndThenANewWindowOpens)
{
    add (editorName);
    auto* plugin = pluginAt (0);
    auto* window = windowOf (plugin);
    ASSERT_NE (window, nullptr);
    // Each newly built PluginWindow advances this shared counter, so an unchanged value shows no
    // window was built.
    const auto cascadeBefore = PluginWindow::cascadeIndex;

    // The close button only posts the request; reopening before it arrives brings the old window back.
    window->userTriedToCloseWindow();
    // The request is only posted, so the window is still the plugin's window.
    EXPECT_EQ (windowOf (plugin), window);
    controller->openPluginWindow (0);
    EXPECT_EQ (windowOf (plugin), window);
    EXPECT_EQ (PluginWindow::cascadeIndex, cascadeBefore);

    // Delivering the request lets the controller delete the window and, with it, the editor.
    pumpMessages (50);
    EXPECT_EQ (countPluginWindows(), 0);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);

    controller->openPluginWindow (0);
    ASSERT_NE (windowOf (plugin), nullptr);
    // One new window moves the counter one step, wrapping modulo cascadeSteps, so the last step
    // goes back to 0.
    EXPECT_EQ (PluginWindow::cascadeIndex, (cascadeBefore + 1) % PluginWindow::cascadeSteps);
    EXPECT_EQ (plugin->getActiveEditor(), windowOf (plugin)->getContentComponent());
}

TEST_F (PluginSlots, AnEditorShownElsewhereIsNotTakenOver)
{
    add (editorName);
    // Frees the controller's editor so the next call creates a fresh one outside the controller.
    closeWindowsByHand();
    // The test owns this editor; unique_ptr deletes it when the test ends.
    std::unique_ptr<juce::AudioProcessorEditor> elsewhere (pluginAt (0)->createEditorIfNeeded());
    ASSERT_NE (elsewhere, nullptr);

    controller->openPluginWindow (0);

    EXPECT_EQ (countPluginWindows(), 0);
    // The controller leaves the outside editor as the plugin's active editor instead of building a
    // window around it.
    EXPECT_EQ (pluginAt (0)->getActiveEditor(), elsewhere.get());
    EXPECT_TRUE (statuses.empty());

   #if JUCE_WINDOWS
    // Its parameters are shown in the parameter window instead.
    auto* window = paramWindowOf (pluginAt (0));
    ASSERT_NE (window, nullptr);
    SendMessageW (window->getHandle(), WM_CLOSE, 0, 0);
    pumpMessages (50);
    EXPECT_EQ (paramWindowOf (pluginAt (0)), nullptr);
   #endif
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

    // Minimised directly through Win32, not through the controller.
    ShowWindow (hwnd, SW_MINIMIZE);
    controller->openPluginWindow (0);
    EXPECT_EQ (paramWindowOf (plugin), window);
    // Opening again restores the minimised parameter window instead of creating a second one.
    EXPECT_FALSE (IsIconic (hwnd));

    // The close box only asks; the controller deletes the window when the posted call arrives.
    SendMessageW (hwnd, WM_CLOSE, 0, 0);
    // SendMessageW returns after WM_CLOSE is handled, yet the window still exists until the posted
    // call runs.
    EXPECT_TRUE (IsWindow (hwnd));
    EXPECT_EQ (paramWindowOf (plugin), window);

    pumpMessages (50);
    EXPECT_EQ (paramWindowOf (plugin), nullptr);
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
    // The gain slot, which must be the only slot left after removing index 0.
    const auto* kept = slots()[1].get();

    controller->removePlugin (0);

    EXPECT_EQ (countPluginWindows(), 0);
    EXPECT_EQ (slotOrder(), std::vector<const Slot*> { kept });
    EXPECT_EQ (chainChanges, 1);
    // The report names the removed plugin.
    EXPECT_EQ (statuses, (std::vector<Status> { { "Removed " + editorName, false } }));

    // The close request the window may have posted finds nothing; the plugin left is still heard, and
    // stopping to listen at shutdown touches only plugins that exist (the sanitizer run watches).
    pumpMessages (20);
    EXPECT_TRUE (hearsChangesOf (*pluginAt (0)));
    controller->shutdown();
}

TEST_F (PluginSlots, RemovingASlotWithoutPluginNamesIt)
{
    // Both entries point to nonexistent files; the first has an empty name.
    ASSERT_TRUE (replaceFileWithText (getChainFile (profile.chainsFolder(), "Lost"),
                                      "<VocantaChain><Slot><PLUGIN name=\"\" format=\"VST3\" file=\"/nowhere/x.vst3\"/></Slot>"
                                      "<Slot><PLUGIN name=\"Lost\" format=\"VST3\" file=\"/nowhere/y.vst3\"/></Slot></VocantaChain>"));
    controller->switchToChain ("Lost", true);
    // A load failure lists the unloadable plugins joined by ", ", with an empty name shown as
    // "Unknown plugin".
    ASSERT_EQ (statuses.back(), (Status { "Couldn't load: Unknown plugin, Lost", true }));
    forgetReports();

    controller->removePlugin (0);
    // The second slot has moved down to index 0, so removing index 0 twice empties the chain.
    controller->removePlugin (0);

    EXPECT_TRUE (slots().empty());
    EXPECT_EQ (chainChanges, 2);
    // Removing a slot without a plugin still gives one report and one chain change per slot.
    EXPECT_EQ (statuses, (std::vector<Status> { { "Removed Unknown plugin", false }, { "Removed Lost", false } }));
}

//==============================================================================
// Indexes outside the chain, and for the operations that need a plugin a slot whose plugin is missing:
// nothing happens, nothing is reported, and duplicating only gives back its text.
struct InvalidIndexCase
{
    const char* label;
    // Runs one controller call and returns its text, or an empty string for calls that return
    // nothing.
    std::function<juce::String (AppController&, int)> operation;
    // Index 0 is the missing plugin; removePlugin leaves it out because removing such a slot is
    // allowed.
    std::vector<int> indexes;   // in the chain [missing "Lost", gain]
    const char* result;
};

// Prints only the label, since the std::function member cannot be printed.
void PrintTo (const InvalidIndexCase& c, std::ostream* os) { *os << c.label; }

class PluginSlotsInvalidIndex : public PluginSlots, public testing::WithParamInterface<InvalidIndexCase> {};

TEST_P (PluginSlotsInvalidIndex, ChangesNothing)
{
    switchToChainWithAMissingPlugin();
    const auto before = slotOrder();
    // A snapshot of the chain's computed signature, compared after each call to show nothing
    // changed.
    const auto signature = controller->computeChainSignature();
    // One character per slot, "1" for bypassed, so this chain starts as "00".
    auto bypassFlags = [this] { juce::String flags; for (auto& s : slots()) flags << (s->bypassed.load() ? "1" : "0"); return flags; };
    const auto bypassed = bypassFlags();

    for (const int index : GetParam().indexes)
    {
        // Tags each failure with the index that caused it.
        SCOPED_TRACE (index);
        EXPECT_EQ (GetParam().operation (*controller, index), GetParam().result);
        EXPECT_EQ (slotOrder(), before);
        EXPECT_EQ (bypassFlags(), bypassed);
        EXPECT_EQ (controller->computeChainSignature(), signature);
        EXPECT_EQ (countPluginWindows(), 0);
        EXPECT_TRUE (statuses.empty());
        EXPECT_EQ (chainChanges, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Operations, PluginSlotsInvalidIndex, testing::Values (
    InvalidIndexCase { "openPluginWindow", [] (AppController& c, int i) { c.openPluginWindow (i); return juce::String(); },
                       { -1, 0, 2, 99 }, "" },
    InvalidIndexCase { "setPluginEnabled", [] (AppController& c, int i) { c.setPluginEnabled (i, false); return juce::String(); },
                       { -1, 0, 2, 99 }, "" },
    InvalidIndexCase { "removePlugin", [] (AppController& c, int i) { c.removePlugin (i); return juce::String(); },
                       { -1, 2, 99 }, "" },
    InvalidIndexCase { "duplicatePlugin", [] (AppController& c, int i) { return c.duplicatePlugin (i); },
                       { -1, 0, 2, 99 }, "That plugin isn't loaded" }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
struct DuplicateCase
{
    const char* label;
    int index;
    // The copy is expected right after the original, so every case has copyAt equal to index plus
    // one.
    int copyAt;
};

class PluginSlotsDuplicate : public PluginSlots, public testing::WithParamInterface<DuplicateCase> {};

TEST_P (PluginSlotsDuplicate, CopyFollowsTheOriginalWithItsStateAndBypass)
{
    // Five slots told apart by their gain; every other one bypassed.
    for (int i = 0; i < 5; ++i)
    {
        add (gainName);
        // Gains 0.2, 0.4, 0.6, 0.8 and 1.0, which setGain stores as normalised values 0.1 to 0.5.
        setGain (*pluginAt (i), 0.2f * (float) (i + 1));
        // Slots with odd indexes are enabled, so slots 0, 2 and 4 are bypassed.
        controller->setPluginEnabled (i, i % 2 != 0);
    }
    const auto before = slotOrder();

    EXPECT_EQ (controller->duplicatePlugin (GetParam().index), juce::String());

    ASSERT_EQ (slots().size(), 6u);
    const auto copyAt = GetParam().copyAt;
    auto expectedOrder = before;
    // Index 2 with copyAt 3 expects the order s0, s1, s2, copy, s3, s4, with the copy's pointer
    // read from the result.
    expectedOrder.insert (expectedOrder.begin() + copyAt, slots()[(size_t) copyAt].get());
    EXPECT_EQ (slotOrder(), expectedOrder);

    const auto& original = *slots()[(size_t) GetParam().index];
    const auto& copy = *slots()[(size_t) copyAt];
    ASSERT_NE (copy.plugin.get(), nullptr);
    // The tolerance covers the float round trip through normalised parameter values.
    EXPECT_NEAR (getGain (*copy.plugin), getGain (*original.plugin), 1.0e-5f);
    EXPECT_EQ (stateOf (*copy.plugin), stateOf (*original.plugin));
    EXPECT_EQ (copy.bypassed.load(), original.bypassed.load());

    EXPECT_EQ (chainChanges, 1);
    EXPECT_EQ (statuses, (std::vector<Status> { { "Duplicated " + gainName, false } }));
    EXPECT_EQ (countPluginWindows(), 0);
    // The copy is listened to, not just the original.
    EXPECT_TRUE (hearsChangesOf (*copy.plugin));
}

INSTANTIATE_TEST_SUITE_P (Positions, PluginSlotsDuplicate,
                          testing::Values (DuplicateCase { "BypassedInTheMiddle", 2, 3 },
                                           DuplicateCase { "SwitchedOn", 1, 2 },
                                           DuplicateCase { "LastIsAppended", 4, 5 }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (PluginSlots, DuplicateThatCannotBeLoadedIsReported)
{
    // An in-process plugin: its format is not one the engine can load a copy from.
    auto slot = std::make_unique<Slot>();
    // An in-process TestPlugin, which gives the slot a plugin whose description the engine cannot
    // load again.
    slot->plugin = TestPlugin::make();
    {
        // Inserts directly into the engine's active chain, bypassing the controller, while holding
        // the engine's chain lock.
        const juce::SpinLock::ScopedLockType lock (controller->audioEngine.chainLock);
        controller->audioEngine.activeChain->insertSlot (std::move (slot), 0);
    }

    const auto error = controller->duplicatePlugin (0);

    EXPECT_TRUE (error.isNotEmpty());
    // The report has the form "Couldn't duplicate <name>: <error>" and is flagged as an error.
    EXPECT_EQ (statuses, (std::vector<Status> { { "Couldn't duplicate Test Plugin: " + error, true } }));
    EXPECT_EQ (slots().size(), 1u);
    EXPECT_EQ (chainChanges, 0);
}

//==============================================================================
TEST_F (PluginSlots, SwitchingOnAndOffSetsBypassQuietly)
{
    switchToChainWithAMissingPlugin();
    // Saving first makes the dirty flag start false.
    ASSERT_TRUE (controller->saveCurrentChain());
    forgetReports();

    controller->setPluginEnabled (1, false);
    EXPECT_TRUE (slots()[1]->bypassed.load());
    EXPECT_TRUE (controller->currentChainDirty);

    controller->setPluginEnabled (1, true);
    EXPECT_FALSE (slots()[1]->bypassed.load());
    // Switching back to the saved state clears the flag, so it tracks differences from the saved
    // chain.
    EXPECT_FALSE (controller->currentChainDirty);

    EXPECT_TRUE (statuses.empty());
    // Bypass changes raise neither a report nor a chain change.
    EXPECT_EQ (chainChanges, 0);
}

struct MoveCase
{
    const char* label;
    int from, to;
    // The expected order, as indexes into the order before the move.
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
    // Every call refreshes once, even moves that change nothing.
    EXPECT_EQ (chainChanges, 1);
    EXPECT_TRUE (statuses.empty());
}

// A negative target clamps to the front: moving slot 2 to -3 gives 2, 0, 1; invalid sources leave
// the order as it was.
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
    // The empty chain must exist on disk before switching to it.
    writeEmptyChain (profile.chainsFolder(), "Other");
    add (editorName);
    auto* plugin = pluginAt (0);
    ASSERT_EQ (countPluginWindows(), 1);
    EXPECT_NE (plugin->getActiveEditor(), nullptr);

    controller->switchToChain ("Other", true);

    EXPECT_EQ (controller->currentChainName, "Other");
    EXPECT_EQ (countPluginWindows(), 0);
    // Switching chains also releases the plugin's editor.
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    // Lets any posted calls run while the fixture is still alive.
    pumpMessages (20);
}

TEST_F (PluginSlots, ShutdownClosesTheWindows)
{
    add (editorName);
    auto* plugin = pluginAt (0);
    ASSERT_EQ (countPluginWindows(), 1);

    controller->shutdown();

    EXPECT_EQ (countPluginWindows(), 0);
    // Shutdown also releases the plugin's editor.
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}
