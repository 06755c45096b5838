/*
 * Holds the archive writer to the exact text that JUCE's own conversion of a ValueTree to XML
 * gives. The expected text is worked out afresh from the same tree, so no stored copy has to be
 * kept in step. One test covers kinds of value, escaping and empty trees; the other writes a
 * changing tree several times with one writer, so whatever it retains between writes has to follow
 * the changes.
 */
#include "manual/session/ArchiveXmlWriter.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelmora::manual
{
namespace
{
/** What the writer must reproduce byte for byte. */
juce::String framework (const juce::ValueTree& tree)
{
    // createXml gives null for an invalid tree; the empty string stands for that, as it does in
    // what the writer is expected to return.
    const auto xml = tree.createXml();
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
}

/** A tree with every kind of value an archive may hold, and texts that need escaping. */
juce::ValueTree everyKindOfValue()
{
    juce::ValueTree root ("ROOT");
    root.setProperty ("int", -42, nullptr);
    root.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("yes", true, nullptr);
    root.setProperty ("no", false, nullptr);
    root.setProperty ("empty", juce::var(), nullptr);
    root.setProperty ("text", "a & b < c > d \"quoted\" 'single' back\\slash", nullptr);
    root.setProperty ("lines", "one\ntwo\r\tthree^`", nullptr);
    root.setProperty ("unicode", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x99\xaf \xf0\x9f\x8e\xa4")), nullptr);
    root.setProperty ("binary", juce::var (juce::MemoryBlock ("\x01\x02\x03zz", 5)), nullptr);

    juce::ValueTree numbers ("NUMBERS");
    // The position in this list names the property, and the second test relies on it: d2 is 1.0,
    // d4 is 0.1 and d5 is a third.
    const double doubles[] = { 0.0, -0.0, 1.0, -1.25, 0.1, 1.0 / 3.0, 0.8999999761581421, 1.0e-5, 2.5e-7,
                               123456.789, 1.0e6, 1.0e300, -4.9e-324, 2147483648.0,
                               std::numeric_limits<double>::infinity() };
    int index = 0;
    for (const auto value : doubles)
        numbers.setProperty ("d" + juce::String (index++), value, nullptr);
    root.appendChild (numbers, nullptr);

    juce::ValueTree notes ("NOTES");
    for (int n = 0; n < 3; ++n)
    {
        juce::ValueTree note ("NOTE");
        note.setProperty ("id", n + 1, nullptr);
        note.setProperty ("start", n * 0.5, nullptr);
        if (n == 1)
            note.appendChild (juce::ValueTree ("HANDLE", { { "time", 0.75 } }), nullptr);
        notes.appendChild (note, nullptr);
    }
    root.appendChild (notes, nullptr);
    root.appendChild (juce::ValueTree ("EMPTY_WITH_CHILDLESS_CHILD", {}, { juce::ValueTree ("LEAF") }), nullptr);
    return root;
}

TEST (ArchiveXmlWriter, WritesTheSameBytesAsTheFrameworkConversion)
{
    ArchiveXmlWriter writer;
    const auto tree = everyKindOfValue();
    EXPECT_EQ (writer.write (tree), framework (tree));

    EXPECT_EQ (writer.write (juce::ValueTree ("ALONE")), "<ALONE/>");
    EXPECT_EQ (writer.write (juce::ValueTree()), juce::String());
}

TEST (ArchiveXmlWriter, NumbersKeptFromTheLastWriteFollowTheTreesChanges)
{
    ArchiveXmlWriter writer;
    auto tree = everyKindOfValue();
    writer.write (tree);

    // A changed number, a number that sat elsewhere before, and one removed then brought back.
    auto numbers = tree.getChildWithName ("NUMBERS");
    // d2 takes the 0.1 that d4 held at the last write, and removing d5 moves the later properties
    // up one place, so neither a number's old name nor its old position can be relied on.
    numbers.setProperty ("d2", 0.1, nullptr);
    numbers.setProperty ("d4", 7.0 / 9.0, nullptr);
    numbers.removeProperty ("d5", nullptr);
    EXPECT_EQ (writer.write (tree), framework (tree));

    numbers.setProperty ("d5", 1.0 / 3.0, nullptr);
    EXPECT_EQ (writer.write (tree), framework (tree));
}
} // namespace
} // namespace kelmora::manual
