#include "ui/controls/CircularAnalyser.h"
#include "ui/theme/Palette.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kelmora::ui;

/** One display frame of a style at display scale range(0): the readout moves
    (a voice gliding through ±30 cents), the frame step runs and the whole
    analyser (764 x 322, keyboard included) is painted. With rebuild, the
    style's cached static layer is thrown away first, so every paint pays for
    building it. */
void analyserFrame (benchmark::State& state, const char* style, bool rebuild, bool dirtyOnly = false)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    theme::Motion motion;
    CircularAnalyser analyser (motion);
    analyser.setSize (764, 322);
    analyser.setVisible (true);
    analyser.setStyle (style);
    analyser.setScale (0xAB5, 0);

    const float scale = (float) state.range (0);
    juce::Image target (juce::Image::ARGB, juce::roundToInt (764 * scale), juce::roundToInt (322 * scale), true);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));

    int frame = 0;
    for (auto _ : state)
    {
        theme::Live live;
        live.voiced = (frame / 90) % 4 != 3;
        live.clarity = 0.9f;
        live.note = 57 + (frame / 120) % 3;
        live.cents = 30.0f * std::sin ((float) frame * 0.05f);
        live.inputLevel = 0.2f;
        motion.time += motion.interval;
        analyser.live = live;
        analyser.advanceFrame();
        if (rebuild)
        {
            analyser.dial.staticLayer = {};
            analyser.aura.staticImage = {};
        }
        if (dirtyOnly) // what the window repaints of a dial frame: its dirty regions
        {
            for (const auto& region : analyser.dial.dirtyRegions)
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (region);
                analyser.paintEntireComponent (g, false);
            }
        }
        else
        {
            analyser.paintEntireComponent (g, false);
        }
        ++frame;
    }
}

BENCHMARK_CAPTURE (analyserFrame, classic, "classic", false)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (analyserFrame, blueAura, "blueAura", false)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (analyserFrame, dial3d, "dial3d", false)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (analyserFrame, dial3dDirtyRegions, "dial3d", false, true)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (analyserFrame, blueAuraRebuild, "blueAura", true)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (analyserFrame, dial3dRebuild, "dial3d", true)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace
