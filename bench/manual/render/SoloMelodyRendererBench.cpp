#include "manual/render/SoloMelodyRenderer.h"

#include "manual/analysis/PitchAnalysis.h"
#include "manual/render/SungTake.h"
#include "support/SyntheticVoice.h"
#include "support/ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace kelmora::bench::solo_melody_renderer_bench
{
namespace
{
using kelmora::manual::buildSnapshot;
using kelmora::manual::RenderSnapshot;
using kelmora::manual::SourceAudio;
using Note = kelmora::manual::ManualDocument::Note;
using AutoTune = kelmora::manual::ManualDocument::AutoTune;

constexpr double kRate = 48000.0;
constexpr double kTakeSeconds = 180.0;

/** Three minutes of the tenor phrase at 48 kHz, analysed as an import would, with every note
    transposed by a semitone; mono and stereo copies share the analysis. */
struct LongTake
{
    std::shared_ptr<const kelmora::manual::Analysis> analysis;
    SourceAudio mono, stereo;
    std::vector<Note> notes;

    LongTake()
    {
        const auto phrase = kelmora::test::SyntheticVoice::render (kelmora::test::SyntheticVoice::tenor (kRate));
        const auto length = (std::size_t) (kTakeSeconds * kRate);
        auto samples = std::make_shared<std::vector<float>> (length);
        for (std::size_t i = 0; i < length; ++i)
            (*samples)[i] = phrase.samples[i % phrase.samples.size()];

        auto monoBuffer = std::make_shared<juce::AudioBuffer<float>> (1, (int) length);
        monoBuffer->copyFrom (0, 0, samples->data(), (int) length);
        auto stereoBuffer = std::make_shared<juce::AudioBuffer<float>> (2, (int) length);
        stereoBuffer->copyFrom (0, 0, samples->data(), (int) length);
        stereoBuffer->copyFrom (1, 0, samples->data(), (int) length, 0.8f);
        mono = { monoBuffer, samples, kRate, "00000000000000a1" };
        stereo = { stereoBuffer, samples, kRate, "00000000000000a2" };

        analysis = kelmora::manual::analysePitch (samples->data(), (std::int64_t) length, kRate,
                                                  kelmora::manual::AnalysisSettings {}, {});
        notes = kelmora::test::notesOf (*analysis);
        for (auto& note : notes)
            note.transpose = 1.0;
    }

    std::shared_ptr<RenderSnapshot> render (const SourceAudio& audio, const std::vector<Note>& edited,
                                            const RenderSnapshot* previous) const
    {
        return buildSnapshot (audio, *analysis, edited, previous, {}, AutoTune {}, nullptr);
    }
};

const LongTake& take()
{
    static const LongTake shared;
    return shared;
}

/** Every note rendered from scratch. */
void firstFullRender (benchmark::State& state)
{
    const auto& t = take();
    for (auto _ : state)
        benchmark::DoNotOptimize (t.render (t.mono, t.notes, nullptr));
    state.counters["notes"] = (double) t.notes.size();
}

/** One note transposed further, every other pitch tile taken over from the previous render. */
void reRenderAfterOneNoteEdit (benchmark::State& state)
{
    const auto& t = take();
    const auto previous = t.render (t.mono, t.notes, nullptr);
    auto edited = t.notes;
    edited[edited.size() / 2].transpose = 2.0;
    for (auto _ : state)
        benchmark::DoNotOptimize (t.render (t.mono, edited, previous.get()));
}

/** One note moved by 50 ms on the stereo take: pitch tiles reused, one range warped. */
void reRenderAfterOneTimingEdit (benchmark::State& state)
{
    const auto& t = take();
    const auto previous = t.render (t.stereo, t.notes, nullptr);
    auto moved = t.notes;
    auto& note = moved[moved.size() / 2];
    note.timeOffset = 0.05;
    note.durationScale = (note.end - note.start - 0.05) / (note.end - note.start);
    for (auto _ : state)
        benchmark::DoNotOptimize (t.render (t.stereo, moved, previous.get()));
}
/** Thirty minutes of the tenor phrase over and over, its frames and notes copied along (the
    longest take the import accepts), every note transposed and auto-tuned. */
struct ThirtyMinuteTake
{
    SourceAudio audio;
    kelmora::manual::Analysis analysis;
    std::vector<Note> notes;

    ThirtyMinuteTake()
    {
        const auto phrase = kelmora::test::SyntheticVoice::render (kelmora::test::SyntheticVoice::tenor (kRate));
        const auto phraseAnalysis = kelmora::manual::analysePitch (phrase.samples.data(), (std::int64_t) phrase.samples.size(),
                                                                   kRate, kelmora::manual::AnalysisSettings {}, {});
        const auto phraseNotes = kelmora::test::notesOf (*phraseAnalysis);
        const auto phraseLength = (std::int64_t) phrase.samples.size();
        const auto length = (std::int64_t) (1800.0 * kRate);
        const double phraseSeconds = (double) phraseLength / kRate;

        auto mono = std::make_shared<std::vector<float>> ((size_t) length);
        for (std::int64_t i = 0; i < length; ++i)
            (*mono)[(size_t) i] = phrase.samples[(size_t) (i % phraseLength)];
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (1, (int) length);
        buffer->copyFrom (0, 0, mono->data(), (int) length);
        audio = { buffer, mono, kRate, "00000000000000a3" };

        analysis.sampleRate = kRate;
        analysis.hopSeconds = phraseAnalysis->hopSeconds;
        analysis.duration = (double) length / kRate;
        for (std::int64_t r = 0; r * phraseLength < length; ++r)
        {
            const double offset = (double) r * phraseSeconds;
            for (auto frame : phraseAnalysis->frames)
                if ((frame.time += offset) < analysis.duration)
                    analysis.frames.push_back (frame);
            for (auto note : phraseNotes)
            {
                note.start += offset;
                note.end += offset;
                note.transpose = 1.0;
                if (note.end < analysis.duration)
                    notes.push_back (note);
            }
        }
    }
};

/** The longest thread CPU time between two questions of a render of the 30-minute take, and
    from a refusal to the return: how late a cancel takes effect. range(0): 0 the pitch pass
    (auto-tune on, refused after range(1) questions), 1 the time pass (one note moved near the
    end, run through). Aim: under 100 ms; measured 30 to 80 ms, up to ~110 ms under heavy load. */
void BM_RenderQuestionGap30 (benchmark::State& state)
{
    static const ThirtyMinuteTake take;
    const bool pitchPass = state.range (0) == 0;
    auto notes = take.notes;
    AutoTune tune;
    if (pitchPass)
        tune.amount = 100.0;
    else
    {
        for (auto& note : notes)
            note.transpose = 0.0;
        notes[notes.size() - 3].timeOffset = 0.05;
    }

    double longestMs = 0.0, returnMs = 0.0;
    for (auto _ : state)
    {
        int questions = 0;
        double last = kelmora::bench::threadCpuMs();
        const auto snapshot = buildSnapshot (take.audio, take.analysis, notes, nullptr, [&] (float)
        {
            const double now = kelmora::bench::threadCpuMs();
            longestMs = std::max (longestMs, now - last);
            last = now;
            return ! pitchPass || ++questions < state.range (1);
        }, tune, nullptr);
        returnMs = std::max (returnMs, kelmora::bench::threadCpuMs() - last);
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["longest_question_gap_ms"] = longestMs;
    state.counters["return_after_refusal_ms"] = pitchPass ? returnMs : 0.0;
}
} // namespace

BENCHMARK (BM_RenderQuestionGap30)->Args ({ 0, 3000 })->Args ({ 1, 0 })->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (firstFullRender)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
BENCHMARK (reRenderAfterOneNoteEdit)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (reRenderAfterOneTimingEdit)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
} // namespace kelmora::bench::solo_melody_renderer_bench
