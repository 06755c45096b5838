/*
 * Reads and writes parameters in plain units, looking them up by id. Missing ids are tolerated
 * both ways: reads give 0, writes do nothing.
 */
#include "ui/main/ParameterValues.h"

namespace kelmora::ui
{
float currentValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    auto* value = parameters.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

void setAsGesture (juce::RangedAudioParameter& parameter, float plainValue)
{
    parameter.beginChangeGesture();
    // The host takes normalised values, so the plain one is converted through the parameter's own
    // range.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    parameter.endChangeGesture();
}

void setAsGesture (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue)
{
    if (auto* parameter = parameters.getParameter (id))
        setAsGesture (*parameter, plainValue);
}
} // namespace kelmora::ui
