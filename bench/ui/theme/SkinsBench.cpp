#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kelmora::ui::theme;

enum class Art
{
    card,
    buttonCap,
    icon
};

/** One paint of a card (200 x 120), a button cap (84 x 28) or an icon (16 x 16)
    at display scale range(0). "first": the prescale cache is emptied before each
    paint, so every part of the skin is resampled as on the first paint; "cached":
    the paint only blits the resampled copies. Icons are vectors without a
    per-size cache (only their parsed drawable is kept). */
void paintArt (benchmark::State& state, Art art, bool first)
{
    const float scale = (float) state.range (0);
    juce::Image target (juce::Image::ARGB, (int) (260 * scale), (int) (160 * scale), true);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));

    for (auto _ : state)
    {
        if (first)
            clearPrescaledCache();
        switch (art)
        {
            case Art::card: drawCard (g, { 20.0f, 20.0f, 200.0f, 120.0f }); break;
            case Art::buttonCap: drawButtonCap (g, { 20.0f, 20.0f, 84.0f, 28.0f }, ButtonCap::hover); break;
            case Art::icon: drawIcon (g, Icon::settings, { 20.0f, 20.0f, 16.0f, 16.0f }, text, accent); break;
        }
    }
}

BENCHMARK_CAPTURE (paintArt, cardFirst, Art::card, true)->Arg (1)->Arg (2);
BENCHMARK_CAPTURE (paintArt, cardCached, Art::card, false)->Arg (1)->Arg (2);
BENCHMARK_CAPTURE (paintArt, buttonCapFirst, Art::buttonCap, true)->Arg (1)->Arg (2);
BENCHMARK_CAPTURE (paintArt, buttonCapCached, Art::buttonCap, false)->Arg (1)->Arg (2);
BENCHMARK_CAPTURE (paintArt, iconCached, Art::icon, false)->Arg (1)->Arg (2);
} // namespace
