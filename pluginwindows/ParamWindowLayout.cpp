/*
 * Arithmetic for the parameter window's layout. Dialog-unit converters give the distances, and the
 * functions turn row indices, scroll position and client size into pixel rectangles, scroll
 * positions and the rows in view. Row i's top is margin + i × rowHeight − scroll, and the rest
 * builds on that. No function here touches a window.
 */
#include "ParamWindowLayout.h"

#include <cmath>

// h and v turn horizontal and vertical dialog units into pixels, so every distance follows the
// window's font.
ParamWindowMetrics ParamWindowMetrics::fromDialogUnits (const std::function<int (int)>& h,
                                                        const std::function<int (int)>& v)
{
    ParamWindowMetrics m;
    // The vertical margins too are the horizontal conversion, so the frame of margins is even.
    m.margin = h (7);
    m.rowHeight = v (16);
    m.gap = h (6);
    m.valueWidth = h (64);
    m.minControlWidth = h (40);
    m.minLabelWidth = h (40);
    m.maxLabelWidth = h (130);
    m.labelPadding = h (2);
    m.checkOffset = h (2);
    m.checkWidth = h (12);
    m.listClosedHeight = v (12);
    // The height a list covers when dropped down. The closed height only centres it in its row.
    m.listOpenHeight = v (160);
    m.minClientWidth = h (200);
    m.firstClientWidth = h (320);
    m.firstClientHeightLimit = v (320);
    m.cascadeStep = h (12);
    return m;
}

namespace ParamWindowLayout
{
int getContentHeight (int numRows, const ParamWindowMetrics& m)
{
    // An empty window still reserves one row for its empty-list text.
    return juce::jmax (numRows, 1) * m.rowHeight + 2 * m.margin;
}

int clampScrollPosition (int position, int contentHeight, int clientHeight)
{
    if (position < 0)
        return 0;

    // The result lies in 0 … content − client. Content shorter than the client allows only 0.
    return juce::jmin (position, juce::jmax (0, contentHeight - clientHeight));
}

int getLabelColumnWidth (int widestLabel, const ParamWindowMetrics& m)
{
    // Bounded both ways, so one long name cannot squeeze the controls.
    return juce::jlimit (m.minLabelWidth, m.maxLabelWidth, widestLabel + m.labelPadding);
}

ParamRowBounds getRowBounds (int index, ParamControlKind kind, int clientWidth, int labelWidth,
                             int scrollPosition, const ParamWindowMetrics& m)
{
    const auto x = m.margin + labelWidth + m.gap;
    // Example: client 480, margin 11, label 120 and gap 9 give x = 140. With a value column of 96
    // the control is 480 − 140 − 9 − 96 − 11 = 224. The control never gets narrower than
    // minControlWidth, even in a narrow window.
    const auto controlWidth = juce::jmax (m.minControlWidth, clientWidth - x - m.gap - m.valueWidth - m.margin);
    const auto y = getRowTop (index, scrollPosition, m);

    ParamRowBounds b;
    b.label = { m.margin, y, labelWidth, m.rowHeight };

    switch (kind)
    {
        case ParamControlKind::slider:
            b.control = { x, y, controlWidth, m.rowHeight };
            break;

        case ParamControlKind::toggle:
            b.control = { x + m.checkOffset, y, m.checkWidth, m.rowHeight };
            break;

        case ParamControlKind::choice:
            // The list also covers the value column, which a choice row leaves empty.
            b.control = { x, y + (m.rowHeight - m.listClosedHeight) / 2 - 1, controlWidth + m.gap + m.valueWidth,
                          m.listOpenHeight };
            // Returns early, so a choice row's valueText stays empty.
            return b;
    }

    b.valueText = { x + controlWidth + m.gap, y, m.valueWidth, m.rowHeight };
    return b;
}

juce::Rectangle<int> getEmptyTextBounds (int clientWidth, int scrollPosition, const ParamWindowMetrics& m)
{
    // The empty-list text sits where row 0 would, and it scrolls with it.
    return { m.margin, m.margin - scrollPosition, clientWidth - 2 * m.margin, m.rowHeight };
}

int nextCascadePlace (int counter)
{
    // After cascadePlaces windows, the next window goes back to place 0.
    return (counter + 1) % cascadePlaces;
}

juce::Rectangle<int> placeWindow (juce::Rectangle<int> work, int width, int height, int place, int step)
{
    const auto w = juce::jmin (work.getWidth(), width);
    const auto h = juce::jmin (work.getHeight(), height);
    auto x = work.getX() + (work.getWidth() - w) / 2 + step * place;
    auto y = work.getY() + (work.getHeight() - h) / 2 + step * place;
    x = juce::jmin (x, work.getRight() - w);
    y = juce::jmin (y, work.getBottom() - h);
    return { x, y, w, h };
}

int scrollToShowRow (int rowTop, int scrollPosition, int clientHeight, const ParamWindowMetrics& m)
{
    // A row above the top margin scrolls up onto the margin, and one below the bottom margin
    // scrolls down onto it. A visible row leaves the position as it is, and the result is not
    // clamped here.
    if (rowTop < m.margin)
        return scrollPosition + rowTop - m.margin;

    if (rowTop + m.rowHeight > clientHeight - m.margin)
        return scrollPosition + rowTop + m.rowHeight - clientHeight + m.margin;

    return scrollPosition;
}

int scrollForWheel (int scrollPosition, int delta, const ParamWindowMetrics& m)
{
    // As MulDiv rounds: to the nearest, halves away from zero.
    const auto rows = (double) delta * (double) (wheelRows * m.rowHeight) / (double) wheelDelta;
    // A positive delta scrolls towards the top. One notch of wheelDelta moves wheelRows rows.
    return scrollPosition - (int) std::lround (rows);
}

int rowAtClientY (int y, int scrollPosition, int numRows, const ParamWindowMetrics& m)
{
    const auto contentY = scrollPosition + y;

    // A point in the top margin hits no row, and neither does one past the last row.
    if (contentY < m.margin || m.rowHeight <= 0)
        return -1;

    const auto index = (contentY - m.margin) / m.rowHeight;
    return index < numRows ? index : -1;
}
int getRowTop (int index, int scrollPosition, const ParamWindowMetrics& m)
{
    return index * m.rowHeight + m.margin - scrollPosition;
}

juce::Range<int> getRowsInView (int numRows, int scrollPosition, int clientHeight, const ParamWindowMetrics& m)
{
    if (m.rowHeight <= 0 || numRows <= 0)
        return {};

    // Each end is widened by one row, so partly visible rows are included, and the intersection
    // trims the excess. Example: scroll 0, client 300, margin 11 and rowHeight 24 give first = 0 −
    // 1 = −1, since (−11) / 24 truncates to 0. They give last = 289 / 24 + 1 = 13, so rows 0 to 13
    // are in view.
    const auto first = (scrollPosition - m.margin) / m.rowHeight - 1;
    const auto last = (scrollPosition + clientHeight - m.margin) / m.rowHeight + 1;
    return juce::Range<int> (first, last + 1).getIntersectionWith ({ 0, numRows });
}

// Every parked row of a kind gets this same rectangle, so parking a row needs no per-row position.
ParamRowBounds getParkedRowBounds (ParamControlKind kind, int clientWidth, int labelWidth, const ParamWindowMetrics& m)
{
    // Row 0 with the content scrolled so that the row ends one row above the client area.
    return getRowBounds (0, kind, clientWidth, labelWidth, m.margin + 2 * m.rowHeight, m);
}
} // namespace ParamWindowLayout
