/*
 * Checks how buildSnapshot carries out edits of note timing, on one stereo phrase that the tests
 * share. A test copies the phrase's notes, changes timeOffset or durationScale, renders, and then
 * compares tile ranges, counters and played samples with values worked out from the edit. A warped
 * range appears twice in a snapshot: in timeTiles under a key of its own, and in tiles as a
 * composite with key 0. Rendering again with the previous snapshot shows which of these carry
 * over.
 */
#include "manual/render/SoloMelodyRenderer.h"

#include "manual/render/SungTake.h"
#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace kelmora::test::solo_melody_time_pass_test
{
using kelmora::manual::Analysis;
using kelmora::manual::buildSnapshot;
using kelmora::manual::RenderSnapshot;
using kelmora::manual::SourceAudio;
using kelmora::test::ReferencePitchTracker;
using kelmora::test::SyntheticNote;
using kelmora::test::SyntheticVoice;
using Note = kelmora::manual::ManualDocument::Note;
using AutoTune = kelmora::manual::ManualDocument::AutoTune;

namespace
{
constexpr double sampleRate = 48000.0;
// 4800 samples: how far a warped range is expected to reach past the edited note on either side.
const auto margin = (std::int64_t) std::lround (0.1 * sampleRate);
// 144 samples. The level is left unchecked this close to the edges of a hold, where the fades run.
const auto holdFade = 0.003 * sampleRate;

/** A stereo phrase: a long note, a second note right after it, a rest, a third note far away. */
struct Take : kelmora::test::SungTake
{
    Take()
        : SungTake (sampleRate, 2,
                    { SyntheticNote { 57.0, 0.5, 0.0 }, SyntheticNote { 59.0, 0.3, 0.7 }, SyntheticNote { 60.0, 0.5, 0.3 } },
                    "00000000000000ff")
    {
    }

    /** Notes exactly where the voice sings them: the first ends where the second starts. */
    std::vector<Note> notes() const
    {
        // Taken from the sung clip and not from the analysis, so no detection error enters the
        // boundaries from which the tests compute tile ranges.
        std::vector<Note> result;
        for (const auto& sung : clip.notes)
        {
            Note note;
            note.start = sung.startSeconds;
            note.end = sung.endSeconds;
            note.centre = (float) sung.midiPitch;
            result.push_back (note);
        }
        return result;
    }

    // The progress callback is empty, so nothing can refuse the render and a null result is a
    // failure.
    std::shared_ptr<RenderSnapshot> render (const std::vector<Note>& notes, const RenderSnapshot* previous = nullptr) const
    {
        return buildSnapshot (audio, *analysis, notes, previous, {}, AutoTune {}, nullptr);
    }

    std::int64_t length() const { return audio.audio->getNumSamples(); }
};

const Take& take()
{
    // Built on first use and shared by the tests. It is const, so each test edits its own copy of
    // the notes.
    static const Take shared;
    return shared;
}

// Reads one sample through RenderSnapshot::read. The read covers two channels, so the one not
// asked for goes to a spare variable: for channel 0, dest[1] points at `other`. The channel must
// be 0 or 1, because 1 - channel is used as an index.
float played (const RenderSnapshot& snapshot, int channel, std::int64_t position)
{
    float value = 0.0f;
    float* dest[] = { &value, &value };
    float other = 0.0f;
    dest[1 - channel] = &other;
    snapshot.read (dest, 2, 0, position, 1, true);
    return value;
}
} // namespace

TEST (SoloMelodyTimePass, MovingANoteLaterHoldsSilenceBehindItAndFadesIntoTheTake)
{
    const auto& t = take();
    auto notes = t.notes();
    ASSERT_EQ (notes.size(), 3u);
    ASSERT_DOUBLE_EQ (notes[0].end, notes[1].start);

    // The second note starts 50 ms later and ends where it did: the map holds over 50 ms.
    const double shift = 0.05;
    notes[1].timeOffset = shift;
    // The 0.3 s note keeps 0.25 s, a scale of about 0.833, so start + 0.05 + 0.25 is the old end
    // and nothing after the note moves.
    notes[1].durationScale = (notes[1].end - notes[1].start - shift) / (notes[1].end - notes[1].start);
    const auto snapshot = t.render (notes);
    ASSERT_NE (snapshot, nullptr);

    // Rounded outwards, floor here and ceil below, so that a boundary between two samples stays
    // inside. The range is about 14400 + 2 * 4800 = 24000 samples long.
    const auto rangeStart = (std::int64_t) std::floor (notes[1].start * sampleRate) - margin;
    const auto rangeEnd = (std::int64_t) std::ceil ((notes[1].start + shift + (notes[1].end - notes[1].start) * notes[1].durationScale) * sampleRate) + margin;
    ASSERT_EQ (snapshot->timeTiles.size(), 1u);
    EXPECT_EQ (snapshot->timeTiles[0]->start, rangeStart);
    EXPECT_EQ (snapshot->timeTiles[0]->end(), rangeEnd);
    EXPECT_NE (snapshot->timeTiles[0]->key, 0u);
    EXPECT_EQ (snapshot->processedSegments, 1);
    ASSERT_EQ (snapshot->tiles.size(), 1u);
    // The composite carries key 0, unlike the time tile it is built from.
    EXPECT_EQ (snapshot->tiles[0]->key, 0u);
    EXPECT_EQ (snapshot->tiles[0]->start, rangeStart);
    EXPECT_EQ (snapshot->tiles[0]->end(), rangeEnd);
    EXPECT_EQ (snapshot->renderedTiles, 1);

    // Silence inside the hold, full level 3 ms past its edges.
    const double holdStart = notes[1].start * sampleRate, holdEnd = (notes[1].start + shift) * sampleRate;
    // The hold is 2400 samples long; without 144 at each edge, about 2112 must be exactly zero in
    // both channels.
    for (int c = 0; c < 2; ++c)
        for (auto x = (std::int64_t) std::ceil (holdStart + holdFade); x < (std::int64_t) (holdEnd - holdFade); ++x)
            ASSERT_EQ (played (*snapshot, c, x), 0.0f) << x;
    // A single sample may lie on a zero crossing, so the mean magnitude over 480 samples (10 ms)
    // is tested.
    double after = 0.0;
    for (auto x = (std::int64_t) (holdEnd + holdFade); x < (std::int64_t) (holdEnd + holdFade) + 480; ++x)
        after += std::abs (played (*snapshot, 0, x));
    EXPECT_GT (after / 480.0, 0.01);

    // Joins: the first and last samples of the range are the unwarped take, and it blends in over 10 ms.
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (played (*snapshot, c, rangeStart), t.audio.audio->getSample (c, (int) rangeStart));
        // end() is exclusive, so the last sample of the range is at rangeEnd - 1.
        EXPECT_EQ (played (*snapshot, c, rangeEnd - 1), t.audio.audio->getSample (c, (int) rangeEnd - 1));
    }
}

TEST (SoloMelodyTimePass, EditsBelowHalfASampleChangeNothing)
{
    const auto& t = take();
    auto notes = t.notes();
    notes[2].transpose = 2.0;
    // 0.4 of a sample. The transposed third note still gives a pitch tile, so the render has
    // something to show while the time pass adds nothing.
    notes[1].timeOffset = 0.4 / sampleRate;
    const auto snapshot = t.render (notes);
    ASSERT_NE (snapshot, nullptr);
    EXPECT_TRUE (snapshot->timeTiles.empty());
    EXPECT_EQ (snapshot->processedSegments, 0);
    // The same tile objects, which means no composite was laid over them.
    EXPECT_EQ (snapshot->tiles, snapshot->keyedTiles);
    EXPECT_EQ (snapshot->tiles.size(), 1u);
}

TEST (SoloMelodyTimePass, UnchangedTimeTilesAreReusedAfterAPitchEditElsewhere)
{
    const auto& t = take();
    auto notes = t.notes();
    notes[1].timeOffset = 0.05;
    notes[1].durationScale = (notes[1].end - notes[1].start - 0.05) / (notes[1].end - notes[1].start);
    notes[2].transpose = 1.0;
    const auto first = t.render (notes);
    ASSERT_EQ (first->processedSegments, 1);

    notes[2].transpose = 2.0;
    const auto second = t.render (notes, first.get());
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->reusedTiles, 1);
    // A reused time tile does not count as processed, although the composite made from it counts
    // as rendered below.
    EXPECT_EQ (second->processedSegments, 0);
    EXPECT_EQ (second->timeTiles, first->timeTiles);
    // The new pitch tile plus the rebuilt composite tile.
    EXPECT_EQ (second->renderedTiles, 2);
    ASSERT_EQ (second->tiles.size(), 2u);
    // The composite is a new object, but the pitch edit lies outside its range, so its samples
    // must not change. Every 97th one is compared, about 250 in all.
    EXPECT_NE (second->tiles[0], first->tiles[0]);
    for (auto x = second->tiles[0]->start; x < second->tiles[0]->end(); x += 97)
        ASSERT_EQ (second->tiles[0]->audio.getSample (1, (int) (x - second->tiles[0]->start)),
                   first->tiles[0]->audio.getSample (1, (int) (x - first->tiles[0]->start)));
}

TEST (SoloMelodyTimePass, ALengthenedNoteKeepsItsPitch)
{
    const auto& t = take();
    auto notes = t.notes();
    // 0.3 s becomes 0.45 s, which uses 0.15 s of the 0.7 s rest and does not reach the third note.
    notes[1].durationScale = 1.5; // into the rest after it
    const auto snapshot = t.render (notes);
    ASSERT_NE (snapshot, nullptr);
    ASSERT_EQ (snapshot->processedSegments, 1);

    std::vector<float> output ((size_t) t.length());
    std::vector<float> unused ((size_t) t.length());
    float* dest[] = { output.data(), unused.data() };
    snapshot->read (dest, 2, 0, 0, (int) t.length(), true);

    const ReferencePitchTracker tracker;
    const auto& note = notes[1];
    std::vector<double> deviations;
    // Cutting 60 ms from both ends leaves about 0.18 s, or some 18 frames, enough for the minimum
    // of 10 below.
    for (double s = note.start + 0.06; s < note.end - 0.06; s += 0.01)
    {
        const auto source = tracker.analyseFrame (t.clip.samples, sampleRate, 60.0, 1000.0, s);
        // The same moment of the note in the output: 0.1 s after its start is heard 0.15 s after
        // it.
        const auto heard = tracker.analyseFrame (output, sampleRate, 60.0, 1000.0, note.start + 1.5 * (s - note.start));
        if (source.f0Hz > 0.0 && heard.f0Hz > 0.0)
            deviations.push_back (1200.0 * std::log2 (heard.f0Hz / source.f0Hz));
    }
    ASSERT_GT (deviations.size(), 10u);
    // The median lets a few mistracked frames pass. Slowing by plain resampling would give 1200 *
    // log2(1 / 1.5), about -702 cents.
    std::sort (deviations.begin(), deviations.end());
    const auto median = deviations[deviations.size() / 2];
    std::cout << "lengthened 1.5x: median " << median << " cents over " << deviations.size() << " frames\n";
    EXPECT_LT (std::abs (median), 5.0);
}
} // namespace kelmora::test::solo_melody_time_pass_test
