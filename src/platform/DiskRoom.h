#pragma once

#include <juce_core/juce_core.h>

namespace kelmora
{
/** What a large write of this app (a working copy, a state that carries the take) leaves free on
    its disk for other programs at least: such a write is not tried where it would take more.
    Small beside a take (a 3-minute take is about 70 MB), so that a small disk still holds a copy. */
constexpr juce::int64 diskMarginBytes = juce::int64 (8) << 20;

/** Bytes free for this user on the disk that holds `place`, or would hold it once made (its
    nearest existing folder); 0 when the disk cannot tell. Any thread. */
juce::int64 bytesFreeAt (const juce::File& place);

/** Whether `bytes` more fit on a disk with `bytesFree` and leave diskMarginBytes. */
bool fitsBesideMargin (juce::int64 bytes, juce::int64 bytesFree);
} // namespace kelmora
