/*
 * Paints notes into an off-screen image and judges the result by single pixels: the place is
 * worked out from time and pitch, and the colour found there tells whether a body, ghost or label
 * was drawn. paintNotes is the shared path for the tests, with one fixed view, while the notes,
 * the analysis (which may be null) and the extras vary. The colour thresholds are loose on purpose
 * of comparison: a high red value means a body, a low one the dark lane behind it, and green
 * separates edited from unedited bodies.
 */
#include "ui/roll/ManualViewPainter.h"
#include "ui/theme/Palette.h"

#include "support/PaintProbe.h"
#include "ui/roll/RollFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmora::test::note_bodies_test
{
using namespace kelmora;
using manual::ManualDocument;

namespace
{
constexpr int kWidth = 1000, kHeight = 624; // note area (48, 24, 952, 600); view 0..10 s, 48..72: 95.2 px/s, 25 px a row
const manual::ViewRange kView { 0.0, 10.0, 48.0f, 72.0f };

// The numbers in xAt and yAt restate kWidth, kHeight and kView, so a change to any of those must
// be made here too. For example 1.5 s lands at 48 + 142.8 = 190.8.
float xAt (double t) { return 48.0f + (float) (t * 95.2); }
// Pitch rises while y falls: 60 lies at 624 - 300 = 324 and 62 at 274, two rows of 25 px higher.
float yAt (double p) { return 624.0f - (float) ((p - 48.0) * 25.0); }

juce::Image paintNotes (const std::vector<ManualDocument::Note>& notes, const manual::Analysis* analysis,
                        const manual::ViewExtras& extras = {})
{
    return test::paintInto (kWidth, kHeight,
                            [&] (juce::Graphics& g)
                            { manual::paintManualView (g, { 0.0f, 0.0f, (float) kWidth, (float) kHeight }, notes, analysis, kView, extras); });
}

/** An analysis that found notes over 1-2 s, 3-4 s and 5-6 s, without frames. */
manual::Analysis detectedOnly()
{
    manual::Analysis analysis;
    analysis.notes = { { 1.0, 2.0, 60.0f, 0.9f }, { 3.0, 4.0, 60.0f, 0.9f }, { 5.0, 6.0, 60.0f, 0.9f } };
    return analysis;
}

TEST (NoteBodies, EditedNotesTakeTheWarmColours)
{
    const auto analysis = detectedOnly();
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit) (ManualDocument::Note&);
        // The note's own times, compared with the detected notes: 1.2 to 2.0 s differs from the
        // detected 1.0 to 2.0 s, and 7.0 to 8.0 s matches none of the three.
        double start, end;
        bool edited;
    };
    const Case cases[] = {
        { "as detected", [] (ManualDocument::Note&) {}, 1.0, 2.0, false },
        { "fade curve alone is not an edit", [] (ManualDocument::Note& n) { n.fadeCurve = 2.0; }, 1.0, 2.0, false },
        { "glide", [] (ManualDocument::Note& n) { n.glide = 0.05; }, 1.0, 2.0, true },
        { "hard start", [] (ManualDocument::Note& n) { n.hardStart = true; }, 1.0, 2.0, true },
        { "levelling", [] (ManualDocument::Note& n) { n.levelDelta = 3.0; n.levelLift = 0.5; }, 1.0, 2.0, true },
        { "moved handle", [] (ManualDocument::Note& n) { n.handles = { { 0.5, 0.6 } }; }, 1.0, 2.0, true },
        { "edges moved", [] (ManualDocument::Note&) {}, 1.2, 2.0, true },
        { "no detected note after it", [] (ManualDocument::Note&) {}, 7.0, 8.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto note = test::plainNote (1, c.start, c.end, 60.0f);
        c.edit (note);
        const auto image = paintNotes ({ note }, &analysis);
        // the body's middle: the gradient half-way, orange (0xffa332 .. 0xfff67832) when edited, red (blob) otherwise
        const auto middle = test::pixel (image, (int) xAt ((c.start + c.end) / 2), (int) yAt (60.0));
        // Red must be high in both outcomes, so a sample that hit the dark lane instead of a body
        // cannot pass as an unedited note.
        EXPECT_EQ (middle.getGreen() > 0x90, c.edited) << middle.toDisplayString (true);
        EXPECT_GT (middle.getRed(), 0xc0);
    }
}

TEST (NoteBodies, SelectionOffsetCountsAsAnEditOnlyForSelectedNotes)
{
    const auto analysis = detectedOnly();
    // The extras hold a pointer to this set, so it has to outlive every paint that uses them.
    const std::set<juce::int64> selection { 1 };
    manual::ViewExtras extras;
    extras.pitchOffset = 2.0;
    const auto note = test::plainNote (1, 1.0, 2.0, 60.0f);
    // The offset is already 2 here, but without a selection it applies to no note: the body stays
    // at pitch 60 in the unedited colours.
    EXPECT_LT (test::pixel (paintNotes ({ note }, &analysis, extras), (int) xAt (1.5), (int) yAt (60.0)).getGreen(), 0x90);
    extras.selection = &selection;
    // drawn two rows up, in the edited colours
    const auto image = paintNotes ({ note }, &analysis, extras);
    EXPECT_GT (test::pixel (image, (int) xAt (1.5), (int) yAt (62.0)).getGreen(), 0x90);
}

TEST (NoteBodies, BodyThicknessFollowsTheEnvelopeAndTapers)
{
    // without overview and frames every column is 0.35 at 0 dB: (0.14 + 0.86 * 0.35^0.7) rows above and below
    const auto image = paintNotes ({ test::plainNote (1, 1.0, 3.0, 60.0f) }, nullptr);
    // In numbers: 0.35^0.7 is about 0.48, which gives 0.55 rows or 13.8 px. The body then spans y
    // 310.2 to 337.8 around 324, and the four samples lie 2 px to either side of these edges.
    const auto half = (0.14 + 0.86 * std::pow (0.35, 0.7)) * 25.0;
    const auto x = (int) xAt (2.0);
    const auto yc = yAt (60.0);
    EXPECT_GT (test::pixel (image, x, (int) (yc - half + 2)).getRed(), 0xa0);
    EXPECT_LT (test::pixel (image, x, (int) (yc - half - 2)).getRed(), 0x40);
    EXPECT_GT (test::pixel (image, x, (int) (yc + half - 2)).getRed(), 0xa0);
    EXPECT_LT (test::pixel (image, x, (int) (yc + half + 2)).getRed(), 0x40);
    // two pixels in, the 8 px taper leaves half the thickness: sqrt (2/8) = 0.5
    EXPECT_LT (test::pixel (image, (int) xAt (1.0) + 2, (int) (yc - 0.75 * half)).getRed(), 0x40);
}

TEST (NoteBodies, UnsureNotesAreGreyAndFaintAndOnlyShownOnRequest)
{
    auto note = test::plainNote (1, 1.0, 3.0, 60.0f);
    note.confidence = 0.3f;
    manual::ViewExtras extras;
    // The empty view gives the reference colour at the same spot, so the hidden note can be tested
    // for leaving no trace at all.
    const auto lane = test::pixel (paintNotes ({}, nullptr), (int) xAt (2.0), (int) yAt (60.0));
    EXPECT_EQ (test::pixel (paintNotes ({ note }, nullptr, extras), (int) xAt (2.0), (int) yAt (60.0)), lane);
    extras.showUnsure = true;
    extras.ultraNotes = true; // unsure notes stay classic
    const auto shown = test::pixel (paintNotes ({ note }, nullptr, extras), (int) xAt (2.0) + 3, (int) yAt (60.0));
    EXPECT_NE (shown, lane);
    // Red and blue within 32 of each other mean grey. The orange of an edited body, 0xff against
    // 0x32, would be 205 apart.
    EXPECT_LT (std::abs ((int) shown.getRed() - (int) shown.getBlue()), 0x20) << shown.toDisplayString (true);
}

TEST (NoteBodies, MovedNotesDrawWhereTheirPlaybackIsAndLeaveAGhost)
{
    auto note = test::plainNote (1, 1.0, 2.0, 60.0f);
    // Playback moves to 3 to 4 s, so the body's middle is expected at 3.5 s and the source
    // position at 1.5 s must show the lane again.
    note.timeOffset = 2.0;
    manual::ViewExtras extras;
    extras.showOriginalCurve = true;
    const auto image = paintNotes ({ note }, nullptr, extras);
    EXPECT_GT (test::pixel (image, (int) xAt (3.5), (int) yAt (60.0)).getRed(), 0xc0);
    EXPECT_LT (test::pixel (image, (int) xAt (1.5), (int) yAt (60.0)).getRed(), 0x40);
    // the dashed ghost runs along the top of row 60 at the source position
    int ghostPixels = 0;
    for (int x = (int) xAt (1.0) + 2; x < (int) xAt (2.0) - 2; ++x)
    {
        // The brightest of four pixel rows (310 to 313) counts, so the exact row of the thin line
        // does not matter. Of the 91 columns only more than 20 must be lit, because the dashes
        // leave gaps.
        int red = 0;
        for (int y = (int) yAt (60.5) - 1; y <= (int) yAt (60.5) + 2; ++y)
            red = std::max (red, (int) test::pixel (image, x, y).getRed());
        ghostPixels += red > 0x40 ? 1 : 0;
    }
    EXPECT_GT (ghostPixels, 20);
}

TEST (NoteBodies, UnpitchedNotesAreLabelledWithTheirShift)
{
    manual::ViewExtras extras;
    extras.unpitchedLabel = "HITS";
    // Counts bright pixels in the 12 px strip that ends at pitch 61, above the note's own row. The
    // width is given in pixels and turned into seconds: 60 px is about 0.63 s.
    const auto labelInk = [&] (double width, double transpose)
    {
        auto note = test::plainNote (1, 1.0, 1.0 + width / 95.2, 60.0f);
        note.transpose = transpose;
        const auto image = paintNotes ({ note }, nullptr, extras);
        int ink = 0;
        for (int y = (int) yAt (61.0) - 12; y < (int) yAt (61.0); ++y)
            for (int x = (int) xAt (1.0) + 5; x < (int) xAt (1.0) + (int) width; ++x)
                ink += test::pixel (image, x, y).getBrightness() > 0.6f ? 1 : 0;
        return ink;
    };
    EXPECT_GT (labelInk (60.0, 3.0), 10);
    EXPECT_EQ (labelInk (35.0, 3.0), 0);
    EXPECT_EQ (labelInk (60.0, 0.0), 0);
}
} // namespace
} // namespace kelmora::test::note_bodies_test
