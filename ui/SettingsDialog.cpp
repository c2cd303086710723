#include "SettingsDialog.h"

#include "PluginFoldersDialog.h"
#include "ScanDialog.h"
#include "UiHelpers.h"
#include "controller/AppController.h"
#include "resources/resource.h"

#include <vector>

namespace
{
const wchar_t* const runKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const runValueName = L"Vocanta";

// The Run value as the framework's registry functions name it.
const juce::String runValuePath = "HKEY_CURRENT_USER\\" + juce::String (runKeyPath) + "\\" + juce::String (runValueName);

// What the dialog works on while it is open; made by the launcher on its stack.
struct SettingsDialogState
{
    AppController* controller = nullptr;
    juce::StringArray outputNames;    // behind items 1.. of the output list
    juce::Array<int> bufferSizes;     // behind the items of the latency list
    juce::StringArray previewNames;   // behind items 1.. of the Preview list
};

SettingsDialogState& getState (HWND dialog)
{
    return *reinterpret_cast<SettingsDialogState*> (GetWindowLongPtrW (dialog, DWLP_USER));
}

// The whole path of a module. GetModuleFileNameW cuts a path that does not fit its buffer (and says
// so only by filling it), so the buffer grows until the path fits. Empty when it cannot be read.
juce::String getModuleFilePath (HMODULE module)
{
    for (DWORD size = MAX_PATH; size <= 65536; size *= 2)
    {
        std::vector<wchar_t> buffer (size);
        const auto length = GetModuleFileNameW (module, buffer.data(), size);

        if (length == 0)
            return {};

        if (length < size)
            return juce::String (buffer.data(), (size_t) length);
    }

    return {};
}

void addComboItem (HWND combo, const juce::String& text)
{
    SendMessageW (combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM> (toWideString (text).c_str()));
}

// Item 0 is the automatic choice; the names follow it. The stored name picks its item, or item 0 when
// it is not among them (the stored name itself stays as it is until the user picks an item).
void fillDeviceList (HWND combo, const juce::String& automaticText, const juce::StringArray& names,
                     const juce::String& storedName)
{
    addComboItem (combo, automaticText);

    for (auto& name : names)
        addComboItem (combo, name);

    const auto index = storedName.isNotEmpty() ? names.indexOf (storedName) : -1;
    SendMessageW (combo, CB_SETCURSEL, (WPARAM) (index + 1), 0);
}

juce::String getBufferSizeText (int samples, double sampleRate)
{
    if (samples == 0)
        return "Automatic";

    return juce::String (samples) + " samples (about " + juce::String ((double) samples * 1000.0 / sampleRate, 1) + " ms)";
}

void updatePluginCountLabel (HWND dialog, SettingsDialogState& state)
{
    const auto count = state.controller->audioEngine.knownPluginList.getNumTypes();
    SetDlgItemTextW (dialog, IDC_SETTINGS_PLUGIN_COUNT,
                     toWideString (juce::String (count) + " plugins found.  Formats: VST3 and VST2").c_str());
}

void showStartWithWindows (HWND dialog)
{
    CheckDlgButton (dialog, IDC_SETTINGS_START_WITH_WINDOWS, isStartWithWindowsOn() ? BST_CHECKED : BST_UNCHECKED);
}

void initialiseDialog (HWND dialog, SettingsDialogState& state)
{
    auto& controller = *state.controller;
    auto& engine = controller.audioEngine;

    state.outputNames = engine.getOutputDeviceNames();
    fillDeviceList (GetDlgItem (dialog, IDC_SETTINGS_OUTPUT), "VB-Cable (automatic, recommended)", state.outputNames,
                    controller.outputDeviceName);

    // Preview is for the user's own ears: never the cable, which only the chat program hears.
    for (auto& name : state.outputNames)
        if (! AudioEngine::isCableDevice (name))
            state.previewNames.add (name);

    fillDeviceList (GetDlgItem (dialog, IDC_SETTINGS_PREVIEW), "Windows default (" + engine.getDefaultPreviewDevice() + ")",
                    state.previewNames, controller.previewDeviceName);

    auto bufferList = GetDlgItem (dialog, IDC_SETTINGS_BUFFER_SIZE);
    state.bufferSizes = { 0, 128, 256, 512, 1024 };

    for (auto size : state.bufferSizes)
        addComboItem (bufferList, getBufferSizeText (size, engine.sampleRate));

    SendMessageW (bufferList, CB_SETCURSEL, (WPARAM) juce::jmax (0, state.bufferSizes.indexOf (controller.preferredBufferSize)), 0);

    showStartWithWindows (dialog);
    CheckDlgButton (dialog, IDC_SETTINGS_CLOSE_TO_TRAY,
                    controller.settings->getBoolValue ("closeToTray", true) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton (dialog, IDC_SETTINGS_HOTKEYS, controller.hotkeyWindow.isEnabled() ? BST_CHECKED : BST_UNCHECKED);

    updatePluginCountLabel (dialog, state);
}

int getComboSelection (HWND dialog, int id)
{
    return (int) SendDlgItemMessageW (dialog, id, CB_GETCURSEL, 0, 0);
}

bool isChecked (HWND dialog, int id)
{
    return IsDlgButtonChecked (dialog, id) == BST_CHECKED;
}

// The name behind a device list's item: empty (automatic) for item 0 or no selection.
juce::String getChosenName (const juce::StringArray& names, int index)
{
    return index > 0 ? names[index - 1] : juce::String();
}

BOOL handleCommand (HWND dialog, int id, int code)
{
    auto& state = getState (dialog);
    auto& controller = *state.controller;

    switch (id)
    {
        case IDOK:
        case IDCANCEL:
            EndDialog (dialog, IDOK);
            return TRUE;

        case IDC_SETTINGS_OUTPUT:
            if (code == CBN_SELCHANGE)
                controller.setOutputDevice (getChosenName (state.outputNames, getComboSelection (dialog, id)));
            return TRUE;

        case IDC_SETTINGS_PREVIEW:
            if (code == CBN_SELCHANGE)
                controller.setPreviewDevice (getChosenName (state.previewNames, getComboSelection (dialog, id)));
            return TRUE;

        case IDC_SETTINGS_BUFFER_SIZE:
            if (code == CBN_SELCHANGE)
            {
                const auto index = juce::jmax (0, getComboSelection (dialog, id));
                controller.setBufferSize (index < state.bufferSizes.size() ? state.bufferSizes[index] : 0);
            }
            return TRUE;

        case IDC_SETTINGS_START_WITH_WINDOWS:
            setStartWithWindows (isChecked (dialog, id));
            // The registry may have refused: the box shows what it holds, not what was asked.
            showStartWithWindows (dialog);
            return TRUE;

        case IDC_SETTINGS_CLOSE_TO_TRAY:
            controller.settings->setValue ("closeToTray", isChecked (dialog, id));
            return TRUE;

        case IDC_SETTINGS_HOTKEYS:
            controller.setHotkeysEnabled (isChecked (dialog, id));
            return TRUE;

        case IDC_SETTINGS_PLUGIN_FOLDERS:
            runPluginFoldersDialog (dialog, &controller);
            updatePluginCountLabel (dialog, state);
            return TRUE;

        case IDC_SETTINGS_SCAN:
            runScanDialog (dialog, &controller);
            updatePluginCountLabel (dialog, state);
            return TRUE;

        default:
            return FALSE;
    }
}

INT_PTR CALLBACK settingsDialogProc (HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_INITDIALOG:
            SetWindowLongPtrW (dialog, DWLP_USER, lParam);
            initialiseDialog (dialog, getState (dialog));
            return TRUE;

        case WM_COMMAND:
            return handleCommand (dialog, LOWORD (wParam), HIWORD (wParam));

        default:
            return FALSE;
    }
}
} // namespace

void runSettingsDialog (HWND owner, AppController& controller)
{
    SettingsDialogState state;
    state.controller = &controller;

    DialogBoxParamW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDD_SETTINGS), owner, settingsDialogProc,
                     reinterpret_cast<LPARAM> (&state));

    // Every choice is stored as it is made; closing writes them to disk at once.
    controller.saveSettings();
}

//==============================================================================
bool isStartWithWindowsOn()
{
    return juce::WindowsRegistry::valueExists (runValuePath);
}

void setStartWithWindows (bool on)
{
    if (on)
    {
        // A cut or unreadable path would start something else, or nothing: then nothing is written.
        const auto path = getModuleFilePath (static_cast<HMODULE> (juce::Process::getCurrentModuleInstanceHandle()));

        if (path.isNotEmpty())
            juce::WindowsRegistry::setValue (runValuePath, "\"" + path + "\" --minimised");

        return;
    }

    HKEY key = nullptr;

    if (RegCreateKeyExW (HKEY_CURRENT_USER, runKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                         &key, nullptr) == ERROR_SUCCESS)
    {
        RegDeleteValueW (key, runValueName);
        RegCloseKey (key);
    }
}
