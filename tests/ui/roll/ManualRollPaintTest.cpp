// What the roll paints besides the painter's own work: the notes as a gesture would leave
// them, the preview-curve cache, the unvoiced lane during a region-edge drag, the feedback
// pill, the empty text, the Separate cut line and the focus ring.

#include "ui/roll/ManualRoll.h"

#include "ui/theme/Palette.h"

#include "support/PaintProbe.h"
#include "MenuHarness.h"

#include <gtest/gtest.h>

using kelmora::test::MenuHarness;
using kelmora::ui::ManualRoll;
using DragState = ManualRoll::DragState;
using Tool = ManualRoll::Tool;

namespace
{
// Calls paint() directly instead of going through JUCE's component painting, so the image holds
// the roll's own drawing without child components, and the roll needs neither a window nor to be
// visible.
juce::Image paintRoll (ManualRoll& roll)
{
    return kelmora::test::paintInto (roll.getWidth(), roll.getHeight(), [&] (juce::Graphics& g) { roll.paint (g); });
}

// Puts the roll in the middle of a gesture by writing its fields, with no mouse events. The drag
// amounts (dragSemitones, dragValue, dragTimeOffset) are not reset, so values from an earlier drag
// on the same roll remain until a test sets them. Edit the note in the document before calling
// this, because dragNote is taken from it here.
void drag (MenuHarness& h, DragState state, juce::int64 id, Tool tool = Tool::main)
{
    h.roll->tool = tool;
    h.roll->selection = { id };
    h.roll->dragNote = h.note (id);
    h.roll->dragState = state;
}
} // namespace

// The expected build counts are running totals over one roll: 0, 1, 2, 3, still 3, 5, then 7. A
// step added in the middle shifts the totals after it.
TEST (ManualRollPaint, PreviewCurvesAreComputedOncePerKeyAndNeverForTimingDrags)
{
    MenuHarness h;
    auto& roll = *h.roll;
    const auto builds = [&] { return roll.previewCurveBuilds; };
    paintRoll (roll);
    EXPECT_EQ (builds(), 0) << "no gesture, no preview";

    drag (h, DragState::pitch, h.b);
    roll.dragSemitones = 1.0;
    paintRoll (roll);
    paintRoll (roll);
    EXPECT_EQ (builds(), 1) << "a repaint of the same drag reuses the curves";
    roll.dragSemitones = 2.0;
    paintRoll (roll);
    EXPECT_EQ (builds(), 2);
    // The drag stays at 2.0 semitones, so the third build can come from this call alone.
    h.session.documentChanged();
    paintRoll (roll);
    EXPECT_EQ (builds(), 3) << "the session's change count is part of the key";

    // Each state gets a non-zero time offset and a non-zero value, so a state that did preview
    // curves would have a change to draw and would raise the count.
    for (const auto state : { DragState::timeMove, DragState::leftEdge, DragState::rightEdge, DragState::timeHandle,
                              DragState::regionEdge, DragState::pan, DragState::rubberBand })
    {
        drag (h, state, h.c);
        roll.dragTimeOffset = 0.1;
        roll.dragValue = 0.4;
        paintRoll (roll);
    }
    EXPECT_EQ (builds(), 3) << "time moves, edges, handles and the rest draw no curve preview";

    // The shape drag is painted twice but builds once, and the fade-in drag builds once more: 3 +
    // 1 + 1 = 5.
    drag (h, DragState::shape, h.c, Tool::drift);
    roll.dragValue = 0.5;
    paintRoll (roll);
    paintRoll (roll);
    drag (h, DragState::fadeIn, h.c, Tool::gain);
    paintRoll (roll);
    EXPECT_EQ (builds(), 5);

    // The gesture has to end first, because a radial preview is ignored while one runs. The
    // preview notes stay the same from here on and the serial alone changes, so 7 painted twice
    // gives one build and 8 gives another: 5 + 2 = 7.
    roll.dragState = DragState::none;
    roll.radialPreview = h.document().getNotes();
    roll.radialPreviewSerial = 7;
    paintRoll (roll);
    paintRoll (roll);
    roll.radialPreviewSerial = 8;
    paintRoll (roll);
    EXPECT_EQ (builds(), 7) << "one per radial preview serial";
}

TEST (ManualRollPaint, TheNotesShowWhatTheGestureWouldWrite)
{
    MenuHarness h;
    auto& roll = *h.roll;
    // Filled in by notesToPaint: true when the notes it returns are the radial preview, false when
    // they come from the document or a gesture.
    bool radial = false;
    // Leaves b one semitone below the limit, so the drag of 2.5 would reach 25.5 and has to stop
    // at 24. The harness notes come back in the order a, b, c, which makes b index 1 and c index
    // 2.
    h.document().transpose ({ h.b }, 23.0);
    drag (h, DragState::pitch, h.b);
    roll.dragSemitones = 2.5;
    auto painted = roll.notesToPaint (radial);
    EXPECT_EQ (painted[1].transpose, 24.0) << "clamped to the transpose limit";
    EXPECT_EQ (painted[0].transpose, 0.0) << "unselected notes stay";

    drag (h, DragState::shape, h.c, Tool::modulation);
    roll.dragValue = 0.3;
    EXPECT_EQ (roll.notesToPaint (radial)[2].vibrato, 0.3);
    // Changes the tool and nothing else, so the same drag value of 0.3 moves from the vibrato to
    // the glide.
    roll.tool = Tool::main;
    EXPECT_EQ (roll.notesToPaint (radial)[2].glide, 0.3) << "tools without a shape of their own preview the glide";

    drag (h, DragState::timeMove, h.c);
    roll.dragTimeOffset = 0.2;
    EXPECT_NEAR (roll.notesToPaint (radial)[2].timeOffset, 0.2, 1e-9) << "the timing plan";

    // The preview holds one note and the document three, so the size of the result tells which
    // list was returned.
    roll.radialPreview = std::vector<ManualRoll::Note> { h.note (h.a) };
    EXPECT_EQ (roll.notesToPaint (radial).size(), 3u) << "no radial preview while a gesture runs";
    EXPECT_FALSE (radial);
    roll.dragState = DragState::none;
    EXPECT_EQ (roll.notesToPaint (radial).size(), 1u);
    EXPECT_TRUE (radial);
}

TEST (ManualRollPaint, ARegionEdgeDragShowsTheLaneAsTheReleaseWouldLeaveIt)
{
    MenuHarness h;
    auto& roll = *h.roll;
    ASSERT_TRUE (h.document().setRegionEdit ({ 1.52, 1.62, 2, true }));
    const auto layer = roll.unvoicedLayer();
    ASSERT_NE (layer.regions, nullptr);
    EXPECT_EQ (layer.regions->regions.size(), 2u) << "the breath edit and the detected sibilant";

    roll.dragState = DragState::regionEdge;
    // The hit describes the region as it was grabbed, regionPreview the region as it would be
    // dropped. The layer has to swap the first for the second without the document being written.
    roll.dragRegion = ManualRoll::RegionHit { 1.52, 1.62, 2, true, true, 1 };
    roll.regionPreview = { 1.52, 1.75, 2, true }; // the end dragged into the sibilant
    const auto dragged = roll.unvoicedLayer();
    // Comparing the whole list shows that the stored edit from 1.52 to 1.62 is replaced by the
    // preview, not kept beside it.
    EXPECT_EQ (dragged.edits, (std::vector<kelmora::manual::ManualDocument::RegionEdit> { { 1.52, 1.75, 2, true } }));
    ASSERT_NE (dragged.regions, nullptr);
    for (const auto& region : dragged.regions->regions)
        EXPECT_FALSE (region.start == 1.7 && region.end == 1.85) << "the overlapped sibilant is gone at once";
}

TEST (ManualRollPaint, TheFeedbackPillNamesTheGesturesValue)
{
    struct Case
    {
        const char* expected;
        std::function<void (MenuHarness&)> set;
    };
    // Some literals are split right after a hex escape because C++ takes every following hex digit
    // into the escape: "\x92" joined to "50" would be read as one oversized character.
    const std::vector<Case> cases {
        { "B4 \xe2\x88\x92" "50 c  \xc2\xb7  150 c",
          [] (MenuHarness& h)
          {
              // 69 + 1.5 = 70.5 lies halfway between 70 and 71. The pill takes the upper note, B4,
              // and shows it 50 cents flat, followed by the size of the drag, 150 cents.
              const auto a69 = h.addNote (3.6, 3.9, 69.0f);
              drag (h, DragState::pitch, a69);
              h.roll->dragSemitones = 1.5;
          } },
        { "46 %", [] (MenuHarness& h) { drag (h, DragState::shape, h.c, Tool::drift), h.roll->dragValue = 0.456; } },
        { "45.60 ms", [] (MenuHarness& h) { drag (h, DragState::shape, h.c, Tool::transition), h.roll->dragValue = 0.0456; } },
        { "-3.25 dB", [] (MenuHarness& h) { drag (h, DragState::shape, h.c, Tool::gain), h.roll->dragValue = -3.25; } },
        { "1.50 st", [] (MenuHarness& h) { drag (h, DragState::shape, h.c, Tool::formant), h.roll->dragValue = 1.5; } },
        { "Fade in  \xc2\xb7  50 ms  \xc2\xb7  curve 1.00",
          [] (MenuHarness& h) { drag (h, DragState::fadeIn, h.c, Tool::gain), h.roll->dragValue = 0.05; } },
        { "sibilant  \xc2\xb7  1700\xe2\x80\x93" "1850 ms  \xc2\xb7  150 ms long",
          [] (MenuHarness& h)
          {
              // A region drag has no note, so drag() is not used. The third field, 0, is what the
              // pill names "sibilant", and 1.85 - 1.7 s gives the 150 ms.
              h.roll->dragState = DragState::regionEdge;
              h.roll->regionPreview = { 1.7, 1.85, 0, true };
          } },
        { "Handle 1  \xc2\xb7  300 \xe2\x86\x92 360 ms  \xc2\xb7  1.20\xc3\x97 | 0.80\xc3\x97  \xc2\xb7  attack 120 %",
          [] (MenuHarness& h)
          {
              // c lasts 600 ms, so moving the handle from 0.5 to 0.6 reads 300 to 360 ms. The two
              // factors are played length over sung length on each side: 0.6 / 0.5 = 1.20 and 0.4
              // / 0.5 = 0.80. Index 0 is shown as "Handle 1".
              h.document().setTimeHandles (h.c, { { 0.5, 0.5 } });
              h.document().setAttackSpeed ({ h.c }, 1.2);
              drag (h, DragState::timeHandle, h.c);
              h.roll->dragHandle = 0;
              h.roll->dragValue = 0.6;
          } },
        { "2.100 s  \xc2\xb7  100 ms",
          [] (MenuHarness& h)
          {
              drag (h, DragState::timeMove, h.c);
              h.roll->dragTimeOffset = 0.1;
          } },
        { "2.800 s  \xc2\xb7  200 ms",
          [] (MenuHarness& h)
          {
              // An edge drag names the edge's new time: c ends at 2.6 s, plus 0.2 s. The move
              // above names the new start instead, 2.0 + 0.1 s.
              drag (h, DragState::rightEdge, h.c);
              h.roll->dragTimeOffset = 0.2;
          } },
        { "", [] (MenuHarness& h) { drag (h, DragState::pan, h.c); } },
        { "", [] (MenuHarness& h) { drag (h, DragState::rubberBand, h.c); } },
        { "", [] (MenuHarness& h) { drag (h, DragState::rulerSeek, h.c); } },
    };
    for (const auto& test : cases)
    {
        // A new harness per case keeps one case's added notes, handles and drag values out of the
        // next.
        MenuHarness h;
        test.set (h);
        EXPECT_EQ (h.roll->feedbackText(), juce::String::fromUTF8 (test.expected));
    }
}

TEST (ManualRollPaint, TheEmptyTextNamesTheReadableFormatsOrTheSessionsState)
{
    kelmora::test::RollHarness h (0.0);
    EXPECT_EQ (h.roll->emptyText(), "Import the vocal you recorded (WAV, AIFF, FLAC or Ogg Vorbis) to see and edit its notes.");
    h.session.hostRegionMode = true;
    EXPECT_EQ (h.roll->emptyText(), "Select a region in your DAW to edit its notes");
    // Switched off again so that the next text can be put down to the session's state.
    h.session.hostRegionMode = false;
    h.session.state = kelmora::manual::ManualSession::State::stoppedEmpty;
    h.session.statusMessage = "That file could not be read";
    EXPECT_EQ (h.roll->emptyText(), "That file could not be read");

    h.roll->dragState = DragState::pan;
    const auto image = paintRoll (*h.roll);
    EXPECT_TRUE (kelmora::test::containsColour (image, { 100, 120, 250, 40 }, kelmora::ui::theme::textDim, 30))
        << "drawn during a pan too";

    // The state is still stoppedEmpty with its message set, so a single note is enough to silence
    // the text.
    h.addNote (1.0, 1.5, 60.0f);
    EXPECT_EQ (h.roll->emptyText(), "");
}

TEST (ManualRollPaint, TheCutLineShowsWhetherTheSplitIsPossibleAndTheRingOnlyWithFocus)
{
    MenuHarness h;
    auto& roll = *h.roll;
    roll.tool = Tool::separate;
    const auto x = (int) std::lround (h.xOf (2.3));
    // Searches a strip three pixels wide, which absorbs the rounding of x, and 25 pixels above and
    // below pitch 64. The checks that expect no text colour here also show that nothing else in
    // the strip is drawn in it.
    const auto column = [&] (const juce::Image& image, juce::Colour colour)
    {
        const auto top = (int) h.yOf (64.0) - 25, bottom = (int) h.yOf (64.0) + 25;
        return kelmora::test::containsColour (image, { x - 1, top, 3, bottom - top }, colour, 12);
    };

    roll.splitPreview = std::make_pair (h.c, 2.3);
    EXPECT_TRUE (column (paintRoll (roll), kelmora::ui::theme::text)) << "a possible cut in the text colour";
    // splitPreview stays set, so the gesture alone hides the line.
    roll.dragState = DragState::pan;
    EXPECT_FALSE (column (paintRoll (roll), kelmora::ui::theme::text)) << "not during a gesture";
    roll.dragState = DragState::none;
    // Only 0.5 ms after c's start at 2.0 s. The check rules out the text colour and leaves open
    // whether a line in another colour is drawn.
    roll.splitPreview = std::make_pair (h.c, 2.0005); // too near the start to cut
    EXPECT_FALSE (column (paintRoll (roll), kelmora::ui::theme::text));

    // Paints afresh on each call, so the same lambda serves before and after the focus change. The
    // pixel lies on the roll's left border.
    const auto edge = [&] { return kelmora::test::pixel (paintRoll (roll), 0, 150); };
    EXPECT_FALSE (kelmora::test::nearColour (edge(), kelmora::ui::theme::accent, 40)) << "no ring without focus";
    // JUCE gives keyboard focus only to a component that is showing in a window, so the roll
    // becomes a desktop window of its own before it asks for focus.
    roll.addToDesktop (0);
    roll.setVisible (true);
    roll.grabKeyboardFocus();
    ASSERT_TRUE (roll.hasKeyboardFocus (false));
    EXPECT_TRUE (kelmora::test::nearColour (edge(), kelmora::ui::theme::accent, 60)) << "the ring";
}
