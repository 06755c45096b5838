#include "ui/radial/RadialMenuOpening.h"
#include "ui/radial/RadialNoteMenu.h"

#include "support/MessagePump.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kelmora::ui;

/** Eight tools with a few chips each; tool 0 has five. */
RadialModel benchModel()
{
    RadialModel model;
    model.title = "C4";
    model.subtitle = "3 notes";
    for (int t = 0; t < RadialModel::toolCount; ++t)
    {
        auto& tool = model.tools[(size_t) t];
        tool.name = "Tool " + juce::String (t);
        tool.hint = "Changes the notes in one of several ways; the wheel steps it.";
        tool.key = juce::String (t);
        tool.icon = (RadialIcon) t;
        tool.value = t % 2 == 0 ? "+12 ct" : "";
        tool.modified = t == 0;
        for (int a = 0; a < (t == 0 ? 5 : 2); ++a)
            tool.actions.push_back ({ "Action " + juce::String (a), "Does it.", RadialIcon::up, a != 3, [] {}, "B3", true, [] {} });
    }
    model.tools[0].selected = 2;
    return model;
}

/** One frame of the open menu: an arc open, a chip hovered and its tip shown.
    Argument 0: the pixel scale; argument 1: 0 paints the whole menu (the first
    frame, scrim over the whole host), 1 only the square that the timer and
    the pointer repaint (the ring, the arc and the tip). */
void BM_RadialMenuFrame (benchmark::State& state)
{
    const float pixelScale = (float) state.range (0);
    const bool ringOnly = state.range (1) != 0;
    kelmora::test::ScopedMessageThread messageThread;
    juce::Component window, roll;
    window.setSize (960, 600);
    roll.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (roll);

    double clockMs = 1000.0;
    std::unique_ptr<RadialNoteMenu> slot;
    auto& menu = openRadialMenu (roll, slot, benchModel(), { 480.0f, 300.0f },
                                 [&clockMs] (RadialNoteMenu& m) { m.setClock ([&clockMs] { return clockMs; }); });
    menu.stopTimer();
    clockMs += 200.0;
    menu.openTool_ (0, false);
    menu.hover ({ radial::Hit::action, 1 });
    clockMs += 400.0;
    menu.timerCallback();

    const float half = (RadialNoteMenu::arcOuterRadius + 30.0f) * menu.getScale();
    const auto ring = juce::Rectangle<float> (menu.getCentre().x - half, menu.getCentre().y - half, 2.0f * half, 2.0f * half)
                          .getSmallestIntegerContainer()
                          .getUnion (menu.getTipBounds().expanded (2.0f).getSmallestIntegerContainer());
    juce::Image image (juce::Image::ARGB, juce::roundToInt (960 * pixelScale), juce::roundToInt (600 * pixelScale), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (pixelScale));
        if (ringOnly)
            g.reduceClipRegion (ring);
        menu.paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    slot.reset();
}
BENCHMARK (BM_RadialMenuFrame)->Args ({ 1, 0 })->Args ({ 2, 0 })->Args ({ 1, 1 })->Args ({ 2, 1 })->Unit (benchmark::kMillisecond);
} // namespace
