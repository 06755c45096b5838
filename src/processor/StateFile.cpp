/*
 * Moves a processor's state between memory and a file, turning each failure into one sentence for
 * the user. Saving takes the state from the processor and passes it to the writing half; loading
 * runs the reading half first, and the processor gets only bytes that passed its checks.
 */
#include "processor/StateFile.h"

#include "platform/WholeFileReplace.h"
#include "processor/StateBlock.h"

namespace kelmora
{
namespace
{
/** The file's bytes, or the reason they cannot all be had. */
juce::Result readWhole (const juce::File& file, juce::MemoryBlock& bytes)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return in.getStatus();

    const auto expected = in.getTotalLength();
    if (expected <= 0)
        return juce::Result::fail ("The file is empty");
    // JUCE appends to the block, so it should come in empty, as load passes it. The stream's own
    // error wins over the count: 600 bytes of 1000 without one gives "Only 600 of its 1000 bytes
    // could be read".
    if (in.readIntoMemoryBlock (bytes) != (size_t) expected || in.getStatus().failed())
        return in.getStatus().failed() ? in.getStatus()
                                       : juce::Result::fail ("Only " + juce::String (bytes.getSize()) + " of its "
                                                             + juce::String (expected) + " bytes could be read");
    return juce::Result::ok();
}
} // namespace

juce::Result StateFile::save (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return write (file, state);
}

juce::Result StateFile::load (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    // setStateInformation returns nothing, so a bad file has to be caught before that call.
    if (auto refused = read (file, state); refused.failed())
        return refused;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    return juce::Result::ok();
}

juce::Result StateFile::write (const juce::File& file, const juce::MemoryBlock& state)
{
    // Asked before the replace, because afterwards a file there could be the new one.
    const bool existed = file.existsAsFile();
    const auto written = WholeFileReplace::replace (file, state);
    if (written.wasOk())
        return written;
    return juce::Result::fail ("Couldn't write " + file.getFullPathName() + ": " + written.getErrorMessage() + "."
                               + (existed ? " The file that was there is unchanged." : ""));
}

juce::Result StateFile::read (const juce::File& file, juce::MemoryBlock& state)
{
    if (const auto read = readWhole (file, state); read.failed())
        return juce::Result::fail ("Couldn't read " + file.getFullPathName() + ": " + read.getErrorMessage() + ".");

    // A file that holds no readable state would change nothing and say nothing.
    if (StateBlock::read (state.getData(), (int) state.getSize()).xml == nullptr)
        return juce::Result::fail ("Couldn't read " + file.getFullPathName() + ": it holds no saved state, or is damaged.");
    // Only the XML decides: a damaged audio chunk is not refused here.
    return juce::Result::ok();
}
} // namespace kelmora
