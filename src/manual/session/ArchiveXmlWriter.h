#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelmora::manual
{
/**
    Writes a tree as the one-line XML text, without header, that
    `tree.createXml()->toString (singleLine().withoutHeader())` gives, byte for
    byte, straight from the tree and much faster.

    Most of that conversion's time goes into printing doubles, so the writer
    keeps the texts of the doubles it printed in its last write: an archive of
    thousands of notes that changed in one note prints only that note's new
    numbers. Not thread-safe: use one writer per thread, or under a lock.
*/
class ArchiveXmlWriter
{
public:
    juce::String write (const juce::ValueTree& tree);

private:
    void writeElement (const juce::ValueTree& tree);
    void writeAttribute (const juce::Identifier& name, const juce::var& value);
    void writeEscaped (const juce::String& text);
    const std::string& textOfDouble (double value);

    struct NumberText
    {
        std::string text;
        std::uint32_t lastWrite = 0;
    };

    std::string out;
    std::unordered_map<std::uint64_t, NumberText> doubleTexts; // by the double's bits
    std::uint32_t writeCount = 0;
    size_t doublesThisWrite = 0;

    // The doubles of the last write and of this one in the order written: an archive mostly
    // repeats the last one number for number, which a comparison finds faster than a lookup.
    using Written = std::pair<std::uint64_t, NumberText*>;
    std::vector<Written> lastWritten, written;
};
} // namespace kelmora::manual
