#include "ui/main/MainView.h"

#include "support/RepaintRecorder.h"
#include "ui/main/MainViewHarness.h"

#include <benchmark/benchmark.h>

namespace kelmora::bench::main_view_tick_bench
{
namespace
{
using kelmora::test::MainViewHarness;

/** A tuner view (range(0) 0) or a Manual view with the tune controls shown
    (1) in a window, past its entrance animation. */
struct ShownView
{
    MainViewHarness h;
    std::unique_ptr<kelmora::test::RepaintRecorder> window;
    double t = 10.0;

    explicit ShownView (bool manual)
    {
        if (manual)
        {
            h.processor.manualSession.setGraphExpanded (false);
            h.processor.manualSession.setActive (true);
            h.view->setSize (1200, 760);
        }
        window = std::make_unique<kelmora::test::RepaintRecorder> (*h.view);
        t = h.finishEntrance (t);
        h.frame (t);
    }

    void frame()
    {
        t += 1.0 / 60.0;
        h.frame (t);
        window->repainted.clear();
    }
};

void tickWithNothingChanged (benchmark::State& state)
{
    ShownView shown (state.range (0) != 0);
    // Frames closer than the footer's sampling gap, so that the tick only polls.
    for (auto _ : state)
    {
        shown.h.motion.time = shown.t;
        shown.h.view->tick();
        benchmark::DoNotOptimize (shown.h.view->shownCpuLoad);
    }
}

// Every frame brings a detector frame and a new load, the range readout and
// the key change every few frames, and the bypass blend eases.
void tickWithChangingReadouts (benchmark::State& state)
{
    ShownView shown (state.range (0) != 0);
    auto& p = shown.h.processor;
    auto& key = *p.apvts.getParameter ("key");
    int n = 0;
    for (auto _ : state)
    {
        ++n;
        p.liveReadout.frameCounter.fetch_add (1);
        p.liveReadout.cpuLoad = (float) (n % 100) / 100.0f;
        p.autoRangeState = (n / 8) % 3;
        if (n % 16 == 0)
            key.setValueNotifyingHost (key.convertTo0to1 ((float) ((n / 16) % 12)));
        shown.h.motion.bypassBlend = (float) (n % 60) / 60.0f;
        shown.frame();
    }
}
} // namespace

BENCHMARK (tickWithNothingChanged)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (tickWithChangingReadouts)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace kelmora::bench::main_view_tick_bench
