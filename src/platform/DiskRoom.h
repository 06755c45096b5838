#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace kelmora
{
/** What a large write of this app (a working copy, a state that carries the take) leaves free on
    its disk for other programs at least: such a write is not tried where it would take more.
    Small beside a take (a 3-minute take is about 70 MB), so that a small disk still holds a copy. */
constexpr juce::int64 diskMarginBytes = juce::int64 (8) << 20;

/** Bytes free for this user on the disk that holds `place`, or would hold it once made (its
    nearest existing folder). Nothing when the disk does not say: the call fails, or the file
    system answers no free space at all, as some FUSE and network file systems do whatever room
    they have. A full disk answers the same, and is then found by the write itself (the checked
    writers stop at the first write it refuses). Any thread. */
std::optional<juce::int64> bytesFreeAt (const juce::File& place);

/** Whether `bytes` more fit on a disk with `bytesFree` and leave diskMarginBytes; a disk that does
    not say how much room it has is tried. */
bool fitsBesideMargin (juce::int64 bytes, std::optional<juce::int64> bytesFree);

/**
    For tests: while one lives, what every volume answers when asked for its free bytes
    (juce::File::getBytesFreeOnVolume's answer, 0 where the volume does not say) is
    `report`'s answer for the folder asked about. One at a time; `report` is called on
    whichever thread asks.
*/
class VolumeReportForTests
{
public:
    explicit VolumeReportForTests (std::function<juce::int64 (const juce::File& folder)> report);
    ~VolumeReportForTests();

    VolumeReportForTests (const VolumeReportForTests&) = delete;
    VolumeReportForTests& operator= (const VolumeReportForTests&) = delete;
};
} // namespace kelmora
