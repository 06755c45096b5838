#include "ui/main/ScaleFinderPanel.h"

#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Skins.h"

#include "support/MelodyKeyFrames.h"
#include "support/ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
using kelmora::ui::ScaleFinderPanel;

/** range(0) seconds of a sung D major melody as the panel's history. */
ScaleFinderPanel::Frames heard (double seconds)
{
    ScaleFinderPanel::Frames frames;
    for (const auto& frame : kelmora::test::melodyKeyFrames (2, seconds, 5))
        ScaleFinderPanel::appendKeyFrame (frames, frame);
    return frames;
}

/** One key-finder job's work (the panel's settings) over range(0) heard seconds. */
void BM_ScaleFinderKeyFinder (benchmark::State& state)
{
    const auto frames = heard ((double) state.range (0));
    int key = -1;
    for (auto _ : state)
    {
        const auto result = ScaleFinderPanel::findKeyOf (frames, 0.005, [] (float) { return true; });
        key = result->key;
    }
    state.counters["frames"] = (double) frames.size();
    state.counters["key"] = key;
}

/** Thread CPU time in ms: unlike the wall clock it leaves out waiting for a core. */
/** The longest work between two questions of the key finder over range(0) heard seconds:
    how long the deletion of a job waits at most. Aim: well under 100 ms at 900 s. */
void BM_ScaleFinderKeyFinderQuestionGap (benchmark::State& state)
{
    const auto frames = heard ((double) state.range (0));
    double longestMs = 0.0;
    int questions = 0;
    for (auto _ : state)
    {
        double last = kelmora::bench::threadCpuMs();
        const auto result = ScaleFinderPanel::findKeyOf (frames, 0.005, [&] (float)
        {
            const double now = kelmora::bench::threadCpuMs();
            longestMs = std::max (longestMs, now - last);
            last = now;
            ++questions;
            return true;
        });
        longestMs = std::max (longestMs, kelmora::bench::threadCpuMs() - last);
        benchmark::DoNotOptimize (result);
    }
    state.counters["questions"] = questions / (double) state.iterations();
    state.counters["longest_question_gap_ms"] = longestMs;
}

/** The copy of the history each live job starts with, on the message thread. */
void BM_ScaleFinderLiveJobCopy (benchmark::State& state)
{
    const auto frames = heard ((double) state.range (0));
    for (auto _ : state)
    {
        auto copy = std::make_shared<const ScaleFinderPanel::Frames> (frames);
        benchmark::DoNotOptimize (copy);
    }
}

/** The whole panel (820 x 820, children included) showing a D major result at
    display scale range(0). "first": the prescaled artwork is dropped before each
    paint, so every image is resampled as on the first paint; "later": the
    paint blits the cached copies. (The gauge keeps its own copy per size,
    which "first" does not drop.) */
void paintPanel (benchmark::State& state, bool first)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    KelmoraAudioProcessor processor;
    kelmora::ui::theme::Motion motion;
    motion.reduceMotion = true;
    kelmora::ui::KelmoraLookAndFeel lnf (motion);
    ScaleFinderPanel panel (processor);
    panel.setLookAndFeel (&lnf);
    panel.setSize (820, 820);
    auto result = std::make_shared<kelmora::manual::key::Result>();
    result->status = 0;
    result->key = 2;
    result->confidence = 0.2f;
    result->agreement = 5;
    result->candidates = 1;
    panel.displayed = result;
    panel.refreshResults();
    panel.stepAnimation (motion);

    const float scale = (float) state.range (0);
    juce::Image target (juce::Image::ARGB, (int) (820 * scale), (int) (820 * scale), true);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    for (auto _ : state)
    {
        if (first)
            kelmora::ui::theme::clearPrescaledCache();
        panel.paintEntireComponent (g, false);
    }
    panel.setLookAndFeel (nullptr);
}

void BM_ScaleFinderFirstPaint (benchmark::State& state) { paintPanel (state, true); }
void BM_ScaleFinderLaterPaint (benchmark::State& state) { paintPanel (state, false); }
} // namespace

BENCHMARK (BM_ScaleFinderKeyFinder)->Arg (60)->Arg (900)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScaleFinderKeyFinderQuestionGap)->Arg (900)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ScaleFinderLiveJobCopy)->Arg (900)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScaleFinderFirstPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScaleFinderLaterPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
