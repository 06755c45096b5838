#include "ui/main/ParameterGesture.h"

namespace kelmora::ui
{
bool setParameterAsGesture (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue)
{
    auto* target = parameters.getParameter (id);
    if (target == nullptr)
        return false;
    target->beginChangeGesture();
    target->setValueNotifyingHost (target->convertTo0to1 (plainValue));
    target->endChangeGesture();
    return true;
}
} // namespace kelmora::ui
