#pragma once

#include "processor/BridgeMidiPorts.h"

#include <memory>

namespace kelmora::host
{

/**
    The real port pair: two new virtual devices of the system's MIDI service (ALSA
    sequencer ports on Linux), named "Tallowmere Bridge Commands" (output) and
    "Tallowmere Bridge Return" (input). On a machine without a sequencer the
    creation fails quietly and the pair reports the ports as missing.
    Message thread.
*/
class VirtualMidiPorts final : public BridgeMidiPorts
{
public:
    VirtualMidiPorts() = default;
    ~VirtualMidiPorts() override;

    void open (juce::MidiInputCallback& callback) override;
    bool hasInput() const override;
    bool hasOutput() const override;
    void startInput() override;
    void send (const juce::MidiMessage& message) override;
    void close() override;

private:
    std::unique_ptr<juce::MidiOutput> output;
    std::unique_ptr<juce::MidiInput> input;
};

} // namespace kelmora::host
