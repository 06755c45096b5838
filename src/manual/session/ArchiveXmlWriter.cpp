/*
 * Turns a value tree into XML text by walking it depth first and appending to one string buffer.
 * Each attribute value is either escaped or, for a double, taken from a cache that outlives the
 * write. That cache is tried first by position in the previous write, then by bit pattern, and a
 * number is printed only when both miss.
 */
#include "manual/session/ArchiveXmlWriter.h"

#include <array>
#include <cstring>
#include <iterator>

namespace kelmora::manual
{
namespace
{
/** The characters the XML conversion writes as they are; every other one is escaped. */
constexpr std::array<bool, 128> makeLegalTable()
{
    // Whatever is not set here stays false, so control characters such as tab and newline are
    // escaped too.
    std::array<bool, 128> legal {};
    for (int c = 0; c < 128; ++c)
        legal[(size_t) c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (const char c : std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\"))
        legal[(size_t) c] = true;
    return legal;
}

constexpr auto legalTable = makeLegalTable();
} // namespace

juce::String ArchiveXmlWriter::write (const juce::ValueTree& tree)
{
    out.clear();
    written.clear();
    // Raised before any number is written, so a new entry, whose lastWrite is 0, counts as unused
    // in the first write.
    ++writeCount;
    doublesThisWrite = 0;
    if (tree.isValid())
        writeElement (tree);
    std::swap (lastWritten, written);

    // Numbers of older archives go once they outnumber this one's, so the cache stays near its size.
    if (doubleTexts.size() > 2 * doublesThisWrite + 1024)
        for (auto entry = doubleTexts.begin(); entry != doubleTexts.end();)
            entry = entry->second.lastWrite == writeCount ? std::next (entry) : doubleTexts.erase (entry);

    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

void ArchiveXmlWriter::writeElement (const juce::ValueTree& tree)
{
    // Type and property names go out unescaped, so they must already be valid XML names.
    const auto type = tree.getType();
    out += '<';
    out += type.getCharPointer().getAddress();

    for (int index = 0; index < tree.getNumProperties(); ++index)
    {
        const auto name = tree.getPropertyName (index);
        writeAttribute (name, tree.getProperty (name));
    }

    if (tree.getNumChildren() == 0)
    {
        out += "/>";
        return;
    }

    out += '>';
    for (const auto& child : tree)
        writeElement (child);
    out += "</";
    out += type.getCharPointer().getAddress();
    out += '>';
}

void ArchiveXmlWriter::writeAttribute (const juce::Identifier& name, const juce::var& value)
{
    out += ' ';
    if (const auto* binary = value.getBinaryData())
    {
        out += "base64:";
        out += name.getCharPointer().getAddress();
        out += "=\"";
        writeEscaped (binary->toBase64Encoding());
    }
    else
    {
        out += name.getCharPointer().getAddress();
        out += "=\"";
        if (value.isDouble())
            out += textOfDouble ((double) value); // digits, '.', '-', 'e' and '+' need no escaping
        else
            writeEscaped (value.toString());
    }
    out += '"';
}

void ArchiveXmlWriter::writeEscaped (const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    const char* const end = bytes + text.getNumBytesAsUTF8();
    while (bytes < end)
    {
        const char* run = bytes;
        // The test below 128 comes first because it also keeps the table index in range.
        while (run < end && (unsigned char) *run < 128 && legalTable[(size_t) *run])
            ++run;
        out.append (bytes, (size_t) (run - bytes));
        if (run == end)
            break;

        // The same decoding as the XML conversion, so that every other character is written as it would.
        juce::CharPointer_UTF8 pointer (run);
        // Steps over all bytes of a multi-byte character, so é becomes one reference, &#233;.
        const auto character = (juce::uint32) pointer.getAndAdvance();
        bytes = pointer.getAddress();
        switch (character)
        {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '>': out += "&gt;"; break;
            case '<': out += "&lt;"; break;
            default:
                out += "&#";
                out += std::to_string ((int) character);
                out += ';';
                break;
        }
    }
}

const std::string& ArchiveXmlWriter::textOfDouble (double value)
{
    // Comparing bits keeps 0.0 and -0.0 apart and lets a NaN match itself.
    std::uint64_t bits;
    std::memcpy (&bits, &value, sizeof (bits));

    const auto position = written.size();
    // A changed number misses only at its own position, but an inserted one shifts those after it,
    // which then mostly fall back to the map.
    NumberText* known = position < lastWritten.size() && lastWritten[position].first == bits ? lastWritten[position].second
                                                                                             : nullptr;
    if (known == nullptr)
    {
        auto [entry, added] = doubleTexts.try_emplace (bits);
        if (added)
            entry->second.text = juce::var (value).toString().toStdString();
        // The map's entries keep their address when others are added or erased, so this pointer
        // can be kept for the next write.
        known = &entry->second;
    }

    // Entries used in this write outlive the clean-up after it, so `written` never dangles.
    if (known->lastWrite != writeCount)
    {
        known->lastWrite = writeCount;
        ++doublesThisWrite;
    }
    written.emplace_back (bits, known);
    return known->text;
}
} // namespace kelmora::manual
