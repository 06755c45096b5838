/*
 * Owns a virtual MIDI input and output, either of which may be null after open, in which case
 * calls on that port do nothing.
 */
#include "processor/VirtualMidiPorts.h"

namespace kelmora::host
{

VirtualMidiPorts::~VirtualMidiPorts()
{
    close();
}

void VirtualMidiPorts::open (juce::MidiInputCallback& callback)
{
    close();
    // The new input delivers nothing to callback until startInput runs.
    input = juce::MidiInput::createNewDevice ("Tallowmere Bridge Return", &callback);
    output = juce::MidiOutput::createNewDevice ("Tallowmere Bridge Commands");
}

bool VirtualMidiPorts::hasInput() const { return input != nullptr; }
bool VirtualMidiPorts::hasOutput() const { return output != nullptr; }

void VirtualMidiPorts::startInput()
{
    if (input != nullptr)
        input->start();
}

void VirtualMidiPorts::send (const juce::MidiMessage& message)
{
    if (output != nullptr)
        output->sendMessageNow (message);
}

void VirtualMidiPorts::close()
{
    // Stopped first, so callbacks have ceased before the device is destroyed.
    if (input != nullptr)
        input->stop();
    input.reset();
    output.reset();
}

} // namespace kelmora::host
