#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kelmora::manual
{
/**
    What a walk over the pages of an Ogg file found. The Vorbis reader skips a
    damaged page and decodes on without saying so, and decodes a file that
    ends inside a page up to there: the walk tells what the samples alone do
    not. A last page that is whole but lacks the end-of-stream flag loses
    nothing.

    The walk starts at the stream's first page: bytes before it (an ID3v2 tag
    some programs put in front) are not audio and not damage. It checks each
    page's checksum, stops at the page that ends the stream, and reads the file
    in slices, asking keepGoing between them, so that a long file on a slow disk
    still answers a cancel. Any thread.
*/
struct OggPageWalk
{
    juce::int64 lastGoodGranule = -1; ///< where the last whole page's sound ends; -1 before any
    bool damaged = false;             ///< a page whose checksum fails, or bytes between pages that are no page
    bool cutInsidePage = false;       ///< the file ends inside a page: audio was lost
    bool ended = false;               ///< a page carries the end-of-stream flag
    bool cancelled = false;           ///< keepGoing answered false; the rest is not known

    static OggPageWalk of (const juce::File& file, const std::function<bool()>& keepGoing);

    /** The walk over a stream of the file's content, from its current position. */
    static OggPageWalk of (juce::InputStream& source, const std::function<bool()>& keepGoing);

};
} // namespace kelmora::manual
