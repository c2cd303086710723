#pragma once

// Shared by the tests of the Scanning, Plugin Folders and Add Plugin dialogs: a controller over a
// profile of its own per test suite, folders of fixture plugins, and what the settings file holds.

#include "Fixtures.h"
#include "TestProfile.h"
#include "WindowHarness.h"

#include "controller/AppController.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace vocanta::test
{
struct FixtureFile
{
    const char* name;   // e.g. "Vocanta Test Gain"
    FixtureFormat format;
};

// Puts the fixture plugins into folder as they would be installed (a VST3 plugin as its bundle): each
// file a hard link to the built one, or a copy where no link can be made.
void addFixturePlugins (const juce::File& folder, const std::vector<FixtureFile>& plugins);

// While it lives, every fixture plugin constructed in this process or a process it starts adds a line
// "<format> <name>" to file.
struct ScopedFixtureMarker
{
    explicit ScopedFixtureMarker (const juce::File& file);
    ~ScopedFixtureMarker();

    // The lines written so far that contain text (all of them for an empty text).
    juce::StringArray getLoads (const juce::String& text = {}) const;

    juce::File file;
};

// "format name" of every plugin in the list, in list order.
juce::StringArray describePlugins (const juce::KnownPluginList& list);

// What the settings file on disk holds under "knownPlugins": "format name" per plugin, and the blacklist.
struct StoredPlugins
{
    juce::StringArray plugins, blacklisted;
};

StoredPlugins readStoredPlugins (const juce::File& settingsFile);

// Watches the windows this thread creates: counts the Scanning dialogs that open (by their progress
// bar) and records every position their progress bars are set to. onPosition, when set, is called with
// the dialog once its bar shows a new position: inside the scan's step, so the scan waits meanwhile.
class ScanWatcher
{
public:
    ScanWatcher();
    ~ScanWatcher();

    int scansOpened = 0;
    std::vector<int> positions;
    std::function<void (HWND dialog, int position)> onPosition;

private:
    static LRESULT CALLBACK onCreate (int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK progressBarProc (HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

    HHOOK hook = nullptr;
};

// A step for the Scanning dialog: leaves it to run in its own modal loop until it ends by itself (the
// script's time limit closes it when it does not, which fails the test).
ModalScript::Step waitForScanToEnd();

// For the window after a scan, which may end before a script sees it: waits for a Scanning dialog,
// and hands any other window to step. Put it in a script once for each of the two.
ModalScript::Step afterScan (ModalScript::Step step);

// Every suite gets a controller over a profile folder of its own; each test starts with no known
// plugins, nothing scanned, the default plugin folders and no stored column order.
class PluginDialogTest : public testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static const Profile& profile() { return *suiteProfile; }
    static AppController& controller() { return *suiteController; }
    static juce::KnownPluginList& knownPlugins() { return suiteController->audioEngine.knownPluginList; }
    static juce::PropertiesFile& settings() { return *suiteController->settings; }

    // Sets the plugin folders as the Plugin Folders dialog stores them.
    static void setFolders (const juce::Array<juce::File>& folders);

    TestWindow owner;
    TempFolder pluginFolder;   // empty unless the test fills it

private:
    static inline std::unique_ptr<Profile> suiteProfile;
    static inline std::unique_ptr<AppController> suiteController;
};

// A PluginDialogTest in which the shell's folder picker answers with the next of pickerAnswers (an
// empty answer is a cancelled picker); each answer must be used by the end of the test.
class FolderPickerTest : public PluginDialogTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::deque<juce::String> pickerAnswers;
};
} // namespace vocanta::test
