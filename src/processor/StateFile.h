#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelmora
{
/**
    The standalone app's "Save current state…" and "Load a saved state…": the
    processor's whole state (with the take's bytes) in a file the user chose.

    A save is written whole beside the chosen file before it replaces it, so a
    full or failing disk leaves the file that was there as it was and no partial
    file behind. Both return a sentence for the user that names the file and
    the reason. Message thread.
*/
class StateFile
{
public:
    /** Writes the processor's state into file. */
    static juce::Result save (juce::AudioProcessor& processor, const juce::File& file);

    /** Reads file whole and hands it to the processor; a file that cannot be read
        whole, is empty or holds no readable state changes nothing. */
    static juce::Result load (juce::AudioProcessor& processor, const juce::File& file);
};
} // namespace kelmora
