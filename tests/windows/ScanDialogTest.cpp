// The Scanning dialog over real fixture plugins: a whole scan, a rescan, cancelling, empty folders,
// the VST2 search kept out of VST3 bundles, and a plugin that takes the scanning process down.

#include "PluginDialogTestSupport.h"

#include "resources/resource.h"
#include "ui/ScanDialog.h"
#include "ui/UiHelpers.h"

#include <commctrl.h>

#include <algorithm>

using namespace vocanta::test;

namespace
{
class ScanDialogTest : public PluginDialogTest {};

int getProgressPosition (HWND dialog)
{
    return (int) SendDlgItemMessageW (dialog, IDC_SCAN_PROGRESS, PBM_GETPOS, 0, 0);
}

const std::vector<FixtureFile> goodFixtures {
    { "Vocanta Test Gain", FixtureFormat::vst2 },
    { "Vocanta Test Gain Editor", FixtureFormat::vst2 },
    { "Vocanta Test Synth", FixtureFormat::vst2 },
    { "Vocanta Test Gain", FixtureFormat::vst3 },
    { "Vocanta Test Gain Editor", FixtureFormat::vst3 },
    { "Vocanta Test Synth", FixtureFormat::vst3 },
};
} // namespace

TEST_F (ScanDialogTest, EmptyFoldersFinishByThemselvesWithNothingFoundAndTheFormatsRecorded)
{
    setFolders ({ pluginFolder.dir });
    ScanWatcher watcher;
    ModalScript script (owner.getHandle());
    script.then (waitForScanToEnd());

    EXPECT_EQ (runScanDialog (owner.getHandle(), &controller()), 0);

    EXPECT_EQ (settings().getValue ("scannedFormats"), "VST;VST3");
    EXPECT_TRUE (settings().containsKey ("knownPlugins"));
    EXPECT_EQ (knownPlugins().getNumTypes(), 0);

    // A format without files fills its whole share of the bar in its one step.
    EXPECT_EQ (watcher.scansOpened, 1);
    EXPECT_EQ (watcher.positions, (std::vector<int> { 500, 1000 }));
}

TEST_F (ScanDialogTest, ScansEveryFileWithChainCommandsHeldOffAndARescanAddsNothing)
{
    // VST3 plugins only: the VST format finds no files and takes the first half of the bar at once.
    addFixturePlugins (pluginFolder.dir, { { "Vocanta Test Gain", FixtureFormat::vst3 },
                                           { "Vocanta Test Gain Editor", FixtureFormat::vst3 },
                                           { "Vocanta Test Synth", FixtureFormat::vst3 } });
    setFolders ({ pluginFolder.dir });
    const ScopedFixtureMarker marker (pluginFolder.dir.getChildFile ("loads.txt"));
    ScanWatcher watcher;
    bool checkedMidway = false;

    // Mid-way: the bar has moved into the VST3 half, while the scan waits for this call.
    watcher.onPosition = [&] (HWND dialog, int position)
    {
        if (position <= 500 || position >= 1000 || checkedMidway)
            return;

        checkedMidway = true;
        const auto positionsSoFar = watcher.positions.size();
        EXPECT_EQ (GetWindowLongW (dialog, GWL_STYLE) & WS_SYSMENU, 0) << "the dialog has no close box";
        EXPECT_TRUE (getText (GetDlgItem (dialog, IDC_SCAN_FILE)).endsWithIgnoreCase (".vst3"));
        EXPECT_TRUE (controller().isChainOperationRunning());

        juce::String error;
        EXPECT_FALSE (controller().saveCurrentChainAs ("Saved while scanning", error));
        EXPECT_EQ (error, AppController::getBusyText());

        // The devices need not wait for the scan: it changes no chain.
        EXPECT_NE (controller().openAudioDevice (false), AppController::DeviceOpening::deferred);

        EXPECT_TRUE (saveScreenshot (dialog, "scan_dialog.png"));

        // Painting pumped messages, as a plugin may while it loads: the dialog's ticks meanwhile must not
        // start another step on the same scanner.
        pumpMessages (100);
        EXPECT_EQ (watcher.positions.size(), positionsSoFar);
    };

    {
        ModalScript script (owner.getHandle());
        script.then (waitForScanToEnd());
        EXPECT_EQ (runScanDialog (owner.getHandle(), &controller()), 3);
    }

    EXPECT_TRUE (checkedMidway);
    EXPECT_FALSE (controller().isChainOperationRunning());
    auto found = describePlugins (knownPlugins());
    found.sort (false);
    EXPECT_EQ (found, (juce::StringArray { "VST3 Vocanta Test Gain", "VST3 Vocanta Test Gain Editor",
                                           "VST3 Vocanta Test Synth" }));
    EXPECT_EQ (settings().getValue ("scannedFormats"), "VST;VST3");

    auto stored = readStoredPlugins (profile().userFile()).plugins;
    stored.sort (false);
    EXPECT_EQ (stored, found);

    EXPECT_EQ (watcher.positions.front(), 500);
    EXPECT_EQ (watcher.positions.back(), 1000);
    EXPECT_TRUE (std::is_sorted (watcher.positions.begin(), watcher.positions.end()));

    // A rescan of unchanged folders finds nothing new, and loads none of the plugins it knows.
    const auto loads = marker.getLoads();
    EXPECT_GE (loads.size(), 3);

    {
        ModalScript script (owner.getHandle());
        script.then (waitForScanToEnd());
        EXPECT_EQ (runScanDialog (owner.getHandle(), &controller()), 0);
    }

    EXPECT_EQ (knownPlugins().getNumTypes(), 3);
    EXPECT_EQ (marker.getLoads(), loads);
}

//==============================================================================
namespace
{
enum class CancelBy { button, escape };

void PrintTo (CancelBy way, std::ostream* os) { *os << (way == CancelBy::button ? "Cancel button" : "Escape"); }

class ScanCancelTest : public ScanDialogTest, public testing::WithParamInterface<CancelBy> {};
} // namespace

TEST_P (ScanCancelTest, KeepsWhatWasFoundButDoesNotRecordTheFormats)
{
    addFixturePlugins (pluginFolder.dir, goodFixtures);
    setFolders ({ pluginFolder.dir });
    settings().setValue ("scannedFormats", "VST3");

    // Cancelled once the first file has been scanned, before the next step.
    ScanWatcher watcher;
    watcher.onPosition = [this] (HWND dialog, int)
    {
        if (GetParam() == CancelBy::button)
            pressButton (dialog, IDCANCEL);
        else
        {
            // The window manager may not have activated the dialog yet at its first step, so the key
            // goes to the focused control when it is the dialog's, else to the dialog itself.
            const auto focus = GetFocus();
            postKey (focus != nullptr && IsChild (dialog, focus) ? focus : dialog, VK_ESCAPE);
        }
    };

    ModalScript script (owner.getHandle());
    script.then (waitForScanToEnd());
    const int found = runScanDialog (owner.getHandle(), &controller());

    EXPECT_EQ (found, knownPlugins().getNumTypes());
    EXPECT_GT (found, 0);
    EXPECT_LT (found, 6);
    EXPECT_EQ (settings().getValue ("scannedFormats"), "VST3");
    EXPECT_FALSE (controller().isChainOperationRunning());

    auto stored = readStoredPlugins (profile().userFile()).plugins;
    auto listed = describePlugins (knownPlugins());
    stored.sort (false);
    listed.sort (false);
    EXPECT_EQ (stored, listed);
}

INSTANTIATE_TEST_SUITE_P (Ways, ScanCancelTest, testing::Values (CancelBy::button, CancelBy::escape),
                          [] (const testing::TestParamInfo<CancelBy>& info)
                          { return info.param == CancelBy::button ? "CancelButton" : "Escape"; });

//==============================================================================
TEST_F (ScanDialogTest, Vst2SearchStaysOutOfVst3Bundles)
{
    // A DLL that a VST3 bundle carries beside its plugin, here one that would even load as a VST2 plugin.
    addFixturePlugins (pluginFolder.dir, { { "Vocanta Test Gain", FixtureFormat::vst2 } });
    const auto bundled = pluginFolder.dir.getChildFile ("Helper.vst3/Contents/x86_64-win/helper.dll");
    bundled.getParentDirectory().createDirectory();
    ASSERT_TRUE (fixturePlugin ("Vocanta Test Gain", FixtureFormat::vst2).copyFileTo (bundled));
    setFolders ({ pluginFolder.dir });

    ModalScript script (owner.getHandle());
    script.then (waitForScanToEnd());
    EXPECT_EQ (runScanDialog (owner.getHandle(), &controller()), 1);

    const auto types = knownPlugins().getTypes();
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (juce::File (types[0].fileOrIdentifier), pluginFolder.dir.getChildFile ("Vocanta Test Gain.dll"));
    EXPECT_TRUE (knownPlugins().getBlacklistedFiles().isEmpty());
}

//==============================================================================
// A plugin that crashes in its constructor takes the scanning process down; the next start's scan
// blacklists it without loading it and finds the others. Each scan runs in a process of its own.
namespace
{
struct ChildRun
{
    DWORD exitCode = 0;
    bool finished = false;   // ended by itself within the time allowed
};

ChildRun runScanChild (const juce::File& profile, const juce::String& pluginFolder)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("scan_child.exe");
    auto commandLine = toWideString ("\"" + program.getFullPathName() + "\" \"" + profile.getFullPathName() + "\"");

    if (pluginFolder.isNotEmpty())
        commandLine += toWideString (" \"" + pluginFolder + "\"");

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};
    ChildRun run;

    if (! CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        ADD_FAILURE() << "scan_child could not be started: " << GetLastError();
        return run;
    }

    run.finished = WaitForSingleObject (process.hProcess, 120000) == WAIT_OBJECT_0;

    if (! run.finished)
        TerminateProcess (process.hProcess, 99);

    GetExitCodeProcess (process.hProcess, &run.exitCode);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    return run;
}

juce::StringArray readLines (const juce::File& file)
{
    juce::StringArray lines;
    file.readLines (lines);
    lines.removeEmptyStrings();
    return lines;
}

class CrashRecoveryTest : public testing::TestWithParam<FixtureFormat> {};
} // namespace

TEST_P (CrashRecoveryTest, NextScanBlacklistsTheCrashingPluginWithoutLoadingItAndFindsTheOthers)
{
    const auto crashFormat = GetParam();
    Profile profile;
    TempFolder plugins;
    addFixturePlugins (plugins.dir, { { "Vocanta Test Gain", FixtureFormat::vst2 },
                                      { "Vocanta Test Gain", FixtureFormat::vst3 },
                                      { "Vocanta Test Crash", crashFormat } });

    const auto crashing = plugins.dir.getChildFile (crashFormat == FixtureFormat::vst2
                                                      ? "Vocanta Test Crash.dll"
                                                      : "Vocanta Test Crash.vst3/Contents/x86_64-win/Vocanta Test Crash.vst3");
    const auto crashRecoveryFile = profile.vocantaFolder().getChildFile ("ScanInProgress.txt");
    const auto result = profile.temp.dir.getChildFile ("scan-result.txt");
    const ScopedFixtureMarker marker (profile.temp.dir.getChildFile ("fixture-loads.txt"));

    // First start: the scan dies inside the crashing plugin, which stays named in the recovery file.
    const auto first = runScanChild (profile.temp.dir, plugins.dir.getFullPathName());
    EXPECT_TRUE (first.finished);
    EXPECT_NE (first.exitCode, 0u);
    EXPECT_FALSE (result.exists());
    EXPECT_EQ (marker.getLoads ("Crash").size(), 1);
    EXPECT_TRUE (readLines (crashRecoveryFile).contains (crashing.getFullPathName())) << crashRecoveryFile.loadFileAsString();

    // Next start: the scan runs to its end; the crashing plugin is blacklisted and was not loaded.
    const auto second = runScanChild (profile.temp.dir, {});

    EXPECT_TRUE (second.finished);
    EXPECT_EQ (second.exitCode, 0u);
    EXPECT_TRUE (result.existsAsFile());
    EXPECT_EQ (marker.getLoads ("Crash").size(), 1) << marker.file.loadFileAsString();
    EXPECT_TRUE (readLines (crashRecoveryFile).isEmpty());

    const auto stored = readStoredPlugins (profile.userFile());
    auto found = stored.plugins;
    found.sort (false);
    EXPECT_EQ (found, (juce::StringArray { "VST Vocanta Test Gain", "VST3 Vocanta Test Gain" }));
    EXPECT_EQ (stored.blacklisted, juce::StringArray { crashing.getFullPathName() });

    EXPECT_EQ (Profile::readSettings (profile.userFile())->getValue ("scannedFormats"), "VST;VST3");
}

INSTANTIATE_TEST_SUITE_P (Formats, CrashRecoveryTest, testing::Values (FixtureFormat::vst2, FixtureFormat::vst3),
                          [] (const testing::TestParamInfo<FixtureFormat>& info)
                          { return info.param == FixtureFormat::vst2 ? "Vst2" : "Vst3"; });
