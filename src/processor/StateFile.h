#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelmora
{
/**
    The standalone app's "Save current state…" and "Load a saved state…": the
    processor's whole state (with the take's bytes) in a file the user chose.

    A save is written whole beside the chosen file before it replaces it, so a
    full or failing disk leaves the file that was there as it was and no partial
    file behind. Failures are a sentence for the user that names the file and
    the reason.

    Threads: write and read touch only the file and the bytes, on any thread but
    the audio thread (the app runs them on a worker, since the state grows with
    the take); save and load also call the processor, on the message thread.
*/
class StateFile
{
public:
    /** Writes the processor's state into file. */
    static juce::Result save (juce::AudioProcessor& processor, const juce::File& file);

    /** Reads file and hands its state to the processor; a file that read refuses changes nothing. */
    static juce::Result load (juce::AudioProcessor& processor, const juce::File& file);

    /** Writes state into file whole, or leaves the file as it was. */
    static juce::Result write (const juce::File& file, const juce::MemoryBlock& state);

    /** Reads file whole into state; refuses a file that cannot be read whole, is empty or
        holds no readable state. */
    static juce::Result read (const juce::File& file, juce::MemoryBlock& state);
};
} // namespace kelmora
