/*
 * Implements the meter window class, whose per-window `MeterState` lives in `GWLP_USERDATA`. The
 * state is created on `WM_NCCREATE` and deleted on `WM_NCDESTROY`. The two app messages write the
 * level, fill state and marker into that state and invalidate the window. Painting reads the state
 * back, through a paint buffer when one is available. `feedMeter` sits in front of the messages:
 * it turns a raw linear peak into a falling held reading and a clip hold, then sends the result as
 * a level message. The class must be registered with `registerMeterWindowClass` before any meter
 * window is created.
 */
#include "MeterControl.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <cmath>

namespace
{
    MeterState* getMeterState (HWND hwnd)
    {
        // Gives null before `WM_NCCREATE` and after `WM_NCDESTROY`; the paint code falls back to
        // an empty bar then.
        return reinterpret_cast<MeterState*> (GetWindowLongPtrW (hwnd, GWLP_USERDATA));
    }

    RECT withFillWidth (RECT bar, float fraction)
    {
        // Example: a bar 200 pixels wide with fraction 0.25 fills 50 pixels from the left.
        bar.right = bar.left + lroundf ((float) (bar.right - bar.left) * fraction);
        return bar;
    }

    void paintMeter (HWND hwnd, HDC dc, const RECT& rc)
    {
        const auto* meter = getMeterState (hwnd);
        const float level = meter != nullptr ? meter->level : 0.0f;
        const int state = meter != nullptr ? meter->state : 1;

        RECT bar = rc;

        // The themed path draws the progress bar, shrinks `bar` to its content area, and uses the
        // meter's state number as the fill part's state.
        if (auto theme = OpenThemeData (hwnd, L"PROGRESS"))
        {
            DrawThemeBackground (theme, dc, PP_BAR, 0, &rc, nullptr);
            GetThemeBackgroundContentRect (theme, dc, PP_BAR, 0, &rc, &bar);
            const auto fill = withFillWidth (bar, level);

            if (fill.right - fill.left > 0)
                DrawThemeBackground (theme, dc, PP_FILL, state, &fill, nullptr);

            CloseThemeData (theme);
        }
        else
        {
            // Classic look: no state colours.
            RECT frame = rc;
            FillRect (dc, &frame, GetSysColorBrush (COLOR_WINDOW));
            DrawEdge (dc, &frame, BDR_SUNKENOUTER, BF_RECT);
            // `bar` shrinks by one pixel on each side, so the fill sits inside the sunken edge.
            InflateRect (&bar, -1, -1);
            const auto fill = withFillWidth (bar, level);
            FillRect (dc, &fill, GetSysColorBrush (COLOR_HIGHLIGHT));
        }

        if (meter != nullptr && meter->marker >= 0.0f)
        {
            // The marker uses the same `bar` rectangle as the fill, so a marker and a fill of
            // equal fraction end at the same x. Its width is 2 pixels at 96 dpi, 3 at 144 dpi and
            // 4 at 192 dpi.
            const int x = bar.left + lroundf ((float) (bar.right - bar.left) * meter->marker);
            const int w = std::max (2, (int) GetDpiForWindow (hwnd) / 48);
            RECT line { x - w / 2, rc.top, x - w / 2 + w, rc.bottom };
            FillRect (dc, &line, GetSysColorBrush (COLOR_WINDOWTEXT));
        }
    }

    void onPaint (HWND hwnd)
    {
        PAINTSTRUCT ps;
        HDC paintDc = BeginPaint (hwnd, &ps);
        RECT rc;
        GetClientRect (hwnd, &rc);

        HDC dc = paintDc;
        HDC bufferDc = nullptr;
        // If the paint buffer cannot be made, drawing goes straight to the paint device context.
        HPAINTBUFFER buffer = BeginBufferedPaint (paintDc, &rc, BPBF_COMPATIBLEBITMAP, nullptr, &bufferDc);

        if (buffer != nullptr)
            dc = bufferDc;

        paintMeter (hwnd, dc, rc);

        // `TRUE` copies the buffered picture to the screen.
        if (buffer != nullptr)
            EndBufferedPaint (buffer, TRUE);

        EndPaint (hwnd, &ps);
    }
}

LRESULT CALLBACK meterWindowProc (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_NCCREATE:
            // The state exists before `WM_CREATE`, so level messages sent right after creation
            // find it.
            SetWindowLongPtrW (hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR> (new MeterState()));
            break;

        case WM_NCDESTROY:
            delete getMeterState (hwnd);
            SetWindowLongPtrW (hwnd, GWLP_USERDATA, 0);
            break;

        case WM_ERASEBKGND:
            // Painting covers the whole client area; erasing first would flicker.
            return 1;

        case WM_APP_METER_LEVEL:
            if (auto* meter = getMeterState (hwnd))
            {
                // Example: a level of 5000 fills half the bar.
                meter->level = (float) wParam / 10000.0f;
                meter->state = (int) lParam;
                InvalidateRect (hwnd, nullptr, FALSE);
            }
            return 0;

        case WM_APP_METER_MARKER:
            if (auto* meter = getMeterState (hwnd))
            {
                // The `(WPARAM) -1` that callers send has low 32 bits of -1, which hides the
                // marker.
                meter->marker = (int) (DWORD) wParam < 0 ? -1.0f : (float) wParam / 10000.0f;
                InvalidateRect (hwnd, nullptr, FALSE);
            }
            return 0;

        case WM_PAINT:
            onPaint (hwnd);
            return 0;

        case WM_PRINTCLIENT:
        {
            // PrintWindow and WM_PRINT: the same picture into the given device context.
            RECT rc;
            GetClientRect (hwnd, &rc);
            // In `WM_PRINTCLIENT`, wParam is the target device context; no buffering is used.
            paintMeter (hwnd, reinterpret_cast<HDC> (wParam), rc);
            return 0;
        }

        default:
            break;
    }

    // `WM_NCCREATE` and `WM_NCDESTROY` also reach the default procedure, which window creation and
    // teardown need.
    return DefWindowProcW (hwnd, message, wParam, lParam);
}

ATOM registerMeterWindowClass (HINSTANCE instance)
{
    WNDCLASSEXW wc {};
    wc.cbSize = sizeof (wc);
    wc.style = 0;
    wc.lpfnWndProc = meterWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW (nullptr, IDC_ARROW);
    wc.lpszClassName = meterClassName;
    return RegisterClassExW (&wc);
}

void feedMeter (HWND meter, float& heldDb, int& clipTicks, float peak)
{
    constexpr float floorDb = -60.0f;

    // Example: a peak of 0.5 reads about -6.0 dB, and a peak of 0.0001 (-80 dB) is clamped to -60.
    // Zero or negative peaks read -60.
    float reading = peak > 0.0f ? std::max (20.0f * std::log10 (peak), floorDb) : floorDb;

    // An infinite peak (a plugin blowing up) would hold the reading at +inf for good: show it as full scale.
    if (std::isinf (reading))
        reading = 0.0f;

    // The reading rises at once and otherwise falls 1.2 dB per call, for example from -10 to
    // -11.2, never below -60.
    if (reading > heldDb)
        heldDb = reading;
    else
        heldDb = std::max (heldDb - 1.2f, floorDb);

    // Readings above -6 dB use state 3; lower readings use state 1.
    int state = heldDb > -6.0f ? 3 : 1;

    // A peak of 0.999 or more sets state 2 and a hold of 45. Because the count drops before it is
    // tested, state 2 lasts for the clipping call plus 44 more calls.
    if (peak >= 0.999f)
    {
        clipTicks = 45;
        state = 2;
    }
    else if (clipTicks > 0)
    {
        --clipTicks;

        if (clipTicks > 0)
            state = 2;
    }

    // Example: a held reading of -30 dB fills 0.5 of the bar, which is sent as 5000.
    const float fill = std::clamp ((heldDb + 60.0f) / 60.0f, 0.0f, 1.0f);
    const auto level = (WPARAM) std::lrint (fill * 10000.0f);
    SendMessageW (meter, WM_APP_METER_LEVEL, level, (LPARAM) state);
}
