/*
 * Decides whether a stored window rectangle is restored. It first rejects sizes beyond the largest
 * track size, then moves the rectangle from workspace to screen coordinates and needs its caption
 * strip to overlap some monitor's work area widely enough.
 */
#include "WindowReach.h"

#include <algorithm>
#include <cstdint>

bool isWithinReach (const ReachRect& stored, const MonitorLayout& monitors, const WindowMetrics& window)
{
    // In 64 bits: a hand-edited value may hold the extremes of the int range.
    if ((int64_t) stored.right - stored.left > window.maxTrackWidth
        || (int64_t) stored.bottom - stored.top > window.maxTrackHeight)
        return false;

    // The caption strip in screen coordinates.
    const auto& primary = monitors.primaryMonitor;
    const auto& primaryWork = monitors.primaryWorkArea;
    // With a 40-pixel taskbar on the left, primaryWork.left - primary.left is 40, so a stored left
    // of 0 becomes 40 on screen.
    const int64_t left = (int64_t) stored.left + primaryWork.left - primary.left;
    const int64_t right = (int64_t) stored.right + primaryWork.left - primary.left;
    const int64_t top = (int64_t) stored.top + primaryWork.top - primary.top;
    const int64_t bottom = top + window.frameHeight + window.captionHeight;
    const int64_t minimumWidth = 100;
    const int64_t minimumHeight = std::max (1, window.captionHeight / 2);

    return std::any_of (monitors.workAreas.begin(), monitors.workAreas.end(), [&] (const ReachRect& work)
    {
        // Overlap width of strip and work area, negative when they do not meet.
        const auto width = std::min<int64_t> (right, work.right) - std::max<int64_t> (left, work.left);
        const auto height = std::min<int64_t> (bottom, work.bottom) - std::max<int64_t> (top, work.top);
        return width >= minimumWidth && height >= minimumHeight;
    });
}
