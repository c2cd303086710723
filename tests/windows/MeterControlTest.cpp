// The level meter control: its messages, feedMeter's ballistics and its painting with and without
// visual styles.

#include "WindowHarness.h"

#include "ui/MeterControl.h"

#include <gtest/gtest.h>

#include <uxtheme.h>

#include <cmath>
#include <limits>

using namespace vocanta::test;

namespace
{
// Stands in for a meter and keeps the last level message, so ballistics can be read exactly.
struct LevelRecorder
{
    // Registers the window class once per process through the static initializer, then makes a
    // message-only window whose user data points back at this recorder so windowProc can find it.
    LevelRecorder()
    {
        static const bool registered = []
        {
            WNDCLASSEXW wc {};
            wc.cbSize = sizeof (wc);
            wc.lpfnWndProc = windowProc;
            wc.hInstance = GetModuleHandleW (nullptr);
            wc.lpszClassName = L"VocantaLevelRecorder";
            return RegisterClassExW (&wc) != 0;
        }();
        juce::ignoreUnused (registered);
        hwnd = CreateWindowExW (0, L"VocantaLevelRecorder", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW (nullptr), nullptr);
        // Set only after creation, so any message delivered during CreateWindowExW sees a null
        // pointer, which windowProc checks for.
        SetWindowLongPtrW (hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR> (this));
    }

    ~LevelRecorder() { DestroyWindow (hwnd); }

    static LRESULT CALLBACK windowProc (HWND h, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Only the level message is recorded: fill and state are copied raw from wParam and
        // lParam, and messages counts arrivals so a test can check that feedMeter sent exactly
        // one.
        if (message == WM_APP_METER_LEVEL)
        {
            if (auto* self = reinterpret_cast<LevelRecorder*> (GetWindowLongPtrW (h, GWLP_USERDATA)))
            {
                self->fill = wParam;
                self->state = lParam;
                ++self->messages;
            }

            return 0;
        }

        return DefWindowProcW (h, message, wParam, lParam);
    }

    HWND hwnd = nullptr;
    WPARAM fill = 0;
    LPARAM state = 0;
    int messages = 0;
};

// One feedMeter call: the held level in dB and clip ticks before it, the linear peak fed in, and
// the fill (0 to 10000), state and clip ticks expected after it.
struct FeedCase
{
    const char* name;
    float heldDb;
    int clipTicks;
    float peak;
    WPARAM fill;
    int state;
    int clipTicksAfter;
};

// Fill maps -60 dB to 0 and 0 dB to 10000 linearly: peak 0.1 is -20 dB, and (-20 + 60) / 60 gives
// 6667. A quieter peak lets the held level fall 1.2 dB per call, so -10 dB with a -20 dB peak
// gives -11.2 dB and 8133. A clip sets 45 ticks; a call without one counts down one tick and stays
// state 2 only while ticks remain after that.
const FeedCase feedCases[] = {
    { "FullScaleClips", -60.0f, 0, 1.0f, 10000, 2, 45 },
    { "JustUnderFullScaleClips", -60.0f, 0, 0.999f, 9999, 2, 45 },
    { "LoudButUnclippedIsYellow", -60.0f, 0, 0.998f, 9997, 3, 0 },
    { "AboveMinus6IsYellow", -60.0f, 0, 0.6f, 9261, 3, 0 },
    { "HalfScaleIsGreen", -60.0f, 0, 0.5f, 8997, 1, 0 },
    { "Minus20", -60.0f, 0, 0.1f, 6667, 1, 0 },
    { "Minus60IsEmpty", -60.0f, 0, 0.001f, 0, 1, 0 },
    { "SilenceIsEmpty", -60.0f, 0, 0.0f, 0, 1, 0 },
    { "NegativePeakIsSilence", -60.0f, 0, -0.5f, 0, 1, 0 },
    { "OverFullScaleIsFullAndRed", -60.0f, 0, 2.0f, 10000, 2, 45 },
    { "QuieterPeakLetsTheHeldLevelFall", -10.0f, 0, 0.1f, 8133, 1, 0 },
    { "FallingButStillAboveMinus6IsYellow", -3.0f, 0, 0.0f, 9300, 3, 0 },
    { "FallStopsAtTheFloor", -59.0f, 0, 0.0f, 0, 1, 0 },
    { "LastClipTickIsNoLongerRed", -30.0f, 1, 0.1f, 6667, 1, 0 },
    { "ClipHoldKeepsRed", -30.0f, 2, 0.1f, 6667, 2, 1 },
};

class FeedMeterTest : public testing::TestWithParam<FeedCase> {};
} // namespace

// Held level and ticks start from the case and are passed by reference, so the values feedMeter
// leaves behind can be checked; whatever the input, held never ends below the -60 dB floor.
TEST_P (FeedMeterTest, SendsFillAndState)
{
    const auto& c = GetParam();
    LevelRecorder recorder;
    float held = c.heldDb;
    int ticks = c.clipTicks;

    feedMeter (recorder.hwnd, held, ticks, c.peak);

    EXPECT_EQ (recorder.messages, 1);
    EXPECT_EQ (recorder.fill, c.fill);
    EXPECT_EQ (recorder.state, c.state);
    EXPECT_EQ (ticks, c.clipTicksAfter);
    EXPECT_GE (held, -60.0f);
}

// The fourth argument names each instance after its case, so a failure report shows which peak
// broke.
INSTANTIATE_TEST_SUITE_P (Peaks, FeedMeterTest, testing::ValuesIn (feedCases),
                          [] (const testing::TestParamInfo<FeedCase>& info) { return std::string (info.param.name); });

// Each silent call after the clip drops the held level 1.2 dB from 0 dB, which is 200 fill units:
// tick 10 shows 8000, tick 50 reaches -60 dB and 0, and ticks 51 to 60 check that the fall stops
// there.
TEST (FeedMeter, AfterAClipFallsByOnePointTwoDbPerTickAndStaysRedFor45Ticks)
{
    LevelRecorder recorder;
    float held = -60.0f;
    int ticks = 0;

    feedMeter (recorder.hwnd, held, ticks, 1.0f);
    ASSERT_EQ (recorder.fill, 10000u);
    ASSERT_EQ (recorder.state, 2);

    for (int tick = 1; tick <= 60; ++tick)
    {
        feedMeter (recorder.hwnd, held, ticks, 0.0f);
        SCOPED_TRACE (tick);
        EXPECT_EQ (recorder.fill, (WPARAM) std::max (0, 10000 - 200 * tick));
        // The clip tick itself counts: red for ticks 0 to 44, green from tick 45 (held is -54 dB there).
        EXPECT_EQ (recorder.state, tick < 45 ? 2 : 1);
    }

    EXPECT_EQ (held, -60.0f);
    EXPECT_EQ (ticks, 0);
}

// Fifty silent calls of 1.2 dB cover exactly the 60 dB from full scale to the floor, so reaching
// -60 dB shows the infinite peak was held no higher than 0 dB.
TEST (FeedMeter, AnInfinitePeakShowsFullScaleAndFallsBackAfterwards)
{
    LevelRecorder recorder;
    float held = -60.0f;
    int ticks = 0;

    feedMeter (recorder.hwnd, held, ticks, std::numeric_limits<float>::infinity());
    EXPECT_EQ (recorder.fill, 10000u);
    EXPECT_EQ (recorder.state, 2);

    for (int tick = 1; tick <= 50; ++tick)
        feedMeter (recorder.hwnd, held, ticks, 0.0f);

    EXPECT_EQ (recorder.fill, 0u);
    EXPECT_EQ (held, -60.0f);
}

//==============================================================================
namespace
{
struct MeterFixture : public testing::Test
{
    static constexpr int width = 200, height = 20;

    // Creates the meter as a visible child of the host with control id 1013 and pumps messages so
    // creation and the first paint are done before a test reads it.
    MeterFixture()
    {
        meter = host.addChild (meterClassName, WS_VISIBLE, 10, 10, width, height, 1013);
        pumpMessages();
    }

    // The meter keeps its MeterState behind GWLP_USERDATA; reading it directly lets tests check
    // what messages stored without going through painting.
    MeterState& state() { return *reinterpret_cast<MeterState*> (GetWindowLongPtrW (meter, GWLP_USERDATA)); }

    // Pixels of the middle row of the meter.
    juce::Image capture() { return captureWindow (meter); }

    TestWindow host;
    HWND meter = nullptr;
};
} // namespace

// The pixels the window shows now, read from its own device context (not printed through WM_PRINTCLIENT).
juce::Image readShownPixels (HWND hwnd, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    const auto windowDc = GetDC (hwnd);
    const auto memoryDc = CreateCompatibleDC (windowDc);
    const auto bitmap = CreateCompatibleBitmap (windowDc, w, h);
    const auto previous = SelectObject (memoryDc, bitmap);
    // Copies the window's current screen contents into a memory bitmap first, then reads that
    // bitmap with GetPixel.
    BitBlt (memoryDc, 0, 0, w, h, windowDc, 0, 0, SRCCOPY);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto c = GetPixel (memoryDc, x, y);
            image.setPixelAt (x, y, juce::Colour (GetRValue (c), GetGValue (c), GetBValue (c)));
        }
    }

    // The previous bitmap is put back before the new one is deleted, because a bitmap still
    // selected into a device context should not be deleted.
    SelectObject (memoryDc, previous);
    DeleteObject (bitmap);
    DeleteDC (memoryDc);
    ReleaseDC (hwnd, windowDc);
    return image;
}

// WM_PAINT covers whatever was on the screen with the same picture that printing gives: bar, fill and
// marker, with and without visual styles.
TEST_F (MeterFixture, PaintingShowsWhatPrintingDraws)
{
    for (bool themed : { true, false })
    {
        SCOPED_TRACE (themed ? "themed" : "classic");

        // Once the theme is switched off it stays off for this window, so themed must run first
        // and classic second.
        if (! themed)
            SetWindowTheme (meter, L" ", L" ");

        SendMessageW (meter, WM_APP_METER_LEVEL, 5000, 1);
        SendMessageW (meter, WM_APP_METER_MARKER, 2500, 0);
        // The reference picture comes from printing; the meter's own painting is compared with it
        // below.
        const auto printed = capture();
        ASSERT_TRUE (printed.isValid());

        // Magenta painted straight onto the window stands for stale screen contents; the assertion
        // proves it is really shown, so a zero count below means the repaint covered every pixel.
        const auto stale = RGB (255, 0, 255);
        {
            const auto dc = GetDC (meter);
            const auto brush = CreateSolidBrush (stale);
            RECT all { 0, 0, width, height };
            FillRect (dc, &all, brush);
            DeleteObject (brush);
            ReleaseDC (meter, dc);
        }
        ASSERT_EQ (getPixelColour (readShownPixels (meter, width, height), width / 2, height / 2), stale);

        // RDW_UPDATENOW makes the WM_PAINT happen before this call returns, so the next read sees
        // the repainted pixels.
        RedrawWindow (meter, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const auto shown = readShownPixels (meter, width, height);

        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                differing += getPixelColour (shown, x, y) != getPixelColour (printed, x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0);
        // The picture is not blank: the fill and the marker differ from the empty right end.
        EXPECT_NE (getPixelColour (shown, width / 8, height / 2), getPixelColour (shown, width * 7 / 8, height / 2));
    }
}

TEST_F (MeterFixture, MessagesSetLevelStateAndMarker)
{
    // A fresh meter starts at level 0 in state 1 with no marker, which -1 stands for.
    ASSERT_NE (meter, nullptr);
    EXPECT_EQ (state().level, 0.0f);
    EXPECT_EQ (state().state, 1);
    EXPECT_EQ (state().marker, -1.0f);

    // Level wParam is in ten-thousandths, so 2500 gives 0.25; lParam is stored unchanged as the
    // state, and the message returns 0.
    EXPECT_EQ (SendMessageW (meter, WM_APP_METER_LEVEL, 2500, 3), 0);
    EXPECT_FLOAT_EQ (state().level, 0.25f);
    EXPECT_EQ (state().state, 3);

    SendMessageW (meter, WM_APP_METER_MARKER, 7500, 0);
    EXPECT_FLOAT_EQ (state().marker, 0.75f);

    // "No marker" is any value whose low 32 bits are negative as an int, also without the high bits set.
    SendMessageW (meter, WM_APP_METER_MARKER, (WPARAM) -1, 0);
    EXPECT_EQ (state().marker, -1.0f);
    // A real marker is set first so the next check shows 0xFFFFFFFF clearing it, not a -1 left
    // over from before.
    SendMessageW (meter, WM_APP_METER_MARKER, 2500, 0);
    SendMessageW (meter, WM_APP_METER_MARKER, (WPARAM) 0xFFFFFFFFu, 0);
    EXPECT_EQ (state().marker, -1.0f);
}

TEST_F (MeterFixture, ThemedPaintFillsTheLevelsShareOfTheBar)
{
    // Without a visual style for progress bars the themed drawing cannot be checked, so the test
    // fails at once with this message.
    ASSERT_NE (OpenThemeData (meter, L"PROGRESS"), nullptr) << "no visual style for progress bars";
    const int row = height / 2;

    SendMessageW (meter, WM_APP_METER_LEVEL, 0, 1);
    auto empty = capture();
    ASSERT_TRUE (empty.isValid());
    // Empty: the left and right quarters of the bar look alike.
    EXPECT_EQ (getPixelColour (empty, width / 4, row), getPixelColour (empty, width * 3 / 4, row));

    SendMessageW (meter, WM_APP_METER_LEVEL, 5000, 1);
    auto half = capture();
    EXPECT_NE (getPixelColour (half, width / 4, row), getPixelColour (half, width * 3 / 4, row));
    // The right quarter of a half-full bar matches the empty bar, so only the left side changed.
    EXPECT_EQ (getPixelColour (half, width * 3 / 4, row), getPixelColour (empty, width * 3 / 4, row));

    // The fill ends near the middle of the bar.
    int edge = -1;
    // Scans rightwards from inside the fill for the first pixel equal to the empty bar; for a 200
    // pixel bar at half level that should be near 100, within 6 pixels to allow for the theme's
    // own borders.
    for (int x = width / 4; x < width; ++x)
    {
        if (getPixelColour (half, x, row) == getPixelColour (empty, x, row))
        {
            edge = x;
            break;
        }
    }
    EXPECT_NEAR (edge, width / 2, 6);

    // Error and paused states are drawn in colours of their own.
    SendMessageW (meter, WM_APP_METER_LEVEL, 5000, 2);
    auto red = capture();
    SendMessageW (meter, WM_APP_METER_LEVEL, 5000, 3);
    auto yellow = capture();
    const auto normalFill = getPixelColour (half, width / 4, row);
    EXPECT_NE (getPixelColour (red, width / 4, row), normalFill);
    EXPECT_NE (getPixelColour (yellow, width / 4, row), normalFill);
    EXPECT_NE (getPixelColour (red, width / 4, row), getPixelColour (yellow, width / 4, row));

    // Keeps a picture of the host window so the themed drawing can be looked at by eye.
    saveScreenshot (host.getHandle(), "vocanta-meter-themed.png");
}

TEST_F (MeterFixture, ClassicPaintUsesSystemColoursWhateverTheState)
{
    // A blank (not empty) id list matches no visual style class, on Windows and under Wine alike.
    SetWindowTheme (meter, L" ", L" ");
    ASSERT_EQ (OpenThemeData (meter, L"PROGRESS"), nullptr);

    // Classic drawing uses highlight for the fill, window for the empty part and window text for
    // the marker; if highlight equalled window the fill checks below could not tell them apart.
    const auto highlight = GetSysColor (COLOR_HIGHLIGHT);
    const auto window = GetSysColor (COLOR_WINDOW);
    const auto text = GetSysColor (COLOR_WINDOWTEXT);
    ASSERT_NE (highlight, window);
    const int row = height / 2;
    // The bar lies one pixel inside the sunken edge: 198 pixels wide, so half fills pixels 1 to 99.
    const int fillEnd = 1 + (int) std::lround ((width - 2) * 0.5);

    for (int state : { 1, 2, 3 })
    {
        SCOPED_TRACE (state);
        SendMessageW (meter, WM_APP_METER_LEVEL, 5000, state);
        auto image = capture();
        ASSERT_TRUE (image.isValid());
        // Pixel 1 is the first inside the edge and width - 2 the last; all three states must give
        // the same colours.
        EXPECT_EQ (getPixelColour (image, 1, row), highlight);
        EXPECT_EQ (getPixelColour (image, fillEnd - 1, row), highlight);
        EXPECT_EQ (getPixelColour (image, fillEnd, row), window);
        EXPECT_EQ (getPixelColour (image, width - 2, row), window);
    }

    // A marker at a quarter: a line of max(2, dpi / 48) pixels over the whole height, edge rows included.
    SendMessageW (meter, WM_APP_METER_LEVEL, 0, 1);
    SendMessageW (meter, WM_APP_METER_MARKER, 2500, 0);
    auto marked = capture();
    const int lineWidth = std::max (2, (int) GetDpiForWindow (meter) / 48);
    // For 198 inner pixels a quarter is 49.5, which lround rounds up to 50, so the marker centres
    // at x = 51; at 96 dpi the line is 2 pixels wide and starts at 50.
    const int x = 1 + (int) std::lround ((width - 2) * 0.25);

    for (int y : { 0, row, height - 1 })
    {
        int first = -1, count = 0;
        // Counting every pixel of window text colour in the row also proves nothing else in that
        // row is drawn in that colour.
        for (int px = 0; px < width; ++px)
        {
            if (getPixelColour (marked, px, y) == text)
            {
                if (first < 0)
                    first = px;
                ++count;
            }
        }
        EXPECT_EQ (first, x - lineWidth / 2) << "row " << y;
        EXPECT_EQ (count, lineWidth) << "row " << y;
    }

    // (WPARAM) -1 removes the marker, and with level 0 the place where it was shows the empty
    // background again.
    SendMessageW (meter, WM_APP_METER_MARKER, (WPARAM) -1, 0);
    auto unmarked = capture();
    EXPECT_EQ (getPixelColour (unmarked, x, row), window);
}
