/*
 * Joins two parameters on one knob by adding them: Ultra counts only once the speed is at its
 * maximum. Parameter changes update cached values and then the knob; knob changes are split and
 * sent to both parameters. The updating flag keeps the second path from setting off the first.
 */
#include "ui/main/RetuneKnobAttachment.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
constexpr double kDefaultKnob = 180.0; // default retune speed, Ultra off
constexpr double kFastest = 200.0;
constexpr double kKnobMax = 220.0;
} // namespace

RetuneKnobAttachment::RetuneKnobAttachment (juce::Slider& knob, juce::RangedAudioParameter& retuneSpeed,
                                            juce::RangedAudioParameter& ultraRetune)
    : slider (knob),
      speedParameter (retuneSpeed),
      ultraParameter (ultraRetune),
      retune (retuneSpeed.convertFrom0to1 (retuneSpeed.getValue())),
      ultra (ultraRetune.convertFrom0to1 (ultraRetune.getValue())),
      speedAttachment (retuneSpeed,
                       [this] (float value)
                       {
                           retune = value;
                           if (! updating)
                               showParameters();
                       }),
      ultraAttachment (ultraRetune,
                       [this] (float value)
                       {
                           ultra = value;
                           if (! updating)
                               showParameters();
                       })
{
    slider.setRange (0.0, kKnobMax, 1.0);
    slider.setDoubleClickReturnValue (true, kDefaultKnob);
    slider.textFromValueFunction = [] (double value) { return textFor (value); };
    slider.valueFromTextFunction = [] (const juce::String& text) { return valueFor (text); };
    slider.addListener (this);
    showParameters();
}

RetuneKnobAttachment::~RetuneKnobAttachment()
{
    // If the knob goes away in mid-drag, the gestures opened at drag start are closed here, so the
    // host isn't left with open ones.
    slider.removeListener (this);
    if (dragging)
    {
        speedParameter.endChangeGesture();
        ultraParameter.endChangeGesture();
        dragging = false;
    }
}

// Speed 150 with Ultra 5 gives 150, as Ultra is ignored below 200; speed 200 with Ultra 5 gives
// 205. Non-finite values fall back to the defaults.
double RetuneKnobAttachment::knobValue (float retuneValue, float ultraValue)
{
    const double r = std::isfinite (retuneValue) ? juce::jlimit (0.0, kFastest, (double) retuneValue) : kDefaultKnob;
    if (r < kFastest)
        return r;
    const double u = std::isfinite (ultraValue) ? juce::jlimit (0.0, kKnobMax - kFastest, (double) ultraValue) : 0.0;
    return kFastest + u;
}

// The inverse split: 205 becomes {200, 5} and 150 becomes {150, 0}.
std::pair<float, float> RetuneKnobAttachment::parametersFor (double knob)
{
    const double x = std::isfinite (knob) ? juce::jlimit (0.0, kKnobMax, knob) : kDefaultKnob;
    return { (float) std::min (x, kFastest), (float) std::max (x - kFastest, 0.0) };
}

juce::String RetuneKnobAttachment::textFor (double knob)
{
    const auto v = (long) std::lround (knob); // halves away from zero
    if (v > (long) kFastest)
        return "-" + juce::String (v - (long) kFastest) + " Ultra";
    return juce::String ((long) kFastest - v) + " ms";
}

double RetuneKnobAttachment::valueFor (const juce::String& text)
{
    // The sign makes both text forms work: "20 ms" gives 180 and "-5 Ultra" gives 205. Text
    // without a number reads as 0 and gives 200.
    return kFastest - text.getDoubleValue();
}

void RetuneKnobAttachment::showParameters()
{
    slider.setValue (knobValue (retune, ultra), juce::dontSendNotification);
}

void RetuneKnobAttachment::sendDuringDrag (juce::RangedAudioParameter& parameter, float plain)
{
    const float normalised = parameter.convertTo0to1 (plain);
    // Skipping equal values spares the host repeats, such as Ultra staying 0 while the knob moves
    // below 200.
    if (! juce::approximatelyEqual (normalised, parameter.getValue()))
        parameter.setValueNotifyingHost (normalised);
}

void RetuneKnobAttachment::sliderValueChanged (juce::Slider*)
{
    // The old flag is restored at the end, so a nested call can't clear it for the outer one.
    const bool wasUpdating = updating;
    updating = true;

    const auto [newRetune, newUltra] = parametersFor (slider.getValue());
    // Both caches are set before anything is sent, so no callback sees a new speed beside an old
    // Ultra.
    retune = newRetune;
    ultra = newUltra;

    if (dragging)
    {
        sendDuringDrag (speedParameter, newRetune);
        sendDuringDrag (ultraParameter, newUltra);
    }
    else
    {
        speedAttachment.setValueAsCompleteGesture (newRetune);
        ultraAttachment.setValueAsCompleteGesture (newUltra);
    }

    updating = wasUpdating;
}

void RetuneKnobAttachment::sliderDragStarted (juce::Slider*)
{
    // Set before any value arrives, so that sliderValueChanged() sends inside the open gestures
    // instead of starting complete ones.
    dragging = true;
    speedAttachment.beginGesture();
    ultraAttachment.beginGesture();
}

void RetuneKnobAttachment::sliderDragEnded (juce::Slider*)
{
    speedAttachment.endGesture();
    ultraAttachment.endGesture();
    dragging = false;
}
} // namespace kelmora::ui
