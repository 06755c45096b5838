/*
 * Covers how the roll's visible window is limited, remembered, zoomed and fitted, and then the
 * tool choice, grid lines, graph commands, clock handling and layout. A window is a start and end
 * in seconds with a low and high pitch, and many tests set it directly, run one operation and
 * compare all four values. Whatever is asked for, the window that results has to respect the
 * limits in the clamp test. The harness opens on 0 to 4 s and pitches 48 to 72 of a 10 s take in a
 * 400 by 240 px note area, which is where most expected numbers come from.
 */
#include "ui/roll/ManualRoll.h"
#include "ui/roll/PitchZoomBar.h"

#include "RollHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using kelmora::manual::AlgorithmKind;
using kelmora::manual::ViewRange;
using kelmora::test::RollHarness;
using kelmora::ui::ManualRoll;
using Tool = ManualRoll::Tool;
using GraphCommand = ManualRoll::GraphCommand;

namespace
{
// Pitches are floats and get a looser tolerance than the times. The trace names the table row that
// failed.
void expectView (const ViewRange& actual, const ViewRange& expected, const char* what)
{
    SCOPED_TRACE (what);
    EXPECT_NEAR (actual.start, expected.start, 1e-9);
    EXPECT_NEAR (actual.end, expected.end, 1e-9);
    EXPECT_NEAR (actual.low, expected.low, 1e-4);
    EXPECT_NEAR (actual.high, expected.high, 1e-4);
}

struct ViewCounter
{
    int calls = 0;
    // The callback keeps a pointer to this counter, so the counter has to be alive whenever the
    // roll reports a view change.
    void attach (ManualRoll& roll)
    {
        roll.onViewChanged = [this] { ++calls; };
    }
};
} // namespace

TEST (ManualRollView, ClampKeepsTheWindowInsideTheTake)
{
    struct Case
    {
        const char* what;
        double takeSeconds;
        bool pitched;
        ViewRange in, out;
    };
    // Half a second is allowed on each side of the take, so a 10 s take shows at most -0.5 to
    // 10.5. A window that is too wide is cut first and then moved: 12 to 13 keeps its 1 s width
    // and ends at 10.5. Pitch works the same way between 12 and 108: 110 to 120 keeps its 10
    // semitones and moves down to 98.
    const Case cases[] = {
        { "start after end: a quarter-second span in place", 10.0, true, { 2, 1, 48, 72 }, { 2, 2.25, 48, 72 } },
        { "wider than the take: duration + 1 s from -0.5", 10.0, true, { -3, 17, 48, 72 }, { -0.5, 10.5, 48, 72 } },
        { "past the end: stops half a second after it", 10.0, true, { 12, 13, 48, 72 }, { 9.5, 10.5, 48, 72 } },
        { "empty take: at most 2 s wide from -0.5", 0.0, true, { -5, 5, 48, 72 }, { -0.5, 1.5, 48, 72 } },
        { "three semitones become six", 10.0, true, { 0, 1, 60, 63 }, { 0, 1, 60, 66 } },
        { "low 110, range 10: moved down to 98", 10.0, true, { 0, 1, 110, 120 }, { 0, 1, 98, 108 } },
        { "range above 96 is cut to 96 from 12", 10.0, true, { 0, 1, 0, 200 }, { 0, 1, 12, 108 } },
        { "unpitched algorithm: always 57..63", 10.0, false, { 0, 1, 30, 90 }, { 0, 1, 57, 63 } },
    };
    for (const auto& c : cases)
    {
        RollHarness h (c.takeSeconds);
        // The rhythmic algorithm has no pitch axis, and it must be chosen before the clamp runs.
        if (! c.pitched)
            h.useAlgorithm (AlgorithmKind::rhythmic);
        h.roll->view = c.in;
        h.roll->clampView();
        expectView (h.roll->view, c.out, c.what);
    }
}

TEST (ManualRollView, ARunningScanWidensTheTimeline)
{
    RollHarness h (5.0);
    // Scan times are counted on the host timeline, so the take's start has to be taken off: 24 - 4
    // = 20 s recorded, plus 10 s of room ahead, gives 30 s and an end at 30.5.
    h.session.timelineStart = 4.0;
    h.roll->recordingScanEnd = [] { return std::optional<double> (24.0); }; // 20 s after the take's start
    h.roll->view = { 0.0, 100.0, 48.0f, 72.0f };
    h.roll->clampView();
    expectView (h.roll->view, { -0.5, 30.5, 48, 72 }, "recording: duration 30 s");

    // With no running scan the length has to come from the peaks: 100 of 0.25 s make 25 s, plus
    // the same 10 s of room, so the window ends at 35.5.
    h.roll->recordingScanEnd = nullptr;
    h.session.scanState = 3; // analysing the finished scan: its kept peaks still count
    h.session.scanPeakCount = 100;
    h.session.scanPeakStart = 4.0;
    h.session.scanSecondsPerPeak = 0.25;
    h.roll->view = { 0.0, 100.0, 48.0f, 72.0f };
    h.roll->clampView();
    expectView (h.roll->view, { -0.5, 35.5, 48, 72 }, "kept peaks: 25 s + 10 s");
}

TEST (ManualRollView, HistoryKeepsThirtyTwoDistinctWindowsAndStepsBack)
{
    RollHarness h;
    auto& roll = *h.roll;
    // Remembering the same window twice in a row stores it once.
    roll.rememberView();
    roll.rememberView();
    EXPECT_EQ (roll.viewHistory.size(), 1u);

    // With the entry above this makes 33 different windows, one more than the history holds, so
    // the oldest is dropped.
    for (int i = 1; i <= 32; ++i)
    {
        roll.view.start = i * 0.1;
        roll.rememberView();
    }
    ASSERT_EQ (roll.viewHistory.size(), 32u);
    EXPECT_DOUBLE_EQ (roll.viewHistory.front().start, 0.1); // the first entry (start 0) went
    EXPECT_DOUBLE_EQ (roll.viewHistory.back().start, 3.2);

    ViewCounter counter;
    counter.attach (roll);
    // Moved away without being remembered, so stepping back has to return to 3.2, the newest
    // entry, and remove it from the history.
    roll.view = { 5.0, 6.0, 50.0f, 60.0f };
    ASSERT_TRUE (roll.canRun (GraphCommand::previousView));
    roll.graphCommand (GraphCommand::previousView);
    EXPECT_DOUBLE_EQ (roll.view.start, 3.2);
    EXPECT_EQ (roll.viewHistory.size(), 31u);
    EXPECT_EQ (counter.calls, 1);

    roll.viewHistory.clear();
    EXPECT_FALSE (roll.canRun (GraphCommand::previousView));
    // The command checks for itself: run on an empty history it neither moves the view nor reports
    // a change.
    roll.graphCommand (GraphCommand::previousView);
    EXPECT_EQ (counter.calls, 1);
}

TEST (ManualRollView, ShowRangeRemembersClampsAndHoldsFollowing)
{
    RollHarness h;
    auto& roll = *h.roll;
    ViewCounter counter;
    counter.attach (roll);
    // The 4 s width is kept and the window slides left until it ends at 10.5, so 8 to 12 becomes
    // 6.5 to 10.5.
    roll.showRange (8.0, 12.0);
    expectView (roll.view, { 6.5, 10.5, 48, 72 }, "clamped to the take's end");
    ASSERT_EQ (roll.viewHistory.size(), 1u);
    // What is remembered is the window before the move, so stepping back returns to it.
    expectView (roll.viewHistory.back(), { 0, 4, 48, 72 }, "the window before");
    // The hold ends 2000 after the harness clock's current reading.
    EXPECT_EQ (roll.interactionUntil, h.now + 2000.0);
    EXPECT_EQ (counter.calls, 1);
}

// A selected note comes before the playhead, and the playhead before the centre. The anchor keeps
// its relative place in the window, so it does not move on screen.
TEST (ManualRollView, ZoomAnchorsOnTheSelectionThePlayheadOrTheCentre)
{
    struct Case
    {
        const char* what;
        bool pitchAxis;
        bool selectNote;
        double playhead;
        double factor;
        ViewRange out;
    };
    // A note at 3.0 s, pitch 70; the window 0..4 s, 48..72; the note area 400 x 240 px.
    const Case cases[] = {
        { "time about the centre", false, false, -1.0, 0.5, { 1, 3, 48, 72 } },
        { "time about the playhead", false, false, 1.0, 0.5, { 0.5, 2.5, 48, 72 } },
        { "time about the selected note's start", false, true, 1.0, 0.5, { 1.5, 3.5, 48, 72 } },
        { "time zoomed out as far as the take allows", false, false, -1.0, 100.0, { -0.5, 10.5, 48, 72 } },
        { "pitch about the centre", true, false, -1.0, 0.5, { 0, 4, 54, 66 } },
        { "pitch about the selected note", true, true, -1.0, 0.5, { 0, 4, 59, 71 } },
        { "pitch never narrower than six semitones", true, false, -1.0, 0.1, { 0, 4, 57, 63 } },
    };
    for (const auto& c : cases)
    {
        RollHarness h;
        const auto id = h.addNote (3.0, 3.5, 70.0f);
        if (c.selectNote)
            h.roll->selection = { id };
        h.roll->playheadSeconds = c.playhead;
        h.roll->zoom (c.pitchAxis, c.factor);
        expectView (h.roll->view, c.out, c.what);
        // Zooming adds nothing to the history, unlike showRange and fit, but it does hold
        // following.
        EXPECT_TRUE (h.roll->viewHistory.empty()) << c.what;
        EXPECT_EQ (h.roll->interactionUntil, h.now + 2000.0) << c.what;
    }
}

TEST (ManualRollView, FitShowsTheSelectionOrTheBulkOfTheTake)
{
    {
        RollHarness h;
        h.addNote (0.2, 0.6, 50.0f);
        const auto id = h.addNote (1.0, 1.5, 60.0f);
        h.roll->selection = { id };
        h.roll->fit();
        // The selected note gets 0.2 s on each side and 12 semitones about its pitch. The
        // unselected note at 50 plays no part.
        expectView (h.roll->view, { 0.8, 1.7, 54, 66 }, "one selected note");
        EXPECT_EQ (h.roll->viewHistory.size(), 1u);
    }
    {
        RollHarness h;
        // Even by length alone, 95 % of the 4.05 s falls at about 3.85 s, still inside the note at
        // 67. The range is therefore 55 to 67 with three semitones added on each side, and the
        // note at 90 stays out of view.
        h.addNote (0.0, 1.0, 55.0f, 1.0f);
        h.addNote (1.0, 3.0, 60.0f, 1.0f);
        h.addNote (3.0, 4.0, 67.0f, 1.0f);
        h.addNote (4.0, 4.05, 90.0f, 0.5f); // a short, doubtful outlier carries almost no weight
        h.roll->fit();
        expectView (h.roll->view, { 0, 10, 52, 70 }, "weighted 5 % .. 95 % of the sung pitches");
    }
    {
        RollHarness h;
        h.addNote (1.0, 2.0, 62.0f, 0.3f);
        // With its only note hidden, fit has no pitch to go by and uses 48 to 72 over the whole
        // take.
        h.roll->extras.showUnsure = false;
        h.roll->fit();
        expectView (h.roll->view, { 0, 10, 48, 72 }, "every note hidden");
    }
    {
        RollHarness h;
        h.addNote (1.0, 2.0, 62.0f);
        // The stale selection still decides the fit: it does not fall back to the note at 62.
        h.roll->selection = { 999 };
        h.roll->fit();
        expectView (h.roll->view, { 0, 10, 48, 72 }, "a selection of notes that are gone");
    }
}

TEST (ManualRollView, FitAllAndFitPitch)
{
    RollHarness h;
    h.addNote (0.0, 1.0, 60.0f);
    const auto raised = h.addNote (1.0, 2.0, 50.0f);
    h.addNote (2.0, 3.0, 0.0f); // no detected pitch: left out
    // Both the detected and the corrected pitch count: the note detected at 50 sets the lower end,
    // 50 - 3 = 47, and its corrected 74 the upper end, 74 + 3 = 77.
    h.session.document.transpose ({ raised }, 24.0);
    h.roll->fitAll();
    expectView (h.roll->view, { 0, 10, 47, 77 }, "detected 50 .. corrected 74");

    RollHarness single;
    single.addNote (1.0, 2.0, 60.0f);
    ViewCounter counter;
    counter.attach (*single.roll);
    single.roll->view = { 1.0, 3.0, 30.0f, 90.0f };
    // Only the pitch range changes: the time range stays and nothing is remembered, but the change
    // is still reported.
    single.roll->fitPitch();
    expectView (single.roll->view, { 1, 3, 57, 63 }, "one note at 60: four semitones raised to six");
    EXPECT_TRUE (single.roll->viewHistory.empty());
    EXPECT_EQ (counter.calls, 1);

    RollHarness empty;
    // The counter is reused for the second roll, so the call above must not be carried over.
    counter.calls = 0;
    counter.attach (*empty.roll);
    empty.roll->fitPitch();
    expectView (empty.roll->view, { 0, 4, 48, 72 }, "no usable note: unchanged");
    EXPECT_EQ (counter.calls, 0);
}

TEST (ManualRollView, SetToolRefusesWhatTheAlgorithmCannotEdit)
{
    RollHarness h;
    auto& roll = *h.roll;
    // A drag and a cut preview are put in place first, since a change of tool has to end both.
    roll.dragState = ManualRoll::DragState::shape;
    roll.splitPreview = std::make_pair ((juce::int64) 1, 0.5);
    roll.setTool (Tool::drift);
    EXPECT_EQ (roll.tool, Tool::drift);
    EXPECT_EQ (roll.previousTool, Tool::main);
    EXPECT_EQ (roll.dragState, ManualRoll::DragState::none);
    EXPECT_FALSE (roll.splitPreview.has_value());

    // Were the previous tool updated here, it would become drift, and the way back to main would
    // be lost.
    roll.setTool (Tool::drift); // again: the previous tool stays
    EXPECT_EQ (roll.previousTool, Tool::main);

    h.useAlgorithm (AlgorithmKind::rhythmic);
    // A different drag from the one above. A refused tool must leave it running and must not touch
    // either tool field.
    roll.dragState = ManualRoll::DragState::pan;
    for (const auto refused : { Tool::pitch, Tool::modulation, Tool::formant })
    {
        roll.setTool (refused);
        EXPECT_EQ (roll.tool, Tool::drift);
        EXPECT_EQ (roll.previousTool, Tool::main);
        EXPECT_EQ (roll.dragState, ManualRoll::DragState::pan);
    }
    roll.setTool (Tool::timing);
    EXPECT_EQ (roll.tool, Tool::timing);
    EXPECT_EQ (roll.previousTool, Tool::drift);
}

// The offset is added to go to host time, the nearest line is taken there, and the offset is
// subtracted again.
TEST (ManualRollView, GridLinesRoundHalvesAwayFromZero)
{
    RollHarness h;
    auto& roll = *h.roll;
    roll.grid = { 2, 0.5 };
    roll.extras.timelineOffset = 0.25;
    // Times and their lines, traced: 0.0 is 0.25 in host time, half a step, which rounds up to 0.5
    // and comes back as 0.25. -0.5 is -0.25 in host time, minus half a step, which rounds away
    // from zero to -0.5 and comes back as -0.75.
    const std::pair<double, double> seconds[] = { { 0.0, 0.25 }, { 0.5, 0.75 }, { -0.5, -0.75 }, { 0.3, 0.25 } };
    for (const auto& [t, line] : seconds)
    {
        ASSERT_TRUE (roll.gridLine (t).has_value()) << t;
        EXPECT_NEAR (*roll.gridLine (t), line, 1e-12) << t;
    }
    EXPECT_TRUE (roll.canQuantize());

    roll.grid = { 2, 0.0 }; // a step of zero gives no line rather than a division by zero
    EXPECT_FALSE (roll.gridLine (1.0).has_value());

    // Mode 1 counts in beats, so it gives no line until the tempo map has points.
    roll.grid = { 1, 1.0 };
    EXPECT_FALSE (roll.gridLine (1.0).has_value()) << "musical grid without a tempo";
    EXPECT_FALSE (roll.canQuantize());
    roll.tempoMap.points = { { 0.0, 0.0 }, { 10.0, 20.0 } }; // 120 bpm: a beat every 0.5 s
    roll.extras.timelineOffset = 0.1;
    ASSERT_TRUE (roll.gridLine (0.62).has_value());
    // 0.72 s is 1.44 beats, which rounds to beat 1 at 0.5 s; less the offset of 0.1 that is 0.4.
    EXPECT_NEAR (*roll.gridLine (0.62), 0.4, 1e-9); // host 0.72 -> beat line 0.5
    EXPECT_TRUE (roll.canQuantize());

    // Mode 0 turns the grid off, even with a valid step and a tempo map.
    roll.grid = { 0, 0.25 };
    EXPECT_FALSE (roll.gridLine (0.62).has_value());
    EXPECT_FALSE (roll.canQuantize());
}

TEST (ManualRollView, GraphCommandsSelectToggleAndRestore)
{
    RollHarness h;
    auto& roll = *h.roll;
    auto& document = h.session.document;
    // The document is still empty, with nothing to select and no analysis to restore from. The
    // cast value is no known command and has to be refused as well.
    EXPECT_FALSE (roll.canRun (GraphCommand::selectAll));
    EXPECT_FALSE (roll.canRun (GraphCommand::restoreDetected));
    EXPECT_FALSE (roll.canRun ((GraphCommand) 7));

    auto analysis = std::make_shared<kelmora::manual::Analysis>();
    analysis->sampleRate = 8000.0;
    analysis->hopSeconds = 0.01;
    analysis->duration = 10.0;
    analysis->notes = { { 0.5, 1.0, 57.0f, 0.8f }, { 1.5, 2.5, 64.0f, 0.9f } };
    // Creates the document's notes from the analysis and gives restoreDetected something to go
    // back to.
    document.setAnalysis (analysis);
    const auto before = document.getNotes();
    ASSERT_EQ (before.size(), 2u);
    const auto hidden = h.addNote (3.0, 3.5, 70.0f, 0.2f);
    roll.extras.showUnsure = false;

    int selectionCalls = 0;
    roll.onSelectionChanged = [&] { ++selectionCalls; };
    roll.graphCommand (GraphCommand::selectAll);
    // Select all takes the low-confidence note too, although it is hidden at this point.
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { before[0].id, before[1].id, hidden }));
    roll.graphCommand (GraphCommand::deselect);
    EXPECT_TRUE (roll.selection.empty());
    EXPECT_FALSE (roll.canRun (GraphCommand::deselect));
    EXPECT_EQ (selectionCalls, 2);

    // Each toggle is its own undo step, named after the state it sets. Undoing the second one
    // therefore leaves "Vocal handling off" on top, and undoing that turns handling back on.
    ASSERT_TRUE (document.getVocalHandling());
    roll.graphCommand (GraphCommand::toggleVocalHandling);
    EXPECT_FALSE (document.getVocalHandling());
    roll.graphCommand (GraphCommand::toggleVocalHandling);
    EXPECT_TRUE (document.getVocalHandling());
    EXPECT_EQ (document.undoManager.getUndoDescription(), "Vocal handling on");
    document.undoManager.undo();
    EXPECT_EQ (document.undoManager.getUndoDescription(), "Vocal handling off");
    document.undoManager.undo();
    EXPECT_TRUE (document.getVocalHandling());

    // One detected note is changed and one note was added by hand, so the restore has both an edit
    // and an extra note to remove.
    document.transpose ({ before[1].id }, 2.0);
    roll.selection = { before[1].id, hidden };
    roll.graphCommand (GraphCommand::restoreDetected);
    const auto after = document.getNotes();
    ASSERT_EQ (after.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        // Restored notes get new ids above every earlier one, which is why the old selection
        // cannot carry over to them.
        EXPECT_GT (after[i].id, hidden);
        EXPECT_DOUBLE_EQ (after[i].start, analysis->notes[i].start);
        EXPECT_FLOAT_EQ (after[i].centre, analysis->notes[i].centre);
        EXPECT_FLOAT_EQ (after[i].confidence, analysis->notes[i].confidence);
        EXPECT_EQ (after[i].transpose, 0.0);
    }
    EXPECT_TRUE (roll.selection.empty()) << "the old ids are pruned";
    EXPECT_EQ (document.undoManager.getUndoDescription(), "Restore detected notes");
    // A single undo brings back all three notes, the added one included.
    document.undoManager.undo();
    EXPECT_EQ (document.getNotes().size(), 3u);
}

TEST (ManualRollView, PressesWhileAnalysingOnlyMoveTheClock)
{
    RollHarness h;
    auto& roll = *h.roll;
    h.session.state = kelmora::manual::ManualSession::State::analysing;
    roll.mouseDown (RollHarness::mouse (roll, { 200.0f, 100.0f }));
    EXPECT_EQ (roll.interactionUntil, h.now + 2000.0);
    EXPECT_EQ (roll.dragState, ManualRoll::DragState::none);
    // Returning false leaves the key unused, so it can be passed on.
    EXPECT_FALSE (roll.keyPressed (juce::KeyPress ('a')));

    h.session.state = kelmora::manual::ManualSession::State::ready;
    const auto at = RollHarness::mouse (roll, { 200.0f, 100.0f });
    for (const auto& [what, step] : { std::pair<const char*, std::function<void()>> { "press", [&] { roll.mouseDown (at); } },
                                      { "drag", [&] { roll.mouseDrag (at); } },
                                      { "release", [&] { roll.mouseUp (at); } } })
    {
        // The clock moves before each event, so an event that left the old hold in place would be
        // 100 short.
        h.now += 100.0;
        step();
        EXPECT_EQ (roll.interactionUntil, h.now + 2000.0) << what;
    }
}

TEST (ManualRollView, LayoutPutsThePitchBarAtTheRightEdge)
{
    RollHarness h;
    auto& roll = *h.roll;
    ASSERT_NE (roll.pitchBar, nullptr);
    EXPECT_EQ (roll.pitchBar->getName(), "Pitch zoom");
    // The harness width is 48 + 400 + 14 = 462 px, so the 14 px bar starts at 448 and runs the
    // full height.
    EXPECT_EQ (roll.pitchBar->getBounds(), juce::Rectangle<int> (448, 0, 14, RollHarness::height));
    const auto g = roll.geometry();
    // 400 px for 4 s is 100 px per second, and 240 px for 24 semitones is 10 px each. Pixel
    // positions in tests on this harness depend on these sizes.
    EXPECT_EQ (g.notes, juce::Rectangle<float> (48.0f, 24.0f, 400.0f, 240.0f));
    EXPECT_EQ (g.ruler, juce::Rectangle<float> (48.0f, 0.0f, 400.0f, 24.0f));
    EXPECT_FALSE (g.unpitched);

    h.addNote (0.0, 4.0, 60.0f);
    // Narrower than the bar: the bar shrinks to the full 10 px and the note area to zero width
    // instead of going negative. The hit test then has to find no note, although one fills the
    // whole time range.
    roll.setSize (10, 200);
    EXPECT_EQ (roll.pitchBar->getBounds(), juce::Rectangle<int> (0, 0, 10, 200));
    EXPECT_EQ (roll.geometry().notes.getWidth(), 0.0f);
    EXPECT_FALSE (roll.noteAt ({ 5.0f, 100.0f }).has_value());
}
