#include "ScanDialog.h"

#include "UiHelpers.h"
#include "controller/AppController.h"
#include "resources/resource.h"

#include <commctrl.h>

#include <cmath>
#include <memory>

namespace
{
constexpr UINT_PTR scanTimerId = 1;
constexpr UINT scanTimerMilliseconds = 10;
constexpr int progressRange = 1000;

// What the Scanning dialog works on while it is open.
struct ScanState
{
    AppController* controller = nullptr;
    juce::FileSearchPath folders;
    juce::Array<juce::AudioPluginFormat*> formats;
    std::unique_ptr<juce::PluginDirectoryScanner> scanner;   // of the format being scanned; empty between formats
    int formatIndex = 0;
    bool inStep = false;
};

// A file inside a VST3 bundle is part of that VST3 plugin, never a VST2 plugin of its own: without this,
// the VST2 search tries every DLL a bundle carries (loading it, and listing it as a failure).
bool isInsideVst3Bundle (const juce::File& file)
{
    for (auto folder = file.getParentDirectory(); folder != folder.getParentDirectory(); folder = folder.getParentDirectory())
        if (folder.hasFileExtension (".vst3"))
            return true;

    return false;
}

juce::StringArray findPluginFiles (juce::AudioPluginFormat& format, juce::FileSearchPath folders)
{
    folders.removeRedundantPaths();
    auto files = format.searchPathsForPlugins (folders, true, false);

    if (dynamic_cast<juce::VSTPluginFormat*> (&format) != nullptr)
        for (int i = files.size(); --i >= 0;)
            if (isInsideVst3Bundle (juce::File (files[i])))
                files.remove (i);

    return files;
}

std::unique_ptr<juce::PluginDirectoryScanner> createScanner (ScanState& state)
{
    auto& format = *state.formats.getUnchecked (state.formatIndex);

    // The scanner writes the crash-recovery file before it loads each plugin: its folder must exist,
    // or the write fails unseen and a crashing plugin would stop every later scan.
    const auto crashRecoveryFile = state.controller->getScanInProgressFile();

    if (crashRecoveryFile != juce::File())
        crashRecoveryFile.getParentDirectory().createDirectory();

    // Given no folders the scanner searches nothing; it gets the files found here, which also moves the
    // files of a crashed scan to the end of its list and blacklists them.
    auto scanner = std::make_unique<juce::PluginDirectoryScanner> (state.controller->audioEngine.knownPluginList,
                                                                   format, juce::FileSearchPath(), true,
                                                                   crashRecoveryFile, false);
    scanner->setFilesOrIdentifiersToScan (findPluginFiles (format, state.folders));
    return scanner;
}

// The scanner's progress is 1 - remaining / count, which is not a number, or infinite, when its format
// found no files at all.
float getClampedProgress (const juce::PluginDirectoryScanner& scanner)
{
    const auto progress = scanner.getProgress();

    if (std::isnan (progress))
        return 1.0f;

    return juce::jlimit (0.0f, 1.0f, progress);
}

void scanStep (HWND dialog, ScanState& state)
{
    if (state.scanner == nullptr)
    {
        if (state.formatIndex >= state.formats.size())
        {
            KillTimer (dialog, scanTimerId);
            EndDialog (dialog, IDOK);
            return;
        }

        state.scanner = createScanner (state);
    }

    auto fileLabel = GetDlgItem (dialog, IDC_SCAN_FILE);
    const auto next = state.scanner->getNextPluginFileThatWillBeScanned();
    SetWindowTextW (fileLabel, toWideString (next.isNotEmpty() ? next : juce::String ("Looking in folders...")).c_str());
    UpdateWindow (fileLabel);

    juce::String pluginName;
    const bool more = state.scanner->scanNextFile (true, pluginName);

    const auto share = ((float) state.formatIndex + getClampedProgress (*state.scanner))
                       / (float) juce::jmax (1, state.formats.size());
    SendDlgItemMessageW (dialog, IDC_SCAN_PROGRESS, PBM_SETPOS, (WPARAM) juce::roundToInt (share * (float) progressRange), 0);

    if (! more)
    {
        state.scanner.reset();
        ++state.formatIndex;
    }
}

INT_PTR CALLBACK scanDialogProc (HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<ScanState*> (GetWindowLongPtrW (dialog, DWLP_USER));

    switch (message)
    {
        case WM_INITDIALOG:
            SetWindowLongPtrW (dialog, DWLP_USER, lParam);
            SendDlgItemMessageW (dialog, IDC_SCAN_PROGRESS, PBM_SETRANGE32, 0, progressRange);
            SetTimer (dialog, scanTimerId, scanTimerMilliseconds, nullptr);
            return TRUE;

        case WM_TIMER:
            // A plugin being loaded may run a message loop of its own: its ticks must not start a
            // second step on the same scanner.
            if (wParam == scanTimerId && state != nullptr && ! state->inStep)
            {
                state->inStep = true;
                scanStep (dialog, *state);
                state->inStep = false;
            }

            return TRUE;

        case WM_COMMAND:
            if (LOWORD (wParam) == IDCANCEL)
            {
                KillTimer (dialog, scanTimerId);
                EndDialog (dialog, IDCANCEL);
            }

            return TRUE;

        default:
            return FALSE;
    }
}
} // namespace

int runScanDialog (HWND owner, AppController* controller)
{
    auto& list = controller->audioEngine.knownPluginList;
    const int typesBefore = list.getNumTypes();

    // The chain commands wait for the scan; a device reopening does not (the scan changes no chain).
    AppController::ScopedChainOperation chainCommandsWait (*controller, AppController::ScopedChainOperation::Kind::waitForUser);

    ScanState state;
    state.controller = controller;
    state.folders = controller->getPluginFolders();
    state.formats = controller->audioEngine.formatManager.getFormats();

    const auto result = DialogBoxParamW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDD_SCAN), owner,
                                         scanDialogProc, reinterpret_cast<LPARAM> (&state));

    // A cancelled scan leaves its format's scanner behind; the list is complete once it is gone.
    state.scanner.reset();

    if (result == IDOK)
        controller->saveScannedFormats();

    controller->saveKnownPlugins();
    return list.getNumTypes() - typesBefore;
}
