/*
 * Checks how notes, lanes, grid, playhead and labels land on a piano-roll view, without opening a
 * window. Geometry tests compare computed rectangles with hand-worked coordinates. Painter tests
 * mostly go through paintView, which renders one view into an off-screen image and hands back the
 * painter's counts, the pixels or both. A test then compares the counts or probes single pixels
 * whose position it has worked out from the view's scale. Each test builds its own notes and
 * extras, so no state passes between them.
 */
#include "ui/roll/ManualViewPainter.h"
#include "ui/roll/ViewCanvas.h"
#include "ui/roll/ViewGeometry.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include "support/PaintProbe.h"
#include "ui/roll/RollFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmora::test::manual_view_painter_test
{
using namespace kelmora;
using manual::ManualDocument;
using manual::ViewRange;

namespace
{
// Expected coordinates below rest on this size. A 10 s view gives 952 / 10 = 95.2 px a second, and
// pitches 48 to 72 give 600 / 24 = 25 px a semitone. So time t lies at x = 48 + 95.2 t and pitch p
// at y = 24 + 25 (72 - p). Changing either constant moves nearly every number in the file.
constexpr int kWidth = 1000, kHeight = 624; // note area (48, 24, 952, 600)

// One row of the box table. The offset and stretch are written into the note, while the pitch goes
// to noteBox as an argument, so the note itself stays at 60 even where the box is expected
// elsewhere.
struct BoxCase
{
    const char* name;
    ViewRange view;
    double timeOffset, durationScale, pitch;
    bool unpitched;
    juce::Rectangle<float> expected;
};

TEST (ViewGeometry, NoteBoxesFollowTheView)
{
    // A box is one semitone tall and centred on its pitch: 60 lies at y = 324, so the top is 324 -
    // 12.5 = 311.5. In the sub-semitone case the range grows upwards from its low end, to
    // 59.8..60.8, so 60 lies at 24 + 0.8 * 600 = 504 and the top is 504 - 300 = 204. The empty
    // span counts as 1e-6 s, which makes a one-second note 952e6 px wide.
    const BoxCase cases[] = {
        { "plain", { 0.0, 10.0, 48.0f, 72.0f }, 0.0, 1.0, 60.0, false, { 143.2f, 311.5f, 95.2f, 25.0f } },
        { "moved and stretched", { 0.0, 10.0, 48.0f, 72.0f }, 0.5, 2.0, 60.0, false, { 190.8f, 311.5f, 190.4f, 25.0f } },
        { "shown a fifth up", { 0.0, 10.0, 48.0f, 72.0f }, 0.0, 1.0, 67.0, false, { 143.2f, 136.5f, 95.2f, 25.0f } },
        { "unpitched sits on row 60", { 0.0, 10.0, 48.0f, 72.0f }, 0.0, 1.0, 67.0, true, { 143.2f, 311.5f, 95.2f, 25.0f } },
        { "scrolled and zoomed", { 1.5, 2.5, 55.0f, 67.0f }, 0.0, 1.0, 60.0, false, { -428.0f, 349.0f, 952.0f, 50.0f } },
        { "pitch range below a semitone is one", { 0.0, 10.0, 59.8f, 60.1f }, 0.0, 1.0, 60.0, false, { 143.2f, 204.0f, 95.2f, 600.0f } },
        { "empty time span is a microsecond", { 1.0, 1.0, 48.0f, 72.0f }, 0.0, 1.0, 60.0, false, { 48.0f, 311.5f, 952.0e6f, 25.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto geometry = manual::ViewGeometry::forArea ((float) kWidth, (float) kHeight, c.view, c.unpitched);
        auto note = test::plainNote (1, 1.0, 2.0, 60.0f);
        note.timeOffset = c.timeOffset;
        note.durationScale = c.durationScale;
        const auto box = geometry.noteBox (note, c.pitch);
        // The tolerance for x and width grows with the value, because neighbouring floats near
        // 952e6 are 64 apart and a fixed 0.001 could not be met. Y and height stay small enough
        // for the fixed one.
        EXPECT_NEAR (box.getX(), c.expected.getX(), 1e-3f * std::max (1.0f, std::abs (c.expected.getX())));
        EXPECT_NEAR (box.getY(), c.expected.getY(), 1e-3f);
        EXPECT_NEAR (box.getWidth(), c.expected.getWidth(), 1e-3f * std::max (1.0f, c.expected.getWidth()));
        EXPECT_NEAR (box.getHeight(), c.expected.getHeight(), 1e-3f);
    }
}

TEST (ViewGeometry, ShortNotesKeepTwoPixelsAndNarrowAreasGiveTheStripAllWidth)
{
    // At 100 s across 952 px the 1 ms note would be under 0.01 px wide, so the two-pixel minimum
    // decides its width.
    const auto geometry = manual::ViewGeometry::forArea (1000.0f, 624.0f, { 0.0, 100.0, 48.0f, 72.0f }, false);
    EXPECT_FLOAT_EQ (geometry.noteBox (test::plainNote (1, 1.0, 1.001, 60.0f), 60.0).getWidth(), 2.0f);

    // The area is smaller than the 48 px key strip and the 24 px ruler. Both shrink to what is
    // there and the remaining sizes stop at zero instead of going negative, though the ruler still
    // starts at x = 48.
    const auto narrow = manual::ViewGeometry::forArea (30.0f, 10.0f, {}, false);
    EXPECT_EQ (narrow.keys, juce::Rectangle<float> (0.0f, 10.0f, 30.0f, 0.0f));
    EXPECT_EQ (narrow.notes.getWidth(), 0.0f);
    EXPECT_EQ (narrow.ruler, juce::Rectangle<float> (48.0f, 0.0f, 0.0f, 10.0f));
}

// Paints one view at the fixed test size and returns the painter's counts. The image is handed
// over only when out is given, and an empty clip, the default, means that the whole image is
// painted.
manual::ManualViewPaintCounts paintView (const std::vector<ManualDocument::Note>& notes, const manual::Analysis* analysis,
                                         const ViewRange& view, const manual::ViewExtras& extras,
                                         juce::Image* out = nullptr, juce::Rectangle<int> clip = {})
{
    manual::ManualViewPaintCounts counts;
    auto image = test::paintInto (kWidth, kHeight,
                                  [&] (juce::Graphics& g)
                                  {
                                      // Must come before the painter runs, since the painter takes
                                      // its clip from the graphics context. The guard matters
                                      // because reducing to an empty rectangle would leave nothing
                                      // to paint.
                                      if (! clip.isEmpty())
                                          g.reduceClipRegion (clip);
                                      counts = manual::paintManualView (g, { 0.0f, 0.0f, (float) kWidth, (float) kHeight },
                                                                        notes, analysis, view, extras);
                                  });
    if (out != nullptr)
        *out = image;
    return counts;
}

TEST (ManualViewPainter, VisitsOnlyTheVisibleRows)
{
    struct Case
    {
        float low, high;
        int rows;
    };
    // rows from floor(low - 0.5) through ceil(high + 0.5) - 1
    for (const auto& c : { Case { 48.0f, 72.0f, 26 }, Case { 60.2f, 66.7f, 9 }, Case { 0.0f, 127.0f, 129 }, Case { 60.0f, 60.0f, 2 } })
    {
        SCOPED_TRACE (c.low);
        EXPECT_EQ (paintView ({}, nullptr, { 0.0, 10.0, c.low, c.high }, {}).rows, c.rows);
    }
}

TEST (ManualViewPainter, DrawsOnlyNotesInTheViewAndTheClip)
{
    std::vector<ManualDocument::Note> notes;
    // Half-second notes with half-second gaps, so note times and counts can be read off directly:
    // index i sounds from i to i + 0.5 s.
    for (int i = 0; i < 100; ++i)
        notes.push_back (test::plainNote (i + 1, i, i + 0.5, 60.0f));
    notes.push_back (test::plainNote (500, 15.0, 15.5, 100.0f)); // far above the view
    auto unsure = test::plainNote (501, 12.2, 12.4, 60.0f);
    unsure.confidence = 0.3f;
    notes.push_back (unsure);
    // The two extra notes were appended behind the one starting at 99 s, so this restores the
    // order by start time.
    std::sort (notes.begin(), notes.end(), [] (auto& a, auto& b) { return a.start < b.start; });

    const ViewRange view { 10.0, 20.0, 48.0f, 72.0f };
    manual::ViewExtras extras;
    // The note starting exactly at the view's end, 20.0 s, still counts, which makes eleven and
    // not ten. The low-confidence note at 12.2 s is left out until showUnsure is set.
    EXPECT_EQ (paintView (notes, nullptr, view, extras).notes, 11); // notes 10..20
    extras.showUnsure = true;
    EXPECT_EQ (paintView (notes, nullptr, view, extras).notes, 12);

    // a strip around 15.25 s (x = 547.8): the clip grown by two rows and 16 px (66 px, 0.69 s) meets notes 14 to 16
    extras.showUnsure = false;
    // The grown clip spans x = 475 to 620, or about 14.49 s to 16.01 s. That just catches the end
    // of note 14 at 14.5 s and the start of note 16 at 16.0 s, while the strip itself touches only
    // note 15.
    EXPECT_EQ (paintView (notes, nullptr, view, extras, nullptr, { 541, 0, 13, kHeight }).notes, 3);
}

TEST (ManualViewPainter, CountsNotesAboveAndBelowTheView)
{
    const ViewRange view { 0.0, 10.0, 48.0f, 72.0f };
    // Looks for text-coloured pixels in a 16 px band at the right edge, where the counts of hidden
    // notes appear. The tolerance of 40 lets antialiased glyph edges match too.
    const auto textInBand = [] (const juce::Image& image, int top)
    {
        for (int y = top; y < top + 16; ++y)
            for (int x = kWidth - 300; x < kWidth; ++x)
                if (test::nearColour (test::pixel (image, x, y), ui::theme::rulerText, 40))
                    return true;
        return false;
    };
    juce::Image image;
    paintView ({ test::plainNote (1, 1.0, 2.0, 80.0f) }, nullptr, view, {}, &image);
    EXPECT_TRUE (textInBand (image, 24));
    EXPECT_FALSE (textInBand (image, kHeight - 16));
    paintView ({ test::plainNote (1, 1.0, 2.0, 40.0f) }, nullptr, view, {}, &image);
    EXPECT_FALSE (textInBand (image, 24));
    EXPECT_TRUE (textInBand (image, kHeight - 16));
    // A note inside the pitch range must leave the upper band empty, which shows that the text
    // comes from hidden notes and not from the view's ordinary drawing.
    paintView ({ test::plainNote (1, 1.0, 2.0, 60.0f) }, nullptr, view, {}, &image);
    EXPECT_FALSE (textInBand (image, 24));
}

TEST (ManualViewPainter, LeavesTheCallersGraphicsStateAsItWas)
{
    const auto image = test::paintInto (300, 200,
                     [] (juce::Graphics& g)
                     {
                         g.reduceClipRegion (10, 10, 250, 150);
                         g.setColour (juce::Colours::green);
                         const auto before = g.getClipBounds();
                         manual::ViewExtras extras;
                         // A rubber band gives the painter one more thing to draw, and so more
                         // graphics state to put back.
                         extras.rubberBand = { 100.0f, 60.0f, 40.0f, 40.0f };
                         manual::paintManualView (g, { 0.0f, 0.0f, 300.0f, 200.0f }, { test::plainNote (1, 1.0, 2.0, 60.0f) },
                                                  nullptr, { 0.0, 4.0, 55.0f, 65.0f }, extras);
                         EXPECT_EQ (g.getClipBounds(), before);
                         g.fillRect (290, 5, 4, 4); // outside the caller's clip: stays clear
                         // No colour is set again after painting, so this square comes out green
                         // only if the painter has restored the caller's colour. The fill before
                         // it tests the clip in the same way.
                         g.fillRect (20, 20, 4, 4);
                     });
    EXPECT_EQ (test::pixel (image, 291, 6).getAlpha(), 0);
    EXPECT_EQ (test::pixel (image, 21, 21), juce::Colours::green);
}

TEST (ManualViewPainter, LanesFollowTheScale)
{
    // C major, rows 48..72: C#4 (61) lies outside, D4 (62) inside; lane rows at y(61) = 324 - 25, y(62) = 324 - 50
    const ViewRange view { 0.0, 10.0, 48.0f, 72.0f };
    manual::ViewExtras extras;
    // Bit n stands for the pitch class n semitones above C: bits 0, 2, 4, 5, 7, 9 and 11 are set.
    // C#4 is bit 1 and therefore outside, D4 is bit 2 and inside.
    extras.scaleMask = 0x0ab5;
    juce::Image image;
    paintView ({}, nullptr, view, extras, &image);
    // No notes are passed and the grid is off, so the pixel at x = 500 shows the bare lane colour.
    EXPECT_TRUE (test::nearColour (test::pixel (image, 500, 299), ui::theme::laneAccidental));
    EXPECT_TRUE (test::nearColour (test::pixel (image, 500, 274), ui::theme::laneNatural));
    extras.scaleNotesOnly = true;
    paintView ({}, nullptr, view, extras, &image);
    EXPECT_TRUE (test::nearColour (test::pixel (image, 500, 299), ui::theme::gridBackground.darker (0.15f)));
    extras.scaleMask = 0x0fff; // chromatic: the piano pattern even with scale notes only
    paintView ({}, nullptr, view, extras, &image);
    EXPECT_TRUE (test::nearColour (test::pixel (image, 500, 299), ui::theme::laneAccidental));
    EXPECT_TRUE (test::nearColour (test::pixel (image, 500, 274), ui::theme::laneNatural));
}

TEST (ManualViewPainter, DrawsThePlayheadOnlyInsideTheTakeAndTheView)
{
    const ViewRange view { 0.0, 10.0, 48.0f, 72.0f };
    struct Case
    {
        double seconds, duration;
        bool drawn;
    };
    // Both ends count as inside: 10.0 s is the view's last moment and 8.0 of 8.0 s the take's. A
    // duration of zero hides the playhead even at a time within the view, and 9.0 s is visible but
    // lies past an 8 s take.
    for (const auto& c : { Case { 5.0, 20.0, true }, Case { 10.0, 20.0, true }, Case { 8.0, 8.0, true }, Case { 5.0, 0.0, false },
                           Case { 9.0, 8.0, false }, Case { 11.0, 20.0, false }, Case { -0.1, 20.0, false } })
    {
        SCOPED_TRACE (c.seconds);
        manual::ViewExtras extras;
        extras.playheadSeconds = c.seconds;
        extras.duration = c.duration;
        juce::Image image;
        paintView ({}, nullptr, view, extras, &image);
        const auto x = (int) std::floor (48.0 + c.seconds / 10.0 * 952.0);
        int red = 0;
        // At 10.0 s x is 1000, one past the last column, so the search is held to columns 998 and
        // 999. The lower bound keeps the key strip's own colours out of the result.
        for (int px = std::max (x - 2, 48); px <= std::min (x + 1, kWidth - 1); ++px) // the note area only
            red = std::max (red, (int) test::pixel (image, px, 400).getRed());
        EXPECT_EQ (red > 0x80, c.drawn) << red << " at " << c.seconds << "/" << c.duration;
    }
}
} // namespace

namespace
{
TEST (ManualViewPainter, GridFollowsTheTempoMapOrCountsSeconds)
{
    // 9.52 s across 952 px: 100 px a second, whole pixels at whole tenths
    const ViewRange view { 0.0, 9.52, 48.0f, 72.0f };
    manual::TempoMap map; // 120 bpm: a 4/4 bar every 2 s, a beat every 0.5 s
    // Each point pairs seconds with beats: 120 beats in 60 s.
    map.points = { { 0.0, 0.0 }, { 60.0, 120.0 } };
    manual::ViewExtras extras;
    extras.showGrid = true;
    extras.tempoMap = &map;
    juce::Image image;
    paintView ({}, nullptr, view, extras, &image);
    // Captures the image by reference, so each call reads the latest painting.
    const auto at = [&] (double t) { return test::pixel (image, 48 + (int) std::lround (t * 100.0), 300); };
    EXPECT_EQ (at (2.0), ui::theme::barLine);
    EXPECT_EQ (at (2.5), ui::theme::beatLine);
    EXPECT_NE (at (2.2), ui::theme::beatLine);

    // half a second later on the host's timeline: bars move half a second earlier in the take
    extras.timelineOffset = 0.5;
    paintView ({}, nullptr, view, extras, &image);
    // Without the offset 1.5 s would carry a beat line, so finding a bar line here proves the
    // shift: 1.5 + 0.5 = 2.0 s on the host's timeline.
    EXPECT_EQ (at (1.5), ui::theme::barLine);

    // without a tempo: a line every second (the first step at least 60 px wide)
    extras.tempoMap = nullptr;
    paintView ({}, nullptr, view, extras, &image);
    EXPECT_EQ (at (3.0), ui::theme::beatLine);
    // Half-second steps would be only 50 px apart, below the 60 px minimum, so no line falls here.
    EXPECT_NE (at (2.5), ui::theme::beatLine);
}
} // namespace

namespace
{
TEST (ManualViewPainter, SourceTimesReachTheTakeThroughTheInverseOfTheTimeMap)
{
    auto moved = test::plainNote (2, 2.5, 3.5, 60.0f);
    // In the take this note runs from 2.5 + 0.4 = 2.9 s to 2.9 + 1.0 * 1.5 = 4.4 s, still clear of
    // its neighbours, so the map keeps rising and can be inverted.
    moved.timeOffset = 0.4;
    moved.durationScale = 1.5;
    const std::vector notes { test::plainNote (1, 1.0, 2.0, 60.0f), moved, test::plainNote (3, 5.0, 6.0, 60.0f) };
    const auto map = manual::takeTimeMap (notes, nullptr, 8.0);
    // The times cover gaps, note insides and a note start, and also lie before zero and beyond the
    // 8 s duration, where the round trip must hold as well.
    for (const double s : { 0.0, 0.5, 1.7, 2.2, 2.5, 3.0, 3.49, 4.2, 5.5, 7.9, 9.0, -1.0 })
    {
        SCOPED_TRACE (s);
        const auto t = manual::mapToTake (map, s);
        EXPECT_NEAR (manual::mapToSource (map, t), s, 1e-9);
    }
    EXPECT_NEAR (manual::mapToTake (map, 3.0), 2.9 + 0.75, 1e-9); // half-way through the stretched note
    // An empty map leaves the time unchanged.
    EXPECT_EQ (manual::mapToTake ({}, 4.25), 4.25);
}

TEST (ManualViewPainter, RegionLabelsShowOnlyWhereTheyFit)
{
    // a breath 0.21 s wide (20 px at 95.2 px/s) right after a note; its label "br" needs 14 px, "br +3.0" 49
    const ViewRange view { 0.0, 10.0, 48.0f, 72.0f };
    manual::UnvoicedAnalysis unvoiced;
    unvoiced.regions = { { 2.05, 2.26, 2, 1.0f } };
    manual::ViewExtras extras;
    extras.unvoiced = &unvoiced;
    // Counts dark label pixels inside the breath marker. The gain is set on the note before the
    // breath, and a gain other than zero lengthens the label.
    const auto labelInk = [&] (double breathDb)
    {
        auto note = test::plainNote (1, 1.0, 2.0, 60.0f);
        note.breathDb = breathDb;
        juce::Image image;
        paintView ({ note }, nullptr, view, extras, &image);
        int ink = 0;
        // The marker spans about x = 243 to 263, and the scan stays a little inside it so that its
        // edges and the darker background do not count as ink.
        for (int y = kHeight - 8; y < kHeight - 3; ++y) // inside the marker (from 9 px above the bottom, 7 tall)
            for (int x = 48 + 197; x < 48 + 213; ++x)
                ink += test::pixel (image, x, y).getBrightness() < 0.6f ? 1 : 0; // the marker is a bright cyan
        return ink;
    };
    EXPECT_GT (labelInk (0.0), 8);
    // The 49 px label does not fit in 20 px and is dropped whole, with no cut-off text or fallback
    // to the shorter "br".
    EXPECT_EQ (labelInk (3.0), 0);
}
} // namespace

// A black key's label ("A#4" at the largest label size) fits on the black key of the art, whose
// right edge lies at 88 of 144 px: beyond it the white label would vanish on the white key.
TEST (ManualViewPainter, BlackKeyLabelsFitOnTheBlackKeyOfTheArt)
{
    const float keyWidth = 48.0f;
    const auto width = manual::keyLabelWidth (keyWidth, true, true);
    // The black key ends at 48 * 88 / 144 = 29.3 px, and 2 px of margin leave 27.3. The next check
    // sets the lower limit from the measured font, so a wider typeface or larger label size can
    // close the gap between the two.
    EXPECT_LE (width, keyWidth * 88.0f / 144.0f - 2.0f);
    EXPECT_GE (width, ui::theme::sans (11.0f).getStringWidthFloat ("A#4") + 1.0f);
    EXPECT_EQ (manual::keyLabelWidth (keyWidth, false, true), 42.0f);
    EXPECT_EQ (manual::keyLabelWidth (keyWidth, true, false), 33.0f);
}
} // namespace kelmora::test::manual_view_painter_test
