#include "platform/DiskRoom.h"

namespace kelmora
{
juce::int64 bytesFreeAt (const juce::File& place)
{
    auto folder = place;
    while (! folder.isDirectory() && folder != folder.getParentDirectory())
        folder = folder.getParentDirectory();
    return folder.getBytesFreeOnVolume();
}

bool fitsBesideMargin (juce::int64 bytes, juce::int64 bytesFree)
{
    return bytes <= bytesFree - diskMarginBytes;
}
} // namespace kelmora
