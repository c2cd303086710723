#include "ControllerTestSupport.h"
#include "PluginTestSupport.h"
#include "TestPlugin.h"

#include <thread>

using namespace vocanta::test;

namespace
{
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
    Profile profile;
    auto controller = profile.start();

    EXPECT_TRUE (profile.chainsFolder().getChildFile ("Default.vocantachain").existsAsFile());
    EXPECT_EQ (listChains (profile.chainsFolder()), juce::StringArray ("Default"));
    EXPECT_EQ (controller->currentChainName, "Default");
    EXPECT_EQ (controller->settings->getValue ("currentChain"), "Default");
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
    const auto storedText = list.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    juce::StringPairArray values;
    values.set ("knownPlugins", storedText);
    Profile::writeSettings (profile.userFile(), values);
    const auto fileBefore = profile.userFile().loadFileAsString();

    auto controller = profile.start();

    EXPECT_EQ (controller->audioEngine.knownPluginList.getNumTypes(), 2);
    EXPECT_EQ (controller->settings->getValue ("knownPlugins"), storedText);
    EXPECT_EQ (profile.userFile().loadFileAsString(), fileBefore);
}

struct RememberedChainCase
{
    const char* remembered;
    const char* expected;
};

class ControllerRememberedChain : public testing::TestWithParam<RememberedChainCase> {};

TEST_P (ControllerRememberedChain, PicksRememberedChainOrFirst)
{
    Profile profile;
    for (auto* name : { "Loud", "Alpha", "b/x" })
        writeEmptyChain (profile.chainsFolder(), name);

    juce::StringPairArray values;
    values.set ("currentChain", GetParam().remembered);
    Profile::writeSettings (profile.userFile(), values);

    auto controller = profile.start();
    EXPECT_EQ (controller->currentChainName, GetParam().expected);
    EXPECT_EQ (controller->settings->getValue ("currentChain"), GetParam().expected);
}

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
    controller->settings->setValue ("shownTrayHint", true);

    controller->shutdown();

    EXPECT_TRUE (controller->shuttingDown);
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
    EXPECT_EQ (devicesChanged, 0);
    pumpMessages (50);
    EXPECT_EQ (devicesChanged, 1);

    controller->shutdown();
    controller->audioEngine.onDeviceListChanged();
    pumpMessages (50);
    EXPECT_EQ (devicesChanged, 1);
}

TEST (ControllerShutdown, CallsPostedBeforeDestructionFindNobody)
{
    Profile profile;
    auto controller = profile.start();
    int devicesChanged = 0;
    controller->onDevicesChanged = [&] { ++devicesChanged; };

    controller->audioEngine.onDeviceListChanged();
    controller->closePluginWindowAsync (nullptr);
    controller.reset();

    pumpMessages (50);
    EXPECT_EQ (devicesChanged, 0);
}

namespace
{
// A plugin that pumps messages while it is destroyed, as some do.
class PumpingPlugin : public TestPlugin
{
public:
    explicit PumpingPlugin (bool& pumpedFlag) : TestPlugin (Options()), pumped (pumpedFlag) {}
    ~PumpingPlugin() override
    {
        pumpMessages (20);
        pumped = true;
    }

    bool& pumped;
};
} // namespace

TEST (ControllerShutdown, CallsDeliveredWhilePluginsAreDestroyedFindNobody)
{
    Profile profile;
    auto controller = profile.start();
    bool pumped = false;
    int devicesChanged = 0;
    controller->onDevicesChanged = [&] { ++devicesChanged; };

    auto slot = std::make_unique<Slot>();
    slot->plugin = std::make_unique<PumpingPlugin> (pumped);
    auto* plugin = slot->plugin.get();
    {
        const juce::SpinLock::ScopedLockType lock (controller->audioEngine.chainLock);
        controller->audioEngine.activeChain->insertSlot (std::move (slot), 0);
    }
    controller->listenToPlugins();

    controller->closePluginWindowAsync (plugin);
    controller->audioEngine.onDeviceListChanged();
    controller.reset();

    EXPECT_TRUE (pumped);
    EXPECT_EQ (devicesChanged, 0);
}

TEST (ControllerStartup, NoApplicationDataFolderWritesNothing)
{
    TempFolder cwd;
    Profile profile;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    cwd.dir.setAsCurrentWorkingDirectory();

    {
        AppController controller (AppFolders::inFolder ({}, profile.commonFile()));
        EXPECT_EQ (controller.chainsFolder, juce::File());
        EXPECT_TRUE (controller.currentChainName.isEmpty());
        controller.setInputDevice ("Mic");
        controller.handleHotkey (0);
        controller.shutdown();

        bool isError = false;
        juce::String status;
        controller.onStatus = [&] (const juce::String& text, bool error) { status = text; isError = error; };
        controller.reportPendingStatus();
        EXPECT_TRUE (status.containsIgnoreCase ("application data folder"));
        EXPECT_TRUE (isError);
    }

    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (cwd.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // Where an empty base path leads: the root of the current drive.
    EXPECT_FALSE (juce::File().getChildFile ("Default.vocantachain").exists());
    EXPECT_FALSE (juce::File().getChildFile ("Vocanta").exists());
    EXPECT_FALSE (profile.commonFile().exists());
}

//==============================================================================
namespace
{
// Counts the delivered dirty updates.
class CountingController : public AppController
{
public:
    using AppController::AppController;

    void handleAsyncUpdate() override
    {
        ++updates;
        AppController::handleAsyncUpdate();
    }

    int updates = 0;
};
} // namespace

TEST (ControllerDirtyUpdates, BurstOfParameterChangesFromAnotherThreadGivesOneUpdate)
{
    Profile profile;
    CountingController controller (profile.folders());
    int dirtyChanges = 0;
    controller.onDirtyChanged = [&] { ++dirtyChanges; };

    auto& engine = controller.audioEngine;
    const auto description = fixtureDescription (engine.formatManager, FixtureFormat::vst3);
    ASSERT_EQ (engine.insertPlugin (description, -1, nullptr, false), juce::String());
    controller.listenToPlugins();
    ASSERT_EQ (controller.listenedProcessors.size(), 1u);

    auto* plugin = engine.activeChain->slots[0]->plugin.get();
    auto* gain = findParameter (*plugin, "Gain");
    ASSERT_NE (gain, nullptr);
    pumpMessages (50);
    controller.updates = 0;

    // The message thread is blocked in join(), so nothing can be delivered meanwhile.
    std::thread automation ([gain]
    {
        for (int i = 0; i < 1000; ++i)
            gain->setValueNotifyingHost ((float) (i % 100) / 100.0f);
    });
    automation.join();

    EXPECT_EQ (controller.updates, 0);
    pumpMessages (200);
    EXPECT_EQ (controller.updates, 1);
    EXPECT_TRUE (controller.currentChainDirty);
    EXPECT_EQ (dirtyChanges, 1);

    // Nothing is listened to after shutdown, so later changes update nothing.
    controller.shutdown();
    EXPECT_TRUE (controller.listenedProcessors.empty());
    gain->setValueNotifyingHost (0.25f);
    pumpMessages (50);
    EXPECT_EQ (controller.updates, 1);
}
