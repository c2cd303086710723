// The parameter window's geometry in pixels: placement with the cascade, the row columns, scrolling.

#include "pluginwindows/ParamWindowLayout.h"

#include <gtest/gtest.h>

namespace
{
// A font of 1.5 pixels per horizontal and 2 per vertical dialog unit.
const auto metrics = ParamWindowMetrics::fromDialogUnits ([] (int d) { return d * 3 / 2; }, [] (int d) { return d * 2; });
const juce::Rectangle<int> workArea { 40, 0, 1600, 900 };
} // namespace

namespace ParamWindowLayout
{
TEST (ParamWindowPlacement, EightWindowsCascadeAndTheEighthIsCentred)
{
    const int width = 500, height = 400;
    const auto centred = workArea.withSizeKeepingCentre (width, height);

    int counter = 0;
    std::vector<juce::Rectangle<int>> windows;

    for (int i = 0; i < 9; ++i)
    {
        counter = nextCascadePlace (counter);
        windows.push_back (placeWindow (workArea, width, height, counter, metrics.cascadeStep));
    }

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (windows[(size_t) i], centred.translated ((i + 1) * metrics.cascadeStep, (i + 1) * metrics.cascadeStep)) << i;

    EXPECT_EQ (windows[7], centred);
    EXPECT_EQ (windows[8], windows[0]);
}

TEST (ParamWindowPlacement, StaysInsideTheWorkArea)
{
    // Near the bottom-right corner the cascade is pulled back inside.
    const auto big = placeWindow (workArea, 1500, 850, 7, metrics.cascadeStep);
    EXPECT_EQ (big.getRight(), workArea.getRight());
    EXPECT_EQ (big.getBottom(), workArea.getBottom());
    EXPECT_TRUE (workArea.contains (big));

    // Taller than the work area: exactly as tall.
    const auto tall = placeWindow (workArea, 500, 2000, 0, metrics.cascadeStep);
    EXPECT_EQ (tall.getY(), workArea.getY());
    EXPECT_EQ (tall.getHeight(), workArea.getHeight());
}

//==============================================================================
TEST (ParamWindowColumns, LabelColumnIsHeldBetweenItsLimits)
{
    EXPECT_EQ (getLabelColumnWidth (0, metrics), metrics.minLabelWidth);
    EXPECT_EQ (getLabelColumnWidth (5000, metrics), metrics.maxLabelWidth);
    EXPECT_EQ (getLabelColumnWidth (100, metrics), 100 + metrics.labelPadding);
}

TEST (ParamWindowColumns, ANarrowWindowKeepsTheControlWidthAndPushesTheValueOut)
{
    const int clientWidth = metrics.minClientWidth;
    const int labelWidth = metrics.maxLabelWidth;

    const auto row = getRowBounds (0, ParamControlKind::slider, clientWidth, labelWidth, 0, metrics);

    EXPECT_EQ (row.control.getWidth(), metrics.minControlWidth);
    EXPECT_GT (row.valueText.getRight(), clientWidth);
    EXPECT_EQ (row.label.getRight() + metrics.gap, row.control.getX());
}

TEST (ParamWindowColumns, RowsSitUnderEachOtherAndMoveWithTheScrollPosition)
{
    const int clientWidth = metrics.firstClientWidth, labelWidth = 80;

    const auto first = getRowBounds (0, ParamControlKind::slider, clientWidth, labelWidth, 0, metrics);
    const auto third = getRowBounds (2, ParamControlKind::toggle, clientWidth, labelWidth, 0, metrics);
    const auto scrolled = getRowBounds (2, ParamControlKind::toggle, clientWidth, labelWidth, 30, metrics);

    EXPECT_EQ (first.label.getY(), metrics.margin);
    EXPECT_EQ (third.label.getY(), metrics.margin + 2 * metrics.rowHeight);
    EXPECT_EQ (scrolled.label.getY(), third.label.getY() - 30);
    // The value column ends at the right margin when there is room.
    EXPECT_EQ (first.valueText.getRight(), clientWidth - metrics.margin);
    EXPECT_EQ (third.valueText, first.valueText.withY (third.label.getY()));
}

TEST (ParamWindowColumns, AChoiceListCoversTheValueColumnAndIsCentredInItsRow)
{
    const int clientWidth = metrics.firstClientWidth, labelWidth = 80;

    const auto slider = getRowBounds (1, ParamControlKind::slider, clientWidth, labelWidth, 0, metrics);
    const auto choice = getRowBounds (1, ParamControlKind::choice, clientWidth, labelWidth, 0, metrics);

    EXPECT_TRUE (choice.valueText.isEmpty());
    EXPECT_EQ (choice.control.getX(), slider.control.getX());
    EXPECT_EQ (choice.control.getRight(), slider.valueText.getRight());
    EXPECT_EQ (choice.control.getHeight(), metrics.listOpenHeight);

    const auto closedCentre = choice.control.getY() + metrics.listClosedHeight / 2;
    EXPECT_NEAR (closedCentre, slider.control.getCentreY(), 2);
}

//==============================================================================
TEST (ParamWindowScrolling, ClampsToTheContent)
{
    const int content = getContentHeight (100, metrics);
    const int client = 300;

    EXPECT_EQ (clampScrollPosition (-50, content, client), 0);
    const int bottom = clampScrollPosition (content, content, client);
    EXPECT_EQ (content - bottom, client);

    // Enlarged after scrolling to the bottom: no empty space is left below the last row.
    EXPECT_EQ (content - clampScrollPosition (bottom, content, client + 200), client + 200);
    EXPECT_EQ (clampScrollPosition (bottom, content, content + 10), 0);

    // Without rows the content is one row high, for the "no settings" text.
    EXPECT_EQ (getContentHeight (0, metrics), getContentHeight (1, metrics));
}

TEST (ParamWindowScrolling, AFocusedRowIsBroughtInsideTheMargins)
{
    const int client = 300, scroll = 100;

    // Below the view: it ends one margin above the bottom.
    const int below = 400;
    const auto down = scrollToShowRow (below, scroll, client, metrics);
    EXPECT_EQ (below - (down - scroll) + metrics.rowHeight, client - metrics.margin);

    // Above: it starts one margin below the top.
    const auto up = scrollToShowRow (-20, scroll, client, metrics);
    EXPECT_EQ (-20 - (up - scroll), metrics.margin);

    // Inside: nothing moves.
    EXPECT_EQ (scrollToShowRow (100, scroll, client, metrics), scroll);
}

TEST (ParamWindowScrolling, OneWheelNotchIsThreeRows)
{
    EXPECT_EQ (scrollForWheel (500, 120, metrics), 500 - 3 * metrics.rowHeight);
    EXPECT_EQ (scrollForWheel (500, -240, metrics), 500 + 6 * metrics.rowHeight);
}

TEST (ParamWindowScrolling, RowUnderAPoint)
{
    const int rows = 10, scroll = 2 * metrics.rowHeight;

    EXPECT_EQ (rowAtClientY (0, 0, rows, metrics), -1);   // the top margin
    EXPECT_EQ (rowAtClientY (metrics.margin, 0, rows, metrics), 0);
    EXPECT_EQ (rowAtClientY (metrics.margin, scroll, rows, metrics), 2);
    EXPECT_EQ (rowAtClientY (metrics.margin + rows * metrics.rowHeight, 0, rows, metrics), -1);
}
//==============================================================================
// Only the rows in view are placed; the row after the last of them too, so that Tab finds it.
TEST (ParamWindowParking, EveryRowShowingInTheClientAreaIsPlaced)
{
    const int numRows = 2000, clientHeight = 640;

    for (const int scroll : { 0, 1, metrics.rowHeight - 1, 12345, getContentHeight (numRows, metrics) - clientHeight })
    {
        const auto placed = getRowsInView (numRows, scroll, clientHeight, metrics);

        for (int i = 0; i < numRows; ++i)
        {
            const auto top = getRowTop (i, scroll, metrics);
            const bool showing = top < clientHeight && top + metrics.rowHeight > 0;

            if (showing)
                EXPECT_TRUE (placed.contains (i)) << "scroll " << scroll << ", row " << i;

            if (showing && i + 1 < numRows)
                EXPECT_TRUE (placed.contains (i + 1)) << "scroll " << scroll << ", row after " << i;
        }

        // And only a few more.
        EXPECT_LE (placed.getLength(), clientHeight / metrics.rowHeight + 4) << scroll;
    }
}

TEST (ParamWindowParking, ParkedRowsAreOutOfSight)
{
    for (const auto kind : { ParamControlKind::slider, ParamControlKind::toggle, ParamControlKind::choice })
    {
        const auto parked = getParkedRowBounds (kind, 400, 80, metrics);
        EXPECT_LE (parked.label.getBottom(), 0);
        // A list's window is as tall as its closed field; its template height is the open list.
        EXPECT_LE (kind == ParamControlKind::choice ? parked.control.getY() + metrics.listClosedHeight
                                                    : parked.control.getBottom(), 0);
        EXPECT_LE (parked.valueText.getBottom(), 0);
    }
}
} // namespace ParamWindowLayout
