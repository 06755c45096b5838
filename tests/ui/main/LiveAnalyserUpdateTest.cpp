/*
 * Checks the live pitch display in two stages: first that a readout turns into the record the
 * analyser draws from, then how the analyser's own state moves from frame to frame. The first
 * stage is a plain table test on LiveReadoutRecord::from. The second drives a whole view through
 * the fixture's step, which may publish a Reading and then runs one frame on a simulated 60 Hz
 * clock, so easing, ageing and silence depend on the number of steps. State carries over from row
 * to row in the per-frame tables, so the order of their rows matters.
 */
#include "ui/main/MainViewHarness.h"

#include "support/RepaintRecorder.h"
#include "dsp/NoteNames.h"
#include "ui/main/LiveReadoutRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kelmora::test::MainViewHarness;
using kelmora::ui::CircularAnalyser;
using kelmora::ui::LiveReadoutRecord;

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr double frameStep = 1.0 / 60.0;

// The defaults describe a voiced A3 that is 30 cents sharp, so a row gives only the leading fields
// it changes. The rows fill the fields by position, so moving or inserting a field here changes
// what they mean.
struct Reading
{
    float note = 57.3f; // readout note against the reference
    float cents = 30.0f;
    float clarity = 0.9f;
    float level = 0.1f;
    int voiced = 1;
    int target = 57;
    float ratio = 1.0f;
};

// Uses one note for both the detected and the readout pitch, and halves the input level for the
// output so that the two levels can be told apart in the checks.
void write (kelmora::LiveReadout& r, const Reading& reading)
{
    r.detectedNote = reading.note;
    r.readoutNote = reading.note;
    r.cents = reading.cents;
    r.clarity = reading.clarity;
    r.inputLevel = reading.level;
    r.outputLevel = reading.level * 0.5f;
    r.voiced = reading.voiced;
    r.targetIndex = reading.target;
    r.ratio = reading.ratio;
    r.cpuLoad = 0.2f;
}

TEST (LiveReadoutRecord, FillsTheAnalysersRecordFromTheReadouts)
{
    struct Row
    {
        const char* name;
        Reading reading;
        bool active;
        float a4;
        bool voiced;
        int note;
        float corrected, clarity, level, reference;
    };
    const float octave = 2.0f;
    // Notes round half up: -0.5 gives 0, while 127.5 gives 128, which is outside 0 to 127 and so
    // becomes -1 without a voice. The corrected pitch is the note plus 12 * log2 (ratio): a ratio
    // of 2 gives 57.3 + 12 = 69.3, and the floor of a millionth gives about -181.9. The reference
    // offset is in semitones: 12 * log2 (442 / 440) is about 0.0785.
    const Row rows[] = {
        { "a sung A3", {}, true, 440.0f, true, 57, 57.3f, 0.9f, 0.1f, 0.0f },
        { "an octave up", { 57.3f, 30.0f, 0.9f, 0.1f, 1, 57, octave }, true, 440.0f, true, 57, 69.3f, 0.9f, 0.1f, 0.0f },
        { "a ratio of 0 is held at a millionth", { 57.3f, 30.0f, 0.9f, 0.1f, 1, 57, 0.0f }, true, 440.0f, true, 57,
          57.3f + 12.0f * std::log2 (0.000001f), 0.9f, 0.1f, 0.0f },
        { "A4 at 442 Hz", {}, true, 442.0f, true, 57, 57.3f, 0.9f, 0.1f, 0.0785f },
        { "stale: no clarity, levels or voice", {}, false, 440.0f, false, 57, 57.3f, 0.0f, 0.0f, 0.0f },
        { "unvoiced", { 57.3f, 30.0f, 0.9f, 0.1f, 0 }, true, 440.0f, false, 57, 57.3f, 0.9f, 0.1f, 0.0f },
        { "note 127.4 rounds to 127", { 127.4f }, true, 440.0f, true, 127, 127.4f, 0.9f, 0.1f, 0.0f },
        { "note 127.5 is out of range", { 127.5f }, true, 440.0f, false, -1, 127.5f, 0.9f, 0.1f, 0.0f },
        { "note -0.5 is the lowest, C-1", { -0.5f }, true, 440.0f, true, 0, -0.5f, 0.9f, 0.1f, 0.0f },
        { "note -0.6 is below it", { -0.6f }, true, 440.0f, false, -1, -0.6f, 0.9f, 0.1f, 0.0f },
        { "note -0.4 is C-1", { -0.4f }, true, 440.0f, true, 0, -0.4f, 0.9f, 0.1f, 0.0f },
        { "a pitch that is not a number", { nan }, true, 440.0f, false, -1, nan, 0.9f, 0.1f, 0.0f },
        { "cents that are not a number", { 57.3f, nan }, true, 440.0f, false, 57, 57.3f, 0.9f, 0.1f, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        kelmora::LiveReadout readout;
        write (readout, row.reading);
        const auto live = LiveReadoutRecord::from (readout, row.active, row.a4);
        EXPECT_EQ (live.voiced, row.voiced);
        EXPECT_EQ (live.note, row.note);
        // NaN is not near any value, itself included, so the row with a NaN pitch needs a check of
        // its own.
        if (std::isnan (row.corrected))
            EXPECT_TRUE (std::isnan (live.correctedPitch));
        else
            EXPECT_NEAR (live.correctedPitch, row.corrected, 1.0e-4);
        EXPECT_FLOAT_EQ (live.clarity, row.clarity);
        EXPECT_FLOAT_EQ (live.inputLevel, row.level);
        EXPECT_FLOAT_EQ (live.outputLevel, row.level * 0.5f);
        // A stale readout also drops its CPU load, while its note, corrected pitch and target stay
        // as they were.
        EXPECT_FLOAT_EQ (live.cpuLoad, row.active ? 0.2f : 0.0f);
        EXPECT_NEAR (live.referenceOffset, row.reference, 1.0e-4);
        EXPECT_EQ (live.target, row.reading.target);
    }
}

struct LiveAnalyserUpdate : ::testing::Test, MainViewHarness
{
    // Frames go on from the time the entrance ended, so the view's clock does not jump back to 0.
    LiveAnalyserUpdate() { t = finishEntrance(); }

    /** One frame at 60 Hz; with a reading, a detector frame arrived since the last one. */
    void step (const Reading* reading)
    {
        if (reading != nullptr)
        {
            // The values are written before the counter goes up, because the counter is what
            // announces a new detector frame. Without a reading the old values stay in the readout
            // and only time moves on, which is what the silence rows rely on.
            write (processor.liveReadout, *reading);
            processor.liveReadout.frameCounter.fetch_add (1);
        }
        frame (t);
        t += frameStep;
    }

    void style (CircularAnalyser::Style s)
    {
        view->analyser.setStyle (s);
        view->analyser.setVisible (true);
    }

    double t = 0.0;
};

// The dial's needle presence eases by 0.65 and its glow by 0.75 per 60 Hz frame;
// the trail keeps 0.6 s of voiced frames; silence counts 0.1 s after the last frame.
TEST_F (LiveAnalyserUpdate, DialStatePerFrame)
{
    style (CircularAnalyser::Style::dial3d);
    kelmora::test::RepaintRecorder window (*view);
    // Held by reference, so each check sees the state after the latest step.
    const auto& dial = view->analyser.dialState;

    Reading inTune;
    inTune.cents = 3.0f;
    struct Row
    {
        int frames;
        const Reading* reading;
        float presence, glow;
        int trail;
    };
    // One frame covers 1 - 0.65 = 0.35 of the way for the presence and 1 - 0.75 = 0.25 for the
    // glow. The second frame covers the same share of what is left, giving 0.5775 and 0.4375.
    const float p1 = 0.35f, g1 = 0.25f;
    const Row rows[] = {
        { 1, &inTune, p1, g1, 1 },
        { 1, &inTune, p1 + (1 - p1) * 0.35f, g1 + (1 - g1) * 0.25f, 2 },
        { 34, &inTune, 1.0f, 1.0f, 36 },       // 0.6 s: the first samples age out from here on
        { 10, &inTune, 1.0f, 1.0f, 37 },
        { 5, nullptr, 1.0f, 1.0f, 37 },        // within 0.1 s of the last frame the voice still counts
        { 60, nullptr, 0.0f, 0.0f, 0 },        // then nothing is recorded and the trail ages out
    };
    for (const auto& row : rows)
    {
        for (int i = 0; i < row.frames; ++i)
            step (row.reading);
        SCOPED_TRACE (row.frames);
        EXPECT_NEAR (dial.presence, row.presence, 0.002);
        EXPECT_NEAR (dial.locked, row.glow, 0.002);
        // The count may be off by one: at 36 frames a sample is 0.6 s old, right on the age limit,
        // where rounding in the summed frame times can decide.
        EXPECT_NEAR (dial.count, row.trail, 1);
    }

    // Every sample of a steady voice joins the one before it.
    for (int i = 0; i < 10; ++i)
        step (&inTune);
    for (int i = 1; i < dial.count; ++i)
        EXPECT_TRUE (dial.sample (i).joined);
    Reading jump = inTune;
    // The reading leaps 42 cents, but joining goes by the eased value. At 0.3 of the gap per frame
    // the first step is 12.6 cents and the second about 8.8.
    jump.cents = 45.0f;
    jump.note = 57.45f;
    step (&jump);
    step (&jump);
    EXPECT_TRUE (dial.sample (dial.count - 1).joined) << "eased cents move by less than 20 per frame";

    // A held note drifting from -3 to +3 cents keeps the glow lit.
    for (float c = -3.0f; c <= 3.0f; c += 0.5f)
    {
        // Each of the 13 values is held for five frames. Steps of 0.5 are exact in float, so +3 is
        // reached as well.
        Reading drift = inTune;
        drift.cents = c;
        for (int i = 0; i < 5; ++i)
            step (&drift);
    }
    EXPECT_GT (dial.locked, 0.99f);

    // Silence: once the trail is gone and the needle is still, the analyser does
    // not repaint (the meters' peaks may still be falling).
    for (int i = 0; i < 120; ++i)
        step (nullptr);
    // Drops the repaints of the fade-out, so that only the next frame is judged.
    window.repainted.clear();
    step (nullptr);
    EXPECT_FALSE (window.repainted.intersectsRectangle (view->analyser.getBounds()))
        << window.repainted.getBounds().toString();
}

TEST_F (LiveAnalyserUpdate, ReducedMotionKeepsNoTrailAndJumps)
{
    style (CircularAnalyser::Style::dial3d);
    motion.reduceMotion = true;
    Reading inTune;
    inTune.cents = 2.0f;
    step (&inTune);
    // The voiced frame leaves no sample, and values that one eased frame would bring to 0.35, 0.25
    // and 0.6 are at their targets at once, so they can be compared exactly.
    EXPECT_EQ (view->analyser.dialState.count, 0);
    EXPECT_EQ (view->analyser.dialState.presence, 1.0f);
    EXPECT_EQ (view->analyser.dialState.locked, 1.0f);
    EXPECT_EQ (view->analyser.smoothedCents, 2.0f);
}

// The aura's energy rises with a 25 ms time constant and falls with 200 ms;
// -33 dBFS is half way on its scale; 0.45 s of silence empties it.
TEST_F (LiveAnalyserUpdate, AuraStatePerFrame)
{
    style (CircularAnalyser::Style::blueAura);
    kelmora::test::RepaintRecorder window (*view);
    const auto& aura = view->analyser.auraState;

    Reading voice;
    voice.level = std::pow (10.0f, -33.0f / 20.0f);
    // Energy after n voiced frames on the way from 0 to 0.5: about 0.243 after one frame and 0.368
    // after two.
    const auto rise = [] (int n) { return 0.5f * (1.0f - std::exp (-(float) n * (float) frameStep / 0.025f)); };
    struct Row
    {
        int frames;
        const Reading* reading;
        float energy;
        bool voiced;
        int note;
        int status;
    };
    // Silence starts with the sixth frame that has no reading, so the eighth is the third falling
    // one: 0.5 * exp (-0.05 / 0.2) is about 0.389. The note outlives the voice there, and goes
    // only in the last row, 48 frames or 0.8 s after the last reading.
    const Row rows[] = {
        { 1, &voice, rise (1), true, 57, 2 },
        { 1, &voice, rise (2), true, 57, 2 },
        { 28, &voice, 0.5f, true, 57, 2 },
        { 5, nullptr, 0.5f, true, 57, 2 },   // the last reading counts for 0.1 s
        { 3, nullptr, 0.5f * std::exp (-3.0f * (float) frameStep / 0.2f), false, 57, 1 }, // then falls silent
        { 40, nullptr, 0.0f, false, -1, 0 }, // unvoiced 0.35 s clears the note; 0.45 s silent empties it
    };
    for (const auto& row : rows)
    {
        for (int i = 0; i < row.frames; ++i)
            step (row.reading);
        SCOPED_TRACE (row.frames);
        EXPECT_NEAR (aura.energy, row.energy, 0.02);
        EXPECT_EQ (aura.voiced, row.voiced);
        EXPECT_EQ (aura.note, row.note);
        EXPECT_EQ (aura.status, row.status);
    }
    for (float d : aura.displacement)
        EXPECT_EQ (d, 0.0f);

    window.repainted.clear();
    step (nullptr);
    EXPECT_FALSE (window.repainted.intersectsRectangle (view->analyser.getBounds()))
        << "an empty aura that did not move is not repainted";
    motion.bypassBlend = 0.5f;
    // The aura is still empty and silent, so the changed blend is the only cause left for a
    // repaint.
    step (nullptr);
    EXPECT_FALSE (window.repainted.isEmpty()) << "the bypass blend repaints it";
}

TEST_F (LiveAnalyserUpdate, ClassicRepaintsEveryFrameOnlyWhileShown)
{
    style (CircularAnalyser::Style::classic);
    kelmora::test::RepaintRecorder window (*view);
    const auto analyserArea = view->analyser.getBounds();
    for (int i = 0; i < 3; ++i)
    {
        window.repainted.clear();
        step (nullptr);
        // The whole area has to be covered, even though no reading has arrived yet.
        EXPECT_TRUE (window.repainted.containsRectangle (analyserArea)) << i;
    }

    Reading voice;
    step (&voice);
    EXPECT_TRUE (view->analyser.live.voiced);
    EXPECT_NEAR (view->analyser.smoothedCents, 30.0f * 0.3f, 0.01f) << "eased by 0.7 per frame";

    view->analyser.setVisible (false);
    window.repainted.clear();
    step (nullptr);
    EXPECT_FALSE (window.repainted.intersectsRectangle (analyserArea));
}

TEST_F (LiveAnalyserUpdate, TheKeyboardFollowsKeyAndScaleOnlyWhenTheyChange)
{
    style (CircularAnalyser::Style::dial3d);
    setPlain ("scale", 1.0f); // major
    setPlain ("key", 0.0f);
    step (nullptr);
    auto& keys = view->analyser.keys;
    // Bit k stands for pitch class k counted from C, whatever the key: 2741 is 0b101010110101, the
    // notes C D E F G A B.
    EXPECT_EQ (view->analyser.shownMask, 2741);
    EXPECT_TRUE (keys[0].isRoot);
    EXPECT_EQ (keys[0].getTitle(), "Scale note C (root)");

    setPlain ("key", 2.0f); // D major: D E F# G A B C#
    step (nullptr);
    // The C major pattern moved up two places within 12 bits; bit 11 wraps round to bit 1, which
    // is C#.
    EXPECT_EQ (view->analyser.shownMask, (juce::uint16) 0b101011010110);
    for (int k = 0; k < 12; ++k)
    {
        const juce::String name (kelmora::dsp::note::pitchClassName (k));
        EXPECT_EQ (keys[(size_t) k].isRoot, k == 2) << k;
        EXPECT_EQ (keys[(size_t) k].getTitle(), "Scale note " + name + (k == 2 ? " (root)" : "")) << k;
        EXPECT_EQ (keys[(size_t) k].getToggleState(), ((0b101011010110 >> k) & 1) != 0) << k;
    }

    // Unchanged: no key is retitled.
    keys[5].setTitle ("marker");
    // A refresh of the keys would put a "Scale note" title over the marker.
    step (nullptr);
    EXPECT_EQ (keys[5].getTitle(), "marker");
}
} // namespace
