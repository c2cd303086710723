#pragma once

#include <windows.h>

// "VocantaMeter": a horizontal level bar drawn like a themed progress bar, with a fill state
// (normal, error, paused) and an optional marker line. It knows nothing about audio: owners send it
// a fill fraction and a marker position, usually through feedMeter.

constexpr const wchar_t* meterClassName = L"VocantaMeter";

// wParam: level x 10000 (0 to 10000); lParam: fill state (1 normal, 2 error, 3 paused).
constexpr UINT WM_APP_METER_LEVEL = WM_APP + 10;
// wParam: marker x 10000, or a value whose low 32 bits are negative for no marker.
constexpr UINT WM_APP_METER_MARKER = WM_APP + 11;

// One per control window, owned by it from WM_NCCREATE to WM_NCDESTROY (GWLP_USERDATA).
struct MeterState
{
    float level = 0.0f;
    int state = 1;
    float marker = -1.0f;
};

LRESULT CALLBACK meterWindowProc (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the window class; it must exist before a dialog holding meters is created.
ATOM registerMeterWindowClass (HINSTANCE instance);

// Turns the linear peak of the last interval into the meter's held dB reading (instant rise,
// 1.2 dB fall per call, floor -60 dB), a clip hold of 45 calls, and sends the fill to the meter.
void feedMeter (HWND meter, float& heldDb, int& clipTicks, float peak);
