/*
 * Checks that renderTake() hands each algorithm kind to the right engine and passes a stop request
 * on. The first test builds the expected snapshots by calling the engines directly, then compares
 * what is heard from them with what renderTake() returns for the same take and notes. The second
 * refuses to continue at the first question and expects no snapshot. Both transpose one note of a
 * short sung take, since unedited notes would give the engines nothing to do.
 */
#include "manual/render/ChordRenderer.h"
#include "manual/render/RenderTake.h"
#include "manual/render/SegmentRenderer.h"
#include "manual/render/SoloMelodyRenderer.h"
#include "manual/render/SungTake.h"

#include <gtest/gtest.h>

using kelmora::manual::AlgorithmKind;
using kelmora::manual::RenderSnapshot;

namespace
{
// Reads the whole take from sample 0 with the tiles laid over it, so output index and base index
// are the same.
juce::AudioBuffer<float> played (const RenderSnapshot& snapshot)
{
    const auto length = snapshot.base->getNumSamples();
    juce::AudioBuffer<float> out (snapshot.base->getNumChannels(), length);
    snapshot.read (out.getArrayOfWritePointers(), out.getNumChannels(), 0, 0, length, true);
    return out;
}

// Compares exact sample values, so the engines must give identical results for identical input.
// The loop bounds come from a, so b needs at least as many channels and samples; here both are
// rendered from one take.
bool samePlayback (const RenderSnapshot& a, const RenderSnapshot& b)
{
    const auto x = played (a), y = played (b);
    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int i = 0; i < x.getNumSamples(); ++i)
            if (x.getSample (c, i) != y.getSample (c, i))
                return false;
    // Tile counts are compared as well, because a tile that merely repeats the base cannot be
    // heard.
    return a.keyedTiles.size() == b.keyedTiles.size() && a.tiles.size() == b.tiles.size();
}

// True without tiles, and also where tiles hold the same samples as the base.
bool playsTheTakeUnchanged (const RenderSnapshot& snapshot)
{
    const auto out = played (snapshot);
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (out.getSample (c, i) != snapshot.base->getSample (c, i))
                return false;
    return true;
}
} // namespace

// Every kind reaches the engine that serves it: the result is the one that engine gives
// for the same input. A transposed note shows the engines apart: rhythmic (and an
// unresolved automatic) ignore transposition, the others render it.
TEST (RenderTake, EachKindIsRenderedByItsEngine)
{
    const kelmora::test::SungTake take (44100.0, 1, { { 57.0, 0.4, 0.1 }, { 60.0, 0.4, 0.1 } }, "00000000000000aa");
    auto notes = kelmora::test::notesOf (*take.analysis);
    ASSERT_FALSE (notes.empty());
    notes.front().transpose = 2.0;
    const kelmora::manual::ManualDocument::AutoTune autoTune;

    // These calls get the same notes and settings as renderTake() below, with no previous snapshot
    // and no progress callback, so only the choice of engine can make a difference.
    const auto solo = kelmora::manual::buildSnapshot (take.audio, *take.analysis, notes, nullptr, {}, autoTune, nullptr);
    const auto sustain = kelmora::manual::buildPolySnapshot (take.audio, *take.analysis, notes, {}, false);
    const auto attack = kelmora::manual::buildPolySnapshot (take.audio, *take.analysis, notes, {}, true);
    const auto segment = [&] (AlgorithmKind kind)
    { return kelmora::manual::buildSegmentSnapshot (take.audio, kind, notes, nullptr, {}); };

    struct Case
    {
        AlgorithmKind kind;
        std::shared_ptr<const RenderSnapshot> expected;
        bool rendersTheTranspose;
    };
    const Case cases[] = {
        { AlgorithmKind::soloMelody, solo, true },
        { AlgorithmKind::polySustain, sustain, false }, // no chord components: the note plays unchanged
        { AlgorithmKind::polyAttack, attack, false },
        { AlgorithmKind::general, segment (AlgorithmKind::general), true },
        { AlgorithmKind::tunedRhythm, segment (AlgorithmKind::tunedRhythm), true },
        { AlgorithmKind::rhythmic, segment (AlgorithmKind::rhythmic), false },
        { AlgorithmKind::automatic, segment (AlgorithmKind::automatic), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.kind);
        const auto rendered = kelmora::manual::renderTake (c.kind, take.audio, *take.analysis, notes, nullptr, {},
                                                           autoTune, nullptr);
        ASSERT_NE (rendered, nullptr);
        EXPECT_TRUE (samePlayback (*rendered, *c.expected));
        // Equality alone would also hold if both snapshots ignored the transposition, so this pins
        // down which kinds must change the sound.
        EXPECT_EQ (! playsTheTakeUnchanged (*rendered), c.rendersTheTranspose);
    }
}

TEST (RenderTake, AStopRequestGivesNoSnapshotForEveryEngine)
{
    const kelmora::test::SungTake take (44100.0, 1, { { 57.0, 0.4, 0.1 }, { 60.0, 0.4, 0.1 } }, "00000000000000ab");
    auto notes = kelmora::test::notesOf (*take.analysis);
    ASSERT_FALSE (notes.empty());
    notes.front().transpose = 2.0;
    // The rhythmic kind ignores the transposition, so without the gain change it would have
    // nothing to render and no occasion to ask whether to go on.
    notes.front().gainDb = -3.0; // a change every engine renders
    // Returning false asks the render to stop, whatever fraction is reported.
    const auto stop = [] (float) { return false; };

    // (The chord engine has no chord components to work on in a sung line, so it asks nothing.)
    for (const auto kind : { AlgorithmKind::soloMelody, AlgorithmKind::general, AlgorithmKind::tunedRhythm,
                             AlgorithmKind::rhythmic })
    {
        SCOPED_TRACE ((int) kind);
        // A stopped render must return null, not a snapshot with only some of its tiles.
        EXPECT_EQ (kelmora::manual::renderTake (kind, take.audio, *take.analysis, notes, nullptr, stop, {}, nullptr),
                   nullptr);
    }
}
