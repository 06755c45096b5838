#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
/** A 2,000-note take: notes of 0.3 s every 0.5 s over 1,000 s, every tenth one transposed. */
void bindBusyTake (kelmora::manual::ManualSession& session)
{
    kelmora::manual::SourceAsset asset;
    asset.id = "busy.wav";
    asset.name = "busy";
    asset.path = "/takes/busy.wav";
    asset.sampleRate = 44100.0;
    asset.channels = 1;
    asset.length = 44100 * 1000;
    asset.hash = "0123456789abcdef";

    auto analysis = std::make_shared<kelmora::manual::Analysis>();
    analysis->sampleRate = 44100.0;
    analysis->hopSeconds = 0.005;
    analysis->duration = 1000.0;
    for (int n = 0; n < 2000; ++n)
        analysis->notes.push_back ({ n * 0.5, n * 0.5 + 0.3, (float) (55 + (n * 7) % 12), 0.9f });

    session.document.setSource (asset);
    session.document.setAnalysis (analysis);
    for (int n = 0; n < 2000; n += 10)
        session.document.transpose ({ session.document.getNote (n).id }, 0.5);
    session.setActive (true);
}

/** The state a host asks for, often, on the message thread: parameters plus the
    session archive of 2,000 notes, no embedded audio, the session unchanged since
    its last pump. Aim: under 10 ms. */
void getStateWithTwoThousandNotes (benchmark::State& state)
{
    KelmoraAudioProcessor processor;
    bindBusyTake (processor.manualSession);
    processor.manualSession.pump();

    juce::MemoryBlock block;
    for (auto _ : state)
    {
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.counters["bytes"] = (double) block.getSize();
}

/** The same right after a change the pump has not seen: the archive is built and
    converted to text anew. Aim: under 10 ms. */
void getStateWithTwoThousandNotesJustChanged (benchmark::State& state)
{
    KelmoraAudioProcessor processor;
    bindBusyTake (processor.manualSession);

    juce::MemoryBlock block;
    for (auto _ : state)
    {
        processor.manualSession.changed();
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}
} // namespace

BENCHMARK (getStateWithTwoThousandNotes)->Unit (benchmark::kMillisecond);
BENCHMARK (getStateWithTwoThousandNotesJustChanged)->Unit (benchmark::kMillisecond);

