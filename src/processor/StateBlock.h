#pragma once

#include "manual/session/ManualSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kelmora
{
/**
    The bytes of the plug-in state: the framework's binary XML form ("VC2!",
    a 32-bit length, the XML text on one line, a zero byte), optionally
    followed by the take's audio file as a "KMAU" chunk: the extension and the
    take's content hash as zero-terminated UTF-8 texts, a signed 64-bit byte
    count and the file's bytes. Integers are little-endian.

    In place of that chunk, the standalone app's own state may end in a "KMRF"
    chunk that refers to the take's working copy on this computer: the
    extension and the hash, each a zero-terminated UTF-8 text, and the take
    file's length as a signed 64-bit count (missing in older states).

    Plain functions on values; any thread. The reader trusts nothing of the
    block: a field that does not fit what is left of it drops that part.
*/
struct StateBlock
{
    using EmbeddedAudio = manual::ManualSession::EmbeddedAudio;

    std::unique_ptr<juce::XmlElement> xml; ///< null when the block holds no readable XML
    EmbeddedAudio audio;                   ///< no bytes when the block carries no acceptable chunk

    /** Replaces dest with the XML part (the text as copyXmlToBinary writes it: header and
        element on one line), root's text with childText (one line of XML without header; may be
        empty) as its last child, then appends the chunk when audio has bytes, or else the
        reference chunk when its working copy is on disk. The long child text is copied once,
        straight into dest. */
    static void write (const juce::XmlElement& root, const juce::String& childText, const EmbeddedAudio& audio,
                       juce::MemoryBlock& dest);

    /** Reads both parts of a block; each is empty when it is missing or damaged. */
    static StateBlock read (const void* data, int sizeInBytes);
};
} // namespace kelmora
