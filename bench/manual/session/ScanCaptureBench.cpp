#include "manual/session/ManualSession.h"
#include "manual/session/ManualSessionTransfer.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kelmora::manual;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The capture step of one 512-frame stereo block while a scan records: the
// borrow, the transport checks, the copy into the ring and the peaks.
void captureStepPerBlock (benchmark::State& state)
{
    const kelmora::test::ScratchFolder folder ("bench-scan");
    const auto file = folder.file ("scan.wav");
    ManualSession session;
    session.transfer = std::make_unique<ManualSession::Transfer> (file, rate);
    auto& recorder = *session.transfer;

    juce::AudioBuffer<float> input (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        input.setSample (0, i, 0.3f * std::sin (0.05f * (float) i));
        input.setSample (1, i, 0.2f * std::sin (0.07f * (float) i));
    }

    ManualSession::ScanCaptureBlock block;
    block.channels = input.getArrayOfReadPointers();
    block.numSamples = blockSize;
    block.numInputChannels = 2;
    block.playing = true;
    block.positionKnown = true;
    block.sampleRate = rate;

    const auto restart = [&]
    {
        // Nothing drains the ring here: empty it before it fills, and start a fresh capture.
        recorder.fifo.reset();
        recorder.framesCaptured.store (0);
        recorder.stopReason.store (stopNone);
        session.transferSlot.store (&recorder);
        block.position = 0;
    };
    restart();

    int blocks = 0;
    for (auto _ : state)
    {
        session.captureScanBlock (block);
        block.position += blockSize;
        if (++blocks == 200)
        {
            state.PauseTiming();
            restart();
            blocks = 0;
            state.ResumeTiming();
        }
    }
    if (recorder.stopReason.load() != stopNone)
        state.SkipWithError ("the capture stopped");

    session.transferSlot.store (nullptr);
    session.transfer.reset();
}
BENCHMARK (captureStepPerBlock)->Unit (benchmark::kMicrosecond);
} // namespace
