#pragma once

#include "ChainFiles.h"
#include "GateSettings.h"
#include "HotkeyWindow.h"
#include "SettingsFiles.h"

#include "engine/AudioEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct PluginEditorWindow;

// A chain's signature as last saved or loaded; absent when not known (restored from the session file).
using ChainSignature = std::optional<juce::String>;

// A chain the user left with unsaved edits.
struct UnsavedChain
{
    std::unique_ptr<juce::XmlElement> chainXml;
    ChainSignature savedSignature;
};

// Where the controller keeps its files. The default is this user's real profile; tests give a folder
// of their own.
struct AppFolders
{
    juce::File appDataFolder;            // holds "Vocanta"; invalid when it cannot be determined
    juce::File commonSettingsFile;       // the machine-wide, read-only settings file

    // Reads the machine-wide file with who may change it (see SettingsFiles::open).
    std::function<MachineWideSettings (const juce::File&)> readCommonSettings = readMachineWideSettings;

    static AppFolders forThisUser();
    static AppFolders inFolder (const juce::File& appDataFolder, const juce::File& commonSettingsFile);
};

// The one object behind every user command: settings, devices, the known-plugin list, chains, the
// session, hotkeys and the plugin windows. It reaches the user interface only through its callbacks.
// Message thread only, except the two processor-listener callbacks.
class AppController : public juce::Timer,
                      public juce::ChangeListener,
                      public juce::AudioProcessorListener,
                      public juce::AsyncUpdater
{
public:
    explicit AppController (const AppFolders& folders = AppFolders::forThisUser());
    ~AppController() override;

    // Orderly stop; only the first call does anything.
    void shutdown();

    // Writes changed settings to disk now, as a dialog that changed them closes; a failed write is
    // tried again shortly. Settings that cannot be saved are reported once on the status bar (and in a
    // balloon while the window is hidden).
    void saveSettings() { appProperties.saveIfNeeded(); }

    // The folders given at construction; appDataFolder is invalid when it could not be determined.
    const AppFolders& getFolders() const noexcept { return folders; }

    //==============================================================================
    // Callbacks the main window fills; each may be empty.
    std::function<void()> onChainChanged;
    std::function<void()> onDirtyChanged;
    std::function<void()> onControlsChanged;
    std::function<void()> onDevicesChanged;
    std::function<void (const juce::String& text, bool isError)> onStatus;
    std::function<void (const juce::String& title, const juce::String& text)> onNotify;
    std::function<bool()> isWindowShowing;

private:
    // Before the engine, so that the settings outlive it.
    SettingsFiles appProperties;

public:
    juce::PropertiesFile* settings = nullptr;   // the user file, owned by appProperties
    AudioEngine audioEngine;
    juce::File chainsFolder;
    ChainFileOperations chainFileOperations;   // what renames move, copy and remove files with
    HotkeyWindow hotkeyWindow;   // hands presses to the chain, bypass and mute commands
    juce::String currentChainName;
    juce::String inputDeviceName;
    juce::String outputDeviceName;
    juce::String previewDeviceName;
    GateSettings gateSettings;
    int preferredBufferSize = 0;
    bool currentChainDirty = false;

    // Failures met while the controller was being constructed had no window to reach. The main window
    // calls this once it has installed its callbacks: the first failure is shown, with how many more
    // there were; later calls show nothing.
    void reportPendingStatus();

    //==============================================================================
    // Chain and slot commands may pump messages (plugins loading or preparing, editors closing), and the
    // window asks questions around them; hotkeys, the tray and posted calls are delivered meanwhile. So
    // every chain and slot command refuses to start while one of these is held (it changes nothing and
    // frees nothing), and holds one while it runs; so do opening the devices (plugins are prepared for
    // them) and shutdown. The window holds one (waiting for the user) across each question and dialog of
    // its flows and across the Scanning dialog. Scopes nest.
    class ScopedChainOperation
    {
    public:
        // A question or dialog only waits for the user: a device reopening need not wait for its end.
        enum class Kind { change, waitForUser };

        explicit ScopedChainOperation (AppController& c, Kind k = Kind::change) noexcept
            : controller (c), kind (k)
        {
            ++controller.chainOperationDepth;

            if (kind == Kind::change)
                ++controller.chainChangeDepth;
        }

        ~ScopedChainOperation() { controller.endChainOperation (kind); }

    private:
        AppController& controller;
        const Kind kind;
        JUCE_DECLARE_NON_COPYABLE (ScopedChainOperation)
    };

    bool isChainOperationRunning() const noexcept { return chainOperationDepth > 0; }

    // What a refused command that returns an error text gives back.
    static juce::String getBusyText() { return "Another chain operation is still running"; }

    // Tells the user that a command of theirs was refused: the busy text on the status bar, and in a
    // balloon while the window is hidden.
    void reportBusy();

    // For work that must wait rather than be refused: runs the call from the message loop once no chain
    // operation runs (soon, when none runs now). Calls still waiting at shutdown are dropped.
    void callAfterChainOperations (std::function<void()> call);

    //==============================================================================
    // Devices and audio controls.

    // What openAudioDevice did. A reopening asked for while a device starts or a chain operation changes
    // something (a plugin pumping messages) would free the device or chain under it: it is deferred,
    // replacing one deferred earlier, and runs once that has ended. A question or dialog that only waits
    // for the user does not defer it.
    enum class DeviceOpening { kept, reopened, failed, deferred };

    DeviceOpening openAudioDevice (bool force);
    juce::String getDefaultInputDevice();
    void setInputDevice (const juce::String& name);
    void setOutputDevice (const juce::String& name);
    void setBufferSize (int samples);
    void setInputChannelMode (int mode);
    void setHotkeysEnabled (bool on);
    void setPreviewDevice (const juce::String& name);
    void setPreviewEnabled (bool on);
    bool isPreviewRunning() const;
    void setGateSettings (const GateSettings& gate);
    void toggleMute();
    void toggleBypass();
    void notifyIfHidden (const juce::String& text);

    //==============================================================================
    // Known plugins, scanned formats and plugin folders.
    void saveKnownPlugins();
    void saveScannedFormats();
    bool needsPluginScan();
    void syncFormatsWithFolders();
    juce::FileSearchPath getPluginFolders();
    void setPluginFolders (const juce::FileSearchPath& folders);
    juce::FileSearchPath getDefaultPluginFolders();
    juce::File getScanInProgressFile() const;

    //==============================================================================
    // The chain library. Commands started from a dialog return false with a text for its message box;
    // the others report through onStatus, and those given an errorText also put a failure's text there
    // for the caller's message box.
    void switchToChain (const juce::String& name, bool stashCurrent);
    void switchToChainAt (int index);
    juce::String resolveChainName (const juce::String& typedName) const;
    void createChain (const juce::String& typedName, bool stashCurrent, juce::String* errorText = nullptr);
    void duplicateCurrentChain (juce::String* errorText = nullptr);
    void deleteCurrentChain (juce::String* errorText = nullptr);
    void revertCurrentChain();
    bool saveCurrentChain (juce::String* errorText = nullptr);
    bool saveCurrentChainAs (const juce::String& typedName, juce::String& errorText);
    bool renameCurrentChain (const juce::String& typedName, juce::String& errorText);

    //==============================================================================
    // Unsaved edits: whether a chain has them, and the playing chain's signature that decides it.
    juce::String computeChainSignature() const;
    void updateDirtyState();
    bool isChainDirty (const juce::String& name) const;

    //==============================================================================
    // Plugin windows and the slots of the playing chain.
    void openPluginWindow (int index);
    void setPluginEnabled (int index, bool enabled);
    void movePlugin (int from, int to);
    void removePlugin (int index);
    juce::String duplicatePlugin (int index);
    juce::String addPlugin (const juce::PluginDescription& description);

private:
    AppFolders folders;
    int chainOperationDepth = 0;   // every ScopedChainOperation
    int chainChangeDepth = 0;      // those that change something (Kind::change)
    bool shuttingDown = false;

    // A deferred reopening (see openAudioDevice); forced when any request it stands for was. Posted when
    // the chain change or the device start that deferred it ends.
    bool reopenPending = false, reopenForced = false, reopenPosted = false;
    bool mustDeferReopening() const noexcept;
    void endChainOperation (ScopedChainOperation::Kind kind);
    void deferReopening (bool force);
    void postPendingReopening();
    void runPendingReopening();

    // Calls waiting for the end of the outermost chain operation (callAfterChainOperations).
    std::vector<std::function<void()>> callsAfterChainOperations;
    bool callsAfterChainOperationsPosted = false;
    void postCallsAfterChainOperations();

    // Temporary copies that a failed change of letter case left beside a chain file it copied back, as
    // something held them: removed as soon as they can be, or the next start would bring them back as the
    // chain even after the user has deleted or renamed it.
    juce::Array<juce::File> renameCopiesLeft;
    void removeRenameCopiesLeft();

    std::map<juce::String, UnsavedChain> unsavedChains;   // chains left with unsaved edits, by name
    ChainSignature savedSignature;                        // the playing chain's, as last saved or loaded
    juce::String lastSessionText;                         // as last written to the session file
    bool sessionNeedsSave = false;

    // The plugins of the playing chain that report their changes here; not owned.
    std::vector<juce::AudioProcessor*> listenedProcessors;
    std::map<juce::AudioProcessor*, std::unique_ptr<PluginEditorWindow>> openWindows;

    // The first failure met during construction, and how many more followed it.
    bool constructing = true;
    juce::String pendingStatusText;
    int pendingStatusMore = 0;

    //==============================================================================
    // Saves of the known-plugin list as it changes: at most one per interval, the delay of every other
    // setting.
    static constexpr int knownPluginsSaveInterval = 3000;
    double lastKnownPluginsSave = -1.0e9;   // milliseconds (the high-resolution counter)
    bool knownPluginsSavePending = false;
    void saveKnownPluginsSoon();

    // What the hosted plugins reported, on any thread, for the next check of unsaved edits: a changed value
    // is checked at once, changed details (a program, names, units) at most every interval.
    static constexpr double pluginDetailsCheckInterval = 250.0;   // milliseconds
    std::atomic<bool> pluginValueChanged { false }, pluginDetailsChanged { false };
    std::atomic<bool> pluginDetailsCheckWaiting { false };   // a check of changed details waits for the interval
    double lastPluginDetailsCheck = -1.0e9;   // milliseconds (the high-resolution counter)

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void handleAsyncUpdate() override;

    // Listening to the hosted plugins.
    void listenToPlugins();
    void stopListeningToPlugins();
    void stopListeningTo (juce::AudioProcessor* processor);

    // Engine callbacks.
    void handlePreviewFailed();
    void handleDeviceListChanged();

    // The onClose of a plugin window: posts the closing, never closes inside the call.
    void closePluginWindowAsync (juce::AudioProcessor* processor);
    void closePluginWindow (juce::AudioProcessor* processor);
    void closeAllPluginWindows();

    // The hotkey window's onHotkey: 0..8 a chain index, -1 bypass, -2 mute.
    void handleHotkey (int value);

    // The commands' bodies, for commands that run inside another (which holds the guard already).
    void switchToChainInside (const juce::String& name, bool stashCurrent);
    void openPluginWindowInside (int index);
    bool saveCurrentChainInside (juce::String* errorText = nullptr);

    void setCurrentChain (const juce::String& name, const ChainSignature& signature);
    void stashCurrentChain();
    void saveSession();
    void restoreSession();
    juce::File getSessionFile() const;
    static void appendUnsavedChain (juce::XmlElement& root, const juce::String& name, const juce::XmlElement& chainXml);

    void readSettingsValues();
    void loadKnownPluginList();

    // Lists the chains, writing an empty "Default" first when there is none.
    juce::StringArray ensureDefaultChain();
    void switchToStartupChain (const juce::StringArray& chains);
    void applyGateSettingsToEngine();

    // The callbacks, each skipped when empty. A failure reported while constructing is kept instead.
    void report (const juce::String& text, bool isError);
    // A failed command: the error on the status bar, and its text into errorText when that is given.
    void reportFailure (const juce::String& text, juce::String* errorText);
    void chainChanged();
    void keepPendingError (const juce::String& text);
    void reportUnsavedSettings (const SaveProblem& problem);

    // The engine plays the chain of this element; plugin windows and listeners follow. Returns the
    // names of the plugins that failed to load.
    juce::StringArray loadIntoEngine (const juce::XmlElement& chainXml);

    // Held around every change of the engine's chain. Plugins pump messages as they load and as a chain
    // still fading out is deleted, and a session written then finds the engine playing a chain that is
    // not yet current: the chain being left is marked, so that the writer keeps the playing chain away
    // from the current name (see saveSession).
    class ScopedChainBeingLeft
    {
    public:
        explicit ScopedChainBeingLeft (AppController& c) noexcept
            : controller (c), previous (std::exchange (c.chainBeingLeft, c.audioEngine.activeChain.get())) {}
        ~ScopedChainBeingLeft() { controller.chainBeingLeft = previous; }

    private:
        AppController& controller;
        const Chain* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedChainBeingLeft)
    };

    const Chain* chainBeingLeft = nullptr;

    // "Couldn't load: ..." when plugins failed, else the given text.
    void reportLoaded (const juce::StringArray& failures, const juce::String& successText);

    // Inserts a plugin and reports the outcome; returns the error text, empty on success.
    juce::String insertAndReport (const juce::PluginDescription& description, int index,
                                  const juce::MemoryBlock* state, bool bypassed,
                                  const juce::String& failurePrefix, const juce::String& successText);

    static juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

    // An unreadable session file is kept aside; when even that fails it is never overwritten.
    void setAsideUnreadableSessionFile (const juce::File& file);
    bool sessionFileKeptUnreadable = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AppController)
    JUCE_DECLARE_NON_COPYABLE (AppController)
};
