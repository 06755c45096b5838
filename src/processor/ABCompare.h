#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelmora::presets
{
/** Names of the A/B slots inside the parameter tree's state. */
inline const juce::Identifier kNode { "ABCompare" };
inline const juce::Identifier kActive { "active" };
inline const juce::Identifier kA { "A" };
inline const juce::Identifier kB { "B" };

/**
    Two settings slots, A and B, kept as a child "ABCompare" of the parameter
    tree's state so that they travel with the plug-in state. Switching to the
    other slot stores the current settings into the slot being left and
    recalls the other one. "bypass" and "liveMode" are never stored or recalled.

    Threads: message thread only. juce::ValueTree is not thread-safe and the
    host may save or load the state on another thread, so every operation
    holds stateLock, the lock the processor's state writer and reader take
    too; a recall keeps holding it while it sets the parameters, so that a
    saved state never pairs one slot's values with the other's selection.
    The lock is recursive, so a host that asks for the state from inside a
    parameter notification on this thread does not deadlock.
*/
class ABCompare
{
public:
    /** The tree and the lock must outlive this object. */
    ABCompare (juce::AudioProcessorValueTreeState& parameterTree, juce::CriticalSection& stateLock);

    /** Whether B is the active slot. Adds the empty "ABCompare" child when the state has none. */
    bool isOnB() const;

    /** Writes the current settings into slot kA or kB, replacing what it held. */
    void store (const juce::Identifier& slot);

    /** Makes B (true) or A (false) the active slot: stores the slot being left
        and recalls the other one, if it was ever stored. Nothing happens when
        that slot is already active. */
    void select (bool toB);

private:
    juce::ValueTree slotsNode() const;
    void storeLocked (const juce::Identifier& slot);
    void recall (const juce::ValueTree& slot);

    juce::AudioProcessorValueTreeState& state;
    juce::CriticalSection& lock;
};
} // namespace kelmora::presets
