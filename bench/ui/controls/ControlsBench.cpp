/*
 * Measures what it costs to paint the plugin's controls, singly and as a strip of knobs and
 * meters. A case makes its thread the message thread, builds a control, usually dressed by a
 * Stage, and hands it to one shared loop with a step that changes what the control shows. The loop
 * paints into an off-screen image, so no window is involved. Cases detach the look and feel from
 * their controls before the Stage that owns it goes away.
 */
#include "ui/controls/BypassButton.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/KeyScaleButton.h"
#include "ui/controls/KeyScalePicker.h"
#include "ui/controls/Knob.h"
#include "ui/controls/LevelMeter.h"
#include "ui/controls/ModeSelector.h"
#include "ui/controls/PresetButton.h"
#include "ui/controls/SwitchButton.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace
{
using namespace kelmora::ui;

// The controls live on the message thread: make the benchmark's thread it.
void becomeMessageThread()
{
    // Has to run before a case builds its first component, as JUCE ties component work to this
    // thread.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

/** Paints component into an image of its size at display scale range(0), once
    per iteration, after step() (which changes what is shown, as a frame does). */
void paintEach (benchmark::State& state, juce::Component& component, const std::function<void (int)>& step)
{
    const float scale = (float) state.range (0);
    // The image has physical pixels while the component keeps its logical size: a small knob of 80
    // x 98 at scale 2 gets 160 x 196, and the transform below enlarges the drawing to fill it.
    juce::Image target (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                        juce::roundToInt ((float) component.getHeight() * scale), true);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    int frame = 0;
    for (auto _ : state)
    {
        // The step runs inside the timed loop, so its cost counts along with the paint.
        step (frame++);
        component.paintEntireComponent (g, false);
    }
}

// What a control needs around it while it is painted. Declare it before the control, so that it is
// destroyed after it; motion stands before lnf because lnf is built from it.
struct Stage
{
    theme::Motion motion;
    KelmoraLookAndFeel lnf { motion };
    juce::AudioParameterChoice mode { { "mode", 1 }, "Mode", { "Natural", "Balanced", "Hard" }, 1 };

    template <typename C>
    C& prepare (C& c, int w, int h)
    {
        // Set before the size, so that a layout triggered by the resize already finds this look
        // and feel.
        c.setLookAndFeel (&lnf);
        c.setSize (w, h);
        return c;
    }
};

void knob (benchmark::State& state, Knob::Size size)
{
    becomeMessageThread();
    Stage s;
    Knob k ("Amount", size, s.motion);
    k.setRange (0.0, 100.0, 0.1);
    k.unit = " %";
    s.prepare (k, size == Knob::Size::large ? 110 : 80, size == Knob::Size::large ? 138 : 98);
    // The value climbs from 0 to 99 and drops back to 0, so consecutive frames never show the same
    // one; listeners are not notified.
    paintEach (state, k, [&] (int frame) { k.setValue (frame % 100, juce::dontSendNotification); k.tick(); });
    // The knob merely points at the stage's look and feel, so it lets go while both still exist.
    k.setLookAndFeel (nullptr);
}

void meter (benchmark::State& state)
{
    becomeMessageThread();
    LevelMeter m;
    m.setSize (140, 8);
    // The level rises from 0 to 0.98 in steps of 0.02. The last argument stays at a sixtieth
    // whatever the real pace, so the run does not depend on the machine's speed.
    paintEach (state, m, [&] (int frame) { m.update ((float) (frame % 50) / 50.0f, theme::meter, theme::peakIn, 1.0 / 60.0); });
}

using MakeButton = std::unique_ptr<juce::Button> (*) (Stage&);

void button (benchmark::State& state, MakeButton make, int w, int h)
{
    becomeMessageThread();
    Stage s;
    auto b = make (s);
    s.prepare (*b, w, h);
    // Alternates between normal and hovered, so the state differs from the previous frame's.
    paintEach (state, *b, [&] (int frame) { b->setState (frame % 2 == 0 ? juce::Button::buttonNormal : juce::Button::buttonOver); });
    b->setLookAndFeel (nullptr);
}

void modeSelector (benchmark::State& state)
{
    becomeMessageThread();
    Stage s;
    ModeSelector selector (s.mode, s.motion);
    s.prepare (selector, 260, 32);
    paintEach (state, selector, [&] (int frame) { selector.highlightX = 2.0f + (float) (frame % 170); });
    selector.setLookAndFeel (nullptr);
}

void picker (benchmark::State& state)
{
    becomeMessageThread();
    Stage s;
    KeyScalePicker p;
    p.setLookAndFeel (&s.lnf);
    p.fill ({ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 4, { "Chromatic", "Major", "Natural Minor", "Harmonic Minor", "Melodic Minor", "Major Pentatonic", "Minor Pentatonic", "Custom" }, 1);
    // Nothing changes between frames: this is the cost of repainting an unchanged picker at the
    // size it has after fill().
    paintEach (state, p, [] (int) {});
    p.setLookAndFeel (nullptr);
}

/** The main view's control strip as one frame: ten knobs (three large) and two
    meters, every knob's value and both levels changing each frame. */
void controlStrip (benchmark::State& state)
{
    becomeMessageThread();
    Stage s;
    juce::Component strip;
    // Set on the parent alone: the knobs and meters have none of their own and look it up through
    // the strip.
    strip.setLookAndFeel (&s.lnf);
    strip.setSize (890, 170);
    // The strip does not own its children; this array deletes the knobs, and being declared after
    // the strip it does so first.
    juce::OwnedArray<Knob> knobs;
    LevelMeter input, output;
    int x = 0;
    for (int i = 0; i < 10; ++i)
    {
        const bool large = i == 0 || i == 1 || i == 5;
        auto* k = knobs.add (new Knob ("Knob " + juce::String (i), large ? Knob::Size::large : Knob::Size::small, s.motion));
        k->setRange (0.0, 100.0, 0.1);
        k->unit = " %";
        k->emphasised = i == 5;
        k->setBounds (x, large ? 0 : 20, large ? 110 : 80, large ? 138 : 98);
        strip.addAndMakeVisible (k);
        // Three large knobs of 110 and seven small ones of 80 add up to 890, exactly the strip's
        // width.
        x += large ? 110 : 80;
    }
    input.setBounds (0, 150, 140, 8);
    output.setBounds (150, 150, 140, 8);
    strip.addAndMakeVisible (input);
    strip.addAndMakeVisible (output);

    paintEach (state, strip, [&] (int frame)
               {
                   for (int i = 0; i < knobs.size(); ++i)
                   {
                       // The factor 13 spreads the knobs (0, 13, 26 and so on in frame 0, with the
                       // last at 117 % 100 = 17), and the factor 7 moves them all between frames.
                       knobs[i]->setValue ((frame * 7 + i * 13) % 100, juce::dontSendNotification);
                       knobs[i]->tick();
                   }
                   input.update ((float) (frame % 60) / 60.0f, theme::meter, theme::peakIn, 1.0 / 60.0);
                   // A period of 45 frames against the input's 60 keeps the two levels from moving
                   // in step; they start over together after 180 frames.
                   output.update ((float) (frame % 45) / 45.0f, theme::meterOut, theme::peakOut, 1.0 / 60.0);
               });
    strip.setLookAndFeel (nullptr);
}

// The arguments are display scales, read as range(0); the captured values after the case name go
// to the function behind the state.
BENCHMARK_CAPTURE (knob, large, Knob::Size::large)->Arg (1)->Arg (2);
BENCHMARK_CAPTURE (knob, small, Knob::Size::small)->Arg (1)->Arg (2);
BENCHMARK (meter)->Arg (1)->Arg (2);
BENCHMARK (modeSelector)->Arg (1)->Arg (2);
BENCHMARK (picker)->Arg (1)->Arg (2);
BENCHMARK (controlStrip)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

BENCHMARK_CAPTURE (button, icon, [] (Stage&) -> std::unique_ptr<juce::Button> { return std::make_unique<IconButton> ("Settings", theme::Icon::settings); }, 28, 28)->Arg (1)->Arg (2);
BENCHMARK_CAPTURE (button, finderWide, [] (Stage&) -> std::unique_ptr<juce::Button> { return std::make_unique<IconButton> ("Scale Finder", theme::Icon::search); }, 130, 28)->Arg (1)->Arg (2);
// The return type is spelled out because the lambda must convert to the MakeButton function
// pointer; deduced, it would be a PresetButton pointer. For the same reason these lambdas capture
// nothing and get the Stage as a parameter.
BENCHMARK_CAPTURE (button, preset, [] (Stage&) -> std::unique_ptr<juce::Button>
                   {
                       auto b = std::make_unique<PresetButton> ("Preset");
                       b->presetName = "Lead vocal, bright and tight";
                       b->caption = "Factory";
                       return b;
                   }, 200, 28)->Arg (1)->Arg (2);
BENCHMARK_CAPTURE (button, bypass, [] (Stage& s) -> std::unique_ptr<juce::Button> { return std::make_unique<BypassButton> ("Bypass", s.motion); }, 96, 28)->Arg (1)->Arg (2);
BENCHMARK_CAPTURE (button, switchButton, [] (Stage&) -> std::unique_ptr<juce::Button> { return std::make_unique<SwitchButton> ("Formant"); }, 40, 28)->Arg (1)->Arg (2);
BENCHMARK_CAPTURE (button, keyScale, [] (Stage&) -> std::unique_ptr<juce::Button>
                   {
                       auto b = std::make_unique<KeyScaleButton> ("Key and scale");
                       b->keyText = "E";
                       b->scaleText = "Major";
                       return b;
                   }, 170, 28)->Arg (1)->Arg (2);
} // namespace
