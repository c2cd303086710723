#include "AppController.h"

#include "ChainFiles.h"
#include "KnownPlugins.h"

#include "pluginwindows/PluginEditorWindow.h"

#include <cmath>

namespace
{
juce::File createChainsFolder (const juce::File& appDataFolder)
{
    const auto vocantaFolder = getVocantaFolder (appDataFolder);

    if (vocantaFolder == juce::File())
        return {};

    auto folder = vocantaFolder.getChildFile ("Chains");
    folder.createDirectory();
    return folder;
}
}

//==============================================================================
AppFolders AppFolders::forThisUser()
{
    const auto appData = getUserAppDataFolder();
    return { appData, SettingsLocations::forAppDataFolder (appData).commonFile };
}

AppFolders AppFolders::inFolder (const juce::File& appDataFolder, const juce::File& commonSettingsFile)
{
    return { appDataFolder, commonSettingsFile };
}

//==============================================================================
AppController::AppController (const AppFolders& f)
    : chainsFolder (createChainsFolder (f.appDataFolder)),
      hotkeyWindow ([this] (int value) { handleHotkey (value); }),
      folders (f)
{
    // The settings files; an unreadable user file is kept aside before anything can overwrite it.
    auto locations = SettingsLocations::forAppDataFolder (folders.appDataFolder);
    locations.commonFile = folders.commonSettingsFile;
    appProperties.open (locations, getSettingsOptions(), folders.readCommonSettings);
    appProperties.onSaveFailed = [this] (const SaveProblem& problem) { reportUnsavedSettings (problem); };
    settings = appProperties.getUserSettings();

    if (locations.userFile == juce::File())
        report ("The application data folder couldn't be found, so settings and chains can't be saved", true);
    else if (appProperties.setAsideFile != juce::File())
        report (appProperties.setAsideFailed
                  ? "Your settings file couldn't be read, so the defaults are in use and it won't be changed"
                  : "Your settings file couldn't be read and was kept as "
                      + quoted (appProperties.setAsideFile.getFileName()) + "; the defaults are in use",
                true);

    // An administrator who put plugins there needs to know why they are not taken.
    if (appProperties.commonCodeKeysIgnoredBecause.isNotEmpty())
        report ("The plugins and plugin folders in " + quoted (locations.commonFile.getFullPathName())
                  + " are ignored because " + appProperties.commonCodeKeysIgnoredBecause,
                true);

    loadKnownPluginList();
    syncFormatsWithFolders();
    readSettingsValues();

    audioEngine.onPreviewFailed = [this] { handlePreviewFailed(); };
    audioEngine.onDeviceListChanged = [this] { handleDeviceListChanged(); };

    // A reopening deferred during a device start runs once the start has ended.
    audioEngine.onDeviceStartEnded = [this]
    {
        if (reopenPending && ! shuttingDown)
            postPendingReopening();
    };

    openAudioDevice (true);

    // Before the chains are listed and the session's edits matched to them: a chain file that a rename
    // left under a temporary name is still the chain of its old name.
    const auto restored = restoreInterruptedRenames (chainsFolder);

    for (const auto& name : restored.getAllKeys())
    {
        if (restored[name] == name)
            report ("A rename of " + quoted (name) + " didn't finish; the chain " + quoted (name)
                      + " was brought back from the file it left", true);
        else
            report ("A rename of " + quoted (name) + " didn't finish; the file it left is kept as the chain "
                      + quoted (restored[name]), true);
    }

    const auto chains = ensureDefaultChain();
    restoreSession();
    switchToStartupChain (chains);

    hotkeyWindow.setEnabled (settings->getBoolValue ("hotkeys", true));

    if (hotkeyWindow.getUnregisteredText().isNotEmpty())
        report (hotkeyWindow.getUnregisteredText(), true);

    startTimer (5000);
    constructing = false;
}

AppController::~AppController()
{
    shutdown();

    // Plugins may pump messages while the engine deletes them below: calls posted earlier must find
    // nobody from here on.
    masterReference.clear();

    audioEngine.knownPluginList.removeChangeListener (this);
    audioEngine.onPreviewFailed = nullptr;
    audioEngine.onDeviceListChanged = nullptr;
    audioEngine.onDeviceStartEnded = nullptr;
}

void AppController::shutdown()
{
    if (shuttingDown)
        return;

    shuttingDown = true;

    // Closing the plugin windows may pump messages: no chain command may start in the middle.
    const ScopedChainOperation busy (*this);

    stopTimer();
    cancelPendingUpdate();
    removeRenameCopiesLeft();
    audioEngine.stopPreview();
    saveSession();
    stopListeningToPlugins();
    saveKnownPlugins();
    closeAllPluginWindows();

    if (hotkeyWindow.isEnabled())
        hotkeyWindow.setEnabled (false);

    // Another program may hold the file just now; what is not saved here is lost.
    appProperties.saveBeforeExit();
}

void AppController::report (const juce::String& text, bool isError)
{
    // No window can be there yet: a failure waits for it, anything else would be stale by then.
    if (constructing)
    {
        if (isError)
            keepPendingError (text);

        return;
    }

    if (onStatus)
        onStatus (text, isError);
}

void AppController::reportFailure (const juce::String& text, juce::String* errorText)
{
    report (text, true);

    if (errorText != nullptr)
        *errorText = text;
}

void AppController::reportBusy()
{
    report (getBusyText(), true);
    notifyIfHidden (getBusyText());
}

void AppController::callAfterChainOperations (std::function<void()> call)
{
    if (shuttingDown || call == nullptr)
        return;

    callsAfterChainOperations.push_back (std::move (call));

    if (! isChainOperationRunning())
        postCallsAfterChainOperations();
}

void AppController::postCallsAfterChainOperations()
{
    if (shuttingDown || std::exchange (callsAfterChainOperationsPosted, true))
        return;

    juce::WeakReference<AppController> weakThis (this);

    juce::MessageManager::callAsync ([weakThis]
    {
        auto* controller = weakThis.get();

        if (controller == nullptr)
            return;

        controller->callsAfterChainOperationsPosted = false;

        // Something started again before this was delivered: its end posts them again.
        if (controller->isChainOperationRunning() || controller->shuttingDown)
            return;

        for (auto& call : std::exchange (controller->callsAfterChainOperations, {}))
            call();
    });
}

void AppController::reportUnsavedSettings (const SaveProblem& problem)
{
    if (shuttingDown)
        return;

    const auto text = "Your settings couldn't be saved: "
                    + (problem.reason.isNotEmpty() ? problem.reason : juce::String ("the file couldn't be replaced"))
                    + " (" + settings->getFile().getFullPathName() + ")";

    report (text, true);
    notifyIfHidden (text);
}

void AppController::keepPendingError (const juce::String& text)
{
    if (pendingStatusText.isEmpty())
        pendingStatusText = text;
    else
        ++pendingStatusMore;
}

void AppController::chainChanged()
{
    if (onChainChanged)
        onChainChanged();
}

void AppController::reportPendingStatus()
{
    if (pendingStatusText.isEmpty() || ! onStatus)
        return;

    auto text = std::exchange (pendingStatusText, {});
    const auto more = std::exchange (pendingStatusMore, 0);

    if (more > 0)
        text << " (and " << more << (more == 1 ? " more problem)" : " more problems)");

    onStatus (text, true);
}

//==============================================================================
void AppController::loadKnownPluginList()
{
    KnownPlugins::load (audioEngine.knownPluginList, *settings);

    // Added after the load, so that loading never triggers a save.
    audioEngine.knownPluginList.addChangeListener (this);
}

void AppController::readSettingsValues()
{
    inputDeviceName = settings->getValue ("inputDevice");
    outputDeviceName = settings->getValue ("outputDevice");
    preferredBufferSize = settings->getIntValue ("bufferSize", 0);
    audioEngine.inputMode = juce::jlimit (0, 2, settings->getIntValue ("inputChannelMode", 0));
    previewDeviceName = settings->getValue ("previewDevice");

    const GateSettings defaults;
    GateSettings gate;
    gate.enabled = settings->getBoolValue ("gateEnabled", defaults.enabled);
    gate.thresholdDb = (float) settings->getDoubleValue ("gateThreshold", defaults.thresholdDb);
    gate.attackMs = (float) settings->getDoubleValue ("gateAttack", defaults.attackMs);
    gate.holdMs = (float) settings->getDoubleValue ("gateHold", defaults.holdMs);
    gate.releaseMs = (float) settings->getDoubleValue ("gateRelease", defaults.releaseMs);
    gate.rangeDb = (float) settings->getDoubleValue ("gateRange", defaults.rangeDb);

    // A hand-edited or damaged file must not give the gate values the dialog cannot show or reach.
    gateSettings = gate.limited();

    applyGateSettingsToEngine();
}

//==============================================================================
void AppController::switchToStartupChain (const juce::StringArray& chains)
{
    const auto remembered = settings->getValue ("currentChain");
    switchToChain (chains.contains (remembered) ? remembered : chains[0], true);
}

void AppController::handleHotkey (int value)
{
    if (value == HotkeyWindow::bypassValue)
        toggleBypass();
    else if (value == HotkeyWindow::muteValue)
        toggleMute();
    else if (isChainOperationRunning())
        reportBusy();   // a chain hotkey pressed while a question, a dialog or a load is open
    else
        switchToChainAt (value);
}

//==============================================================================
// A plugin may turn its parameters from its processing, where the framework reads the plugin's listener list
// without that list's lock; the engine processes a plugin only under its callback lock, so the list changes
// under that lock.
void AppController::listenToPlugins()
{
    if (audioEngine.activeChain == nullptr)
        return;

    for (auto& slot : audioEngine.activeChain->slots)
    {
        auto* processor = slot->plugin.get();

        if (processor == nullptr
            || std::find (listenedProcessors.begin(), listenedProcessors.end(), processor) != listenedProcessors.end())
            continue;

        const juce::ScopedLock processing (processor->getCallbackLock());
        processor->addListener (this);
        listenedProcessors.push_back (processor);
    }
}

void AppController::stopListeningToPlugins()
{
    for (auto* processor : listenedProcessors)
    {
        const juce::ScopedLock processing (processor->getCallbackLock());
        processor->removeListener (this);
    }

    listenedProcessors.clear();
}

void AppController::stopListeningTo (juce::AudioProcessor* processor)
{
    const auto it = std::find (listenedProcessors.begin(), listenedProcessors.end(), processor);

    if (it == listenedProcessors.end())
        return;

    {
        const juce::ScopedLock processing (processor->getCallbackLock());
        processor->removeListener (this);
    }

    listenedProcessors.erase (it);
}

//==============================================================================
void AppController::handlePreviewFailed()
{
    report ("Preview stopped: the playback device stopped working", true);

    if (onControlsChanged)
        onControlsChanged();
}

void AppController::handleDeviceListChanged()
{
    // Never reopened inside the device type's notification. The call may arrive while the controller is
    // being destroyed (a plugin that pumps messages), so it holds a weak reference.
    juce::WeakReference<AppController> weakThis (this);

    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* controller = weakThis.get())
            if (! controller->shuttingDown)
                controller->openAudioDevice (false);
    });
}

void AppController::closePluginWindowAsync (juce::AudioProcessor* processor)
{
    juce::WeakReference<AppController> weakThis (this);

    juce::MessageManager::callAsync ([weakThis, processor]
    {
        if (auto* controller = weakThis.get())
            controller->closePluginWindow (processor);
    });
}

void AppController::closePluginWindow (juce::AudioProcessor* processor)
{
    const auto it = openWindows.find (processor);

    if (it == openWindows.end())
        return;

    // Out of the map before it is deleted: its plugin may pump messages that reach this map.
    auto window = std::move (it->second);
    openWindows.erase (it);
    window.reset();
}

void AppController::closeAllPluginWindows()
{
    auto windows = std::move (openWindows);
    openWindows.clear();
    windows.clear();
}

//==============================================================================
void AppController::timerCallback()
{
    if (sessionNeedsSave)
        saveSession();

    removeRenameCopiesLeft();
}

void AppController::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &audioEngine.knownPluginList)
        saveKnownPluginsSoon();
}

void AppController::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    pluginValueChanged.exchange (true);
    triggerAsyncUpdate();
}

void AppController::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // Noticed before the wait is looked at, as the wait's end is set before it asks again: one of the two
    // sees the other.
    pluginDetailsChanged.exchange (true);

    if (! pluginDetailsCheckWaiting.load())
        triggerAsyncUpdate();
}

void AppController::handleAsyncUpdate()
{
    // A plugin may report changed details (a program, names, units) in every block it plays, and each
    // check reads every parameter of the chain: those reports are checked at most every interval, while a
    // changed value is checked at once.
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (! pluginValueChanged.exchange (false))
    {
        if (pluginDetailsCheckWaiting.load() || ! pluginDetailsChanged.load())
            return;

        if (const auto since = now - lastPluginDetailsCheck; since >= 0.0 && since < pluginDetailsCheckInterval)
        {
            pluginDetailsCheckWaiting.exchange (true);
            juce::WeakReference<AppController> weakThis (this);

            juce::Timer::callAfterDelay (juce::jmax (1, (int) std::ceil (pluginDetailsCheckInterval - since)), [weakThis]
            {
                if (auto* controller = weakThis.get())
                {
                    controller->pluginDetailsCheckWaiting.exchange (false);

                    if (! controller->shuttingDown)
                        controller->triggerAsyncUpdate();
                }
            });

            return;
        }
    }

    // This check covers every report so far.
    pluginDetailsChanged.exchange (false);
    lastPluginDetailsCheck = now;
    updateDirtyState();
}
