#include "manual/render/NoteTerms.h"
#include "manual/render/SegmentRenderer.h"
#include "manual/render/SpanRenderers.h"
#include "manual/session/BackgroundJob.h"
#include "support/AllocationLimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <vector>

namespace kelmora::test::segment_renderer_test
{
using kelmora::manual::AlgorithmKind;
using kelmora::manual::buildSegmentSnapshot;
using kelmora::manual::RenderSnapshot;
using kelmora::manual::RenderTile;
using kelmora::manual::SourceAudio;
using Note = kelmora::manual::ManualDocument::Note;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double twoPi = 6.283185307179586476925286766559;

/** One second of stereo: two tones and a little noise (seed printed), no sample repeated. */
SourceAudio makeTake (double seconds = 1.0, unsigned seed = 23)
{
    const auto length = (int) std::llround (seconds * sampleRate);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, length);
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.01f);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        buffer->setSample (0, i, 0.5f * (float) std::sin (twoPi * 330.0 * t) + noise (random));
        buffer->setSample (1, i, 0.3f * (float) std::sin (twoPi * 550.0 * t + 0.4) + noise (random));
    }
    std::cout << "take noise seed " << seed << "\n";

    SourceAudio source;
    source.audio = buffer;
    source.sampleRate = sampleRate;
    source.hash = "0123456789abcdef";
    return source;
}

Note makeNote (double start, double end)
{
    Note note;
    note.start = start;
    note.end = end;
    note.centre = 60.0f;
    return note;
}

std::int64_t sampleAt (double seconds) { return std::llround (seconds * sampleRate); }

std::shared_ptr<const RenderSnapshot> render (AlgorithmKind kind, const SourceAudio& source, const std::vector<Note>& notes,
                                              const RenderSnapshot* previous = nullptr)
{
    return buildSegmentSnapshot (source, kind, notes, previous, {});
}

/** Output tile sample minus the take's own sample, the part an edit added. */
float addedAt (const RenderTile& tile, const juce::AudioBuffer<float>& take, int channel, std::int64_t sample)
{
    return tile.audio.getSample (channel, (int) (sample - tile.start)) - take.getSample (channel, (int) sample);
}
} // namespace

TEST (SegmentKey, TextJoinsHashSpanStretchAndShift)
{
    using kelmora::manual::segmentKey;
    using kelmora::manual::segmentKeyText;

    EXPECT_EQ (segmentKeyText ("0123456789abcdef", 4410, 8820, 1.0, 0.0), "0123456789abcdef|4410|8820|1.000000000|0.000000000");
    EXPECT_EQ (segmentKeyText ("ff", 0, 12, 1.25, -2.5), "ff|0|12|1.250000000|-2.500000000");
    EXPECT_EQ (segmentKeyText ("ff", 0, 12, 0.9999999999, 1.0e-10), "ff|0|12|1.000000000|0.000000000");

    const auto key = segmentKey ("ff|0|12|1.250000000|-2.500000000");
    EXPECT_EQ (key, segmentKey (juce::String ("ff|0|12|1.25") + "0000000|-2.500000000"));
    EXPECT_NE (key, segmentKey ("ff|0|12|1.250000000|-2.500000001"));
    EXPECT_NE (key, segmentKey ("ff|0|13|1.250000000|-2.500000000"));
    EXPECT_NE (key, 0u);
}

// Which edits each kind renders, and which of them go through a span renderer.
TEST (SegmentRenderer, KindsHonourTheirNoteFields)
{
    const auto take = makeTake();
    struct Edit
    {
        const char* name;
        std::function<void (Note&)> apply;
    };
    const std::vector<Edit> edits {
        { "transpose", [] (Note& n) { n.transpose = 3.0; } },
        { "macro", [] (Note& n) { n.macroTarget = 64.0; n.macroCentre = 0.5; } },
        { "durationScale", [] (Note& n) { n.durationScale = 1.5; } },
        { "gain", [] (Note& n) { n.gainDb = -6.0; } },
        { "level macro", [] (Note& n) { n.levelDelta = 3.0; n.levelLift = 1.0; } },
        { "timeOffset", [] (Note& n) { n.timeOffset = 0.05; } },
        { "fadeIn", [] (Note& n) { n.fadeInSeconds = 0.02; } },
        { "fadeOut", [] (Note& n) { n.fadeOutSeconds = 0.02; } },
    };
    struct Row
    {
        AlgorithmKind kind;
        // per edit above: 0 not rendered, 1 rendered as a copy, 2 rendered through a span renderer
        std::vector<int> expected;
    };
    const std::vector<Row> rows {
        { AlgorithmKind::general, { 2, 2, 2, 1, 1, 1, 1, 1 } },
        { AlgorithmKind::rhythmic, { 0, 0, 0, 1, 1, 1, 1, 1 } },
        { AlgorithmKind::tunedRhythm, { 2, 2, 0, 1, 1, 1, 1, 1 } },
        { AlgorithmKind::automatic, { 0, 0, 0, 1, 1, 1, 1, 1 } },
    };

    for (const auto& row : rows)
        for (size_t e = 0; e < edits.size(); ++e)
        {
            auto note = makeNote (0.3, 0.5);
            edits[e].apply (note);
            const auto snapshot = render (row.kind, take, { makeNote (0.1, 0.2), note });
            ASSERT_NE (snapshot, nullptr);

            const auto rendered = snapshot->tiles.empty() ? 0 : snapshot->processedSegments > 0 ? 2 : 1;
            EXPECT_EQ (rendered, row.expected[e]) << "kind " << (int) row.kind << ", " << edits[e].name;
            EXPECT_EQ (snapshot->keyedTiles.size(), rendered > 0 ? 1u : 0u) << edits[e].name;
            EXPECT_EQ (snapshot->renderedTiles, (int) snapshot->tiles.size());
            EXPECT_EQ (snapshot->base, take.audio);
            EXPECT_TRUE (snapshot->frames.empty());
            EXPECT_EQ (snapshot->clampedNotes, 0);
        }
}

TEST (SegmentRenderer, NothingChangedGivesNoTiles)
{
    const auto take = makeTake();
    for (const auto& notes : { std::vector<Note> {}, std::vector<Note> { makeNote (0.1, 0.3), makeNote (0.4, 0.6) } })
    {
        const auto snapshot = render (AlgorithmKind::general, take, notes);
        ASSERT_NE (snapshot, nullptr);
        EXPECT_TRUE (snapshot->tiles.empty());
        EXPECT_TRUE (snapshot->keyedTiles.empty());
        EXPECT_EQ (snapshot->renderedTiles + snapshot->processedSegments + snapshot->reusedTiles, 0);
        EXPECT_EQ (snapshot->outputPeak, 0.0f);
        EXPECT_EQ (snapshot->sourcePeak, 0.0f);
        EXPECT_GE (snapshot->renderMs, 0.0);
    }

    SourceAudio empty;
    empty.sampleRate = sampleRate;
    const auto nothing = render (AlgorithmKind::general, empty, { makeNote (0.1, 0.3) });
    ASSERT_NE (nothing, nullptr);
    EXPECT_EQ (nothing->base, nullptr);
    EXPECT_EQ (nothing->renderMs, 0.0);
}

// A gain change leaves take + faded span x (gain - 1): the fade rises from exactly 0 over 1 ms and
// falls over the last 5 ms to 1 / (5 ms of samples), and nothing outside the note changes.
TEST (SegmentRenderer, GainChangeBlendsThroughTheSegmentFades)
{
    const auto take = makeTake();
    auto note = makeNote (0.3, 0.5);
    note.gainDb = 20.0 * std::log10 (3.0); // factor 3: the added part is twice the faded span
    const auto snapshot = render (AlgorithmKind::rhythmic, take, { note });
    ASSERT_EQ (snapshot->tiles.size(), 1u);
    const auto& tile = *snapshot->tiles[0];
    const auto start = sampleAt (0.3), end = sampleAt (0.5), n = end - start;
    EXPECT_EQ (tile.start, start);
    EXPECT_EQ (tile.end(), end);

    for (int c = 0; c < 2; ++c)
        for (auto j = start; j < end; ++j)
        {
            const auto offset = j - start;
            const auto fade = std::clamp (std::min ((double) (n - offset) / (0.005 * sampleRate), (double) offset / (0.001 * sampleRate)), 0.0, 1.0);
            ASSERT_NEAR (addedAt (tile, *take.audio, c, j), 2.0 * fade * take.audio->getSample (c, (int) j), 2.0e-6)
                << "channel " << c << ", span sample " << offset;
        }

    // The fade's ends, as numbers.
    EXPECT_EQ (kelmora::manual::segmentFade (0, n, sampleRate), 0.0f);
    EXPECT_FLOAT_EQ (kelmora::manual::segmentFade (22, n, sampleRate), (float) (22.0 / 44.1));
    EXPECT_EQ (kelmora::manual::segmentFade (45, n, sampleRate), 1.0f);
    EXPECT_EQ (kelmora::manual::segmentFade (n - 221, n, sampleRate), 1.0f);
    EXPECT_FLOAT_EQ (kelmora::manual::segmentFade (n - 1, n, sampleRate), (float) (1.0 / 220.5));
    EXPECT_GT (snapshot->outputPeak, snapshot->sourcePeak);
}

// A moved note: removed at its place, played from its destination. Its render span reaches from
// the one place to the other, so it is one tile however far it moved.
TEST (SegmentRenderer, MovedNoteSpansMergeWhenTheyTouch)
{
    const auto take = makeTake();
    const auto span = 0.1;
    for (const auto offset : { 0.05, span, 0.2, -0.2 })
    {
        auto note = makeNote (0.4, 0.4 + span);
        note.timeOffset = offset;
        const auto snapshot = render (AlgorithmKind::rhythmic, take, { note });
        ASSERT_EQ (snapshot->tiles.size(), 1u) << "offset " << offset;

        const auto start = sampleAt (0.4), end = sampleAt (0.4 + span), n = end - start;
        const auto destination = sampleAt (0.4 + offset);
        ASSERT_EQ (snapshot->tiles.front()->start, std::min (start, destination));
        ASSERT_EQ (snapshot->tiles.back()->end(), std::max (end, destination + n));

        // Where the two places do not overlap: the span is gone, the copy plays at the destination.
        RenderSnapshot played = *snapshot;
        std::vector<float> left ((size_t) take.audio->getNumSamples()), right (left.size());
        float* channels[] { left.data(), right.data() };
        played.read (channels, 2, 0, 0, (int) left.size(), true);
        if (std::abs (offset) >= span)
            for (std::int64_t k = 300; k < n - 300; k += 97) // well inside both fades
            {
                EXPECT_NEAR (left[(size_t) (start + k)], 0.0f, 1.0e-6);
                EXPECT_NEAR (left[(size_t) (destination + k)],
                             take.audio->getSample (0, (int) (destination + k)) + take.audio->getSample (0, (int) (start + k)), 1.0e-6);
            }
    }

    // Two moved notes whose spans touch make one tile; a sample apart, two.
    for (const auto& [gap, tiles] : { std::pair { 0.0, size_t { 1 } }, std::pair { 1.0 / sampleRate, size_t { 2 } } })
    {
        auto first = makeNote (0.1, 0.2), second = makeNote (0.3 + gap, 0.4);
        first.timeOffset = 0.1;
        second.gainDb = 2.0;
        EXPECT_EQ (render (AlgorithmKind::rhythmic, take, { first, second })->tiles.size(), tiles) << "gap " << gap;
    }

    // Two notes whose spans touch make one tile; a sample apart, two.
    for (const auto& [gap, tiles] : { std::pair { 0.0, size_t { 1 } }, std::pair { 1.0 / sampleRate, size_t { 2 } } })
    {
        auto first = makeNote (0.2, 0.3), second = makeNote (0.3 + gap, 0.4);
        first.gainDb = second.gainDb = 3.0;
        EXPECT_EQ (render (AlgorithmKind::rhythmic, take, { first, second })->tiles.size(), tiles) << "gap " << gap;
    }
}

// A destination clamped to the take's end removes the span and plays nothing; clamped to 0 it
// plays the copy from the first sample. A span reaching past the end is cut there.
TEST (SegmentRenderer, DestinationsAreClampedToTheTake)
{
    const auto take = makeTake();
    const auto length = (std::int64_t) take.audio->getNumSamples();
    const auto start = sampleAt (0.5), end = sampleAt (0.6), n = end - start;

    auto late = makeNote (0.5, 0.6);
    late.timeOffset = 5.0;
    const auto gone = render (AlgorithmKind::rhythmic, take, { late });
    ASSERT_EQ (gone->tiles.size(), 1u);
    EXPECT_EQ (gone->tiles[0]->start, start);
    EXPECT_EQ (gone->tiles[0]->end(), length);
    for (auto j = start + 300; j < end - 300; j += 31)
        EXPECT_NEAR (gone->tiles[0]->audio.getSample (0, (int) (j - start)), 0.0f, 1.0e-6);
    for (auto j = end; j < length; j += 31)
        EXPECT_EQ (gone->tiles[0]->audio.getSample (1, (int) (j - start)), take.audio->getSample (1, (int) j));

    auto early = makeNote (0.5, 0.6);
    early.timeOffset = -3.0;
    const auto first = render (AlgorithmKind::rhythmic, take, { early });
    ASSERT_EQ (first->tiles.size(), 1u);
    EXPECT_EQ (first->tiles[0]->start, 0);
    EXPECT_EQ (first->tiles[0]->end(), end);
    EXPECT_NEAR (addedAt (*first->tiles[0], *take.audio, 0, 1000), take.audio->getSample (0, (int) (start + 1000)), 1.0e-6);
    EXPECT_EQ (addedAt (*first->tiles[0], *take.audio, 0, n + 10), 0.0f);

    auto nearEnd = makeNote (0.95, 0.99);
    nearEnd.timeOffset = 0.03;
    const auto cut = render (AlgorithmKind::rhythmic, take, { nearEnd });
    ASSERT_EQ (cut->tiles.size(), 1u);
    EXPECT_EQ (cut->tiles[0]->end(), length);
}

// Tuned rhythm at +12: the tile is half the span (floor), its first 20 ms the unshifted source,
// then a 10 ms raised-cosine crossfade into the resampled sound; duration scale is ignored.
TEST (SegmentRenderer, TunedRhythmOctaveUpKeepsTheAttack)
{
    const auto take = makeTake();
    auto note = makeNote (0.2, 0.5);
    note.transpose = 12.0;
    note.durationScale = 3.0;
    const auto snapshot = render (AlgorithmKind::tunedRhythm, take, { note });
    ASSERT_EQ (snapshot->keyedTiles.size(), 1u);
    EXPECT_EQ (snapshot->processedSegments, 1);

    const auto start = sampleAt (0.2), end = sampleAt (0.5), n = end - start;
    const auto& segment = snapshot->keyedTiles[0]->audio;
    EXPECT_EQ (segment.getNumSamples(), (int) (n / 2));
    EXPECT_EQ (segment.getNumChannels(), 2);

    const auto plain = kelmora::manual::resampledSegment (*take.audio, start, end, 12.0, sampleRate);
    const auto held = sampleAt (0.02), blend = sampleAt (0.01);
    for (int c = 0; c < 2; ++c)
        for (std::int64_t k = 0; k < held + blend + 200; ++k)
        {
            const auto w = k < held ? 1.0 : k < held + blend ? 0.5 + 0.5 * std::cos (3.14159265358979 * (double) (k - held) / (double) blend) : 0.0;
            const auto source = take.audio->getSample (c, (int) (start + k)) * kelmora::manual::segmentFade (k, n, sampleRate);
            ASSERT_NEAR (segment.getSample (c, (int) k), source * w + plain.getSample (c, (int) k) * (1.0 - w), 1.0e-6) << "sample " << k;
        }

    // The resampled part sounds an octave up: 330 Hz becomes 660 Hz.
    int crossings = 0;
    for (int k = (int) (held + blend); k < segment.getNumSamples() - 1; ++k)
        crossings += (segment.getSample (0, k) < 0.0f) != (segment.getSample (0, k + 1) < 0.0f);
    const auto seconds = (segment.getNumSamples() - 1 - (held + blend)) / sampleRate;
    EXPECT_NEAR (crossings / (2.0 * seconds), 660.0, 15.0);
}

// Rendering again with the same notes takes every segment tile over and yields the same output;
// changing a gain keeps the key, changing the span or the stretch renders anew.
TEST (SegmentRenderer, SecondRenderReusesEverySegmentTile)
{
    const auto take = makeTake();
    std::vector<Note> notes { makeNote (0.1, 0.2), makeNote (0.3, 0.45), makeNote (0.6, 0.8) };
    notes[0].transpose = 2.0;
    notes[1].durationScale = 1.3;
    notes[2].gainDb = -4.0;

    const auto first = render (AlgorithmKind::general, take, notes);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->processedSegments, 2);
    EXPECT_EQ (first->reusedTiles, 0);

    const auto second = render (AlgorithmKind::general, take, notes, first.get());
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->reusedTiles, 3);
    EXPECT_EQ (second->processedSegments, 0);
    ASSERT_EQ (second->tiles.size(), first->tiles.size());
    for (size_t t = 0; t < first->tiles.size(); ++t)
    {
        EXPECT_EQ (second->keyedTiles[t], first->keyedTiles[t]);
        const auto& a = first->tiles[t]->audio;
        const auto& b = second->tiles[t]->audio;
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i));
    }

    auto louder = notes;
    louder[0].gainDb = 5.0;
    louder[1].timeOffset = 0.01;
    const auto levelled = render (AlgorithmKind::general, take, louder, second.get());
    EXPECT_EQ (levelled->reusedTiles, 3);
    EXPECT_EQ (levelled->processedSegments, 0);

    auto moved = notes;
    moved[0].transpose = 2.001;
    moved[1].end = 0.46;
    const auto changed = render (AlgorithmKind::general, take, moved, second.get());
    EXPECT_EQ (changed->reusedTiles, 1);
    EXPECT_EQ (changed->processedSegments, 2);
}

TEST (SegmentRenderer, StopRequestsGiveNothing)
{
    const auto take = makeTake();
    auto note = makeNote (0.2, 0.6);
    note.durationScale = 1.5;
    const std::vector<Note> notes { makeNote (0.0, 0.1), note };

    std::vector<float> heard;
    const auto refusing = [&heard] (float fraction)
    {
        heard.push_back (fraction);
        return false;
    };
    EXPECT_EQ (buildSegmentSnapshot (take, AlgorithmKind::general, notes, nullptr, refusing), nullptr);
    EXPECT_EQ (heard, std::vector<float> { 0.5f }); // asked first at the changed note, index 1 of 2

    int calls = 0;
    const auto stopsDuringTheStretch = [&calls] (float) { return ++calls < 5; };
    EXPECT_EQ (buildSegmentSnapshot (take, AlgorithmKind::general, notes, nullptr, stopsDuringTheStretch), nullptr);
    EXPECT_EQ (calls, 5);
}

// The span renderers' lengths and alignment: the stretched result lines up with the span.
TEST (SpanRenderers, LengthsFollowTheRatios)
{
    const auto take = makeTake();
    const auto start = sampleAt (0.2), end = sampleAt (0.4), n = end - start;
    struct Case
    {
        double stretch, semitones;
    };
    for (const auto& [stretch, semitones] : { Case { 1.0, 5.0 }, Case { 0.5, 0.0 }, Case { 2.0, -7.0 }, Case { 1.37, 12.0 } })
    {
        const auto out = kelmora::manual::stretchedSegment (*take.audio, start, end, stretch, semitones, sampleRate, {});
        EXPECT_EQ (out.getNumSamples(), (int) std::llround (n * stretch));
        EXPECT_EQ (out.getNumChannels(), 2);
    }
    EXPECT_EQ (kelmora::manual::resampledSegment (*take.audio, start, end, -12.0, sampleRate).getNumSamples(), (int) (2 * n));
    EXPECT_EQ (kelmora::manual::resampledSegment (*take.audio, start, start + 1, 12.0, sampleRate).getNumSamples(), 1);

    // At a stretch of 1 without transposition the span comes back in place (after its fades):
    // the best match lies at no delay and the difference stays near the noise floor.
    const auto same = kelmora::manual::stretchedSegment (*take.audio, start, end, 1.0, 0.0, sampleRate, {});
    const auto errorAtLag = [&] (int lag)
    {
        double error = 0.0;
        for (std::int64_t k = 500; k < n - 500; ++k)
            error += std::pow (same.getSample (0, (int) k) - take.audio->getSample (0, (int) (start + k + lag)), 2.0);
        return std::sqrt (error / (double) (n - 1000));
    };
    for (int lag = -3; lag <= 3; ++lag)
        std::cout << "lag " << lag << ": rms error " << errorAtLag (lag) << "\n";
    for (const int lag : { -2, -1, 1, 2 })
        EXPECT_LT (errorAtLag (0), errorAtLag (lag));
    EXPECT_LT (errorAtLag (0), 0.01);

    const auto cancelled = kelmora::manual::stretchedSegment (*take.audio, start, end, 1.5, 0.0, sampleRate, [] { return true; });
    EXPECT_EQ (cancelled.getNumChannels(), 0);
    EXPECT_EQ (cancelled.getNumSamples(), 0);
}

// Running out of memory inside a render ends the job that runs it in the failed state.
TEST (SegmentRenderer, AllocationFailureFailsTheRenderJob)
{
    const auto take = makeTake (12.0);
    auto note = makeNote (1.0, 11.0);
    note.transpose = 4.0;
    const std::vector<Note> notes { note };

    const auto runJob = [&] (bool limited)
    {
        kelmora::manual::BackgroundJob<RenderSnapshot> job ("Kelmora render", [&] (const auto& progress)
                                                           { return buildSegmentSnapshot (take, AlgorithmKind::general, notes, nullptr, progress); });
        // The stretched span needs several megabytes at once; nothing else does.
        std::optional<kelmora::test::AllocationLimit> limit;
        if (limited)
            limit.emplace (1 << 20);
        job.start();
        while (job.getState() == kelmora::manual::JobState::running)
            juce::Thread::sleep (2);
        limit.reset();
        return std::pair { job.getState(), job.getResult() != nullptr };
    };

    EXPECT_EQ (runJob (true), std::pair (kelmora::manual::JobState::failed, false));
    EXPECT_EQ (runJob (false), std::pair (kelmora::manual::JobState::finished, true));
}

// A voice starting at the span's first sample is heard at its level at once: within 1 dB of its
// steady level from 2 ms on, after the span's 1 ms fade-in.
TEST (SpanRenderers, StretchedSpanStartsAtItsLevel)
{
    const auto length = (int) sampleRate;
    juce::AudioBuffer<float> tone (1, length);
    for (int i = 0; i < length; ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (twoPi * 220.0 * i / sampleRate));

    struct Case
    {
        double stretch, semitones;
    };
    for (const auto& [stretch, semitones] : { Case { 0.5, 12.0 }, Case { 1.0, -12.0 }, Case { 1.5, 5.0 }, Case { 2.0, -7.0 }, Case { 2.0, 12.0 } })
    {
        const auto out = kelmora::manual::stretchedSegment (tone, 0, length / 2, stretch, semitones, sampleRate, {});
        const auto period = (int) std::llround (sampleRate / (220.0 * std::pow (2.0, semitones / 12.0)));
        const auto levelAt = [&] (int from)
        {
            double sum = 0.0;
            for (int i = from; i < from + period; ++i)
                sum += (double) out.getSample (0, i) * out.getSample (0, i);
            return std::sqrt (sum / period);
        };
        const auto steady = levelAt (out.getNumSamples() / 2);
        for (int from = (int) (0.002 * sampleRate); from < (int) (0.1 * sampleRate); from += 22)
            ASSERT_NEAR (20.0 * std::log10 (levelAt (from) / steady), 0.0, 1.0)
                << "stretch " << stretch << ", " << semitones << " st, at " << 1000.0 * from / sampleRate << " ms";
    }
}
} // namespace kelmora::test::segment_renderer_test
