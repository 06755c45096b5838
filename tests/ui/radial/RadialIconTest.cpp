// The radial menu's line icons, and a sheet of all of them written out as
// radial-icons.png when TALLOWMERE_SCREENSHOT_DIR names a folder.

#include "ui/radial/RadialIcon.h"

#include "support/PaintProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelmora::ui;
using kelmora::test::paintInto;

namespace
{
// Centres the icon on a square canvas 1.6 times its size, so strokes and parts that poke out of
// the icon's square still land on the image. Size 18 gives ceil(28.8) = 29 and a centre of 14.5.
// The scale multiplies the image's pixels, not the icon's size in drawing units.
juce::Image iconImage (int icon, float size, float scale = 1.0f)
{
    const int side = (int) std::ceil (size * 1.6f);
    return paintInto (side, side, [&] (juce::Graphics& g)
    {
        drawRadialIcon (g, (RadialIcon) icon, { (float) side * 0.5f, (float) side * 0.5f }, size, juce::Colours::white);
    }, scale);
}

// Counts every pixel with any alpha at all, so the faint edge of an antialiased stroke is ink too.
int inkedPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

// Compares element by element with exact float equality, so callers must pass paths whose
// coordinates come out bit for bit the same. Coordinates an element type does not use are held
// over from earlier elements, which were already found equal.
bool samePath (const juce::Path& a, const juce::Path& b)
{
    juce::Path::Iterator i (a), j (b);
    while (true)
    {
        const bool more = i.next();
        // Both iterators step once per round, whatever the outcome; a path that ends before the
        // other makes them differ.
        if (more != j.next())
            return false;
        if (! more)
            return true;
        if (i.elementType != j.elementType || i.x1 != j.x1 || i.y1 != j.y1 || i.x2 != j.x2 || i.y2 != j.y2
            || i.x3 != j.x3 || i.y3 != j.y3)
            return false;
    }
}
} // namespace

TEST (RadialIcon, EveryIconDrawsSomethingAtTheMenusSizes)
{
    for (int icon = 0; icon < radialIconCount; ++icon)
        for (float size : { 10.0f, 14.0f * 0.45f, 14.0f, 18.0f, 36.0f })
            EXPECT_GT (inkedPixels (iconImage (icon, size)), 0) << "icon " << icon << " at " << size;
}

TEST (RadialIcon, StaysInsideItsSquareAndScalesWithSize)
{
    for (int icon = 0; icon < radialIconCount; ++icon)
    {
        // Half of size 18 is 9, so a design unit is 9 here and the 9.2 bound allows about 2%
        // beyond the square.
        const auto small = radialIconPath ((RadialIcon) icon, { 0.0f, 0.0f }, 18.0f);
        const auto large = radialIconPath ((RadialIcon) icon, { 0.0f, 0.0f }, 36.0f);
        // Design units stay within half-width 1, but for the reset arrow's head, which pokes out a little.
        EXPECT_TRUE (juce::Rectangle<float> (-9.2f, -9.2f, 18.4f, 18.4f).contains (small.getBounds())) << icon;
        // Doubling a float is exact, so samePath can compare without a tolerance; a ratio such as
        // 1.5 could round differently. Both paths are centred on the origin, which the scaling
        // leaves in place.
        EXPECT_TRUE (samePath (large, [&] { auto p = small; p.applyTransform (juce::AffineTransform::scale (2.0f)); return p; }()))
            << "icon " << icon << " is not the same drawing enlarged";
    }
}

TEST (RadialIcon, StrokeWidthIsATenthOfTheSizeButAtLeastOnePixel)
{
    // A vertical bar of the formant icon: its inked width follows the stroke.
    const auto widthAtRow = [] (float size)
    {
        const auto image = iconImage ((int) RadialIcon::formant, size, 4.0f); // 4x to resolve fractions
        const int row = image.getHeight() / 2;
        const int mid = image.getWidth() / 2; // the middle bar sits at x = 0
        int left = mid, right = mid;
        // Walks outwards from the middle pixel while the alpha stays above 100, which leaves out
        // the faint fringe of the stroke; the bounds checks stop it at the image's edges.
        while (left > 0 && image.getPixelAt (left - 1, row).getAlpha() > 100)
            --left;
        while (right < image.getWidth() - 1 && image.getPixelAt (right + 1, row).getAlpha() > 100)
            ++right;
        // Both end pixels count, hence the + 1; dividing by the 4x scale gives drawing units, so 7
        // pixels make 1.75.
        return (float) (right - left + 1) / 4.0f;
    };
    // One pixel at 4x is 0.25, so the 0.3 tolerance lets the edge fall one pixel either way.
    EXPECT_NEAR (widthAtRow (18.0f), 1.8f, 0.3f);
    EXPECT_NEAR (widthAtRow (14.0f), 1.4f, 0.3f);
    EXPECT_NEAR (widthAtRow (8.0f), 1.0f, 0.3f);
    EXPECT_NEAR (widthAtRow (40.0f), 4.0f, 0.3f);
}

TEST (RadialIcon, ResetAndRestoreAreTheSameDrawing)
{
    EXPECT_TRUE (samePath (radialIconPath (RadialIcon::reset, { 3.0f, 4.0f }, 18.0f),
                           radialIconPath (RadialIcon::restore, { 3.0f, 4.0f }, 18.0f)));
}

TEST (RadialIcon, DriftWaveStartsWhereTheFirstDashStartsAsItsOwnSubPath)
{
    // Size 2 has a half-width of 1, so coordinates read directly as design units.
    const auto path = radialIconPath (RadialIcon::drift, { 0.0f, 0.0f }, 2.0f); // design units
    juce::Path::Iterator it (path);
    std::vector<juce::Point<float>> starts;
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            starts.push_back ({ it.x1, it.y1 });
    // Must stop the test on failure: front() and back() below need a list that is not empty. The
    // wave is expected last, after the dashes.
    ASSERT_EQ (starts.size(), 6u); // five dashes and the wave
    EXPECT_NEAR (starts.front().x, -0.95f, 1e-6f);
    EXPECT_NEAR (starts.back().x, -0.95f, 1e-6f);
    EXPECT_NEAR (starts.back().y, 0.0f, 1e-6f);
}

TEST (RadialIcon, ValueOutsideTheEnumerationDrawsNothingButSetsTheColour)
{
    // The values just below and just above the valid range, and one far outside it.
    for (int icon : { -1, radialIconCount, 1000 })
    {
        const auto image = paintInto (30, 30, [&] (juce::Graphics& g)
        {
            drawRadialIcon (g, (RadialIcon) icon, { 15.0f, 15.0f }, 18.0f, juce::Colours::orange);
        });
        EXPECT_TRUE (kelmora::test::isBlank (image)) << icon;

        // Painted afresh, since the mark would spoil the blank check above.
        const auto marked = paintInto (30, 30, [&] (juce::Graphics& g)
        {
            drawRadialIcon (g, (RadialIcon) icon, { 15.0f, 15.0f }, 18.0f, juce::Colours::orange);
            g.fillRect (0, 0, 1, 1); // in whatever colour the call left set
        });
        EXPECT_EQ (kelmora::test::pixel (marked, 0, 0), juce::Colours::orange) << icon;
    }
}

TEST (RadialIcon, SheetForALookByEye)
{
    // Each icon at the chip size (14), the sector size (18) and enlarged (48), on the menu's dark body.
    constexpr int columns = 7, cell = 96;
    // Rounds up, so a part-filled last row gets its space: 15 icons would take (15 + 6) / 7 = 3
    // rows.
    const int rows = (radialIconCount + columns - 1) / columns;
    const auto sheet = paintInto (columns * cell, rows * cell, [&] (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xff1c1d22));
        for (int icon = 0; icon < radialIconCount; ++icon)
        {
            // Integer division and remainder pick the cell before the cast: icon 9 is in column 2,
            // row 1, at x = 192, y = 96.
            const float x = (float) (icon % columns * cell), y = (float) (icon / columns * cell);
            // The large icon's square spans 10 to 58 down the cell and the small ones start at 69,
            // so they stay apart.
            drawRadialIcon (g, (RadialIcon) icon, { x + 48.0f, y + 34.0f }, 48.0f, juce::Colours::white);
            drawRadialIcon (g, (RadialIcon) icon, { x + 30.0f, y + 78.0f }, 14.0f, juce::Colour (0xffb8bcc8));
            drawRadialIcon (g, (RadialIcon) icon, { x + 62.0f, y + 78.0f }, 18.0f, juce::Colour (0xffff5a4e));
            // Set after the icons, because drawRadialIcon changes the context's colour.
            g.setColour (juce::Colour (0x40ffffff));
            g.drawRect (x, y, (float) cell, (float) cell);
            g.setFont (9.0f);
            g.drawText (juce::String (icon), (int) x + 3, (int) y + 2, 20, 10, juce::Justification::left);
        }
    }, 2.0f);
    EXPECT_FALSE (kelmora::test::isBlank (sheet));

    // With the variable unset the sheet is still painted and checked, but no file is written.
    // juce::File expects an absolute path here.
    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        EXPECT_TRUE (kelmora::test::writePng (sheet, juce::File (folder).getChildFile ("radial-icons.png")));
    }
}
