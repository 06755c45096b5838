#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace kelmora::host
{

/**
    The bridge's pair of virtual MIDI ports: an output to the controller script and
    an input from it. Behind an interface so that the protocol runs in tests without
    a MIDI system.

    Message thread for every call. Once started, the input delivers messages to the
    callback given to open() on the MIDI input thread.
*/
class BridgeMidiPorts
{
public:
    virtual ~BridgeMidiPorts() = default;

    /** Tries to create both ports; either may fail (no sequencer, for instance). */
    virtual void open (juce::MidiInputCallback& callback) = 0;

    virtual bool hasInput() const = 0;
    virtual bool hasOutput() const = 0;

    /** Starts delivering incoming messages; does nothing without an input. */
    virtual void startInput() = 0;

    /** Sends at once; does nothing without an output. */
    virtual void send (const juce::MidiMessage& message) = 0;

    /** Stops and closes the input, then closes the output. */
    virtual void close() = 0;
};

} // namespace kelmora::host
