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

    Plain functions on values; any thread. The reader trusts nothing of the
    block: a field that does not fit what is left of it drops that part.
*/
struct StateBlock
{
    using EmbeddedAudio = manual::ManualSession::EmbeddedAudio;

    std::unique_ptr<juce::XmlElement> xml; ///< null when the block holds no readable XML
    EmbeddedAudio audio;                   ///< no bytes when the block carries no acceptable chunk

    /** Replaces dest with the XML part, then appends the chunk when audio has bytes. */
    static void write (const juce::XmlElement& xml, const EmbeddedAudio& audio, juce::MemoryBlock& dest);

    /** Reads both parts of a block; each is empty when it is missing or damaged. */
    static StateBlock read (const void* data, int sizeInBytes);

    /** An extension the chunk may carry: a dot and 1 to 5 ASCII letters or digits. */
    static bool isAcceptedExtension (const juce::String& extension);
};
} // namespace kelmora
