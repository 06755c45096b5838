#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "ui/theme/Palette.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr int kBlockSize = 256; // 5.3 ms per block

/** A wrapper's audio thread: every block period it takes the processor's
    callback lock, as the VST3 and LV2 wrappers and the standalone player do,
    and runs one block; it keeps the longest time it waited for the lock. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioProcessor& processor)
    {
        thread = std::thread ([this, &processor]
                              {
                                  juce::AudioBuffer<float> buffer (2, kBlockSize);
                                  juce::MidiBuffer midi;
                                  const auto period = std::chrono::duration_cast<Clock::duration> (
                                      std::chrono::duration<double> (kBlockSize / kRate));
                                  auto next = Clock::now();
                                  while (! stop.load())
                                  {
                                      buffer.clear();
                                      {
                                          const auto asked = Clock::now();
                                          const juce::ScopedLock lock (processor.getCallbackLock());
                                          const std::chrono::duration<double, std::milli> waited = Clock::now() - asked;
                                          longestWaitMs = std::max (longestWaitMs.load(), waited.count());
                                          processor.processBlock (buffer, midi);
                                      }
                                      next += period;
                                      std::this_thread::sleep_until (next);
                                  }
                              });
    }

    /** Stops the thread; the longest wait for the callback lock, in milliseconds. */
    double finish()
    {
        stop = true;
        thread.join();
        return longestWaitMs.load();
    }

private:
    std::atomic<bool> stop { false };
    std::atomic<double> longestWaitMs { 0.0 };
    std::thread thread;
};

// Opens the editor (range(0): 0 on the tuner view, 1 on the Manual view), runs
// one frame and closes it, while the audio thread plays; reports the callback's
// longest wait for its lock over all of it (the first open in the process included).
void openAndCloseTheEditorWhileAudioPlays (benchmark::State& state)
{
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread;
    {
        KelmoraAudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, kRate, kBlockSize);
        processor.prepareToPlay (kRate, kBlockSize);
        processor.manualSession.setActive (state.range (0) != 0);
        kelmora::test::dispatchPendingMessages();

        AudioThread audio (processor);
        for (auto _ : state)
        {
            auto editor = std::make_unique<KelmoraAudioProcessorEditor> (processor);
            editor->view->tick();
            editor.reset();
        }
        state.counters["longestWaitMs"] = audio.finish();
        processor.releaseResources();
    }
    kelmora::ui::theme::setPalette (false);
    kelmora::test::dispatchPendingMessages();
}
} // namespace

BENCHMARK (openAndCloseTheEditorWhileAudioPlays)->Arg (0)->Arg (1)->Iterations (20)->Unit (benchmark::kMillisecond);
