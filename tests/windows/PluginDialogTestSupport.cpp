/*
 * Helpers shared by the plugin dialog tests: installing fixture plugins into folders, collecting
 * fixture loads through a marker file named in an environment variable, reading the stored
 * known-plugins XML, and watching Scanning dialogs. ScanWatcher installs a CBT hook on this thread
 * and subclasses the progress bars it finds. The static hook and subclass procedures reach the
 * watcher through one file-scope pointer, so only one watcher may live at a time. PluginDialogTest
 * shares one profile and controller across a suite and resets their state before each test.
 * FolderPickerTest replaces the global folder picker with a queue of scripted answers and restores
 * the shell picker afterwards.
 */
#include "PluginDialogTestSupport.h"

#include "resources/resource.h"
#include "ui/PluginFoldersDialog.h"

#include <windows.h>
#include <commctrl.h>

namespace vocanta::test
{
void addFixturePlugins (const juce::File& folder, const std::vector<FixtureFile>& plugins)
{
    for (const auto& plugin : plugins)
    {
        const auto built = fixturePlugin (plugin.name, plugin.format);
        // A VST2 fixture sits directly in folder; a VST3 one goes inside a bundle. For example,
        // the name "Vocanta Test Gain" yields "<folder>/Vocanta Test
        // Gain.vst3/Contents/x86_64-win/<built file name>".
        const auto installed = plugin.format == FixtureFormat::vst2
                                 ? folder.getChildFile (built.getFileName())
                                 : folder.getChildFile (juce::String (plugin.name) + ".vst3")
                                       .getChildFile ("Contents").getChildFile ("x86_64-win")
                                       .getChildFile (built.getFileName());

        // ASSERT_TRUE returns from this void function on failure, so a missing build stops the
        // remaining plugins from being installed.
        ASSERT_TRUE (built.existsAsFile()) << built.getFullPathName();
        // The bundle's nested directories must exist before a link or copy can be made there.
        installed.getParentDirectory().createDirectory();

        // A hard link fails when the paths are on different volumes or the target already exists;
        // the copy covers those cases.
        if (! CreateHardLinkW (installed.getFullPathName().toWideCharPointer(),
                               built.getFullPathName().toWideCharPointer(), nullptr))
            ASSERT_TRUE (built.copyFileTo (installed)) << installed.getFullPathName();
    }
}

ScopedFixtureMarker::ScopedFixtureMarker (const juce::File& f) : file (f)
{
    // Child processes created after this inherit the process environment, so fixtures loaded by a
    // separate scanner process see the same marker path.
    SetEnvironmentVariableW (L"VOCANTA_FIXTURE_MARKER", file.getFullPathName().toWideCharPointer());
}

ScopedFixtureMarker::~ScopedFixtureMarker()
{
    // A null value deletes the variable, so fixtures constructed after this point record nothing.
    SetEnvironmentVariableW (L"VOCANTA_FIXTURE_MARKER", nullptr);
}

juce::StringArray ScopedFixtureMarker::getLoads (const juce::String& text) const
{
    juce::StringArray lines, loads;
    // The whole file is read on each call, so lines appended since an earlier call are included.
    file.readLines (lines);

    for (auto& line : lines)
        if (line.isNotEmpty() && line.contains (text))
            loads.add (line);

    return loads;
}

juce::StringArray describePlugins (const juce::KnownPluginList& list)
{
    juce::StringArray lines;

    for (auto& description : list.getTypes())
        lines.add (description.pluginFormatName + " " + description.name);

    return lines;
}

StoredPlugins readStoredPlugins (const juce::File& settingsFile)
{
    StoredPlugins stored;
    juce::PropertiesFile file (settingsFile, getSettingsOptions());

    // When the key is absent or its value is not XML, parsing gives null and both lists stay
    // empty.
    if (auto xml = juce::parseXML (file.getValue ("knownPlugins")))
    {
        for (auto* child : xml->getChildIterator())
        {
            // BLACKLISTED children carry only an id. Every other child counts as a plugin and is
            // reduced to "format name", the same form describePlugins produces.
            if (child->hasTagName ("BLACKLISTED"))
                stored.blacklisted.add (child->getStringAttribute ("id"));
            else
                stored.plugins.add (child->getStringAttribute ("format") + " " + child->getStringAttribute ("name"));
        }
    }

    return stored;
}

namespace
{
    // The static callbacks get no pointer to a watcher, so they reach the single live one through
    // this.
    ScanWatcher* activeWatcher = nullptr;
}

ScanWatcher::ScanWatcher()
{
    jassert (activeWatcher == nullptr);
    activeWatcher = this;
    // A WH_CBT hook limited to this thread needs no module handle. It sees each window this thread
    // creates before that window gets its first messages.
    hook = SetWindowsHookExW (WH_CBT, onCreate, nullptr, GetCurrentThreadId());
    EXPECT_NE (hook, nullptr);
}

ScanWatcher::~ScanWatcher()
{
    UnhookWindowsHookEx (hook);
    activeWatcher = nullptr;
}

LRESULT CALLBACK ScanWatcher::onCreate (int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && activeWatcher != nullptr)
    {
        const auto* create = reinterpret_cast<CBT_CREATEWNDW*> (lParam)->lpcs;
        const auto window = reinterpret_cast<HWND> (wParam);

        // For a child window hMenu holds the control id, so this matches the IDC_SCAN_PROGRESS
        // control. Checking the class too skips controls of other kinds that share the id.
        if ((create->style & WS_CHILD) != 0 && create->hMenu == reinterpret_cast<HMENU> ((INT_PTR) IDC_SCAN_PROGRESS)
            && getClassName (window).equalsIgnoreCase (PROGRESS_CLASSW))
        {
            ++activeWatcher->scansOpened;
            // Subclass id 1 must match the id used for removal in progressBarProc.
            SetWindowSubclass (window, progressBarProc, 1, 0);
        }
    }

    return CallNextHookEx (nullptr, code, wParam, lParam);
}

LRESULT CALLBACK ScanWatcher::progressBarProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    // WM_NCDESTROY is the last message a window receives, so the subclass is taken off there.
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass (window, progressBarProc, 1);

    // The default handling runs first, so the bar already shows the new position when it is
    // recorded and when onPosition runs. For PBM_SETPOS, wParam is the new position.
    const auto result = DefSubclassProc (window, message, wParam, lParam);

    if (message == PBM_SETPOS && activeWatcher != nullptr)
    {
        activeWatcher->positions.push_back ((int) wParam);

        if (activeWatcher->onPosition)
            activeWatcher->onPosition (GetParent (window), (int) wParam);
    }

    return result;
}

ModalScript::Step waitForScanToEnd()
{
    // The step returns at once: the dialog's own modal loop runs the scan and handles the keys posted to
    // it, as for a user. A scan that never ends is closed by the script's time limit, which fails the test.
    return [] (HWND dialog) { EXPECT_EQ (getText (dialog), "Scanning for new plugins"); };
}

// The caption is checked when the step runs. A Scanning dialog still open is left to finish, and
// any other window goes to step.
ModalScript::Step afterScan (ModalScript::Step step)
{
    return [step] (HWND window)
    {
        if (getText (window) == "Scanning for new plugins")
            waitForScanToEnd() (window);
        else
            step (window);
    };
}

void PluginDialogTest::SetUpTestSuite()
{
    initialiseWindowsUi();
    // These are created once per suite, so every test shares the controller and its settings;
    // SetUp clears what earlier tests left.
    suiteProfile = std::make_unique<Profile>();
    suiteController = suiteProfile->start();
}

void PluginDialogTest::TearDownTestSuite()
{
    // The controller is shut down and released, and pending messages are pumped, before the
    // profile it runs over is destroyed.
    suiteController->shutdown();
    suiteController.reset();
    pumpMessages (20);
    suiteProfile.reset();
}

void PluginDialogTest::SetUp()
{
    // Clears the in-memory list and blacklist as well as the stored keys, so neither carries
    // plugins from an earlier test.
    knownPlugins().clear();
    knownPlugins().clearBlacklistedFiles();

    for (auto* key : { "knownPlugins", "scannedFormats", "pluginFolders", "lastPluginScanPath_VST",
                       "lastPluginScanPath_VST3", "pickerColumnOrder" })
        settings().removeValue (key);

    // Saved so that readStoredPlugins, which reads the file on disk, sees the cleared keys.
    settings().saveIfNeeded();
    // Deletes any scan-in-progress file, so each test starts without one.
    controller().getScanInProgressFile().deleteFile();
}

void PluginDialogTest::setFolders (const juce::Array<juce::File>& folders)
{
    juce::FileSearchPath path;

    for (auto& folder : folders)
        path.add (folder);

    // Folders keep the given order; for example, C:\A then C:\B make a search path in that order.
    suiteController->setPluginFolders (path);
}
//==============================================================================
void FolderPickerTest::SetUp()
{
    PluginDialogTest::SetUp();

    // Replaces the shared picker for this test only; TearDown puts browseForFolder back.
    pluginFolderPicker = [this] (HWND, juce::String& path)
    {
        // An open with no queued answer fails the test and behaves like a cancelled picker.
        if (pickerAnswers.empty())
        {
            ADD_FAILURE() << "The folder picker was opened once more than expected";
            return false;
        }

        path = pickerAnswers.front();
        pickerAnswers.pop_front();
        // An empty answer returns false, as a cancelled picker does.
        return path.isNotEmpty();
    };
}

void FolderPickerTest::TearDown()
{
    // Restored before the check, so the shell picker is back even when the check fails.
    pluginFolderPicker = browseForFolder;
    EXPECT_TRUE (pickerAnswers.empty());
}
} // namespace vocanta::test
