/*
 * Feeds synthetic pitch frames to the painter and checks the curves in two ways: by the number of
 * frames it reports having visited, and by the colour of one pixel row. framesOf builds the
 * analysis and paint returns the image together with the counts of the same call. The colour tests
 * sing at kSung, which fixes the row that curveRow reads, so their views must keep the range 48 to
 * 72.
 */
#include "ui/roll/ManualViewPainter.h"
#include "ui/theme/Palette.h"

#include "support/PaintProbe.h"
#include "ui/roll/RollFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kelmora::test::pitch_curves_test
{
using namespace kelmora;
using manual::ManualDocument;

namespace
{
constexpr int kWidth = 1000, kHeight = 624; // note area (48, 24, 952, 600)

/** Frames every hop seconds over the duration, voiced at pitch(t) (0 = unvoiced), at -20 dB. */
manual::Analysis framesOf (double duration, double hop, const std::function<float (double)>& pitch)
{
    manual::Analysis analysis;
    analysis.sampleRate = 44100.0;
    analysis.hopSeconds = hop;
    analysis.duration = duration;
    // Rounding instead of truncating keeps the last frame when the division ends just below a
    // whole number. 1800 s at 5 ms gives 360000 frames.
    const auto count = (size_t) std::llround (duration / hop);
    analysis.frames.resize (count);
    for (size_t i = 0; i < count; ++i)
    {
        auto& f = analysis.frames[i];
        // Taken from the index rather than summed up, so that rounding errors do not grow over a
        // long take.
        f.time = (double) i * hop;
        f.midi = pitch (f.time);
        // A pitch of 0 is the only way for a test to ask for an unvoiced frame; it is stored as
        // voicing 1.
        f.voicing = f.midi > 0.0f ? 2 : 1;
        f.levelDb = -20.0f;
    }
    return analysis;
}

struct Painted
{
    juce::Image image;
    manual::ManualViewPaintCounts counts;
};

Painted paint (const std::vector<ManualDocument::Note>& notes, const manual::Analysis& analysis, const manual::ViewRange& view,
               manual::ViewExtras extras = {})
{
    // Forced on for each caller, which is why extras comes by value. The last test calls the
    // painter directly to leave it out.
    extras.pitchSegmented = true;
    Painted out;
    out.image = test::paintInto (kWidth, kHeight,
                                 [&] (juce::Graphics& g)
                                 {
                                     out.counts = manual::paintManualView (g, { 0.0f, 0.0f, (float) kWidth, (float) kHeight },
                                                                           notes, &analysis, view, extras);
                                 });
    return out;
}

// Frames sung a hair above 60 put the curves on the middle of pixel row 323 (y(60) = 324).
constexpr float kSung = 60.02f;

/** The pixel of the curve row in column x. */
juce::Colour curveRow (const juce::Image& image, float x)
{
    // The row is fixed, so this holds only for an image 624 px tall, a view of 48 to 72 and frames
    // at kSung.
    return test::pixel (image, (int) x, 323);
}

TEST (PitchCurves, DecimateToAboutOneFramePerPixel)
{
    const auto analysis = framesOf (1800.0, 0.005, [] (double) { return 60.0f; }); // 30 minutes
    struct Case
    {
        const char* name;
        manual::ViewRange view;
    };
    for (const auto& c : { Case { "fully zoomed out", { 0.0, 1800.0, 48.0f, 72.0f } }, Case { "ten seconds", { 100.0, 110.0, 48.0f, 72.0f } },
                           Case { "two seconds", { 100.0, 102.0, 48.0f, 72.0f } } })
    {
        SCOPED_TRACE (c.name);
        // frames within a second of the view, one every stride = frames / 952
        const auto window = (std::min (c.view.end + 1.0, 1800.0) - std::max (c.view.start - 1.0, 0.0)) / 0.005;
        const auto visited = paint ({}, analysis, c.view).counts.curveFrames;
        if (window >= 952.0)
        {
            // A whole-number stride keeps the count from 952 up to just under twice that: 2400
            // frames with a stride of 2 make 1200.
            EXPECT_GE (visited, 952);
            EXPECT_LT (visited, 2 * 952);
        }
        else
            EXPECT_NEAR (visited, window, 1.0);
    }
}

TEST (PitchCurves, FollowANoteMovedInTime)
{
    // Only the source second from 1 to 2 s is voiced, so any curve seen elsewhere must have come
    // from there by way of the note.
    const auto analysis = framesOf (10.0, 0.01, [] (double t) { return t >= 1.0 && t < 2.0 ? kSung : 0.0f; });
    auto note = test::plainNote (1, 1.0, 2.0, 60.0f);
    note.timeOffset = 1.5;
    note.durationScale = 1.5; // heard over 2.5 .. 4.0 s
    const auto image = paint ({ note }, analysis, { 0.0, 5.0, 48.0f, 72.0f }).image;
    const auto x = [] (double t) { return 48.0f + (float) (t / 5.0 * 952.0); };
    const auto curve = ui::theme::pitchCurve;
    // 3.6 s corresponds to 1 + 1.1 / 1.5 = 1.73 s in the source. Without the stretch the moved
    // note would end at 3.5 s, so this point covers the duration scale as well as the offset.
    EXPECT_TRUE (test::nearColour (curveRow (image, x (3.6)), curve, 40)) << curveRow (image, x (3.6)).toDisplayString (true);
    EXPECT_TRUE (test::nearColour (curveRow (image, x (2.7)), curve, 40));
    // The source position itself must be empty once the note has moved away.
    EXPECT_FALSE (test::nearColour (curveRow (image, x (1.5)), curve, 40));
}

TEST (PitchCurves, BridgeShortUnvoicedStretchesOnly)
{
    // hop 10 ms: gap = 4 frames; a run of n unvoiced frames from 1.5 s
    for (const auto& [unvoiced, bridged] : { std::pair { 4, true }, std::pair { 5, false } })
    {
        SCOPED_TRACE (unvoiced);
        // The value is copied into n because a structured binding cannot be captured by name
        // before C++20.
        const auto analysis = framesOf (4.0, 0.01, [n = unvoiced] (double t)
                                        {
                                            // Goes back to the frame index by rounding; comparing
                                            // times directly could shift the run by one frame.
                                            const auto i = std::llround (t / 0.01);
                                            return i >= 150 && i < 150 + n ? 0.0f : kSung;
                                        });
        const auto image = paint ({ test::plainNote (1, 0.5, 3.0, 60.0f) }, analysis, { 1.3, 1.8, 48.0f, 72.0f }).image;
        // 1904 px/s: the middle of the run
        const auto x = 48.0f + (float) ((1.5 + unvoiced * 0.005 - 1.3) / 0.5 * 952.0);
        EXPECT_EQ (test::nearColour (curveRow (image, x), ui::theme::pitchCurve, 40), bridged);
    }
}

TEST (PitchCurves, JoinNearNeighboursInTheBetweenColourOnly)
{
    for (const auto& [gap, joined] : { std::pair { 0.25, true }, std::pair { 0.35, false } })
    {
        SCOPED_TRACE (gap);
        // Every frame is voiced, so only the distance between the notes decides whether they are
        // joined.
        const auto analysis = framesOf (4.0, 0.01, [] (double) { return kSung; });
        const std::vector notes { test::plainNote (1, 1.0, 2.0, 60.0f), test::plainNote (2, 2.0 + gap, 3.0, 60.0f) };
        const auto image = paint (notes, analysis, { 0.0, 4.0, 48.0f, 72.0f }).image;
        // The middle of the gap: for 0.25 s it is 2.125 s, at x = 553.75.
        const auto x = 48.0f + (float) ((2.0 + gap / 2) / 4.0 * 952.0);
        const auto between = curveRow (image, x);
        EXPECT_EQ (test::nearColour (between, juce::Colour (0xff6e747e), 30), joined) << between.toDisplayString (true);
        // nothing before the first note
        EXPECT_FALSE (test::nearColour (curveRow (image, 48.0f + 0.5f / 4.0f * 952.0f), juce::Colour (0xff6e747e), 30));
    }
}

TEST (PitchCurves, NotDrawnForUnpitchedOrEventAlgorithms)
{
    const auto analysis = framesOf (4.0, 0.01, [] (double) { return 60.0f; });
    const std::vector notes { test::plainNote (1, 1.0, 2.0, 60.0f) };
    manual::ViewExtras extras;
    extras.unpitchedLabel = "HITS";
    // The frames are voiced and segmentation is on, so the label alone must stop the curves: no
    // frame may even be visited.
    EXPECT_EQ (paint (notes, analysis, { 0.0, 4.0, 48.0f, 72.0f }, extras).counts.curveFrames, 0);
    // Default extras, without the flag that paint sets. The notes and frames are the same, so the
    // count of 0 comes from the extras.
    const auto events = test::paintInto (100, 100, [&] (juce::Graphics& g)
        { EXPECT_EQ (manual::paintManualView (g, { 0.0f, 0.0f, 100.0f, 100.0f }, notes, &analysis, { 0.0, 4.0, 48.0f, 72.0f }, {}).curveFrames, 0); });
}
} // namespace
} // namespace kelmora::test::pitch_curves_test
