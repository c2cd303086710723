// Chain and slot commands never run inside one another. A command's plugins pump messages while they load,
// prepare for a device or close their editors, and the window asks questions in message boxes; hotkeys, the
// tray and posted calls are delivered meanwhile. Each command of a table is attempted from there: it must
// refuse, changing nothing and freeing nothing (the sanitizer runs watch for the freeing).

#include "ChainLibraryTestSupport.h"
#include "HookedPlugin.h"

#include "pluginwindows/PluginWindow.h"

#include <algorithm>

using namespace vocanta::test;

namespace
{
// Everything a command could change: the playing chain and its slots, the names, the library on disk,
// the unsaved edits, the windows, what reached the user interface.
struct LibraryState
{
    juce::String current, remembered;
    const Chain* chain = nullptr;
    std::vector<const Slot*> slots;
    juce::String bypassed;
    juce::StringArray files, dirtyChains;
    bool dirty = false;
    juce::String session;
    int windows = 0, hookedPlugins = 0;
    size_t statuses = 0;
    int chainChanged = 0, dirtyChanged = 0;

    static LibraryState of (AppController& c, const Reports& reports, const PluginHooks& hooks, const juce::File& session)
    {
        LibraryState s;
        s.current = c.currentChainName;
        s.remembered = c.settings->getValue ("currentChain");
        s.chain = c.audioEngine.activeChain.get();

        for (auto& slot : s.chain->slots)
        {
            s.slots.push_back (slot.get());
            s.bypassed << (slot->bypassed.load() ? "1" : "0");
        }

        for (auto& name : listChains (c.chainsFolder))
        {
            s.files.add (name + ": " + getChainFile (c.chainsFolder, name).loadFileAsString());

            if (c.isChainDirty (name))
                s.dirtyChains.add (name);
        }

        s.dirty = c.currentChainDirty;
        s.session = session.loadFileAsString();
        s.windows = countPluginWindows();
        s.hookedPlugins = hooks.alive;
        s.statuses = reports.statuses.size();
        s.chainChanged = reports.chainChanged;
        s.dirtyChanged = reports.dirtyChanged;
        return s;
    }

    auto tied() const
    {
        return std::tie (current, remembered, chain, slots, bypassed, files, dirtyChains, dirty, session, windows,
                         hookedPlugins, statuses, chainChanged, dirtyChanged);
    }

    bool operator== (const LibraryState& other) const { return tied() == other.tied(); }
};

void PrintTo (const LibraryState& s, std::ostream* os)
{
    *os << "current \"" << s.current << "\" (remembered \"" << s.remembered << "\"), " << s.slots.size()
        << " slots bypassed " << s.bypassed << ", dirty " << s.dirty << " [" << s.dirtyChains.joinIntoString (",")
        << "], " << s.files.size() << " chain files, " << s.windows << " windows, " << s.hookedPlugins
        << " hooked plugins, " << s.statuses << " statuses, " << s.chainChanged << " chain and " << s.dirtyChanged
        << " dirty callbacks";
}

// Every chain and slot command, as the window, the tray, a hotkey or a posted call would start it, with
// what a refused one gives back.
struct Attempt
{
    const char* name;
    std::function<juce::String (AppController&)> run;
    juce::String refused;
};

juce::String asText (bool result, const juce::String& errorText = {})
{
    return (result ? "true" : "false") + (errorText.isEmpty() ? juce::String() : ": " + errorText);
}

std::vector<Attempt> attempts()
{
    const auto busy = AppController::getBusyText();

    return {
        { "switchToChain", [] (AppController& c) { c.switchToChain ("Other", true); return juce::String(); }, {} },
        { "switchToChainWithoutStash", [] (AppController& c) { c.switchToChain ("Other", false); return juce::String(); }, {} },
        { "switchToChainAt", [] (AppController& c) { c.switchToChainAt (1); return juce::String(); }, {} },
        // A refused hotkey has no caller to answer: it tells the user through the status bar instead.
        { "chainHotkey", [] (AppController& c)
          {
              juce::String said;
              const auto report = c.onStatus;
              c.onStatus = [&said] (const juce::String& text, bool isError) { said = text + (isError ? " (error)" : ""); };
              c.hotkeyWindow.handleHotkeyId (2);
              c.onStatus = report;
              return said;
          },
          busy + " (error)" },
        { "createChain", [] (AppController& c) { c.createChain ("New", true); return juce::String(); }, {} },
        { "duplicateCurrentChain", [] (AppController& c) { c.duplicateCurrentChain(); return juce::String(); }, {} },
        { "deleteCurrentChain", [] (AppController& c) { c.deleteCurrentChain(); return juce::String(); }, {} },
        { "revertCurrentChain", [] (AppController& c) { c.revertCurrentChain(); return juce::String(); }, {} },
        { "saveCurrentChain", [] (AppController& c) { return asText (c.saveCurrentChain()); }, asText (false) },
        { "saveCurrentChainAs", [] (AppController& c) { juce::String e; const auto r = c.saveCurrentChainAs ("Saved", e); return asText (r, e); },
          asText (false, busy) },
        { "renameCurrentChain", [] (AppController& c) { juce::String e; const auto r = c.renameCurrentChain ("Renamed", e); return asText (r, e); },
          asText (false, busy) },
        { "openPluginWindow", [] (AppController& c) { c.openPluginWindow (0); return juce::String(); }, {} },
        { "setPluginEnabled", [] (AppController& c) { c.setPluginEnabled (1, false); return juce::String(); }, {} },
        { "movePlugin", [] (AppController& c) { c.movePlugin (0, 1); return juce::String(); }, {} },
        { "removePlugin", [] (AppController& c) { c.removePlugin (0); return juce::String(); }, {} },
        { "duplicatePlugin", [] (AppController& c) { return c.duplicatePlugin (0); }, busy },
        { "addPlugin", [] (AppController& c) { return c.addPlugin (HookedPlugin::describe()); }, busy },
    };
}

//==============================================================================
// A library of three chains: "Hooked" (the hooked plugin and the gain fixture), "Other" (empty) and
// "Plain" (two gain fixtures). Starts on "Hooked".
struct GuardedLibrary
{
    void open()
    {
        ASSERT_TRUE (profile.chainsFolder().createDirectory());
        writeEmptyChain (profile.chainsFolder(), "Other");
        controller = profile.start();
        reports = std::make_unique<Reports> (c());
        addHookedPlugins (c(), hooks);

        const auto gain = gainDescription (c());
        ASSERT_TRUE (replaceFileWithText (getChainFile (profile.chainsFolder(), "Hooked"), chainText ({ "hooked", "gain" }, gain)));
        ASSERT_TRUE (replaceFileWithText (getChainFile (profile.chainsFolder(), "Plain"), chainText ({ "gain", "gain" }, gain)));
        c().switchToChain ("Hooked", true);
        ASSERT_EQ (c().currentChainName, "Hooked");
        ASSERT_EQ (slotCount (c()), 2u);
    }

    AppController& c() { return *controller; }
    LibraryState state() const { return LibraryState::of (*controller, *reports, hooks, sessionFileOf (profile)); }

    // Arms the hook: the first time it runs, every attempt is posted and the messages are pumped until
    // all of them have been delivered, as they would be while a plugin pumps; each is checked there.
    void attemptEverythingFrom (std::function<void()>& hook)
    {
        hook = [this, armed = std::make_shared<bool> (true)]
        {
            if (std::exchange (*armed, false))
                attemptEverything();
        };
    }

    // Lets a chain that is fading out finish and be deleted, so that only the command changes things.
    void settle()
    {
        for (int i = 0; i < 100 && c().audioEngine.fadingChain != nullptr; ++i)
            pumpMessages (20);
    }

    void attemptEverything()
    {
        const auto before = state();
        EXPECT_TRUE (c().isChainOperationRunning());
        int delivered = 0;

        for (auto& attempt : attempts())
        {
            juce::MessageManager::callAsync ([this, attempt, before, &delivered]
            {
                SCOPED_TRACE (attempt.name);
                EXPECT_EQ (attempt.run (c()), attempt.refused);
                EXPECT_EQ (state(), before);
                ++delivered;
            });
        }

        const auto expected = (int) attempts().size();

        for (int i = 0; i < 100 && delivered < expected; ++i)
            pumpMessages (20);

        attempted += delivered;
        EXPECT_EQ (delivered, expected);
    }

    Profile profile;
    PluginHooks hooks;
    std::unique_ptr<Reports> reports;   // outlives the controller, whose shutdown still reports to it
    std::unique_ptr<AppController> controller;
    int attempted = 0;
};

//==============================================================================
struct OuterCase
{
    const char* label;
    std::function<void (GuardedLibrary&)> setUp;     // before the hook is armed
    std::function<void()>& (*hook) (PluginHooks&);
    std::function<void (GuardedLibrary&)> command;   // the command inside which the others are attempted
    std::function<void (GuardedLibrary&)> check;     // what that command did all the same
};

std::function<void()>& whilePreparing (PluginHooks& h)     { return h.onPrepare; }
std::function<void()>& whileEditorCloses (PluginHooks& h)  { return h.onEditorClosed; }

void openHookedWindow (GuardedLibrary& lib)
{
    lib.c().openPluginWindow (0);
    ASSERT_EQ (countPluginWindows(), 1);
}

const OuterCase outerCases[] = {
    { "switchLoadingAPlugin",
      [] (GuardedLibrary& lib) { lib.c().switchToChain ("Plain", true); },
      whilePreparing,
      [] (GuardedLibrary& lib) { lib.c().switchToChain ("Hooked", true); },
      [] (GuardedLibrary& lib) { EXPECT_EQ (lib.c().currentChainName, "Hooked"); EXPECT_EQ (lib.hooks.alive, 1); } },

    { "revertLoadingAPlugin",
      [] (GuardedLibrary& lib) { lib.c().setPluginEnabled (1, false); },
      whilePreparing,
      [] (GuardedLibrary& lib) { lib.c().revertCurrentChain(); },
      [] (GuardedLibrary& lib) { EXPECT_FALSE (lib.c().currentChainDirty); EXPECT_EQ (slotCount (lib.c()), 2u); } },

    { "duplicateChainLoadingAPlugin",
      {},
      whilePreparing,
      [] (GuardedLibrary& lib) { lib.c().duplicateCurrentChain(); },
      [] (GuardedLibrary& lib) { EXPECT_EQ (lib.c().currentChainName, "Hooked copy"); } },

    { "deleteLoadingTheNextChain",
      [] (GuardedLibrary& lib) { lib.c().switchToChain ("Plain", true); },
      whilePreparing,
      [] (GuardedLibrary& lib) { lib.c().deleteCurrentChain(); },
      [] (GuardedLibrary& lib) { EXPECT_EQ (lib.c().currentChainName, "Hooked"); EXPECT_FALSE (chainExists (lib.c().chainsFolder, "Plain")); } },

    { "addPluginLoading",
      [] (GuardedLibrary& lib) { lib.c().switchToChain ("Plain", true); },
      whilePreparing,
      [] (GuardedLibrary& lib) { EXPECT_EQ (lib.c().addPlugin (HookedPlugin::describe()), juce::String()); },
      [] (GuardedLibrary& lib) { EXPECT_EQ (slotCount (lib.c()), 3u); EXPECT_EQ (lib.hooks.alive, 1); } },

    { "duplicatePluginLoading",
      {},
      whilePreparing,
      [] (GuardedLibrary& lib) { EXPECT_EQ (lib.c().duplicatePlugin (0), juce::String()); },
      [] (GuardedLibrary& lib) { EXPECT_EQ (slotCount (lib.c()), 3u); EXPECT_EQ (lib.hooks.alive, 2); } },

    { "removePluginClosingItsEditor",
      openHookedWindow,
      whileEditorCloses,
      [] (GuardedLibrary& lib) { lib.c().removePlugin (0); },
      [] (GuardedLibrary& lib) { EXPECT_EQ (slotCount (lib.c()), 1u); EXPECT_EQ (lib.hooks.alive, 0); } },

    { "switchClosingAnEditor",
      openHookedWindow,
      whileEditorCloses,
      [] (GuardedLibrary& lib) { lib.c().switchToChain ("Plain", true); },
      [] (GuardedLibrary& lib) { EXPECT_EQ (lib.c().currentChainName, "Plain"); EXPECT_EQ (countPluginWindows(), 0); } },

    { "shutdownClosingAnEditor",
      openHookedWindow,
      whileEditorCloses,
      [] (GuardedLibrary& lib) { lib.c().shutdown(); },
      [] (GuardedLibrary&) { EXPECT_EQ (countPluginWindows(), 0); } },

    { "deviceStartPreparingThePlugins",
      [] (GuardedLibrary& lib) { useTestDevices (lib.c()); lib.c().setOutputDevice ("Test Out"); },
      whilePreparing,
      [] (GuardedLibrary& lib) { lib.c().setBufferSize (256); },
      [] (GuardedLibrary& lib) { EXPECT_EQ (lib.c().audioEngine.getCurrentOutputDeviceName(), "Test Out");
                                 EXPECT_EQ (lib.c().preferredBufferSize, 256); } },
};

void PrintTo (const OuterCase& c, std::ostream* os) { *os << c.label; }

class ChainGuard : public ::testing::TestWithParam<OuterCase> {};
} // namespace

TEST_P (ChainGuard, CommandsDeliveredInsideACommandRefuseAndChangeNothing)
{
    const auto& p = GetParam();
    GuardedLibrary lib;
    ASSERT_NO_FATAL_FAILURE (lib.open());

    if (p.setUp)
        p.setUp (lib);

    lib.settle();
    lib.attemptEverythingFrom (p.hook (lib.hooks));
    p.command (lib);

    EXPECT_EQ (lib.attempted, (int) attempts().size());
    EXPECT_FALSE (lib.c().isChainOperationRunning());
    p.check (lib);
}

INSTANTIATE_TEST_SUITE_P (Table, ChainGuard, ::testing::ValuesIn (outerCases),
                          [] (const auto& info) { return std::string (info.param.label); });

// The window holds the guard across each question it asks about a chain (its message box pumps the
// messages); once the answer is in and the guard released, commands work again.
TEST (ChainGuard, AQuestionAboutAChainHoldsEveryCommandBack)
{
    GuardedLibrary lib;
    ASSERT_NO_FATAL_FAILURE (lib.open());
    lib.settle();

    {
        const AppController::ScopedChainOperation question (lib.c(), AppController::ScopedChainOperation::Kind::waitForUser);
        lib.attemptEverything();
    }

    EXPECT_EQ (lib.attempted, (int) attempts().size());
    EXPECT_FALSE (lib.c().isChainOperationRunning());
    lib.c().switchToChain ("Other", true);
    EXPECT_EQ (lib.c().currentChainName, "Other");
}

// Work that waits for the chain operations instead of being refused (the start-up scan) runs from the
// message loop once the outermost one has ended, not while one started before its delivery runs, never
// inside its caller, and not after shutdown.
TEST (ChainGuard, ACallAfterTheOperationsWaitsForTheOutermostToEnd)
{
    Profile profile;
    auto controller = profile.start();
    int runs = 0;
    auto count = [&runs] { ++runs; };

    {
        const AppController::ScopedChainOperation outer (*controller);

        {
            const AppController::ScopedChainOperation inner (*controller);
            controller->callAfterChainOperations (count);
        }

        pumpMessages (50);
        EXPECT_EQ (runs, 0) << "inside the outer one";
    }

    {
        const AppController::ScopedChainOperation startedBeforeTheDelivery (*controller);
        pumpMessages (50);
        EXPECT_EQ (runs, 0);
    }

    pumpMessages (50);
    EXPECT_EQ (runs, 1);

    controller->callAfterChainOperations (count);
    EXPECT_EQ (runs, 1) << "inside its caller";
    pumpMessages (50);
    EXPECT_EQ (runs, 2);

    {
        const AppController::ScopedChainOperation last (*controller);
        controller->callAfterChainOperations (count);
        controller->shutdown();
    }

    pumpMessages (50);
    EXPECT_EQ (runs, 2);
}

//==============================================================================
// A reopening of the devices asked for while a device starts (its chain's plugins pump messages as they
// prepare) or while a chain operation runs would free the device or chain under it. It waits instead:
// nothing is opened inside, and once the outer one has ended the devices opened are the ones last asked
// for, once.
namespace
{
struct ReopenRequest
{
    const char* label;
    std::function<void (AppController&, TestDeviceType&)> ask;   // delivered inside, as a posted call is
    juce::String output;                                         // open in the end
    int preferredBufferSize;                                     // 0: as the outer one left it
    int reopenings;                                              // devices opened after the outer one
};

const ReopenRequest reopenRequests[] = {
    { "outputFromSettings", [] (AppController& c, TestDeviceType&) { c.setOutputDevice ("Test Phones"); }, "Test Phones", 0, 1 },
    { "latencyFromSettings", [] (AppController& c, TestDeviceType&) { c.setBufferSize (128); }, "Test Out", 128, 1 },
    { "deviceListChanged",
      [] (AppController& c, TestDeviceType& type)
      {
          type.outputNames = { "Test Phones" };   // the chosen output unplugged
          c.audioEngine.onDeviceListChanged();    // as the device type's notification calls it
      },
      "", 0, 1 },
    { "checkAgain", [] (AppController& c, TestDeviceType&) { c.audioEngine.rescanDevices(); c.openAudioDevice (true); }, "Test Out", 0, 1 },
    { "latencyThenDeviceListChanged",   // the list as it was: the buffer size must still be applied
      [] (AppController& c, TestDeviceType&) { c.setBufferSize (128); c.audioEngine.onDeviceListChanged(); }, "Test Out", 128, 1 },
    { "latencyThenOutput", [] (AppController& c, TestDeviceType&) { c.setBufferSize (128); c.setOutputDevice ("Test Phones"); }, "Test Phones", 128, 1 },
    { "outputAndBackAgain", [] (AppController& c, TestDeviceType&) { c.setOutputDevice ("Test Phones"); c.setOutputDevice ("Test Out"); }, "Test Out", 0, 0 },
    { "sameOutputThenForced",   // the buffer size picked again: the later request's force counts
      [] (AppController& c, TestDeviceType&) { c.setOutputDevice ("Test Out"); c.setBufferSize (c.preferredBufferSize); }, "Test Out", 0, 1 },
};

struct OuterStart
{
    const char* label;
    std::function<void (GuardedLibrary&)> setUp;
    std::function<void (GuardedLibrary&)> run;
};

const OuterStart outerStarts[] = {
    { "deviceStartOfALatencyChange", {}, [] (GuardedLibrary& lib) { lib.c().setBufferSize (256); } },
    { "deviceStartOfTheFramework", {},
      [] (GuardedLibrary& lib)
      {
          auto& manager = lib.c().audioEngine.deviceManager;
          manager.closeAudioDevice();
          manager.restartLastAudioDevice();
      } },
    { "chainSwitchLoadingAPlugin", [] (GuardedLibrary& lib) { lib.c().switchToChain ("Plain", true); },
      [] (GuardedLibrary& lib) { lib.c().switchToChain ("Hooked", true); } },
};

void PrintTo (const ReopenRequest& r, std::ostream* os) { *os << r.label; }
void PrintTo (const OuterStart& o, std::ostream* os) { *os << o.label; }

class DeferredReopening : public ::testing::TestWithParam<std::tuple<OuterStart, ReopenRequest>> {};
} // namespace

TEST_P (DeferredReopening, RunsOnceTheOuterOneHasEndedWithTheLastRequest)
{
    const auto& outer = std::get<0> (GetParam());
    const auto& request = std::get<1> (GetParam());
    GuardedLibrary lib;
    ASSERT_NO_FATAL_FAILURE (lib.open());
    auto& type = useTestDevices (lib.c());
    lib.c().setOutputDevice ("Test Out");

    if (outer.setUp)
        outer.setUp (lib);

    auto& manager = lib.c().audioEngine.deviceManager;
    int createdInside = -1;

    lib.hooks.onPrepare = [&, armed = std::make_shared<bool> (true)]
    {
        if (! std::exchange (*armed, false))
            return;

        createdInside = type.created;
        auto* starting = manager.getCurrentAudioDevice();
        bool delivered = false;

        juce::MessageManager::callAsync ([&]
        {
            request.ask (lib.c(), type);
            delivered = true;
        });

        for (int i = 0; i < 100 && ! delivered; ++i)
            pumpMessages (20);

        pumpMessages (100);   // what a request posts in turn (the device-list change does)

        EXPECT_TRUE (delivered);
        EXPECT_EQ (type.created, createdInside) << "a device was opened inside";
        EXPECT_EQ (manager.getCurrentAudioDevice(), starting);
    };

    outer.run (lib);
    ASSERT_GE (createdInside, 0) << "the plugin was not prepared";
    const auto bufferSizeAfterOuter = lib.c().preferredBufferSize;

    for (int i = 0; i < 100 && type.created - createdInside < request.reopenings; ++i)
        pumpMessages (20);

    pumpMessages (200);   // and no more than that

    EXPECT_EQ (type.created - createdInside, request.reopenings);
    EXPECT_FALSE (lib.c().isChainOperationRunning());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isPlaying());
    EXPECT_EQ (lib.c().audioEngine.getCurrentOutputDeviceName(), request.output);
    EXPECT_EQ (lib.c().audioEngine.getCurrentInputDeviceName(), "Test Mic");
    EXPECT_EQ (lib.c().preferredBufferSize, request.preferredBufferSize != 0 ? request.preferredBufferSize : bufferSizeAfterOuter);
}

INSTANTIATE_TEST_SUITE_P (Table, DeferredReopening,
                          ::testing::Combine (::testing::ValuesIn (outerStarts), ::testing::ValuesIn (reopenRequests)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param).label) + "_" + std::get<1> (info.param).label;
                          });

//==============================================================================
// The system announces a device that comes or goes from a timer that any message loop runs, a plugin's in
// its prepare inside a device start too, and the device manager's own handler then closes a current device
// that has gone and opens the default ones. Inside the start it would free the device whose start is on
// the stack. The notification waits for the start to end; then the device manager falls back and the
// controller opens what the choice resolves to.
namespace
{
struct Unplugging
{
    const char* label;
    std::function<void (TestDeviceType&)> unplug;
    juce::String input, output;   // open in the end
};

const Unplugging unpluggings[] = {
    { "theChosenOutput", [] (TestDeviceType& t) { t.outputNames = { "Test Phones" }; }, "Test Mic", "" },
    { "everyDevice", [] (TestDeviceType& t) { t.inputNames.clear(); t.outputNames.clear(); }, "", "" },
};

void PrintTo (const Unplugging& u, std::ostream* os) { *os << u.label; }

class UnpluggedDuringADeviceStart : public ::testing::TestWithParam<Unplugging> {};
} // namespace

TEST_P (UnpluggedDuringADeviceStart, TheStartEndsFirstAndThenTheDevicesFollow)
{
    const auto& u = GetParam();
    GuardedLibrary lib;
    ASSERT_NO_FATAL_FAILURE (lib.open());
    auto& type = useTestDevices (lib.c());
    lib.c().setOutputDevice ("Test Out");

    auto& manager = lib.c().audioEngine.deviceManager;
    int devicesChanged = 0;
    lib.c().onDevicesChanged = [&] { ++devicesChanged; };
    bool checkedInside = false;

    lib.hooks.onPrepare = [&, armed = std::make_shared<bool> (true)]
    {
        if (! std::exchange (*armed, false))
            return;

        auto* starting = manager.getCurrentAudioDevice();
        const auto created = type.created;
        bool delivered = false;

        // The system's device-change timer, run by the plugin's message loop.
        juce::MessageManager::callAsync ([&]
        {
            u.unplug (type);
            type.notifyListChanged();
            delivered = true;
        });

        for (int i = 0; i < 100 && ! delivered; ++i)
            pumpMessages (20);

        pumpMessages (100);

        EXPECT_TRUE (delivered);
        EXPECT_EQ (manager.getCurrentAudioDevice(), starting) << "the starting device was replaced";
        EXPECT_EQ (type.created, created) << "a device was opened inside";
        checkedInside = true;
    };

    lib.c().setBufferSize (256);
    EXPECT_TRUE (checkedInside);
    const auto changedAfterStart = devicesChanged;

    for (int i = 0; i < 100 && devicesChanged == changedAfterStart; ++i)
        pumpMessages (20);

    pumpMessages (200);

    EXPECT_GT (devicesChanged, changedAfterStart) << "the change never reached the controller";
    EXPECT_FALSE (lib.c().isChainOperationRunning());
    EXPECT_EQ (lib.c().audioEngine.getCurrentInputDeviceName(), u.input);
    EXPECT_EQ (lib.c().audioEngine.getCurrentOutputDeviceName(), u.output);
    EXPECT_EQ (manager.getCurrentAudioDevice() != nullptr, u.input.isNotEmpty());
}

INSTANTIATE_TEST_SUITE_P (Table, UnpluggedDuringADeviceStart, ::testing::ValuesIn (unpluggings),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// A question box or a dialog (the Scanning dialog, through a whole scan) only waits for the user, and the
// devices follow a change at once: when the chosen output goes, the device manager falls back to the
// default devices (the speakers), and the controller's reopening takes the processed voice off them
// without waiting for the answer. A chain change defers that reopening to its end.
namespace
{
struct HeldCase
{
    const char* label;
    AppController::ScopedChainOperation::Kind kind;
    juce::String outputWhileHeld;
};

const HeldCase heldCases[] = {
    { "questionOrDialog", AppController::ScopedChainOperation::Kind::waitForUser, "" },
    { "chainChange", AppController::ScopedChainOperation::Kind::change, "Test Phones" },
};

void PrintTo (const HeldCase& h, std::ostream* os) { *os << h.label; }

class UnpluggedWhileHeld : public ::testing::TestWithParam<HeldCase> {};
} // namespace

TEST_P (UnpluggedWhileHeld, TheOutputIsTakenOffTheSpeakersUnlessAChainChanges)
{
    const auto& h = GetParam();
    GuardedLibrary lib;
    ASSERT_NO_FATAL_FAILURE (lib.open());
    auto& type = useTestDevices (lib.c());
    lib.c().setOutputDevice ("Test Out");
    auto& engine = lib.c().audioEngine;

    {
        const AppController::ScopedChainOperation held (lib.c(), h.kind);
        type.outputNames = { "Test Phones" };
        type.notifyListChanged();
        ASSERT_EQ (engine.getCurrentOutputDeviceName(), "Test Phones") << "the device manager's fallback";

        for (int i = 0; i < 100 && engine.getCurrentOutputDeviceName() != h.outputWhileHeld; ++i)
            pumpMessages (20);

        pumpMessages (200);
        EXPECT_EQ (engine.getCurrentOutputDeviceName(), h.outputWhileHeld);
    }

    for (int i = 0; i < 100 && engine.getCurrentOutputDeviceName().isNotEmpty(); ++i)
        pumpMessages (20);

    EXPECT_EQ (engine.getCurrentOutputDeviceName(), "");
    EXPECT_EQ (engine.getCurrentInputDeviceName(), "Test Mic");
}

INSTANTIATE_TEST_SUITE_P (Table, UnpluggedWhileHeld, ::testing::ValuesIn (heldCases),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// A plugin may turn its parameters from its processing, where the framework reads the plugin's listener
// list without that list's lock. The controller starts listening to a chain's plugins while the chain already
// plays: under the plugin's callback lock, which the engine holds around processing (the ThreadSanitizer run
// sees the race otherwise). What the plugin turns there still marks the chain modified.
//
// Chains are switched one after another, each with a plugin that turns its parameter all through its first
// block. A switch deletes the chain two switches back once the new chain is in place, before the controller
// starts listening to it: there the new plugin is let begin that block, so that every such start of listening
// falls inside it (waiting on the audio thread orders nothing after the start).
TEST (PluginListening, StartsWhileThePluginTurnsAParameterOnTheAudioThread)
{
    GuardedLibrary lib;
    ASSERT_NO_FATAL_FAILURE (lib.open());
    const char* const busyChains[] = { "Busy", "Busy Again" };

    for (auto* name : busyChains)
        ASSERT_TRUE (replaceFileWithText (getChainFile (lib.profile.chainsFolder(), name),
                                          chainText ({ "hooked" }, gainDescription (lib.c()))));

    auto& type = useTestDevices (lib.c());
    lib.c().setOutputDevice ("Test Out");
    auto* device = type.lastCreated;
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (device->isPlaying());

    std::atomic<bool> stop { false };
    std::thread audio ([device, &stop]
    {
        const auto samples = device->getCurrentBufferSizeSamples();
        std::vector<float> in ((size_t) samples, 0.1f), out0 ((size_t) samples), out1 ((size_t) samples);
        const float* ins[] = { in.data(), in.data() };
        float* outs[] = { out0.data(), out1.data() };

        while (! stop)
        {
            device->runBlock (ins, 2, outs, 2, samples);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    lib.c().switchToChain (busyChains[1], true);
    lib.settle();
    EXPECT_EQ (lib.c().audioEngine.fadingChain, nullptr);

    int switchesWaitedFor = 0;
    lib.hooks.onDestroyed = [&lib, &switchesWaitedFor]
    {
        auto& engine = lib.c().audioEngine;
        const int newest = lib.hooks.made - 1;

        // Only a chain two switches back, deleted in the switch while the newest plugin is in place.
        if (! lib.c().isChainOperationRunning() || engine.fadingChain == nullptr || engine.activeChain == nullptr
            || std::none_of (engine.activeChain->slots.begin(), engine.activeChain->slots.end(), [newest] (auto& slot)
                             {
                                 auto* hooked = dynamic_cast<HookedPlugin*> (slot->plugin.get());
                                 return hooked != nullptr && hooked->number == newest;
                             }))
            return;

        for (int i = 0; i < 2000 && lib.hooks.firstBlockBegun != newest; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        switchesWaitedFor += lib.hooks.firstBlockBegun == newest ? 1 : 0;
    };

    lib.hooks.firstBlockMicroseconds = 20000;
    lib.hooks.automateWhileProcessing = true;
    constexpr int switches = 8;

    for (int i = 0; i < switches; ++i)
    {
        lib.c().switchToChain (busyChains[i % 2], false);
        EXPECT_EQ (lib.c().currentChainName, busyChains[i % 2]);
    }

    for (int i = 0; i < 100 && ! lib.c().currentChainDirty; ++i)
        pumpMessages (10);

    EXPECT_TRUE (lib.c().currentChainDirty);
    lib.hooks.onDestroyed = nullptr;
    stop = true;
    audio.join();

    // The first switch leaves no chain to delete; each later one deletes a busy chain.
    EXPECT_EQ (switchesWaitedFor, switches - 1);
}

// A plugin may report changed details (names, units, a program) in every block it plays, and each check of
// the chain for unsaved edits reads every parameter: such reports are checked a few times a second, while
// a changed value still marks the chain modified at once, and a program that changed a value without a word
// of its own still does after the interval.
TEST (PluginListening, ReportsOfChangedDetailsInEveryBlockAreCheckedAFewTimesASecond)
{
    GuardedLibrary lib;
    ASSERT_NO_FATAL_FAILURE (lib.open());
    lib.settle();
    auto* hooked = dynamic_cast<HookedPlugin*> (lib.c().audioEngine.activeChain->slots[0]->plugin.get());
    ASSERT_NE (hooked, nullptr);
    ASSERT_FALSE (lib.c().currentChainDirty);
    auto& checks = lib.hooks.levelReadsOnMessageThread;   // each check reads the parameter once

    std::atomic<bool> stop { false };
    std::thread playing ([hooked, &stop]
    {
        while (! stop)
        {
            hooked->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    const auto before = checks.load();
    pumpMessages (1000);
    EXPECT_GE (checks - before, 2);
    EXPECT_LE (checks - before, 6);

    // Right after a check of the reports, the next is a whole interval away.
    const auto original = hooked->level->getValue();
    const auto seen = checks.load();
    ASSERT_TRUE (pumpUntil ([&] { return checks > seen; }, 1000));
    hooked->level->setValueNotifyingHost (original > 0.5f ? 0.25f : 0.75f);
    pumpMessages (20);
    EXPECT_TRUE (lib.c().currentChainDirty);

    hooked->level->setValueNotifyingHost (original);
    pumpMessages (20);
    ASSERT_FALSE (lib.c().currentChainDirty);

    // A program that changes the value, told only as a report of changed details.
    hooked->level->setValue (original > 0.5f ? 0.25f : 0.75f);
    hooked->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    EXPECT_TRUE (pumpUntil ([&] { return lib.c().currentChainDirty; }, 1000));

    stop = true;
    playing.join();
}
