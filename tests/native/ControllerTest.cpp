/*
 * Tests an AppController started on a Profile of its own: what startup chooses and writes, what
 * shutdown stops, how posted calls and plugin parameter changes reach it, and how startup failures
 * and defaults are reported. Each test builds a fresh Profile, starts the controller from it, and
 * checks the controller's fields, its settings object and the files on disk. Several tests pump
 * the message loop because the controller answers device and parameter notifications from posted
 * calls rather than inside them. Shutdown is tested both as an explicit call, repeated, and as
 * destruction through reset while calls are still pending.
 */
#include "ChainLibraryTestSupport.h"
#include "HookedPlugin.h"

#include <thread>

using namespace vocanta::test;

namespace
{
// Builds a VST3 description whose path comes from the name and whose two ids are both id, so
// "Alpha", 1 gives "/plugins/Alpha.vst3" with ids 1 and 1.
juce::PluginDescription makeDescription (const juce::String& name, int id)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/" + name + ".vst3";
    d.uniqueId = id;
    d.deprecatedUid = id;
    return d;
}
} // namespace

//==============================================================================
TEST (ControllerStartup, EmptyProfileWritesAndSelectsDefaultChain)
{
    // An empty profile has neither chains nor settings, so startup must create the Default chain
    // file and remember it as current.
    Profile profile;
    auto controller = profile.start();

    EXPECT_TRUE (profile.chainsFolder().getChildFile ("Default.vocantachain").existsAsFile());
    EXPECT_EQ (listChains (profile.chainsFolder()), juce::StringArray ("Default"));
    EXPECT_EQ (controller->currentChainName, "Default");
    EXPECT_EQ (controller->settings->getValue ("currentChain"), "Default");
    // The chain just written counts as saved and holds no slots.
    EXPECT_FALSE (controller->currentChainDirty);
    ASSERT_NE (controller->audioEngine.activeChain, nullptr);
    EXPECT_TRUE (controller->audioEngine.activeChain->slots.empty());
}

TEST (ControllerStartup, StoredKnownPluginListIsNotRewritten)
{
    Profile profile;
    juce::KnownPluginList list;
    list.addType (makeDescription ("Alpha", 1));
    list.addType (makeDescription ("Beta", 2));
    // One line without a header, so the stored text can be compared exactly with what the
    // controller's settings hold afterwards.
    const auto storedText = list.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    juce::StringPairArray values;
    values.set ("knownPlugins", storedText);
    Profile::writeSettings (profile.userFile(), values);
    // The file is captured before start, so the test can check that startup neither rewrote the
    // list nor saved the settings again.
    const auto fileBefore = profile.userFile().loadFileAsString();

    auto controller = profile.start();

    EXPECT_EQ (controller->audioEngine.knownPluginList.getNumTypes(), 2);
    EXPECT_EQ (controller->settings->getValue ("knownPlugins"), storedText);
    EXPECT_EQ (profile.userFile().loadFileAsString(), fileBefore);
}

// A stored currentChain value and the chain the controller should end up on.
struct RememberedChainCase
{
    const char* remembered;
    const char* expected;
};

class ControllerRememberedChain : public testing::TestWithParam<RememberedChainCase> {};

TEST_P (ControllerRememberedChain, PicksRememberedChainOrFirst)
{
    Profile profile;
    // Three chains: one name holds a slash, and "Alpha" comes first among them in either
    // case-sensitive or case-insensitive order.
    for (auto* name : { "Loud", "Alpha", "b/x" })
        writeEmptyChain (profile.chainsFolder(), name);

    juce::StringPairArray values;
    values.set ("currentChain", GetParam().remembered);
    Profile::writeSettings (profile.userFile(), values);

    auto controller = profile.start();
    EXPECT_EQ (controller->currentChainName, GetParam().expected);
    EXPECT_EQ (controller->settings->getValue ("currentChain"), GetParam().expected);
}

// The remembered name must match exactly. "loud" and "B/X" fall back to the first chain just as an
// empty or unknown name does, while the slashed name is found as stored.
INSTANTIATE_TEST_SUITE_P (Cases, ControllerRememberedChain,
                          testing::Values (RememberedChainCase { "", "Alpha" },
                                           RememberedChainCase { "Loud", "Loud" },
                                           RememberedChainCase { "b/x", "b/x" },
                                           RememberedChainCase { "Gone", "Alpha" },
                                           RememberedChainCase { "loud", "Alpha" },
                                           RememberedChainCase { "B/X", "Alpha" }));

//==============================================================================
TEST (ControllerShutdown, RunsItsStepsOnce)
{
    Profile profile;
    auto controller = profile.start();
    // Changed before shutdown, so it must reach the file through the first shutdown.
    controller->settings->setValue ("shownTrayHint", true);

    controller->shutdown();

    // Shutdown stops the controller's timer and disables the hotkey window.
    EXPECT_FALSE (controller->isTimerRunning());
    EXPECT_FALSE (controller->hotkeyWindow.isEnabled());
    EXPECT_TRUE (Profile::readSettings (profile.userFile())->getBoolValue ("shownTrayHint"));

    // Later calls (WM_ENDSESSION, then the end of the loop) save nothing again.
    controller->settings->setValue ("chainColumnOrder", "probe");
    controller->shutdown();
    controller->shutdown();
    EXPECT_FALSE (Profile::readSettings (profile.userFile())->containsKey ("chainColumnOrder"));
}

TEST (ControllerShutdown, DeviceListChangeAfterShutdownReopensNothing)
{
    Profile profile;
    auto controller = profile.start();
    int devicesChanged = 0;
    controller->onDevicesChanged = [&] { ++devicesChanged; };

    // Never answered inside the notification, always from a posted call.
    controller->audioEngine.onDeviceListChanged();
    // Nothing is counted before messages are pumped, which shows that the answer is posted.
    EXPECT_EQ (devicesChanged, 0);
    pumpMessages (50);
    EXPECT_EQ (devicesChanged, 1);

    // After shutdown the notification is ignored, so the count stays at one.
    controller->shutdown();
    controller->audioEngine.onDeviceListChanged();
    pumpMessages (50);
    EXPECT_EQ (devicesChanged, 1);
}

namespace
{
// Presses the close button of the plugin's window, which only posts the closing.
void pressCloseButtonOf (juce::AudioProcessor& plugin)
{
    auto* window = pluginWindowOf (&plugin);
    ASSERT_NE (window, nullptr);
    window->userTriedToCloseWindow();
}
} // namespace

// Two calls are posted, a device-list answer and a window close, and the controller is destroyed
// before either is delivered. Pumping afterwards must reach neither the destroyed controller nor
// its callback.
TEST (ControllerShutdown, CallsPostedBeforeDestructionFindNobody)
{
    Profile profile;
    auto controller = profile.start();
    int devicesChanged = 0;
    controller->onDevicesChanged = [&] { ++devicesChanged; };
    // An empty returned string means the plugin was added.
    ASSERT_EQ (controller->addPlugin (fixtureDescription (controller->audioEngine.formatManager, FixtureFormat::vst3,
                                                          "Vocanta Test Gain Editor")),
               juce::String());

    controller->audioEngine.onDeviceListChanged();
    pressCloseButtonOf (pluginAt (*controller, 0));
    controller.reset();

    pumpMessages (50);
    EXPECT_EQ (devicesChanged, 0);
}

// Some plugins pump messages while they are destroyed, which the engine does after the controller's own
// parts are gone: the calls posted earlier are delivered then and must find nobody.
TEST (ControllerShutdown, CallsDeliveredWhilePluginsAreDestroyedFindNobody)
{
    Profile profile;
    PluginHooks hooks;
    bool pumped = false;
    // The hook pumps the loop from inside the plugin's destruction and records that it did, so the
    // test knows the pending calls had their chance to be delivered then.
    hooks.onDestroyed = [&]
    {
        pumpMessages (20);
        pumped = true;
    };

    auto controller = profile.start();
    int devicesChanged = 0;
    controller->onDevicesChanged = [&] { ++devicesChanged; };
    addHookedPlugins (*controller, hooks);
    ASSERT_EQ (controller->addPlugin (HookedPlugin::describe()), juce::String());

    pressCloseButtonOf (pluginAt (*controller, 0));
    controller->audioEngine.onDeviceListChanged();
    controller.reset();

    // pumped shows the posted calls could have been delivered during destruction, and the zero
    // count shows they reached no listener.
    EXPECT_TRUE (pumped);
    EXPECT_EQ (devicesChanged, 0);
}

TEST (ControllerStartup, NoApplicationDataFolderWritesNothing)
{
    TempFolder cwd;
    Profile profile;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The working directory is moved into an empty temporary folder, so any write relative to it
    // would show up there.
    cwd.dir.setAsCurrentWorkingDirectory();

    {
        // An empty juce::File serves as the application data folder, while the common settings
        // file stays in the profile.
        AppController controller (AppFolders::inFolder ({}, profile.commonFile()));
        EXPECT_EQ (controller.chainsFolder, juce::File());
        EXPECT_TRUE (controller.currentChainName.isEmpty());
        // A device choice, hotkey 1 and shutdown each get a chance to write something, and none of
        // them may.
        controller.setInputDevice ("Mic");
        controller.hotkeyWindow.handleHotkeyId (1);
        controller.shutdown();

        bool isError = false;
        juce::String status;
        // The callback is installed only after shutdown, so the status reported is the one kept
        // from startup.
        controller.onStatus = [&] (const juce::String& text, bool error) { status = text; isError = error; };
        controller.reportPendingStatus();
        EXPECT_TRUE (status.containsIgnoreCase ("application data folder"));
        EXPECT_TRUE (isError);
    }

    previous.setAsCurrentWorkingDirectory();
    // Nothing at all may have been created in the temporary working directory.
    EXPECT_EQ (cwd.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // Where an empty base path leads: the root of the current drive.
    EXPECT_FALSE (juce::File().getChildFile ("Default.vocantachain").exists());
    EXPECT_FALSE (juce::File().getChildFile ("Vocanta").exists());
    EXPECT_FALSE (profile.commonFile().exists());
}

//==============================================================================
// A plugin may report thousands of changes, on any thread: they cost one signature (read of each
// parameter) per delivered update, and none once the controller has stopped listening.
TEST (ControllerDirtyUpdates, BurstOfParameterChangesFromAnotherThreadGivesOneUpdate)
{
    Profile profile;
    PluginHooks hooks;
    auto controller = profile.start();
    int dirtyChanges = 0;
    controller->onDirtyChanged = [&] { ++dirtyChanges; };
    addHookedPlugins (*controller, hooks);
    ASSERT_EQ (controller->addPlugin (HookedPlugin::describe()), juce::String());
    // The chain is saved first so that the burst is what makes it dirty, and the counter is then
    // reset to count only that change.
    ASSERT_TRUE (controller->saveCurrentChain());
    ASSERT_FALSE (controller->currentChainDirty);
    dirtyChanges = 0;

    // The cast requires the first slot to hold the HookedPlugin added above.
    auto* level = dynamic_cast<HookedPlugin&> (pluginAt (*controller, 0)).level;
    // Messages left over from adding and saving are drained before the read counter is reset.
    pumpMessages (50);
    hooks.levelReadsOnMessageThread = 0;

    // The message thread is blocked in join(), so nothing can be delivered meanwhile.
    std::thread automation ([level]
    {
        // 1000 changes cycling through 100 values, from 0.00 to 0.99.
        for (int i = 0; i < 1000; ++i)
            level->setValueNotifyingHost ((float) (i % 100) / 100.0f);
    });
    automation.join();

    // No parameter read happened on the message thread during the burst.
    EXPECT_EQ (hooks.levelReadsOnMessageThread.load(), 0);
    pumpMessages (200);
    // Exactly one read: the 1000 changes were folded into one update, which also gave exactly one
    // dirty notification.
    EXPECT_EQ (hooks.levelReadsOnMessageThread.load(), 1);
    EXPECT_TRUE (controller->currentChainDirty);
    EXPECT_EQ (dirtyChanges, 1);

    // Nothing is listened to after shutdown, so later changes update nothing.
    controller->shutdown();
    hooks.levelReadsOnMessageThread = 0;
    // One more change after shutdown must not cause a read.
    level->setValueNotifyingHost (0.25f);
    pumpMessages (50);
    EXPECT_EQ (hooks.levelReadsOnMessageThread.load(), 0);
}

//==============================================================================
// What goes wrong while the controller starts has no window to reach yet: the first failure waits for
// the main window's callbacks, with how many more there were, and is shown once. Successes are not kept.
namespace
{
// label names the gtest case, prepare alters the profile before start, and shown is the one status
// expected.
struct StartupFailureCase
{
    const char* label;
    std::function<void (const Profile&)> prepare;
    const char* shown;   // empty: nothing
};

// A chain with one slot whose VST3 file does not exist, so loading it fails with the plugin's
// name.
void writeChainMissingAPlugin (const Profile& profile, const juce::String& name)
{
    ASSERT_TRUE (replaceFileWithText (getChainFile (profile.chainsFolder(), name),
                                      "<VocantaChain version=\"1\"><Slot><Plugin name=\"Nowhere\" format=\"VST3\""
                                      " file=\"/nonexistent/Nowhere.vst3\"/></Slot></VocantaChain>"));
}

// A directory in place of Default's chain file makes writing the Default chain fail.
void blockTheDefaultChain (const Profile& profile)
{
    ASSERT_TRUE (getChainFile (profile.chainsFolder(), "Default").createDirectory());
}

// Truncated XML, so the user settings file cannot be parsed.
void damageTheSettings (const Profile& profile)
{
    ASSERT_TRUE (profile.userFile().create());
    ASSERT_TRUE (profile.userFile().replaceWithText ("<PROPERTIES><VALUE"));
}

// Only the first failure's text is shown, followed by a count of the others. Unreadable settings
// plus a missing plugin give "(and 1 more problem)", and unreadable settings, a blocked Default
// and a truncated Session.xml give "(and 2 more problems)".
const StartupFailureCase startupFailureCases[] = {
    { "none", [] (const Profile& p) { writeEmptyChain (p.chainsFolder(), "A"); }, "" },
    { "defaultChainCannotBeWritten", blockTheDefaultChain, "Couldn't create the chain \"Default\"" },
    { "pluginOfTheStartChainMissing", [] (const Profile& p) { writeChainMissingAPlugin (p, "A"); },
      "Couldn't load: Nowhere" },
    { "settingsUnreadableAndAPluginMissing",
      [] (const Profile& p) { damageTheSettings (p); writeChainMissingAPlugin (p, "A"); },
      "Your settings file couldn't be read and was kept as \"Vocanta (unreadable).settings\"; the defaults are in use"
      " (and 1 more problem)" },
    { "threeProblems",
      [] (const Profile& p)
      {
          damageTheSettings (p);
          blockTheDefaultChain (p);
          // A truncated session file is the third problem.
          ASSERT_TRUE (replaceFileWithText (p.vocantaFolder().getChildFile ("Session.xml"), "<VocantaSession><Unsaved"));
      },
      "Your settings file couldn't be read and was kept as \"Vocanta (unreadable).settings\"; the defaults are in use"
      " (and 2 more problems)" },
};

// Prints the label, so gtest output names the case instead of dumping its bytes.
void PrintTo (const StartupFailureCase& c, std::ostream* os) { *os << c.label; }

class ControllerStartupFailures : public testing::TestWithParam<StartupFailureCase> {};
} // namespace

TEST_P (ControllerStartupFailures, AreShownOnceTheWindowIsThere)
{
    Profile profile;
    // The chains folder exists before prepare runs, because the helpers write into it.
    ASSERT_TRUE (profile.chainsFolder().createDirectory());
    GetParam().prepare (profile);

    auto controller = profile.start();
    Reports reports (*controller);
    // Called twice, because the kept failure must be shown only once.
    controller->reportPendingStatus();
    controller->reportPendingStatus();

    const juce::String shown = GetParam().shown;

    if (shown.isEmpty())
    {
        EXPECT_TRUE (reports.statuses.empty()) << reports.last().text;
        return;
    }

    ASSERT_EQ (reports.statuses.size(), 1u);
    EXPECT_EQ (reports.last().text, shown);
    EXPECT_TRUE (reports.last().isError);
}

// The label also becomes the name of each instantiated test.
INSTANTIATE_TEST_SUITE_P (Table, ControllerStartupFailures, testing::ValuesIn (startupFailureCases),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST (ControllerStartup, WithoutSettingsFilesEverythingHasItsDefault)
{
    Profile profile;
    // Written in the order b, then A, and the controller still starts on A.
    writeEmptyChain (profile.chainsFolder(), "b");
    writeEmptyChain (profile.chainsFolder(), "A");
    ASSERT_FALSE (profile.userFile().exists());
    ASSERT_FALSE (profile.commonFile().exists());

    auto controller = profile.start();
    auto& engine = controller->audioEngine;

    EXPECT_EQ (engine.knownPluginList.getNumTypes(), 0);
    // The list of known plugins is empty, so a scan is needed.
    EXPECT_TRUE (controller->needsPluginScan());
    EXPECT_EQ (controller->inputDeviceName, "");
    EXPECT_EQ (controller->outputDeviceName, "");
    EXPECT_EQ (controller->previewDeviceName, "");
    EXPECT_EQ (controller->preferredBufferSize, 0);
    EXPECT_EQ (engine.inputMode.load(), 0);

    // The gate defaults are checked both in the controller's settings and as loaded into the
    // engine's atomics.
    const auto& gate = controller->gateSettings;
    EXPECT_FALSE (gate.enabled);
    EXPECT_EQ (gate.thresholdDb, -45.0f);
    EXPECT_EQ (gate.attackMs, 2.0f);
    EXPECT_EQ (gate.holdMs, 150.0f);
    EXPECT_EQ (gate.releaseMs, 150.0f);
    EXPECT_EQ (gate.rangeDb, 80.0f);
    EXPECT_FALSE (engine.gate.enabled.load());
    EXPECT_EQ (engine.gate.thresholdDb.load(), -45.0f);
    EXPECT_EQ (engine.gate.rangeDb.load(), 80.0f);

    EXPECT_TRUE (controller->hotkeyWindow.isEnabled());
    EXPECT_EQ (controller->currentChainName, "A");
    EXPECT_FALSE (engine.muted.load());
    EXPECT_FALSE (engine.bypassAll.load());
    EXPECT_FALSE (controller->isPreviewRunning());
}

// A hand-edited file must not give the engine a channel mode it does not have.
TEST (ControllerStartup, InputChannelModeIsHeldToTheThreeModes)
{
    // Values above 2 are clamped to 2 and negative ones to 0, and text that is not a number reads
    // as 0.
    const std::pair<const char*, int> cases[] = { { "0", 0 }, { "1", 1 }, { "2", 2 }, { "3", 2 }, { "99", 2 },
                                                  { "-1", 0 }, { "mono", 0 } };

    for (auto& [stored, expected] : cases)
    {
        SCOPED_TRACE (stored);
        // Each case gets a fresh Profile, so no setting carries over from the one before.
        Profile profile;
        juce::StringPairArray values;
        values.set ("inputChannelMode", stored);
        Profile::writeSettings (profile.userFile(), values);

        EXPECT_EQ (profile.start()->audioEngine.inputMode.load(), expected);
    }
}

// A change of the list (a scan adds plugins one by one) is written to the settings file at once, without
// waiting for the settings' own timer or the shutdown.
TEST (KnownPluginList, EveryChangeIsSavedAtOnce)
{
    Profile profile;
    auto controller = profile.start();

    // The type is added to the list directly, not through the controller, and 100 ms of pumping is
    // all the time allowed before the file is read.
    controller->audioEngine.knownPluginList.addType (makeDescription ("Scanned", 7));
    pumpMessages (100);

    // The file itself is read, not the controller's settings object, so the value must already
    // have been written.
    const auto stored = juce::parseXML (Profile::readSettings (profile.userFile())->getValue ("knownPlugins"));
    ASSERT_NE (stored, nullptr);
    ASSERT_NE (stored->getChildByName ("PLUGIN"), nullptr);
    EXPECT_EQ (stored->getChildByName ("PLUGIN")->getStringAttribute ("name"), "Scanned");
}
