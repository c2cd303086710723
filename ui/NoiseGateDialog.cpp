/*
 * Runs the modal noise gate dialog. Changes reach the controller as soon as the controls move, and
 * the gate's live state is shown on a meter. A `GateDialogState` on the launcher's stack is
 * reached through `DWLP_USER` from `WM_INITDIALOG` on. The `sliders` table ties each trackbar to
 * one `GateSettings` field through a member pointer: loading divides a field by its unit size, and
 * applying multiplies the position back. Every slider move or check-box click builds a complete
 * `GateSettings` from the controls and hands it to the controller. A 33 ms timer polls the
 * engine's gate peak and open flag.
 */
#include "NoiseGateDialog.h"

#include "MeterControl.h"
#include "UiHelpers.h"
#include "controller/AppController.h"
#include "resources/resource.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

namespace
{
// What the dialog works on while it is open; made by the launcher on its stack.
struct GateDialogState
{
    AppController* controller = nullptr;
    // This holds the falling reading between timer ticks, so the meter decays instead of jumping.
    float meterDb = -60.0f;   // the level the meter shows
};

constexpr UINT_PTR meterTimerId = 1;
constexpr float floorDb = -60.0f;

// One slider: its range and page in positions, and how many units of its setting one position is.
struct GateSlider
{
    int id;
    int minimum, maximum, page;
    float unitsPerPosition;
    float GateSettings::* setting;
};

const GateSlider sliders[] = {
    { IDC_NOISE_GATE_THRESHOLD, -60, 0, 5, 1.0f, &GateSettings::thresholdDb },
    { IDC_NOISE_GATE_ATTACK, 1, 100, 10, 0.5f, &GateSettings::attackMs },
    { IDC_NOISE_GATE_HOLD, 0, 100, 10, 10.0f, &GateSettings::holdMs },
    { IDC_NOISE_GATE_RELEASE, 1, 200, 10, 10.0f, &GateSettings::releaseMs },
    { IDC_NOISE_GATE_REDUCTION, 6, 80, 6, 1.0f, &GateSettings::rangeDb },
};

GateDialogState& getState (HWND dialog)
{
    // The pointer is stored by `WM_INITDIALOG` and points at the launcher's `GateDialogState`.
    return *reinterpret_cast<GateDialogState*> (GetWindowLongPtrW (dialog, DWLP_USER));
}

// 0 at -60 dB, 10000 at 0 dB: the meter's scale.
WPARAM toMeterScale (float db)
{
    // Example: -30 dB gives 5000; values outside -60 to 0 dB are clamped to 0 or 10000.
    return (WPARAM) juce::roundToInt (juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb) * 10000.0f);
}

void setupTrackbar (HWND dialog, const GateSlider& slider, float position)
{
    const auto trackbar = GetDlgItem (dialog, slider.id);
    SendMessageW (trackbar, TBM_SETRANGEMIN, FALSE, slider.minimum);
    SendMessageW (trackbar, TBM_SETRANGEMAX, FALSE, slider.maximum);
    SendMessageW (trackbar, TBM_SETPAGESIZE, 0, slider.page);
    // The position is rounded and clamped to the slider's range. Example: a threshold of -70 dB
    // shows at -60, and a hold of 154 ms becomes position 15.
    SendMessageW (trackbar, TBM_SETPOS, TRUE, juce::jlimit (slider.minimum, slider.maximum, juce::roundToInt (position)));
}

void setGateControls (HWND dialog, const GateSettings& settings)
{
    CheckDlgButton (dialog, IDC_NOISE_GATE_ENABLE, settings.enabled ? BST_CHECKED : BST_UNCHECKED);

    for (const auto& slider : sliders)
        setupTrackbar (dialog, slider, settings.*slider.setting / slider.unitsPerPosition);
}

void setText (HWND dialog, int id, const juce::String& text)
{
    SetDlgItemTextW (dialog, id, toWideString (text).c_str());
}

// The texts show the values themselves (truncated where they are whole numbers), not the sliders.
void updateGateLabels (HWND dialog, const GateSettings& settings)
{
    // The `(int)` cast truncates toward zero, so -12.7 dB shows as -12.
    setText (dialog, IDC_NOISE_GATE_THRESHOLD_TEXT, juce::String ((int) settings.thresholdDb) + " dB");
    setText (dialog, IDC_NOISE_GATE_ATTACK_TEXT, juce::String (settings.attackMs, 1) + " ms");
    setText (dialog, IDC_NOISE_GATE_HOLD_TEXT, juce::String ((int) settings.holdMs) + " ms");
    setText (dialog, IDC_NOISE_GATE_RELEASE_TEXT, juce::String ((int) settings.releaseMs) + " ms");
    // The reduction slider's top position, 80, is shown as "Silence" rather than as a number.
    setText (dialog, IDC_NOISE_GATE_REDUCTION_TEXT,
             settings.rangeDb >= 80.0f ? juce::String ("Silence") : "-" + juce::String ((int) settings.rangeDb) + " dB");

    // The meter's marker follows the threshold on the same -60 to 0 dB scale as the level.
    SendDlgItemMessageW (dialog, IDC_NOISE_GATE_METER, WM_APP_METER_MARKER, toMeterScale (settings.thresholdDb), 0);
}

void applyGateControls (HWND dialog)
{
    // A field that neither the check box nor a slider sets keeps its default from `GateSettings`.
    GateSettings settings;
    settings.enabled = IsDlgButtonChecked (dialog, IDC_NOISE_GATE_ENABLE) == BST_CHECKED;

    for (const auto& slider : sliders)
    {
        // Values come from slider positions, so the stored settings always lie on the slider grid,
        // for example whole dB for the threshold.
        const auto position = (int) SendDlgItemMessageW (dialog, slider.id, TBM_GETPOS, 0, 0);
        settings.*slider.setting = (float) position * slider.unitsPerPosition;
    }

    getState (dialog).controller->setGateSettings (settings);
    updateGateLabels (dialog, settings);
}

void updateGateMeter (HWND dialog)
{
    auto& state = getState (dialog);
    auto& engine = state.controller->audioEngine;

    // An exchange, so that a peak the audio thread raises between two ticks is never lost.
    const auto peak = engine.gateMeterPeak.exchange (0.0f);
    auto level = peak > 0.0f ? std::max (20.0f * std::log10 (peak), floorDb) : floorDb;

    // The ballistics match `feedMeter`: an instant rise and a fall of 1.2 dB per tick down to -60,
    // with no clip hold.
    if (level <= state.meterDb)
        level = std::max (state.meterDb - 1.2f, floorDb);

    state.meterDb = level;

    const bool settingOn = state.controller->gateSettings.enabled;
    const bool engineOn = engine.gate.enabled.load();
    const bool open = engine.gate.isOpen.load();
    // The bar uses state 3 only while the gate is on in both the settings and the engine and is
    // closed; otherwise it uses state 1.
    const int meterState = settingOn && engineOn && ! open ? 3 : 1;
    SendDlgItemMessageW (dialog, IDC_NOISE_GATE_METER, WM_APP_METER_LEVEL, toMeterScale (state.meterDb), meterState);

    const juce::String text = ! settingOn ? "Gate off" : (! engineOn || open ? "Gate open" : "Gate closed");
    const auto label = GetDlgItem (dialog, IDC_NOISE_GATE_STATE);

    // The label is set only when its text changes, so it is not rewritten 30 times a second.
    if (getWindowTextString (label) != text)
        setText (dialog, IDC_NOISE_GATE_STATE, text);
}

INT_PTR CALLBACK noiseGateDialogProc (HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_INITDIALOG:
        {
            // The state pointer must be stored before the `getState` call on the next line.
            SetWindowLongPtrW (dialog, DWLP_USER, lParam);
            const auto settings = getState (dialog).controller->gateSettings;
            setGateControls (dialog, settings);
            updateGateLabels (dialog, settings);
            // The meter is drawn once at once, so it does not wait for the first timer tick.
            updateGateMeter (dialog);
            SetTimer (dialog, meterTimerId, 33, nullptr);
            return TRUE;
        }

        case WM_TIMER:
            updateGateMeter (dialog);
            return TRUE;

        // The dialog's trackbars send `WM_HSCROLL`; any move re-reads and applies every control.
        case WM_HSCROLL:
            applyGateControls (dialog);
            return TRUE;

        case WM_COMMAND:
            switch (LOWORD (wParam))
            {
                case IDOK:
                case IDCANCEL:
                    // OK and Cancel both close with `IDOK`. Changes are already applied, so Cancel
                    // does not undo them.
                    EndDialog (dialog, IDOK);
                    return TRUE;

                case IDC_NOISE_GATE_ENABLE:
                    applyGateControls (dialog);
                    return TRUE;

                case IDC_NOISE_GATE_DEFAULTS:
                {
                    GateSettings defaults;
                    // Defaults reset the sliders but keep the check box's current enable state.
                    defaults.enabled = IsDlgButtonChecked (dialog, IDC_NOISE_GATE_ENABLE) == BST_CHECKED;
                    setGateControls (dialog, defaults);
                    applyGateControls (dialog);
                    return TRUE;
                }

                default:
                    return FALSE;
            }

        case WM_DESTROY:
            KillTimer (dialog, meterTimerId);
            return FALSE;

        default:
            return FALSE;
    }
}
} // namespace

void runNoiseGateDialog (HWND owner, AppController& controller)
{
    // `DialogBoxParamW` returns only when the dialog ends, so this stack object outlives every use
    // of the pointer.
    GateDialogState state;
    state.controller = &controller;

    DialogBoxParamW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDD_NOISE_GATE), owner, noiseGateDialogProc,
                     reinterpret_cast<LPARAM> (&state));

    // Every change is stored as it is made; closing writes them to disk at once.
    controller.saveSettings();
}
