/*
 * Checks the 3D dial from its camera to its cached picture. The camera's scale and offset are
 * compared with a separate calculation, and the needle's depth order with a table of cents. The
 * fixture then steps the renderer directly through the analyser's own dial and state, one readout
 * per frame, and looks at the regions to repaint and at the pitch trail. The last test paints
 * through the analyser and follows the static layer's pixel data across bypass and palette
 * changes.
 */
#include "ui/controls/CircularAnalyser.h"
#include "ui/controls/Dial3DRenderer.h"

#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelmora::ui;

// The fit, worked out here from its rule: the platter's rims at 96 angles and
// the readout's top, 100 units above the projected hub top, fitted into
// 528 x 240 design units around (382, 130).
TEST (Dial3DCamera, FitsThePlatterAndReadoutIntoTheDesignSpace)
{
    const double sinTilt = std::sin (20.0 * juce::MathConstants<double>::pi / 180.0);
    const double cosTilt = std::cos (20.0 * juce::MathConstants<double>::pi / 180.0);
    const double distance = 1192.8;
    // Tilts a point by 20 degrees about the x axis and applies perspective, still without scale or
    // offset. The minus sign turns y downwards as on screen. The front rim point (0, 0, 284) comes
    // closer to the viewer and lands about 125 units below the centre.
    const auto raw = [&] (double x, double y, double z)
    {
        const double yt = y * cosTilt - z * sinTilt, zt = y * sinTilt + z * cosTilt;
        return std::pair<double, double> (distance * x / (distance - zt), -distance * yt / (distance - zt));
    };
    // The limits start inverted, so the first point added replaces all four.
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    const auto add = [&] (std::pair<double, double> p)
    {
        left = std::min (left, p.first);
        right = std::max (right, p.first);
        top = std::min (top, p.second);
        bottom = std::max (bottom, p.second);
    };
    // Two rims are sampled, the top one at y = 0 and the lower one at -16. Both belong to the box,
    // since the lower rim's front reaches further down.
    for (int i = 0; i < 96; ++i)
    {
        const double a = i * 2.0 * juce::MathConstants<double>::pi / 96.0;
        add (raw (284.0 * std::sin (a), 0.0, 284.0 * std::cos (a)));
        add (raw (284.0 * std::sin (a), -16.0, 284.0 * std::cos (a)));
    }
    add ({ raw (0, 17, 0).first, raw (0, 17, 0).second - 100.0 });
    // The smaller ratio is the one that lets both width and height fit.
    const double scale = std::min (528.0 / (right - left), 240.0 / (bottom - top));

    const Dial3DCamera camera;
    EXPECT_NEAR (camera.scale, scale, 1e-5);
    // The offset moves the middle of the scaled box to (382, 130). The rims are symmetric from
    // left to right, so the origin also projects to x = 382, as checked last.
    EXPECT_NEAR (camera.offset.x, 382.0 - scale * (left + right) / 2.0, 1e-3);
    EXPECT_NEAR (camera.offset.y, 130.0 - scale * (top + bottom) / 2.0, 1e-3);
    EXPECT_NEAR (camera.project (0, 0, 0).x, 382.0f, 1e-3f);
}

TEST (Dial3DRenderer, NeedleGoesBehindTheHubPastNinetyDegrees)
{
    struct Case
    {
        float cents;
        bool behind;
    };
    // The change falls between 37 and 38 cents and is the same on both sides. A value far beyond
    // the scale still counts as behind.
    for (auto c : { Case { 0.0f, false }, Case { 37.0f, false }, Case { -37.0f, false }, Case { 38.0f, true },
                    Case { -38.0f, true }, Case { 50.0f, true }, Case { 400.0f, true } })
        EXPECT_EQ (Dial3DRenderer::needleBehindHub (c.cents), c.behind) << c.cents;
}

namespace
{
struct DialFixture : ::testing::Test
{
    kelmora::test::ScopedMessageThread messageThread;
    theme::Motion motion;
    CircularAnalyser analyser { motion };

    DialFixture()
    {
        theme::setPalette (false);
        analyser.setSize (764, 322);
        analyser.setVisible (true);
        analyser.setStyle ("dial3d");
    }

    // Moves the clock on and steps the dial without going through advanceFrame, so cents and level
    // arrive unsmoothed. An unvoiced readout passes 0 cents. The result is the number of regions
    // to repaint.
    int frame (const theme::Live& live)
    {
        motion.time += motion.interval;
        analyser.live = live;
        return analyser.dial.step (analyser.dialState, live, live.voiced ? live.cents : 0.0f, live.inputLevel, motion, true,
                                   analyser, analyser.dialArea());
    }
};

theme::Live singing (float cents)
{
    theme::Live live;
    live.voiced = true;
    live.clarity = 0.9f;
    live.note = 57;
    live.cents = cents;
    live.inputLevel = 0.3f;
    return live;
}
} // namespace

TEST_F (DialFixture, RepaintsOnlyWhatMovedAndNothingWhenStill)
{
    EXPECT_EQ (frame (singing (10.0f)), 3) << "the first frame asks for the needle, readout and status regions";
    for (const auto& r : analyser.dial.dirtyRegions)
        EXPECT_TRUE (analyser.dialArea().contains (r)) << r.toString();
    // Three regions for the new places and three for the old ones, which must be painted over or
    // the previous needle would remain visible.
    EXPECT_EQ (frame (singing (11.0f)), 6) << "and then for those of the frame before too";

    theme::Live silence;
    for (int i = 0; i < 200; ++i)
        frame (silence); // the trail ages out, the needle fades
    EXPECT_EQ (analyser.dialState.count, 0);
    // A change is repainted in the following frame as well, so one more still frame passes before
    // a count of 0 is expected.
    frame (silence);
    EXPECT_EQ (frame (silence), 0) << "nothing moved: nothing repaints";

    motion.bypassBlend = 0.5f;
    EXPECT_GT (frame (silence), 0) << "the bypass fade repaints";
}

TEST_F (DialFixture, ReducedMotionKeepsNoTrailAndShowsTheNeedleAtOnce)
{
    for (int i = 0; i < 10; ++i)
        frame (singing ((float) i));
    // Each voiced frame adds one sample. Steps of 1 cent are small enough for the last sample to
    // join the one before it.
    EXPECT_EQ (analyser.dialState.count, 10);
    EXPECT_TRUE (analyser.dialState.sample (9).joined);

    frame (singing (40.0f)); // a jump of more than 20 cents starts a new stroke
    EXPECT_FALSE (analyser.dialState.sample (10).joined);

    motion.reduceMotion = true;
    // One frame is enough to drop the 11 samples collected so far and to bring presence and locked
    // to their full value without easing.
    frame (singing (3.0f));
    EXPECT_EQ (analyser.dialState.count, 0);
    EXPECT_EQ (analyser.dialState.presence, 1.0f);
    EXPECT_EQ (analyser.dialState.locked, 1.0f);
}

TEST_F (DialFixture, PaletteChangeRebuildsTheStaticLayerAndBypassDoesNot)
{
    const auto paint = [this] { return kelmora::test::paintInto (764, 322, [this] (juce::Graphics& g) { analyser.paint (g); }); };
    paint();
    // Copying a juce::Image shares its pixels. Holding this copy keeps the old data alive, so a
    // new layer cannot turn up at the same address and the pointer comparisons below are reliable.
    const auto darkLayer = analyser.dial.staticLayer;
    ASSERT_TRUE (darkLayer.isValid());

    motion.bypassBlend = 1.0f;
    paint();
    EXPECT_EQ (analyser.dial.staticLayer.getPixelData(), darkLayer.getPixelData()) << "bypass keeps the cached layer";

    theme::setPalette (true);
    paint();
    EXPECT_NE (analyser.dial.staticLayer.getPixelData(), darkLayer.getPixelData());
    // The layer remembers the palette serial it was drawn with, which must match the current one
    // after the rebuild.
    EXPECT_EQ (analyser.dial.staticSerial, theme::paletteSerial());
    EXPECT_FALSE (kelmora::test::sameImage (analyser.dial.staticLayer, darkLayer, 8)) << "light platter";
    theme::setPalette (false);

    analyser.setSize (764, 61); // no room above the keyboard
    EXPECT_TRUE (kelmora::test::isBlank (kelmora::test::paintInto (764, 61, [this] (juce::Graphics& g) { analyser.paint (g); })));
}
