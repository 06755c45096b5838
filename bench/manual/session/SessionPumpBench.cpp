// The session's steady costs: an idle pump tick, resampling a take, and warping a whole render.

#include "manual/session/ManualSession.h"
#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/PlayableAudio.h"
#include "manual/session/RenderJob.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace kelmora;

juce::AudioBuffer<float> voiceOf (double seconds, double rate, int channels)
{
    auto settings = test::SyntheticVoice::tenor (rate);
    settings.notes.clear();
    for (double t = 0.0; t < seconds; t += 0.8)
        settings.notes.push_back ({ 57.0 + std::fmod (t * 3.0, 7.0), 0.6, 0.2 });
    auto buffer = test::SyntheticVoice::render (settings).toBuffer (channels);
    buffer.setSize (channels, (int) (seconds * rate), true);
    return buffer;
}

/** One tick of a session with a bound, rendered take and nothing to do. */
void BM_PumpIdleTick (benchmark::State& state)
{
    const auto file = juce::File::createTempFile (".wav");
    test::WavFiles::write (file, voiceOf (5.0, 44100.0, 1), 44100.0, 24);

    manual::ManualSession session;
    session.setProcessingRate (44100.0);
    session.analysisJob = std::make_unique<manual::BackgroundJob<manual::ManualSession::Loaded>> (
        "bench", [file] (const auto& progress)
        { return manual::loadTake (file, 44100.0, manual::AlgorithmKind::automatic, std::nullopt, progress); });
    session.analysisJob->start();
    while (session.analysisJob != nullptr || session.renderJob != nullptr || session.renderDirty)
    {
        juce::Thread::sleep (5);
        session.pump();
    }
    session.pump(); // the embedded copy

    for (auto _ : state)
        session.pump();
    file.deleteFile();
}
BENCHMARK (BM_PumpIdleTick)->Unit (benchmark::kMicrosecond);

/** 60 s of one channel from 44.1 to 48 kHz; the counter is times real time. */
void BM_Resample (benchmark::State& state)
{
    const auto input = voiceOf (60.0, 44100.0, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize (manual::resampleBuffer (input, 44100.0, 48000.0, {}));
    state.counters["realTime"] = benchmark::Counter (60.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_Resample)->Unit (benchmark::kMillisecond)->Iterations (3);

/**
    A 3-minute stereo render at 48 kHz with edits, stretched from 120 to 100 beats per minute.
    Arg 0: the first render under the warp, with one edited note (a 2 s tile at 60 s).
    Arg 1: an edit after it, which reuses the warped base.
    Arg 2: the first render with every other 0.8 s note edited (tiles over half the take).
*/
void BM_TempoWarpThreeMinuteStereo (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    auto base = std::make_shared<const juce::AudioBuffer<float>> (voiceOf (180.0, rate, 2));
    auto snapshot = std::make_shared<manual::RenderSnapshot>();
    snapshot->base = base;
    snapshot->sampleRate = rate;
    const auto addTile = [&] (double start, double seconds)
    {
        auto tile = std::make_shared<manual::RenderTile>();
        tile->start = (std::int64_t) (start * rate);
        tile->audio.setSize (2, (int) (seconds * rate));
        for (int c = 0; c < 2; ++c)
            tile->audio.copyFrom (c, 0, *base, c, (int) tile->start, tile->audio.getNumSamples());
        tile->audio.applyGain (0.8f);
        snapshot->tiles.push_back (tile);
    };
    if (state.range (0) == 2)
        for (double t = 0.0; t + 0.8 <= 180.0; t += 1.6)
            addTile (t, 0.8);
    else
        addTile (60.0, 2.0);

    const manual::TimeMap slower { { 0.0, 0.0 }, { 180.0 * 1.2, 180.0 } };
    const auto serial = manual::nextAudioSerial();
    const auto first = state.range (0) == 1 ? manual::warpSnapshot (snapshot, serial, nullptr, slower, {}) : nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize (manual::warpSnapshot (snapshot, serial, first.get(), slower, {}));
}
BENCHMARK (BM_TempoWarpThreeMinuteStereo)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
