// Paints a sung take (the synthetic tenor through the real analyses, some notes edited)
// in the shaded and the classic note style. Set TALLOWMERE_SCREENSHOT_DIR to a folder to
// have it written there as manual-view.png for a look by eye.

#include "ui/roll/ManualViewPainter.h"
#include "ui/theme/Palette.h"

#include "support/PaintProbe.h"
#include "ui/roll/RollFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelmora::test::manual_view_screenshot_test
{
using namespace kelmora;

namespace
{
constexpr int kWidth = 1168, kHeight = 700;

TEST (ManualViewScreenshot, SungTakeInBothStyles)
{
    const test::SungTake take;
    ASSERT_GE (take.notes.size(), 5u) << "the analysis should find the phrase's notes";

    float low = 127.0f, high = 0.0f;
    for (const auto& n : take.notes)
    {
        low = std::min (low, n.centre);
        high = std::max (high, n.centre + 1.0f);
    }
    const manual::ViewRange view { 0.0, take.duration(), low - 4.0f, high + 4.0f };
    const std::vector<manual::ManualDocument::RegionEdit> edits { { 0.3, 0.4, 2, false } };

    // shaded, classic, and shaded zoomed in on the selected note (large key rows)
    const manual::ViewRange zoomed { 0.3, 1.6, 56.0f, 64.0f };
    juce::Image sheet (juce::Image::ARGB, kWidth, 3 * kHeight, true);
    juce::Graphics out (sheet);
    for (const int panel : { 0, 1, 2 })
    {
        const bool shaded = panel != 1;
        auto extras = take.extras (shaded);
        extras.playheadSeconds = take.duration() * 0.4;
        extras.gainTool = true;
        extras.showUnsure = true;
        extras.regionEdits = &edits;
        manual::ManualViewPaintCounts counts;
        const auto image = test::paintInto (kWidth, kHeight,
                                            [&] (juce::Graphics& g)
                                            {
                                                counts = manual::paintManualView (g, { 0.0f, 0.0f, (float) kWidth, (float) kHeight },
                                                                                  take.notes, take.analysis.get(),
                                                                                  panel == 2 ? zoomed : view, extras);
                                            });
        if (panel < 2)
        {
            EXPECT_EQ (counts.notes, (int) take.notes.size());
            EXPECT_GT (counts.curveFrames, 500);
        }
        out.drawImageAt (image, 0, panel * kHeight);
    }

    if (const auto* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        EXPECT_TRUE (test::writePng (sheet, juce::File (dir).getChildFile ("manual-view.png")));
    }
}
} // namespace
} // namespace kelmora::test::manual_view_screenshot_test
