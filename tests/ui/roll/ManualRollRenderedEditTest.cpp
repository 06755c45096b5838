/*
 * Plays real mouse gestures on a loaded sung take and checks the result in the rendered audio, not
 * just in the document. After each edit, undo or redo the test waits for a new render and then
 * measures the middle note's pitch and the moment it falls silent. The expected values are
 * measured from the sung samples, so the voice need not be perfectly in tune. The steps share one
 * undo history and one last-seen render, so their order matters.
 */
#include "ui/roll/ManualRoll.h"

#include "LoadedTake.h"
#include "RollHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmora::test::manual_roll_rendered_edit_test
{
using namespace kelmora::test;
using kelmora::manual::ManualSession;
using juce::ModifierKeys;

namespace
{
constexpr double rate = LoadedTake::rate;

/** Where the sound that is loud at `inside` falls silent: the first 10 ms window after it whose
    level is below a tenth of the level around `inside` (seconds). */
double soundEnd (const std::vector<float>& signal, double inside)
{
    const int window = (int) (0.01 * rate);
    auto rms = [&] (int from)
    {
        double sum = 0.0;
        for (int i = from; i < from + window && i < (int) signal.size(); ++i)
            sum += (double) signal[(size_t) i] * signal[(size_t) i];
        // Divides by the full window even when the signal ends inside it, so samples past the end
        // count as silence.
        return std::sqrt (sum / window);
    };
    const auto reference = rms ((int) (inside * rate));
    // Steps by half a window, so the end is found on a 5 ms grid, and stops before a window would
    // run past the signal.
    for (int at = (int) (inside * rate); at + window < (int) signal.size(); at += window / 2)
        if (rms (at) < 0.1 * reference)
            return at / rate;
    // A sound that never falls silent ends where the signal ends.
    return (double) signal.size() / rate;
}
} // namespace

TEST (ManualRollRenderedEdit, SelectDragStretchUndoRedoIsHeardAfterEachRender)
{
    const LoadedTake take;
    const auto& voice = take.voice;
    RollHarness h (0.0);
    auto& session = h.session;
    auto& roll = *h.roll;
    // Grid mode 0 has no lines, so the 0.2 s stretch below is not pulled to a 0.25 s step.
    roll.grid = { 0, 0.25 };
    ASSERT_TRUE (take.loadInto (session));

    const auto notes = session.document.getNotes();
    ASSERT_EQ (notes.size(), 3u);
    // The middle one of three, which leaves an earlier note to prove that edits stay local.
    const auto detected = notes[1];
    ASSERT_NEAR (detected.centre, 60.0, 0.3);
    const auto id = detected.id;

    // Measured well inside the note (it starts where it was sung whatever its length) and its end.
    const auto& sungNote = voice.notes[1];
    const double from = sungNote.startSeconds + 0.12, to = sungNote.startSeconds + 0.5;
    const double sungEnd = soundEnd (voice.samples, sungNote.startSeconds + 0.3);
    // The last render seen. Each check waits for a newer one and then stores it here, so an old
    // render cannot pass for the new one.
    auto render = session.currentSnapshot;

    /** What was sung under [from, to) of the output when the note plays `scale` times as long. */
    auto sungUnder = [&] (double scale)
    {
        // Maps output time back to sung time about the note's start: at scale 1.5, 0.3 s into the
        // output note was sung 0.2 s in.
        auto source = [&] (double t) { return (int) ((detected.start + (t - detected.start) / scale) * rate); };
        return medianMidi (voice.samples.data(), source (from), source (to), rate);
    };

    /** Pumps until a new render is out, then measures the note's pitch and where it ends. */
    auto heard = [&] (double transpose, double scale, const char* step)
    {
        const double expectedPitch = sungUnder (scale) + transpose;
        // Stretching holds the start and moves the end by the added length: a 1 s note at scale
        // 1.2 ends 0.2 s later.
        const double expectedEnd = sungEnd + (scale - 1.0) * (detected.end - detected.start);
        SCOPED_TRACE (step);
        // A failed ASSERT leaves only this lambda, so the remaining steps still run.
        ASSERT_TRUE (session.renderDirty);
        ASSERT_TRUE (pumpUntilRenderedAfter (session, render)) << session.statusMessage;
        render = session.currentSnapshot;
        const auto out = renderedOutput (session);
        ASSERT_GT (out.size(), (size_t) ((sungEnd + 0.5) * rate));
        const double pitch = medianMidi (out.data(), (int) (from * rate), (int) (to * rate), rate);
        const double end = soundEnd (out, sungNote.startSeconds + 0.3);
        EXPECT_NEAR (pitch, expectedPitch, 0.05) << "sung at " << expectedPitch - transpose;
        EXPECT_NEAR (end, expectedEnd, 0.03) << "sung until " << sungEnd;
        // The note before it is untouched.
        const auto& before = voice.notes[0];
        // Trims 0.12 s from both ends to keep note transitions out of the median.
        const int b0 = (int) ((before.startSeconds + 0.12) * rate), b1 = (int) ((before.endSeconds - 0.12) * rate);
        EXPECT_NEAR (medianMidi (out.data(), b0, b1, rate), medianMidi (voice.samples.data(), b0, b1, rate), 0.05);
    };

    auto gesture = [&] (juce::Point<float> start, std::vector<juce::Point<float>> through)
    {
        roll.mouseDown (RollHarness::mouse (roll, start, ModifierKeys (ModifierKeys::leftButtonModifier)));
        for (const auto& p : through)
            roll.mouseDrag (RollHarness::mouse (roll, p, ModifierKeys (ModifierKeys::leftButtonModifier)));
        // The release carries no buttons and lands on the last drag point; with no drag points the
        // gesture is a plain click.
        roll.mouseUp (RollHarness::mouse (roll, through.empty() ? start : through.back(), {}));
    };

    const float x = h.xOf ((detected.start + detected.end) / 2.0), y = h.yOf (detected.centre);
    gesture ({ x, y }, {}); // select
    ASSERT_EQ (roll.selection, (std::set<juce::int64> { id }));
    EXPECT_FALSE (session.renderDirty);

    // A semitone is 10 px high and y grows downwards, so 20 px up is +2.
    gesture ({ x, y }, { { x, y - 10.0f }, { x, y - 20.0f } }); // two semitones up
    const double up = session.document.findNote (id)->transpose;
    ASSERT_NEAR (up, 2.0, 1e-6);
    heard (up, 1.0, "dragged up");

    // Grabs 2 px inside the right edge, on the row the note was moved to.
    const float edge = h.xOf (detected.end) - 2.0f, raised = h.yOf (detected.centre + up);
    gesture ({ edge, raised }, { { edge + 10.0f, raised }, { edge + 20.0f, raised } }); // right edge 0.2 s later
    const auto stretched = *session.document.findNote (id);
    // A stretch is kept in durationScale, so the length heard is the product and not end minus
    // start.
    ASSERT_NEAR ((stretched.end - stretched.start) * stretched.durationScale, detected.end - detected.start + 0.2, 0.01);
    ASSERT_DOUBLE_EQ (stretched.transpose, up);
    const double stretch = stretched.durationScale;
    heard (up, stretch, "stretched");

    roll.undo();
    heard (up, 1.0, "stretch undone");
    roll.redo();
    heard (up, stretch, "stretch redone");
    roll.undo();
    heard (up, 1.0, "stretch undone again");
    // The stretch is already undone, so this undo reaches the pitch drag.
    roll.undo();
    EXPECT_EQ (session.document.findNote (id)->transpose, 0.0);
    heard (0.0, 1.0, "drag undone");
    roll.redo();
    heard (up, 1.0, "drag redone");
}
} // namespace kelmora::test::manual_roll_rendered_edit_test
