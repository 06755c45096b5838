/*
 * Times three offline jobs on synthetic stereo takes: rendering stretched and transposed notes,
 * rendering one edited chord note, and writing a WAV file. Each benchmark builds its take and its
 * notes, analysis or snapshot before the timed loop, so only the render or export call is
 * measured. The inputs stay the same between iterations, and the benchmarks share no state, so
 * they can run in any order or alone. All of them report wall-clock time.
 */
#include "manual/analysis/PolyphonicAnalysis.h"
#include "manual/render/ChordRenderer.h"
#include "manual/render/SegmentRenderer.h"
#include "manual/render/WavExport.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace kelmora::bench::render_engines_bench
{
namespace
{
using kelmora::manual::AlgorithmKind;
using kelmora::manual::SourceAudio;
using Note = kelmora::manual::ManualDocument::Note;

// Used for the voice, the takes and the frame arithmetic alike, so seconds, samples and analysis
// frames stay in step.
constexpr double kRate = 44100.0;

/** A stereo take of `seconds` of a tenor phrase repeated, the second channel a little quieter. */
SourceAudio makeTake (double seconds)
{
    const auto clip = kelmora::test::SyntheticVoice::render (kelmora::test::SyntheticVoice::tenor (kRate));
    const auto length = (int) std::llround (seconds * kRate);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, length);
    for (int i = 0; i < length; ++i)
    {
        // The index wraps round, so a short phrase fills any length; the clip must not be empty.
        const auto v = clip.samples[(size_t) i % clip.samples.size()];
        buffer->setSample (0, i, v);
        buffer->setSample (1, i, 0.8f * v);
    }
    SourceAudio source;
    source.audio = buffer;
    source.sampleRate = kRate;
    // A constant, not computed from the samples, so takes of different lengths carry the same
    // hash.
    source.hash = "0123456789abcdef";
    return source;
}

// General notes stretched and transposed: reported as seconds of take rendered per second, per
// channel (the counter "realtime_per_channel"; aim at least 10).
void segmentStretch (benchmark::State& state)
{
    const auto take = makeTake (20.0);
    std::vector<Note> notes;
    double noteSeconds = 0.0;
    // Gives 20 notes, at 0.25, 1.25 and so on to 19.25 s. Each lasts 0.5 s, and at a scale of 1.25
    // it needs 0.625 s, which still fits before the next start.
    for (double start = 0.25; start + 0.5 < 20.0; start += 1.0)
    {
        Note note;
        note.start = start;
        note.end = start + 0.5;
        note.centre = 57.0f;
        note.transpose = 3.0;
        note.durationScale = 1.25;
        notes.push_back (note);
        noteSeconds += 0.5;
    }

    for (auto _ : state)
        benchmark::DoNotOptimize (kelmora::manual::buildSegmentSnapshot (take, AlgorithmKind::general, notes, nullptr, {}));

    // Counts source seconds before stretching: 10 s of notes times 2 channels is 20 per iteration,
    // so an iteration of 0.5 s would show 40.
    state.counters["realtime_per_channel"] = benchmark::Counter (noteSeconds * 2.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (segmentStretch)->Unit (benchmark::kMillisecond)->UseRealTime();

// One edited chord note on a three-minute take whose analysis holds 50 components (aim: under 2 s).
void chordOneEditedNote (benchmark::State& state)
{
    const auto take = makeTake (180.0);
    auto poly = std::make_shared<kelmora::manual::PolyAnalysis>();
    poly->sampleRate = kRate;
    poly->fftSize = 4096;
    poly->hopSize = 512;
    // The fixed seed repeats the same pitches on each run.
    std::mt19937 random (50);
    std::uniform_real_distribution<double> pitch (40.0, 84.0), start (0.0, 170.0), length (1.0, 10.0);
    for (int t = 0; t < 50; ++t)
    {
        kelmora::manual::PolyTrack track;
        track.midi = (float) pitch (random);
        track.firstFrame = (std::int64_t) (start (random) * kRate / poly->hopSize);
        const auto frames = (size_t) (length (random) * kRate / poly->hopSize);
        // Equal-tempered pitch to Hz: 69 gives 440 and 57 gives 220. The frequency is constant
        // over the track.
        track.frequencies.assign (frames, (float) (440.0 * std::pow (2.0, (track.midi - 69.0) / 12.0)));
        track.salience.assign (frames, 0.5f);
        poly->tracks.push_back (std::move (track));
    }
    // Every component sounds around the edited note, so each frame combs all of them.
    for (auto& track : poly->tracks)
    {
        // Replaces the random start and length drawn above, so only the pitches stay random.
        // Frames 7579 to 8094 cover about 88 to 94 s, on both sides of the note at 90 to 91.5 s.
        track.firstFrame = (std::int64_t) (88.0 * kRate / poly->hopSize);
        // Cuts longer tracks and extends shorter ones to 516 frames. The shortest draw, 1 s, still
        // gives 86 frames, so front() exists.
        track.frequencies.resize ((size_t) (6.0 * kRate / poly->hopSize), track.frequencies.front());
        // Takes its size from frequencies, so it must follow that resize to keep one salience per
        // frequency.
        track.salience.resize (track.frequencies.size(), 0.5f);
    }
    kelmora::manual::Analysis analysis;
    analysis.sampleRate = kRate;
    analysis.poly = poly;

    Note note;
    note.start = 90.0;
    note.end = 91.5;
    // Centred on an existing component, so the edit has a matching track to act on.
    note.centre = poly->tracks[7].midi;
    note.transpose = 2.0;

    for (auto _ : state)
        benchmark::DoNotOptimize (kelmora::manual::buildPolySnapshot (take, analysis, { note }, {}, false));
}
BENCHMARK (chordOneEditedNote)->Unit (benchmark::kMillisecond)->UseRealTime();

// Export of a three-minute stereo take with one tile.
void exportThreeMinutes (benchmark::State& state)
{
    const auto take = makeTake (180.0);
    kelmora::manual::RenderSnapshot snapshot;
    snapshot.base = take.audio;
    snapshot.sampleRate = kRate;
    auto tile = std::make_shared<kelmora::manual::RenderTile>();
    // The tile covers 10 s of the take, from 1 s to 11 s.
    tile->start = 44100;
    tile->audio.setSize (2, 441000);
    // setSize leaves new samples undefined by default, so they are set to silence here.
    tile->audio.clear();
    snapshot.tiles.push_back (tile);

    // Must outlive the loop, as each iteration writes to the same path inside this folder.
    const kelmora::test::ScratchFolder folder ("bench-export");
    const auto target = folder.file ("export.wav");
    for (auto _ : state)
        if (! kelmora::manual::exportWav (snapshot, target).wasOk())
            state.SkipWithError ("export failed");
}
BENCHMARK (exportThreeMinutes)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
} // namespace kelmora::bench::render_engines_bench
