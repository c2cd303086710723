#pragma once

#include "ParamWindowModel.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The parameter window's geometry. Every distance is defined in dialog units of the window's font and
// converted to pixels when used, so the layout follows the font and the monitor's DPI; the functions
// below work in pixels.
struct ParamWindowMetrics
{
    int margin = 0;                  // left, right, top and bottom
    int rowHeight = 0;
    int gap = 0;                     // label column to control, control to value column
    int valueWidth = 0;
    int minControlWidth = 0;
    int minLabelWidth = 0;
    int maxLabelWidth = 0;
    int labelPadding = 0;            // added to the widest label
    int checkOffset = 0;
    int checkWidth = 0;
    int listClosedHeight = 0;        // only centres the list in its row
    int listOpenHeight = 0;
    int minClientWidth = 0;
    int firstClientWidth = 0;
    int firstClientHeightLimit = 0;
    int cascadeStep = 0;

    // Converts from dialog units: horizontal and vertical give the pixels of a distance in each direction.
    static ParamWindowMetrics fromDialogUnits (const std::function<int (int)>& horizontal,
                                               const std::function<int (int)>& vertical);
};

struct ParamRowBounds
{
    juce::Rectangle<int> label, control, valueText;   // valueText is empty for a choice row
};

namespace ParamWindowLayout
{
    // Windows cascade over this many places: the first one step from the centre, the last centred.
    constexpr int cascadePlaces = 8;
    // Mouse wheel: this many rows per notch of wheelDelta.
    constexpr int wheelRows = 3;
    constexpr int wheelDelta = 120;

    // Rows and margins; a window without rows is one row high, for its "no settings" text.
    int getContentHeight (int numRows, const ParamWindowMetrics&);

    // The scroll position brought within 0 and the content's overhang.
    int clampScrollPosition (int position, int contentHeight, int clientHeight);

    // The widest label plus padding, held between the column's limits.
    int getLabelColumnWidth (int widestLabel, const ParamWindowMetrics&);

    // Where row index goes at the present client width, label column and scroll position. The control
    // never gets narrower than its minimum; the value column then moves past the right edge.
    ParamRowBounds getRowBounds (int index, ParamControlKind kind, int clientWidth, int labelWidth,
                                 int scrollPosition, const ParamWindowMetrics&);

    // The "no settings" text in the first row's place.
    juce::Rectangle<int> getEmptyTextBounds (int clientWidth, int scrollPosition, const ParamWindowMetrics&);

    // The next cascade place of the counter shared by all parameter windows.
    int nextCascadePlace (int counter);

    // A window of the given size centred on the work area, moved along the cascade by its place, kept
    // inside the work area at the right and bottom, and never larger than the work area.
    juce::Rectangle<int> placeWindow (juce::Rectangle<int> workArea, int width, int height, int cascadePlace,
                                      int cascadeStep);

    // The scroll position that brings a row (its top in client coordinates) inside the margins, or the
    // present one when it is inside already.
    int scrollToShowRow (int rowTop, int scrollPosition, int clientHeight, const ParamWindowMetrics&);

    // The scroll position after a wheel turn of delta (positive: away from the user, scrolls up).
    int scrollForWheel (int scrollPosition, int delta, const ParamWindowMetrics&);

    // The row under a client y coordinate, or -1 in the margins or past the last row.
    int rowAtClientY (int y, int scrollPosition, int numRows, const ParamWindowMetrics&);

    // The top of a row in client coordinates.
    int getRowTop (int index, int scrollPosition, const ParamWindowMetrics&);

    //==============================================================================
    // Only the rows in view are at their places; the others wait parked out of sight above the client
    // area. Scrolling and resizing then move a screenful of windows however many rows there are, and
    // rows far down never meet the system's 16-bit limit of child coordinates.

    // The rows that show in the client area, and one more each side; [start, end).
    juce::Range<int> getRowsInView (int numRows, int scrollPosition, int clientHeight, const ParamWindowMetrics&);

    // Where a row waits while out of view: just above the client area.
    ParamRowBounds getParkedRowBounds (ParamControlKind kind, int clientWidth, int labelWidth, const ParamWindowMetrics&);
}
