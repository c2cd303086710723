// Whether a stored window rectangle is used again: its caption on a monitor's work area, over at
// least 100 px of width and half a caption of height, and no bigger than a window can be. Tried on
// two layouts of two monitors that no test machine has, with taskbars and negative coordinates;
// each boundary has a row just inside and one just outside.

#include "ui/WindowReach.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// A 23 px caption under an 8 px frame: half a caption is 11 px.
const WindowMetrics metrics { 8, 23, 3200, 1200 };

// The primary monitor with a 40 px taskbar at the top (workspace y = screen y - 40), and a second
// monitor to its left and higher up, with a 40 px taskbar of its own at the bottom.
const MonitorLayout taskbarAtTheTop { { 0, 0, 1920, 1080 }, { 0, 40, 1920, 1080 },
                                      { { 0, 40, 1920, 1080 }, { -1280, -300, 0, 684 } } };

// The primary monitor with a 60 px taskbar on the left (workspace x = screen x - 60), and a second
// monitor above it, without a taskbar.
const MonitorLayout taskbarOnTheLeft { { 0, 0, 1920, 1080 }, { 60, 0, 1920, 1080 },
                                       { { 60, 0, 1920, 1080 }, { 200, -1024, 1480, 0 } } };

struct ReachCase
{
    const char* name;
    const MonitorLayout* monitors;
    ReachRect stored;   // workspace coordinates
    bool used;
};

void PrintTo (const ReachCase& c, std::ostream* os) { *os << c.name; }

constexpr int intMin = std::numeric_limits<int>::min(), intMax = std::numeric_limits<int>::max();

class WindowReach : public testing::TestWithParam<ReachCase> {};

TEST_P (WindowReach, UsesAStoredRectangleOnlyWhenItsCaptionCanBeTakenHoldOf)
{
    const auto& c = GetParam();
    EXPECT_EQ (isWithinReach (c.stored, *c.monitors, metrics), c.used);
}

INSTANTIATE_TEST_SUITE_P (
    Layouts, WindowReach,
    testing::Values (
        ReachCase { "TopInTheMiddle", &taskbarAtTheTop, { 100, 80, 900, 900 }, true },
        // The top of the primary work area, below its taskbar (screen y 40).
        ReachCase { "TopHalfACaptionBelowTheTaskbar", &taskbarAtTheTop, { 100, -20, 900, 800 }, true },
        ReachCase { "TopLessThanHalfACaptionBelowTheTaskbar", &taskbarAtTheTop, { 100, -21, 900, 800 }, false },
        // The bottom of the primary monitor (screen y 1080).
        ReachCase { "TopHalfACaptionAboveTheBottom", &taskbarAtTheTop, { 100, 1029, 900, 1800 }, true },
        ReachCase { "TopLessThanHalfACaptionAboveTheBottom", &taskbarAtTheTop, { 100, 1030, 900, 1800 }, false },
        // The right of the primary monitor (screen x 1920).
        ReachCase { "Top100PixelsLeftOfTheRightEdge", &taskbarAtTheTop, { 1820, 100, 2620, 900 }, true },
        ReachCase { "Top99PixelsLeftOfTheRightEdge", &taskbarAtTheTop, { 1821, 100, 2621, 900 }, false },
        // The second monitor: its left edge (screen x -1280), its taskbar (screen y 684), its top (-300).
        ReachCase { "Top100PixelsOnTheSecondMonitor", &taskbarAtTheTop, { -1980, 100, -1180, 900 }, true },
        ReachCase { "Top99PixelsOnTheSecondMonitor", &taskbarAtTheTop, { -1981, 100, -1181, 900 }, false },
        ReachCase { "TopHalfACaptionAboveTheSecondTaskbar", &taskbarAtTheTop, { -1000, 633, -200, 1400 }, true },
        ReachCase { "TopLessThanHalfACaptionAboveTheSecondTaskbar", &taskbarAtTheTop, { -1000, 634, -200, 1400 }, false },
        ReachCase { "TopHalfACaptionBelowTheSecondTop", &taskbarAtTheTop, { -1000, -360, -200, 400 }, true },
        ReachCase { "TopLessThanHalfACaptionBelowTheSecondTop", &taskbarAtTheTop, { -1000, -361, -200, 400 }, false },
        // Beside the second monitor, above the primary one: on no monitor at all.
        ReachCase { "TopInTheGapBesideTheSecondMonitor", &taskbarAtTheTop, { 300, -250, 1100, 500 }, false },
        // No bigger than the system lets a user size a window.
        ReachCase { "TopAsWideAsAWindowCanBe", &taskbarAtTheTop, { 0, 0, 3200, 900 }, true },
        ReachCase { "TopWiderThanAWindowCanBe", &taskbarAtTheTop, { 0, 0, 3201, 900 }, false },
        ReachCase { "TopAsTallAsAWindowCanBe", &taskbarAtTheTop, { 100, 0, 900, 1200 }, true },
        ReachCase { "TopTallerThanAWindowCanBe", &taskbarAtTheTop, { 100, 0, 900, 1201 }, false },
        ReachCase { "TopTheWholeIntRange", &taskbarAtTheTop, { intMin, 40, intMax, 900 }, false },
        // The right of the primary monitor (screen x 1920), beside a taskbar on the left.
        ReachCase { "Left100PixelsLeftOfTheRightEdge", &taskbarOnTheLeft, { 1760, 100, 2560, 900 }, true },
        ReachCase { "Left99PixelsLeftOfTheRightEdge", &taskbarOnTheLeft, { 1761, 100, 2561, 900 }, false },
        // The left of the primary work area, beside its taskbar (screen x 60); nothing lies beyond it.
        ReachCase { "Left100PixelsRightOfTheTaskbar", &taskbarOnTheLeft, { -700, 100, 100, 900 }, true },
        ReachCase { "Left99PixelsRightOfTheTaskbar", &taskbarOnTheLeft, { -701, 100, 99, 900 }, false },
        // The second monitor above: its right edge (screen x 1480) and its top (screen y -1024).
        ReachCase { "Left100PixelsOnTheSecondMonitor", &taskbarOnTheLeft, { 1320, -500, 2120, 300 }, true },
        ReachCase { "Left99PixelsOnTheSecondMonitor", &taskbarOnTheLeft, { 1321, -500, 2121, 300 }, false },
        ReachCase { "LeftHalfACaptionBelowTheSecondTop", &taskbarOnTheLeft, { 300, -1044, 1100, -200 }, true },
        ReachCase { "LeftLessThanHalfACaptionBelowTheSecondTop", &taskbarOnTheLeft, { 300, -1045, 1100, -200 }, false }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
