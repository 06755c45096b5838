/*
 * Wraps one parameter change in a begin/end gesture pair, so a host can record it as a single
 * edit. An unknown id changes nothing.
 */
#include "ui/main/ParameterGesture.h"

namespace kelmora::ui
{
void setAsGesture (juce::RangedAudioParameter& parameter, float plainValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    parameter.endChangeGesture();
}

void setAsGesture (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue)
{
    if (auto* parameter = parameters.getParameter (id))
        setAsGesture (*parameter, plainValue);
}
} // namespace kelmora::ui
