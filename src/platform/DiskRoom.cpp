/*
 * Answers whether a large write has room in two steps: bytesFreeAt asks the volume, and
 * fitsBesideMargin compares its answer with the size. Tests replace the volume's answer through a
 * global function guarded by a mutex.
 */
#include "platform/DiskRoom.h"

#include <mutex>

namespace kelmora
{
namespace disk_room
{
std::mutex reportLock;
std::function<juce::int64 (const juce::File&)> reportForTests; // guarded by reportLock

juce::int64 volumeReport (const juce::File& folder)
{
    {
        const std::lock_guard<std::mutex> lock (reportLock);
        if (reportForTests)
            return reportForTests (folder);
    }
    return folder.getBytesFreeOnVolume(); // statfs's f_bavail; 0 when the call fails
}
} // namespace disk_room

std::optional<juce::int64> bytesFreeAt (const juce::File& place)
{
    auto folder = place;
    // A root is its own parent, which ends the climb.
    while (! folder.isDirectory() && folder != folder.getParentDirectory())
        folder = folder.getParentDirectory();
    const auto reported = disk_room::volumeReport (folder);
    if (reported <= 0)
        return std::nullopt;
    return reported;
}

bool fitsBesideMargin (juce::int64 bytes, std::optional<juce::int64> bytesFree)
{
    // With 10000000 bytes free, up to 1611392 fit.
    return ! bytesFree.has_value() || bytes <= *bytesFree - diskMarginBytes;
}

VolumeReportForTests::VolumeReportForTests (std::function<juce::int64 (const juce::File&)> report)
{
    const std::lock_guard<std::mutex> lock (disk_room::reportLock);
    jassert (! disk_room::reportForTests); // one at a time
    disk_room::reportForTests = std::move (report);
}

VolumeReportForTests::~VolumeReportForTests()
{
    const std::lock_guard<std::mutex> lock (disk_room::reportLock);
    disk_room::reportForTests = nullptr;
}
} // namespace kelmora
