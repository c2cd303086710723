#pragma once

#include <vector>

// The rule that decides whether a stored window rectangle is used again, as plain arithmetic on
// rectangles (no Windows header), so that layouts this machine does not have can be tried too.

// A rectangle in pixels as Windows gives one: right and bottom lie just outside.
struct ReachRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct MonitorLayout
{
    // Window placements keep workspace coordinates, which start at the primary monitor's work area;
    // screen coordinates start at the primary monitor itself (they differ by a taskbar at the top or
    // on the left).
    ReachRect primaryMonitor, primaryWorkArea;
    std::vector<ReachRect> workAreas;   // of every monitor, in screen coordinates
};

struct WindowMetrics
{
    int frameHeight = 0, captionHeight = 0;     // the window's top frame and its caption
    int maxTrackWidth = 0, maxTrackHeight = 0;  // the largest size a user can give a window
};

// True when a window restored to the stored rectangle (workspace coordinates) is no bigger than a
// window can be and shows its caption on one monitor's work area over at least 100 pixels of width
// and half a caption of height: enough for the mouse to take hold of it. After a monitor was removed,
// a window with only a sliver left on screen would otherwise come back out of reach.
bool isWithinReach (const ReachRect& stored, const MonitorLayout& monitors, const WindowMetrics& window);
