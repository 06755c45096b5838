#include "manual/render/SoloMelodyRenderer.h"

#include "manual/analysis/PitchAnalysis.h"
#include "manual/render/SungTake.h"
#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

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
} // namespace

BENCHMARK (firstFullRender)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
BENCHMARK (reRenderAfterOneNoteEdit)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (reRenderAfterOneTimingEdit)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
} // namespace kelmora::bench::solo_melody_renderer_bench
