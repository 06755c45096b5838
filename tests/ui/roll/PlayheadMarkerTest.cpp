/*
 * Checks the playhead marker in two layers: the rectangle computed for it, and the pixels painted
 * for the same area and position. The second test uses the first function as its measure, so paint
 * outside the computed bounds fails. The last test covers input for which nothing may be drawn.
 */
#include "ui/roll/ManualViewPainter.h"

#include "support/PaintProbe.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelmora;

namespace
{
TEST (PlayheadMarker, BoundsStayInsideTheArea)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        juce::Rectangle<float> area;
        float x;
        juce::Rectangle<int> expected;
    };
    // The marker reaches 6 px to each side and is cut at the area: at x = 12 it would start at 6,
    // but begins at 10 and keeps 8 px. The right edge itself, 110, still counts as inside.
    // Fractional areas grow to whole pixels: 5.2 to 25.7 becomes 5 to 26, 21 px high.
    const Case cases[] = {
        { "middle", { 10.0f, 5.0f, 100.0f, 50.0f }, 50.0f, { 44, 5, 12, 50 } },
        { "near the left edge starts at the area", { 10.0f, 5.0f, 100.0f, 50.0f }, 12.0f, { 10, 5, 8, 50 } },
        { "at the right edge", { 10.0f, 5.0f, 100.0f, 50.0f }, 110.0f, { 104, 5, 6, 50 } },
        { "fractional area", { 10.3f, 5.2f, 50.0f, 20.5f }, 30.0f, { 24, 5, 12, 21 } },
        { "past the right edge", { 10.0f, 5.0f, 100.0f, 50.0f }, 110.5f, {} },
        { "left of the area", { 10.0f, 5.0f, 100.0f, 50.0f }, 9.0f, {} },
        { "not a number", { 10.0f, 5.0f, 100.0f, 50.0f }, nan, {} },
        { "infinite", { 10.0f, 5.0f, 100.0f, 50.0f }, inf, {} },
        { "flat area", { 10.0f, 5.0f, 100.0f, 0.0f }, 50.0f, {} },
        { "half a pixel wide", { 10.0f, 5.0f, 0.5f, 50.0f }, 10.25f, { 10, 5, 1, 50 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (manual::playheadMarkerBounds (c.area, c.x), c.expected) << c.name;
}

TEST (PlayheadMarker, PaintsWithinItsBoundsAndHalfAPixelInside)
{
    const juce::Rectangle<float> area (10.0f, 5.0f, 100.0f, 50.0f);
    for (const float x : { 50.5f, 12.5f, 110.0f })
    {
        SCOPED_TRACE (x);
        const auto image = test::paintInto (130, 70, [&] (juce::Graphics& g) { manual::paintPlayheadMarker (g, area, x); });
        const auto bounds = manual::playheadMarkerBounds (area, x);
        for (int py = 0; py < 70; ++py)
            for (int px = 0; px < 130; ++px)
            {
                if (! bounds.contains (px, py))
                {
                    // Stops at the first stray pixel instead of reporting thousands of them.
                    ASSERT_EQ (test::pixel (image, px, py).getAlpha(), 0) << px << "," << py;
                }
            }
        // the 1 px line sits half a pixel inside the area at its right edge
        const auto lineX = (int) std::floor (std::min (x, 109.5f) - 0.5f);
        // Row 40 is well below the head, so only the line can be hit. For x = 110 the column is
        // 109, the last one inside the area.
        EXPECT_GT (test::pixel (image, lineX, 40).getAlpha(), 0xe0);
    }
    // the head points down from the top
    const auto image = test::paintInto (130, 70, [&] (juce::Graphics& g) { manual::paintPlayheadMarker (g, area, 50.0f); });
    // Both samples lie 3 px left of the line: covered near the top, free six rows further down,
    // where the head has narrowed.
    EXPECT_GT (test::pixel (image, 47, 6).getAlpha(), 0xe0);
    EXPECT_EQ (test::pixel (image, 47, 12).getAlpha(), 0);
}

TEST (PlayheadMarker, DrawsNothingWhereItHasNoPlace)
{
    const auto blank = [] (juce::Rectangle<float> area, float x)
    { return test::isBlank (test::paintInto (60, 60, [&] (juce::Graphics& g) { manual::paintPlayheadMarker (g, area, x); })); };
    // The bounds are not empty for an area this narrow, yet nothing is painted.
    EXPECT_TRUE (blank ({ 10.0f, 5.0f, 0.5f, 40.0f }, 10.25f));
    EXPECT_TRUE (blank ({ 10.0f, 5.0f, 40.0f, 40.0f }, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE (blank ({ 10.0f, 5.0f, 40.0f, 40.0f }, 50.5f));
    // The counter-check: on the right edge the marker is drawn, so the blank results above mean
    // something.
    EXPECT_FALSE (blank ({ 10.0f, 5.0f, 40.0f, 40.0f }, 50.0f));
}
} // namespace
