/*
 * Times shapeCurves on a synthetic take, with auto-tune off and at 100. Take lays notes and
 * breaths on one grid of equal slots, then samples the pitch frames from those same notes, so the
 * three inputs agree with each other. The benchmark builds the take once and only reads it
 * afterwards, which keeps setup out of the measured loop.
 */
#include "manual/render/ShapeCurves.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace kelmora::bench::shape_curves_bench
{
namespace
{
using kelmora::manual::Analysis;
using kelmora::manual::UnvoicedAnalysis;
using Note = kelmora::manual::ManualDocument::Note;

constexpr double kHop = 0.005;
constexpr double kTakeSeconds = 180.0;
constexpr int kNotes = 400;

/** A 3-minute take of 400 sung notes with vibrato, a breath before each, and edits of every
    kind: transposes, glides, vibrato and drift scaling on every fourth note, fades, gains. */
struct Take
{
    Analysis analysis;
    std::vector<Note> notes;
    UnvoicedAnalysis unvoiced;

    Take()
    {
        analysis.sampleRate = 48000.0;
        analysis.hopSeconds = kHop;
        analysis.duration = kTakeSeconds;

        // Each slot lasts 180 / 400 = 0.45 s. Note 0 runs from 0.06 to 0.43 s with its breath at
        // 0.01 to 0.05 s, so neighbouring notes and breaths never overlap.
        const double slot = kTakeSeconds / kNotes;
        for (int i = 0; i < kNotes; ++i)
        {
            Note note;
            note.start = i * slot + 0.06;
            note.end = (i + 1) * slot - 0.02;
            note.centre = 55.0f + (float) (i % 12);
            note.transpose = (i % 3) - 1.0;
            note.glide = 0.03 + 0.01 * (i % 4);
            note.vibrato = i % 4 == 0 ? 0.5 : 1.0;
            note.drift = i % 4 == 1 ? 0.0 : 1.0;
            note.formant = i % 5 == 0 ? 2.0 : 0.0;
            note.gainDb = (i % 7) - 3.0;
            // Remainders 0 and 3 keep the fades apart: no note has both a fade-in and a fade-out.
            note.fadeInSeconds = i % 6 == 0 ? 0.05 : 0.0;
            note.fadeOutSeconds = i % 6 == 3 ? 0.08 : 0.0;
            note.breathDb = -6.0;
            notes.push_back (note);

            kelmora::manual::UnvoicedRegion breath;
            breath.start = i * slot + 0.01;
            breath.end = i * slot + 0.05;
            breath.kind = 2;
            unvoiced.regions.push_back (breath);
        }

        for (double t = 0.0; t < kTakeSeconds; t += kHop)
        {
            kelmora::manual::AnalysisFrame frame;
            frame.time = t;
            // The clamp keeps the index on the last note if rounding in the accumulated t takes
            // the quotient to 400.
            const auto slotIndex = std::min (kNotes - 1, (int) (t / slot));
            const auto& note = notes[(size_t) slotIndex];
            if (t >= note.start && t < note.end)
            {
                frame.voicing = 2;
                frame.midi = note.centre + 0.4f * (float) std::sin (2.0 * M_PI * 5.5 * t);
                // The frequency follows from the vibrato pitch, so both fields describe one value:
                // MIDI 69 gives 440 Hz, 57 gives 220 Hz.
                frame.f0Hz = 440.0f * std::exp2 ((frame.midi - 69.0f) / 12.0f);
                frame.clarity = 0.9f;
            }
            else
                frame.voicing = 1;
            analysis.frames.push_back (frame);
        }
    }
};

void shapeCurvesOfALongTake (benchmark::State& state)
{
    static const Take take;
    kelmora::manual::ManualDocument::AutoTune tune;
    tune.amount = (double) state.range (0);

    for (auto _ : state)
    {
        auto curves = kelmora::manual::shapeCurves (take.analysis, take.notes, tune, &take.unvoiced);
        benchmark::DoNotOptimize (curves.pitch.data());
    }
}
} // namespace

// Argument: auto-tune amount (0 = off).
BENCHMARK (shapeCurvesOfALongTake)->Arg (0)->Arg (100)->Unit (benchmark::kMillisecond);
} // namespace kelmora::bench::shape_curves_bench
