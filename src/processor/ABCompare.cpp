#include "processor/ABCompare.h"

namespace kelmora::presets
{
namespace
{
// Bypass belongs to the host's transport of the moment and Live mode to the
// latency the host was told; comparing settings must change neither.
bool isKeptOutOfSlots (const juce::String& id) { return id == "bypass" || id == "liveMode"; }

// Parameters newer than the oldest slots: a slot that lacks one turns it off.
constexpr const char* kLaterParameters[] = { "ultraRetune", "sharpNoteJumps", "autoVocalRange", "godMode" };

void setNotifyingHost (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}
} // namespace

ABCompare::ABCompare (juce::AudioProcessorValueTreeState& parameterTree, juce::CriticalSection& stateLock)
    : state (parameterTree), lock (stateLock)
{
}

juce::ValueTree ABCompare::slotsNode() const
{
    return state.state.getOrCreateChildWithName (kNode, nullptr);
}

bool ABCompare::isOnB() const
{
    const juce::ScopedLock scope (lock);
    return slotsNode().getProperty (kActive).toString() == kB.toString();
}

void ABCompare::store (const juce::Identifier& slot)
{
    const juce::ScopedLock scope (lock);
    storeLocked (slot);
}

void ABCompare::select (bool toB)
{
    const juce::ScopedLock scope (lock);
    if (isOnB() == toB)
        return;

    storeLocked (toB ? kA : kB);
    // A slot never stored yet keeps the current settings; they go into it when it is left.
    if (const auto target = slotsNode().getChildWithName (toB ? kB : kA); target.isValid())
        recall (target);
    slotsNode().setProperty (kActive, (toB ? kB : kA).toString(), nullptr);
}

void ABCompare::storeLocked (const juce::Identifier& slot)
{
    auto node = slotsNode();
    node.removeChild (node.getChildWithName (slot), nullptr);

    juce::ValueTree values (slot);
    for (auto* p : state.processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! isKeptOutOfSlots (parameter->getParameterID()))
                values.setProperty (parameter->getParameterID(),
                                    (double) parameter->convertFrom0to1 (parameter->getValue()), nullptr);

    node.appendChild (values, nullptr);
}

void ABCompare::recall (const juce::ValueTree& slot)
{
    for (const auto* id : kLaterParameters)
        if (! slot.hasProperty (id))
            if (auto* parameter = state.getParameter (id))
                setNotifyingHost (*parameter, 0.0f);

    for (int i = 0; i < slot.getNumProperties(); ++i)
    {
        const auto id = slot.getPropertyName (i).toString();
        if (isKeptOutOfSlots (id))
            continue;
        if (auto* parameter = state.getParameter (id))
            setNotifyingHost (*parameter, parameter->convertTo0to1 ((float) (double) slot.getProperty (id)));
    }
}
} // namespace kelmora::presets
