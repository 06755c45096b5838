/*
 * Checks how the roll turns a pointer position into a note or an unvoiced region, and what it then
 * shows: tooltip, cursor, snap bubble and timing preview. Tests either query noteAt and regionAt
 * directly or send a mouse move through hoverTip and read the result. In the usual view x is 48 +
 * 100 * seconds and y is 144 - 10 * (pitch - 60), which gives the pixel values used throughout.
 * Notes, regions and the time map have to follow changes made directly in the session, so several
 * tests edit the document behind the roll's back.
 */
#include "ui/roll/ManualRoll.h"
#include "ui/roll/RollTexts.h"

#include "RollHarness.h"

#include <gtest/gtest.h>

using kelmora::manual::AlgorithmKind;
using kelmora::test::RollHarness;
using kelmora::ui::ManualRoll;
using kelmora::ui::noteName;

namespace
{
// The expected texts hold a middle dot or a true minus sign as UTF-8 bytes, which juce::String's
// plain char constructor does not decode.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** Gives the session one analysed unvoiced region per (start, end, kind). */
void giveRegions (RollHarness& h, std::initializer_list<kelmora::manual::UnvoicedRegion> regions)
{
    auto unvoiced = std::make_shared<kelmora::manual::UnvoicedAnalysis>();
    unvoiced->sampleRate = 8000.0;
    unvoiced->regions = regions;
    h.session.unvoicedAnalysis = unvoiced;
    // Regions can be hit only while this is on, so tests that expect a hit depend on it.
    h.roll->showSibilants = true;
}

juce::String hoverTip (RollHarness& h, juce::Point<float> at)
{
    // The move has to come first: it is what tells the roll where the pointer is. It also sets the
    // cursor that some tests read afterwards.
    h.roll->mouseMove (RollHarness::mouse (*h.roll, at));
    return h.roll->getTooltip();
}
} // namespace

TEST (ManualRollHover, NoteNamesRoundHalvesAwayFromZero)
{
    // The pitch is rounded first and the cents are what remains: 59.5 goes up to 60 and reads C4
    // minus 50, while -0.5 goes down to -1 and reads B-1 plus 50. For 60.004 the 0.4 cents round
    // to zero and are left out. The literals are split after the minus sign because a hex escape
    // would otherwise swallow the digits that follow it.
    const std::pair<double, const char*> cases[] = {
        { 60.0, "C4" },           { 69.0, "A4" },          { 69.12, "A4 +12 c" },     { 59.5, "C4 \xe2\x88\x92" "50 c" },
        { 69.5, "A#4 \xe2\x88\x92" "50 c" }, { 60.004, "C4" }, { 0.0, "C-1" },
        { -1.0, "B-1" },          { -0.5, "B-1 +50 c" },   { 11.5, "C0 \xe2\x88\x92" "50 c" }, { 127.0, "G9" },
    };
    for (const auto& [midi, name] : cases)
        EXPECT_EQ (noteName (midi), utf8 (name)) << midi;
}

TEST (ManualRollHover, NoteHitsPreferTheDrawnBoxThenTheLaterNote)
{
    RollHarness h; // 100 px per second from x 48, 10 px per semitone; row of 60 centred at y 144
    auto& roll = *h.roll;
    const auto narrow = h.addNote (1.0, 1.05, 60.0f); // 5 px wide at x 148
    // The note spans x 148 to 153, so its centre is 150.5 and its reach runs from 144.5 to 156.5.
    EXPECT_EQ (roll.noteAt ({ 144.6f, 144.0f }), narrow) << "within 6 px of its centre";
    EXPECT_EQ (roll.noteAt ({ 156.4f, 144.0f }), narrow);
    EXPECT_FALSE (roll.noteAt ({ 144.4f, 144.0f }).has_value());
    // At 1.6 rows of 10 px the box covers y 136 to 152, so it extends 3 px beyond its own row on
    // both sides.
    EXPECT_EQ (roll.noteAt ({ 150.0f, 150.0f }), narrow) << "the box is 1.6 rows tall, centred on the row";
    EXPECT_FALSE (roll.noteAt ({ 150.0f, 152.5f }).has_value());

    const auto wide = h.addNote (2.0, 3.0, 60.0f);     // x 248 .. 348
    const auto sliver = h.addNote (3.03, 3.031, 60.0f); // drawn 2 px at 351, reached 346 .. 358
    EXPECT_EQ (roll.noteAt ({ 347.0f, 144.0f }), wide) << "its drawn box beats a later note's enlarged one";
    // One pixel past the end of the wide note only the enlarged box of the sliver is left.
    EXPECT_EQ (roll.noteAt ({ 349.0f, 144.0f }), sliver);

    const auto twin = h.addNote (2.0, 3.0, 60.0f);
    EXPECT_EQ (roll.noteAt ({ 300.0f, 144.0f }), twin) << "the later of two notes in one place";

    const auto unsure = h.addNote (0.0, 0.5, 66.0f, 0.3f);
    EXPECT_EQ (roll.noteAt ({ 60.0f, 84.0f }), unsure);
    // A hidden note must not react either: it gives neither a hit nor a tooltip.
    roll.extras.showUnsure = false;
    EXPECT_FALSE (roll.noteAt ({ 60.0f, 84.0f }).has_value());
    EXPECT_EQ (hoverTip (h, { 60.0f, 84.0f }), juce::String());

    EXPECT_FALSE (roll.noteAt ({ 300.0f, 20.0f }).has_value()) << "the ruler is not the note area";
    EXPECT_FALSE (roll.noteAt ({ 449.0f, 144.0f }).has_value()) << "nor is the pitch bar";

    h.useAlgorithm (AlgorithmKind::rhythmic); // every event sits in row 60
    // Set after the change of algorithm so that row 60 is again centred at y 144. Pitch 80 lies
    // above this view, so the hit below is possible only because the event is placed in row 60.
    roll.view = { 0.0, 4.0, 48.0f, 72.0f };
    const auto high = h.addNote (3.5, 3.9, 80.0f);
    EXPECT_EQ (roll.noteAt ({ 420.0f, 144.0f }), high);
}

TEST (ManualRollHover, RegionHitsInTheUnvoicedLane)
{
    RollHarness h;
    auto& roll = *h.roll;
    giveRegions (h, { { 2.0, 2.5, 0 }, { 2.6, 3.0, 2 } }); // x 248 .. 298 and 308 .. 348
    const auto lane = 260.0f;

    ASSERT_TRUE (roll.regionAt ({ 270.0f, lane }).has_value());
    // edge is -1 at the start, 1 at the end and 0 when the point is near neither.
    EXPECT_EQ (roll.regionAt ({ 270.0f, lane })->edge, 0);
    EXPECT_EQ (roll.regionAt ({ 270.0f, lane })->kind, 0);
    EXPECT_TRUE (roll.regionAt ({ 270.0f, 248.0f }).has_value()) << "the lane is the lowest 16 px";
    EXPECT_FALSE (roll.regionAt ({ 270.0f, 247.5f }).has_value());

    struct Case
    {
        float x;
        bool found;
        int edge;
        double start;
    };
    // Two limits meet at 5 px: a region is found up to and including that distance, but an edge is
    // reported only below it. So 243.2, which is 4.8 px before the start at 248, gives the edge,
    // and 243.0 gives the region alone.
    const Case cases[] = {
        { 242.9f, false, 0, 0.0 }, // more than 5 px before the start
        { 243.0f, true, 0, 2.0 },  // exactly 5 px: still found, but not near enough for the edge
        { 243.2f, true, -1, 2.0 },
        { 248.0f, true, -1, 2.0 },
        { 296.0f, true, 1, 2.0 },
        { 303.0f, true, 0, 2.0 },  // 5 px from both: the first candidate wins, without an edge
        { 306.0f, true, -1, 2.6 },
    };
    for (const auto& c : cases)
    {
        const auto hit = roll.regionAt ({ c.x, lane });
        // An assertion, so that a wrong result stops the test before hit is read.
        ASSERT_EQ (hit.has_value(), c.found) << c.x;
        if (hit)
        {
            EXPECT_EQ (hit->edge, c.edge) << c.x;
            EXPECT_DOUBLE_EQ (hit->start, c.start) << c.x;
            EXPECT_TRUE (hit->active);
            EXPECT_FALSE (hit->edited);
        }
    }

    roll.showSibilants = false;
    EXPECT_FALSE (roll.regionAt ({ 270.0f, lane }).has_value());
}

TEST (ManualRollHover, OneTimeMapPerHoverNotPerRegion)
{
    RollHarness h;
    auto& roll = *h.roll;
    const auto id = h.addNote (0.5, 1.0, 60.0f);
    giveRegions (h, { { 1.1, 1.2, 0 }, { 1.3, 1.4, 1 }, { 1.5, 1.6, 2 }, { 1.7, 1.8, 3 } });
    hoverTip (h, { h.xOf (1.35), 258.0f });
    // Four regions were tested against the pointer, but they share one map from source to played
    // time.
    EXPECT_EQ (roll.noteCache.timeMapBuilds(), 1);
    hoverTip (h, { h.xOf (1.55), 258.0f });
    EXPECT_EQ (roll.noteCache.timeMapBuilds(), 1) << "nothing changed since the last hover";
    // Moving a note changes where the regions play, so the map that was kept is out of date and
    // the next hover has to build another.
    h.session.document.moveTiming ({ id }, 0.05);
    hoverTip (h, { h.xOf (1.55), 258.0f });
    EXPECT_EQ (roll.noteCache.timeMapBuilds(), 2);
}

TEST (ManualRollHover, IgnoredAndEditedRegions)
{
    RollHarness h;
    auto& roll = *h.roll;
    giveRegions (h, { { 1.0, 1.5, 1 } });
    auto& document = h.session.document;
    // The span 1.1 to 1.6 s overlaps the detected 1.0 to 1.5 s of the same kind, so it replaces
    // that region instead of adding a second one.
    document.setRegionEdit ({ 1.1, 1.6, 1, true });    // corrects the fricative
    // No detected region lies here, yet the ignored one stays in the lane and can be pointed at.
    document.setRegionEdit ({ 3.0, 3.4, 2, false });   // ignores a breath
    const auto lane = 255.0f;

    const auto edited = roll.regionAt ({ 170.0f, lane });
    ASSERT_TRUE (edited.has_value());
    EXPECT_TRUE (edited->edited);
    EXPECT_TRUE (edited->active);

    const auto ignored = roll.regionAt ({ 348.0f, lane }); // at its start edge
    ASSERT_TRUE (ignored.has_value());
    EXPECT_FALSE (ignored->active);
    // The point is exactly on the start, where an active region would report -1; an ignored region
    // reports no edge.
    EXPECT_EQ (ignored->edge, 0);
    EXPECT_EQ (hoverTip (h, { 348.0f, lane }),
               "breath (ignored): drag an edge to correct it; right-click to change its kind, ignore it or restore the detection.");
}

TEST (ManualRollHover, RegionsSitWhereTheirNotesMovedThem)
{
    RollHarness h;
    auto& roll = *h.roll;
    const auto id = h.addNote (2.0, 3.0, 60.0f);
    giveRegions (h, { { 1.8, 2.0, 0 } }); // the "s" before the note
    ASSERT_TRUE (h.session.document.moveTiming ({ id }, 0.5));
    // The region moves with the note it belongs to: now 2.3 .. 2.5 s, x 278 .. 298.
    EXPECT_FALSE (roll.regionAt ({ 240.0f, 255.0f }).has_value());
    // x 290 is 2.42 s as played, inside the moved region, whereas the 240 tried above was inside
    // its old place.
    const auto hit = roll.regionAt ({ 290.0f, 255.0f });
    ASSERT_TRUE (hit.has_value());
    EXPECT_DOUBLE_EQ (hit->start, 1.8) << "reported in source time";
}

TEST (ManualRollHover, TooltipsAndCursorsDescribeWhatIsUnderThePointer)
{
    RollHarness h;
    auto& roll = *h.roll;
    const auto id = h.addNote (1.0, 1.5, 69.12f); // x 148 .. 198, row of 69 centred at y 54
    EXPECT_EQ (hoverTip (h, { 170.0f, 54.0f }),
               utf8 ("A4 +12 c  \xc2\xb7  1.000 - 1.500 s  \xc2\xb7  Confidence 90%\n"
                     "Gain 0.0 dB  \xc2\xb7  Formant 0.0 st\n"
                     "Drift 100%  \xc2\xb7  Vibrato 100%  \xc2\xb7  Transition 40 ms"));
    // The cursor shows the direction in which the current tool drags: up and down for pitch here,
    // left and right once the timing tool is chosen.
    EXPECT_EQ (roll.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    roll.setTool (ManualRoll::Tool::timing);
    hoverTip (h, { 170.0f, 54.0f });
    EXPECT_EQ (roll.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));

    auto& document = h.session.document;
    document.setShape ({ id }, kelmora::manual::ManualDocument::Shape::gain, -3.25);
    document.setAttackSpeed ({ id }, 1.5);
    const auto tip = hoverTip (h, { 170.0f, 54.0f });
    // -3.25 lies halfway between two values with one decimal, so the digit after the point is left
    // open.
    EXPECT_TRUE (tip.contains ("\nGain -3.")) << tip;
    // The attack is mentioned only when it differs from the default; the first tip above ended
    // with the transition.
    EXPECT_TRUE (tip.endsWith (utf8 ("  \xc2\xb7  Attack 150%"))) << tip;

    const auto doubtful = h.addNote (3.0, 3.5, 60.0f, 0.25f);
    EXPECT_TRUE (hoverTip (h, { 370.0f, 144.0f }).startsWith (utf8 ("C4  \xc2\xb7  3.000 - 3.500 s  \xc2\xb7  Confidence 25% (uncertain detection)\n"))) << doubtful;

    // 98.8397 percent has to be rounded to 99, not cut off to 98.
    const auto sure = h.addNote (0.2, 0.6, 62.0f, 0.988397f);
    const auto sureTip = hoverTip (h, { 88.0f, 124.0f });
    EXPECT_TRUE (sureTip.contains ("Confidence 99%\n")) << sure << " " << sureTip;

    EXPECT_EQ (hoverTip (h, { 100.0f, 10.0f }), roll.rulerTip);
    EXPECT_EQ (roll.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (hoverTip (h, { 20.0f, 10.0f }), juce::String()) << "the corner left of the ruler";
    // Empty space inside the note area: no tip, and the cursor goes back to normal.
    EXPECT_EQ (hoverTip (h, { 300.0f, 200.0f }), juce::String());
    EXPECT_EQ (roll.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST (ManualRollHover, UnpitchedTooltipsSpeakOfHitsAndRegions)
{
    RollHarness h;
    h.useAlgorithm (AlgorithmKind::rhythmic);
    h.roll->view = { 0.0, 4.0, 57.0f, 63.0f }; // as clamped: 40 px rows, row 60 centred at y 124
    const auto id = h.addNote (1.0, 1.5, 60.0f);
    // Half a second stretched by 1.5 lasts 0.75 s, so the tip has to give the played end, 1.750,
    // and not the source end.
    h.session.document.notes.getChildWithProperty ("id", id).setProperty ("durationScale", 1.5, nullptr);
    const auto tip = hoverTip (h, { 170.0f, 124.0f });
    const auto& abilities = h.session.document.capabilities();
    // The wording depends on what the algorithm can do, so the expected text is put together from
    // the same capabilities.
    const auto expected = juce::String (abilities.pitchEdit ? "Region " : "Hit ") + utf8 ("1.000 - 1.750 s  \xc2\xb7  Gain 0.0 dB  \xc2\xb7  Stretch 150%\nDrag to move in time")
                          + (abilities.stretchEdges ? "; its edges stretch it" : "") + ". Right-click for its tools.";
    EXPECT_EQ (tip, expected);
}

TEST (ManualRollHover, SnapMovesTheSelectionAndShowsTheBubble)
{
    RollHarness h;
    auto& roll = *h.roll;
    const auto sharp = h.addNote (1.0, 1.5, 69.12f);
    const auto other = h.addNote (2.0, 2.5, 61.7f);
    // The other note is selected on purpose: snapping a note outside the selection has to replace
    // the selection and leave this one at 61.7.
    roll.selection = { other };
    int selectionCalls = 0;
    roll.onSelectionChanged = [&] { ++selectionCalls; };

    roll.snapAt (sharp, { 170.0f, 54.0f }); // no scale: to the nearest semitone
    EXPECT_EQ (roll.selection, std::set<juce::int64> { sharp }) << "an unselected note is snapped alone";
    EXPECT_EQ (roll.snapFeedback, utf8 ("A4  \xe2\x88\x92" "12 c"));
    EXPECT_NEAR (kelmora::ui::effectivePitch (*h.session.document.findNote (sharp)), 69.0, 1e-6);
    EXPECT_NEAR (kelmora::ui::effectivePitch (*h.session.document.findNote (other)), 61.7, 1e-6);
    EXPECT_EQ (roll.snapFeedbackAt, juce::Point<float> (170.0f, 54.0f));
    // The bubble lasts 1400 ms, measured on the harness's clock.
    EXPECT_EQ (roll.snapFeedbackUntil, h.now + 1400.0);
    EXPECT_GE (selectionCalls, 1);

    const auto changes = h.session.changeCount;
    // The note is already at 69.0, so the bubble still answers the gesture although there is
    // nothing to edit.
    roll.snapAt (sharp, { 171.0f, 55.0f });
    EXPECT_EQ (roll.snapFeedback, "A4  0 c  (already there)");
    EXPECT_EQ (h.session.changeCount, changes) << "nothing changed, so the session is not told";

    roll.currentScale = [] { return std::optional<kelmora::dsp::ScaleQuantizer> (kelmora::dsp::ScaleQuantizer (0, 1, 0)); };
    // Without a scale 63.3 would go to D#4, 30 cents down. With the scale E4 is 0.7 semitones away
    // and D4 is 1.3, hence plus 70 cents.
    const auto flat = h.addNote (3.0, 3.5, 63.3f); // C major: E4 is nearer than D4
    roll.snapAt (flat, { 0.0f, 0.0f });
    EXPECT_EQ (roll.snapFeedback, "E4  +70 c");

    const auto unpitched = h.addNote (3.6, 3.9, 0.0f);
    // Cleared so that the text left by the previous snap cannot be taken for one about this note,
    // which is selected but gets no bubble.
    roll.snapFeedback = {};
    roll.snapAt (unpitched, { 0.0f, 0.0f });
    EXPECT_EQ (roll.selection, std::set<juce::int64> { unpitched });
    EXPECT_TRUE (roll.snapFeedback.isEmpty());
}

TEST (ManualRollHover, TheBubblesLateRepaintOutlivesNoRoll)
{
    RollHarness h;
    const auto id = h.addNote (1.0, 1.5, 69.12f);
    h.roll->snapAt (id, { 170.0f, 54.0f });
    h.roll.reset();
    // The condition is never true, so messages are dispatched for the full 1700 ms, longer than
    // the 1400 ms the bubble lasts. The test passes by getting through that time without touching
    // the destroyed roll.
    kelmora::test::dispatchMessagesUntil ([] { return false; }, 1700); // the delayed repaint finds nothing
    SUCCEED();
}

TEST (ManualRollHover, TimingPreviewFollowsTheDrag)
{
    RollHarness h;
    auto& roll = *h.roll;
    const auto first = h.addNote (1.0, 1.5, 60.0f);
    const auto second = h.addNote (2.0, 2.5, 62.0f);
    EXPECT_FALSE (roll.timingPreview().has_value());

    roll.selection = { first };
    // The drag is set up by hand in the roll's own fields, without mouse events; the document
    // itself stays unchanged.
    roll.dragState = ManualRoll::DragState::timeMove;
    roll.dragTimeOffset = 0.2;
    const auto moved = roll.timingPreview();
    ASSERT_TRUE (moved.has_value());
    EXPECT_NEAR ((*moved)[0].start + (*moved)[0].timeOffset, 1.2, 1e-9);

    roll.dragState = ManualRoll::DragState::rightEdge;
    roll.dragNote = h.session.document.findNote (second);
    roll.dragTimeOffset = 0.25;
    // An edge drag acts on dragNote and not on the selection, which still holds the first note.
    // Adding 0.25 s to a length of 0.5 s gives a scale of 1.5.
    const auto stretched = roll.timingPreview();
    ASSERT_TRUE (stretched.has_value());
    EXPECT_NEAR ((*stretched)[1].durationScale, 1.5, 1e-9);

    // dragNote is the roll's own copy, so a new id makes it point to a note the document does not
    // have, as if the note had been removed during the drag.
    roll.dragNote->id = 999; // the note is gone
    EXPECT_FALSE (roll.timingPreview().has_value());
}

TEST (ManualRollHover, HitTestsFollowEveryDocumentChange)
{
    RollHarness h;
    auto& roll = *h.roll;
    auto& document = h.session.document;
    const auto id = h.addNote (1.0, 2.0, 60.0f);
    // The two rows are 20 px apart and a note's box is 16 px tall, so one note cannot be hit at
    // both points.
    const juce::Point<float> atSixty { 200.0f, h.yOf (60.0) }, atSixtyTwo { 200.0f, h.yOf (62.0) };
    ASSERT_EQ (roll.noteAt (atSixty), id);

    ASSERT_TRUE (document.transpose ({ id }, 2.0)); // an edit made elsewhere than the roll
    EXPECT_FALSE (roll.noteAt (atSixty).has_value());
    EXPECT_EQ (roll.noteAt (atSixtyTwo), id);
    document.undoManager.undo();
    EXPECT_EQ (roll.noteAt (atSixty), id);

    giveRegions (h, { { 3.0, 3.5, 0 } });
    const juce::Point<float> inRegion { h.xOf (3.2), 258.0f };
    ASSERT_TRUE (roll.regionAt (inRegion).has_value());
    // This switch is an edit of the document, which is why the undo below brings the regions back.
    roll.graphCommand (ManualRoll::GraphCommand::toggleVocalHandling); // vocal handling off: no regions
    EXPECT_FALSE (roll.regionAt (inRegion).has_value());
    document.undoManager.undo();
    EXPECT_TRUE (roll.regionAt (inRegion).has_value());
    h.session.unvoicedAnalysis = nullptr; // a new analysis
    EXPECT_FALSE (roll.regionAt (inRegion).has_value());

    // Saved before the note at 64 is added, so loading it has to make that note disappear from the
    // hit test as well.
    const auto archive = document.save();
    h.addNote (3.0, 3.5, 64.0f);
    EXPECT_TRUE (roll.noteAt ({ h.xOf (3.2), h.yOf (64.0) }).has_value());
    ASSERT_TRUE (document.load (archive).wasOk());
    EXPECT_FALSE (roll.noteAt ({ h.xOf (3.2), h.yOf (64.0) }).has_value()) << "a loaded archive replaces the notes";
}

// The roll's regions are the session's effective ones: gone under an algorithm that does not
// handle unvoiced sounds, back with one that does, and following a new analysis of the take.
TEST (ManualRollHover, RegionsFollowTheSessionsEffectiveRegions)
{
    RollHarness h;
    auto& roll = *h.roll;
    giveRegions (h, { { 1.1, 1.2, 0 } });
    const juce::Point<float> inRegion { h.xOf (1.15), 258.0f };
    ASSERT_TRUE (roll.regionAt (inRegion).has_value());
    // The roll passes on the session's own result and does not work out a second set that could
    // differ from it.
    EXPECT_EQ (roll.effectiveRegions(), h.session.getUnvoiced());

    h.useAlgorithm (kelmora::manual::AlgorithmKind::general);
    EXPECT_EQ (roll.effectiveRegions(), nullptr);
    EXPECT_FALSE (roll.regionAt (inRegion).has_value());

    h.useAlgorithm (kelmora::manual::AlgorithmKind::soloMelody);
    ASSERT_TRUE (roll.regionAt (inRegion).has_value());
    // The new analysis replaces the old one entirely: nothing is left at 1.15 s and the region at
    // 2.15 s can be hit at once.
    giveRegions (h, { { 2.1, 2.2, 1 } });
    EXPECT_FALSE (roll.regionAt (inRegion).has_value());
    EXPECT_TRUE (roll.regionAt ({ h.xOf (2.15), 258.0f }).has_value());
}

namespace kelmora::test::manual_roll_hover_test
{
// The tip under a resting pointer follows the note it names: after Up moves the
// hovered note, the tip names its new pitch without the pointer moving.
TEST (ManualRollHover, TheTipFollowsAnEditOfTheHoveredNote)
{
    RollHarness h;
    auto& roll = *h.roll;
    const auto id = h.addNote (1.0, 1.5, 69.0f); // x 148 .. 198, row of 69 centred at y 54
    ASSERT_TRUE (hoverTip (h, { 170.0f, 54.0f }).startsWith ("A4  ")) << roll.getTooltip();
    roll.selection = { id };
    ASSERT_TRUE (roll.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    ASSERT_EQ (h.session.document.getNote (0).transpose, 1.0);
    // Row 70 is centred at y 44 and its box ends at y 52, so the resting pointer at y 54 is no
    // longer on the note. The tip has to stay with the hovered note and not search again at the
    // pointer's position.
    EXPECT_TRUE (roll.getTooltip().startsWith (juce::String::fromUTF8 ("A#4  "))) << roll.getTooltip();
}
} // namespace kelmora::test::manual_roll_hover_test
