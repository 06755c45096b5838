/*
 * Checks what the pointer hits on a note: fade ends, time handles and the place where a note would
 * be cut. Positions are given in pixels and follow from a scale of 100 px per second and 10 px per
 * semitone, with 0 s at x 48. The hit tests are called directly with points just inside and just
 * outside their limits, and some tests move the mouse to see the tooltip, the cursor or the cut
 * preview that results. The cut tests build their own analysis, because snapping depends on frame
 * levels and voicing.
 */
#include "ui/roll/ManualRoll.h"

#include "RollHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using kelmora::test::RollHarness;
using kelmora::ui::ManualRoll;
using Shape = kelmora::manual::ManualDocument::Shape;
using Tool = ManualRoll::Tool;

namespace
{
/** A selected note from 1 s to 3 s (x 148 .. 348) at pitch 60 (row top at y 139). */
struct TargetHarness : RollHarness
{
    juce::int64 id;

    // The base is built before the members, so addNote can already be used to initialise the id.
    TargetHarness() : id (addNote (1.0, 3.0, 60.0f))
    {
        roll->selection = { id };
    }
};
} // namespace

TEST (ManualRollTargets, FadeEndsWithinSevenPixelsOfTheFadeLine)
{
    TargetHarness h;
    auto& roll = *h.roll;
    auto& document = h.session.document;
    // Fade lengths are in seconds from their own edge: 148 + 50 = 198 for the fade-in and 348 - 25
    // = 323 for the fade-out.
    ASSERT_TRUE (document.setShape ({ h.id }, Shape::fadeIn, 0.5));  // end at x 198
    ASSERT_TRUE (document.setShape ({ h.id }, Shape::fadeOut, 0.25)); // end at x 323
    const auto lineY = 134.0f; // half a row above the row's top

    roll.setTool (Tool::gain);
    struct Case
    {
        juce::Point<float> at;
        bool found;
        bool fadeOut;
    };
    // Across, the reach is under 7 px, so 204.9 hits and 205.0 does not. Up and down it is 8 px
    // with the limit included, so 8.5 px misses on both sides.
    const Case cases[] = {
        { { 198.0f, lineY }, true, false },
        { { 204.9f, lineY }, true, false },
        { { 205.0f, lineY }, false, false }, // exactly 7 px
        { { 320.0f, lineY }, true, true },
        { { 198.0f, lineY + 8.0f }, true, false },
        { { 198.0f, lineY + 8.5f }, false, false },
        { { 198.0f, lineY - 8.5f }, false, false },
    };
    for (const auto& c : cases)
    {
        const auto hit = roll.fadeAt (c.at);
        ASSERT_EQ (hit.has_value(), c.found) << c.at.toString();
        if (hit)
        {
            EXPECT_EQ (hit->id, h.id);
            EXPECT_EQ (hit->fadeOut, c.fadeOut) << c.at.toString();
        }
    }

    // The same point that hit above, now with a tool that has no fade targets.
    roll.setTool (Tool::pitch);
    EXPECT_FALSE (roll.fadeAt ({ 198.0f, lineY }).has_value());
    roll.setTool (Tool::gain);
    roll.selection.clear();
    EXPECT_FALSE (roll.fadeAt ({ 198.0f, lineY }).has_value()) << "only selected notes";
}

TEST (ManualRollTargets, FadesOfNarrowNotesAndTies)
{
    RollHarness h;
    auto& roll = *h.roll;
    roll.setTool (Tool::gain);
    // Neither note has a fade set, so its fade ends lie on its own edges: 98 and 105 here, 148 and
    // 156 for the next one.
    const auto seven = h.addNote (0.5, 0.57, 60.0f); // 7 px: never a target
    const auto eight = h.addNote (1.0, 1.08, 60.0f); // 8 px
    roll.selection = { seven, eight };
    EXPECT_FALSE (roll.fadeAt ({ 98.0f, 134.0f }).has_value());
    const auto hit = roll.fadeAt ({ 152.0f, 134.0f }); // the ends at 148 and 156: 4 px each
    ASSERT_TRUE (hit.has_value());
    EXPECT_EQ (hit->id, eight);
    EXPECT_FALSE (hit->fadeOut) << "equal distances: the fade-in end wins";
    // One pixel further right it is 5 px against 3 px, so the fade-out end is nearer.
    EXPECT_EQ (roll.fadeAt ({ 153.0f, 134.0f })->fadeOut, true);
}

TEST (ManualRollTargets, TimeHandlesWithinFivePixels)
{
    TargetHarness h;
    auto& roll = *h.roll;
    using Handle = kelmora::manual::ManualDocument::TimeHandle;
    // Handle positions are fractions of the note: 0.3 of 2 s is 0.6 s, which puts the handle at
    // 1.6 s or x 208.
    ASSERT_TRUE (h.session.document.setTimeHandles (h.id, { Handle { 0.3, 0.3 }, Handle { 0.335, 0.335 } })); // x 208, 215
    const auto middle = 144.0f;

    const auto nearer = roll.handleAt ({ 212.0f, middle }); // 4 px and 3 px
    ASSERT_TRUE (nearer.has_value());
    EXPECT_EQ (nearer->index, 1u);
    EXPECT_EQ (roll.handleAt ({ 211.5f, middle })->index, 0u) << "equal distances: the lower index";
    // 4.9 px from the handle still hits; exactly 5 px, on the next line, does not.
    EXPECT_EQ (roll.handleAt ({ 203.1f, middle })->index, 0u);
    EXPECT_FALSE (roll.handleAt ({ 203.0f, middle }).has_value());
    EXPECT_TRUE (roll.handleAt ({ 208.0f, middle + 16.0f }).has_value()) << "a row and 6 px below the middle";
    EXPECT_FALSE (roll.handleAt ({ 208.0f, middle + 16.5f }).has_value());

    // The checks above ran with the starting tool. Timing offers the handles as well, pitch does
    // not.
    roll.setTool (Tool::timing);
    EXPECT_TRUE (roll.handleAt ({ 208.0f, middle }).has_value());
    roll.setTool (Tool::pitch);
    EXPECT_FALSE (roll.handleAt ({ 208.0f, middle }).has_value());
}

TEST (ManualRollTargets, HoverShowsFadeAndHandleTips)
{
    TargetHarness h;
    auto& roll = *h.roll;
    using Handle = kelmora::manual::ManualDocument::TimeHandle;
    ASSERT_TRUE (h.session.document.setTimeHandles (h.id, { Handle { 0.5, 0.5 } }));
    // Half of the 2 s note is at 2 s, which is x 248.
    roll.mouseMove (RollHarness::mouse (roll, { 248.0f, 144.0f }));
    EXPECT_TRUE (roll.getTooltip().startsWith ("Time handle: drag to move what is sung here"));
    EXPECT_EQ (roll.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));

    roll.setTool (Tool::gain);
    // With no fade set, the fade-in end is on the note's left edge at 148, 2 px away.
    roll.mouseMove (RollHarness::mouse (roll, { 150.0f, 134.0f }));
    EXPECT_EQ (roll.getTooltip(), "Fade in: drag to set its length, Escape cancels. The curve is under Formant / gain.");
}

namespace
{
/**
    A take analysed as one steady voiced note from 0.5 s to 1.5 s (5 ms frames at -20 dB)
    with level dips (single frames at -40 dB) and an unvoiced run where the test asks.
*/
struct SplitHarness : RollHarness
{
    juce::int64 id = 0;

    // No frame has a negative time, so the default run of -1 to -1 leaves every frame voiced.
    SplitHarness (std::initializer_list<double> dips, std::pair<double, double> unvoiced = { -1.0, -1.0 })
    {
        auto analysis = std::make_shared<kelmora::manual::Analysis>();
        analysis->sampleRate = 8000.0;
        analysis->hopSeconds = 0.005;
        analysis->duration = 10.0;
        // 400 frames of 5 ms cover the first 2 s, enough to surround the note although the take
        // lasts 10 s.
        for (int i = 0; i < 400; ++i)
        {
            kelmora::manual::AnalysisFrame frame;
            frame.time = i * 0.005;
            // The margin makes both ends of the run inclusive in spite of rounding in i * 0.005.
            const auto voiced = ! (frame.time >= unvoiced.first - 1e-9 && frame.time <= unvoiced.second + 1e-9);
            frame.voicing = voiced ? 2 : 1;
            frame.midi = voiced ? 60.0f : 0.0f;
            frame.f0Hz = voiced ? 261.6f : 0.0f;
            frame.clarity = 0.95f;
            frame.levelDb = -20.0f;
            // A dip must lie on the 5 ms frame grid, or it matches no frame and has no effect.
            for (const auto dip : dips)
                if (std::abs (frame.time - dip) < 1e-9)
                    frame.levelDb = -40.0f;
            analysis->frames.push_back (frame);
        }
        analysis->notes = { { 0.5, 1.5, 60.0f, 0.9f } };
        session.document.setAnalysis (analysis);
        // Read only after setAnalysis, which creates the note from the analysis.
        id = session.document.getNotes().front().id;
    }

    // Goes through the pixel position, as a pointer would, and returns the cut in seconds.
    double cutAt (double t, bool alt = false) { return roll->separateAt (id, xOf (t), alt); }
};
} // namespace

// A cut snaps from 30 ms away but not from 45 ms. Unsnapped results get the looser 1e-6 because
// the time has passed through a float pixel coordinate.
TEST (ManualRollTargets, CutsSnapToNearbyDipsAndGaps)
{
    SplitHarness h ({ 1.0 });
    EXPECT_NEAR (h.cutAt (1.03), 1.0, 1e-9) << "30 ms from the dip";
    EXPECT_NEAR (h.cutAt (0.97), 1.0, 1e-9);
    EXPECT_NEAR (h.cutAt (1.045), 1.045, 1e-6) << "45 ms away: the pointer's own time";
    EXPECT_NEAR (h.cutAt (1.03, true), 1.03, 1e-6) << "Alt never snaps";
    // An unknown note gives 0.0 as the cut time.
    EXPECT_EQ (h.roll->separateAt (999, 200.0f, false), 0.0);

    SplitHarness twin ({ 1.0, 1.02 });
    // 1.05 is 30 ms from the second dip and would snap if that dip counted; the first is 50 ms
    // away, out of reach.
    EXPECT_NEAR (twin.cutAt (1.05), 1.05, 1e-6) << "the later dip, 20 ms after the first, is not kept";
    EXPECT_NEAR (twin.cutAt (0.98), 1.0, 1e-9);

    // The frames from 1.2 to 1.22 are unvoiced, so the cut goes to 1.21, 30 ms from the pointer.
    SplitHarness gap ({}, { 1.2, 1.22 });
    EXPECT_NEAR (gap.cutAt (1.24), 1.21, 1e-9) << "the middle of the unvoiced run";
}

TEST (ManualRollTargets, SeparateToolPreviewsTheCut)
{
    SplitHarness h ({ 1.0 });
    auto& roll = *h.roll;
    roll.setTool (Tool::separate);
    // The preview holds the snapped time 1.0, not the pointer's 1.02.
    roll.mouseMove (RollHarness::mouse (roll, { h.xOf (1.02), h.yOf (60.0) }));
    ASSERT_TRUE (roll.splitPreview.has_value());
    EXPECT_EQ (roll.splitPreview->first, h.id);
    EXPECT_NEAR (roll.splitPreview->second, 1.0, 1e-9);
    // Well past the note's end at 1.5 s, so the old preview has to go.
    roll.mouseMove (RollHarness::mouse (roll, { h.xOf (3.0), h.yOf (60.0) }));
    EXPECT_FALSE (roll.splitPreview.has_value());
}
