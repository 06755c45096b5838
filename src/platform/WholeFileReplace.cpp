#include "platform/WholeFileReplace.h"

#include "platform/FileLocks.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmora
{
namespace
{
// The test seam's disk: active while a DiskRoomForTests lives.
std::atomic<bool> roomLimited { false };
std::atomic<juce::int64> roomLeft { 0 };
std::atomic<int> roomError { ENOSPC };
std::atomic<bool> roomLies { false };

// The test seam's sync: set while a SyncForTests lives.
std::mutex syncLock;
std::shared_ptr<const std::function<int (int)>> syncForTests; // guarded by syncLock

/** fsync(2), or the test seam's stand-in. */
int syncDescriptor (int fd)
{
    std::shared_ptr<const std::function<int (int)>> standIn;
    {
        const std::lock_guard<std::mutex> lock (syncLock);
        standIn = syncForTests;
    }
    return standIn != nullptr ? (*standIn) (fd) : ::fsync (fd);
}

const juce::String newFileMark (".new-");

/** The hidden name of a new file beside `target`: ".<name>.new-<pid>-<count>-<ticks in hex>". */
juce::String newSiblingName (const juce::File& target, unsigned count)
{
    return "." + target.getFileName() + newFileMark + juce::String ((int) ::getpid()) + "-" + juce::String (count) + "-"
           + juce::String::toHexString (juce::Time::getHighResolutionTicks());
}

/** Whether `name` is one newSiblingName gives, for `targetName` when that is not empty. */
bool isNewSiblingName (const juce::String& name, const juce::String& targetName)
{
    const int mark = name.lastIndexOf (newFileMark);
    if (! name.startsWithChar ('.') || mark < 2 || (targetName.isNotEmpty() && name.substring (1, mark) != targetName))
        return false;
    const auto parts = juce::StringArray::fromTokens (name.substring (mark + newFileMark.length()), "-", {});
    return parts.size() == 3 && parts[0].containsOnly ("0123456789") && parts[1].containsOnly ("0123456789")
           && parts[2].containsOnly ("0123456789abcdef") && ! parts.contains ({});
}

/** Whether the new file `name` was opened by another process that still runs. A writer of an
    earlier version holds no lock on its new file: its process alone tells that its write may be
    under way. An id that came back to another process keeps the file a while longer. */
bool openedByAnotherRunningProcess (const juce::String& name)
{
    const auto writer = (pid_t) name.fromLastOccurrenceOf (newFileMark, false, false)
                            .upToFirstOccurrenceOf ("-", false, false)
                            .getLargeIntValue();
    return writer > 0 && writer != ::getpid() && (::kill (writer, 0) == 0 || errno == EPERM);
}

juce::Result failure (int error)
{
    return juce::Result::fail (juce::String (std::strerror (error)));
}

/** One write as the disk (or the test seam's disk) takes it: the bytes taken, or -1 with errno set. */
ssize_t writeSome (int fd, const char* data, size_t size)
{
    if (! roomLimited.load())
        return ::write (fd, data, size);

    const auto left = roomLeft.load();
    if (left <= 0)
    {
        errno = roomError.load();
        return -1;
    }
    const auto taken = (size_t) std::min<juce::int64> (left, (juce::int64) size);
    roomLeft.store (left - (juce::int64) taken);
    const auto written = ::write (fd, data, taken);
    return roomLies.load() && written == (ssize_t) taken ? (ssize_t) size : written;
}

/** Writes every byte, following short writes, until done or the disk refuses with its error. */
juce::Result writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = writeSome (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return failure (errno);
        if (written == 0)
            return failure (ENOSPC); // the disk took nothing and gave no reason: as good as full
        data += written;
        size -= (size_t) written;
    }
    return juce::Result::ok();
}

/** Opens a new file of our own beside the target (never one that exists) and locks it exclusively,
    so that no sweep (removeLeftovers, in any process) takes it while it is written; -1 with errno
    set. A file system that cannot lock gets the file unlocked, which its sweeps leave alone. */
int openNewSibling (const juce::File& target, juce::File& opened)
{
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        opened = target.getSiblingFile (newSiblingName (target, counter.fetch_add (1)));
        const int fd = ::open (opened.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return fd;
        // A sweep that saw the file before the lock holds it, or removed it: another name.
        const bool sweptMeanwhile = (FileLocks::lock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                                    || ! FileLocks::stillNamedBy (fd, opened);
        if (! sweptMeanwhile)
            return fd;
        ::close (fd);
    }
    errno = EEXIST;
    return -1;
}

/** The whole file as asked, on disk: written, checked by its size, synced. */
juce::Result writeWhole (int fd, const void* data, size_t size)
{
    if (auto written = writeAll (fd, static_cast<const char*> (data), size); written.failed())
        return written;

    // The size the file system holds, not what the writes reported.
    struct stat status {};
    if (::fstat (fd, &status) != 0)
        return failure (errno);
    if ((juce::uint64) status.st_size != (juce::uint64) size)
        return juce::Result::fail ("The file was written with " + juce::String ((juce::int64) status.st_size) + " of its "
                                   + juce::String ((juce::int64) size) + " bytes");

    while (syncDescriptor (fd) != 0)
        if (errno != EINTR)
            return failure (errno);
    return juce::Result::ok();
}

/** Makes the rename itself last through a power cut; a folder that cannot be synced changes nothing written. */
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncDescriptor (fd);
    ::close (fd);
}
} // namespace

juce::Result WholeFileReplace::replace (const juce::File& target, const void* data, size_t size)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        if (auto made = folder.createDirectory(); made.failed())
            return made;
    if (target.isDirectory())
        return juce::Result::fail ("A folder has the file's name");

    // What a write of this file that broke off (a crash, a kill) left beside it goes first.
    removeLeftovers (folder, target.getFileName());

    juce::File newFile;
    const int fd = openNewSibling (target, newFile);
    if (fd < 0)
        return failure (errno);
    // The lock belongs to the open file: this second descriptor keeps it until the new file has
    // taken the target's name, past the first one's checked close.
    const int lockHolder = ::dup (fd);

    auto result = writeWhole (fd, data, size);
    if (::close (fd) != 0 && result.wasOk())
        result = failure (errno);
    if (result.wasOk() && ::rename (newFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        result = failure (errno);

    if (result.failed())
        ::unlink (newFile.getFullPathName().toRawUTF8());
    if (lockHolder >= 0)
        ::close (lockHolder);
    if (result.wasOk())
        syncFolder (folder);
    return result;
}

int WholeFileReplace::removeLeftovers (const juce::File& folder, const juce::String& targetName)
{
    int removed = 0;
    if (! folder.isDirectory())
        return removed;
    const auto pattern = "." + (targetName.isNotEmpty() ? targetName : juce::String ("*")) + newFileMark + "*";
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, pattern, juce::File::findFiles))
        if (const auto name = entry.getFile().getFileName();
            isNewSiblingName (name, targetName) && ! openedByAnotherRunningProcess (name)
            && FileLocks::removeUnlessLocked (entry.getFile()))
            ++removed;
    return removed;
}

juce::Result WholeFileReplace::replace (const juce::File& target, const juce::MemoryBlock& bytes)
{
    return replace (target, bytes.getData(), bytes.getSize());
}

juce::Result WholeFileReplace::replaceWithText (const juce::File& target, const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return replace (target, utf8, std::strlen (utf8));
}

juce::Result WholeFileReplace::replaceWithSettings (const juce::File& target, const juce::StringPairArray& values)
{
    // JUCE's own layout (PropertiesFile::saveAsXml): a value that is XML is stored as XML.
    juce::XmlElement doc ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = doc.createNewChildElement ("VALUE");
        element->setAttribute ("name", values.getAllKeys()[i]);
        if (auto xml = juce::parseXML (values.getAllValues()[i]))
            element->addChildElement (xml.release());
        else
            element->setAttribute ("val", values.getAllValues()[i]);
    }
    return replaceWithText (target, doc.toString());
}

WholeFileReplace::DiskRoomForTests::DiskRoomForTests (juce::int64 bytesFree, int errorWhenFull, bool lieAboutShortWrites)
{
    jassert (! roomLimited.load()); // one at a time
    roomLeft.store (bytesFree);
    roomError.store (errorWhenFull);
    roomLies.store (lieAboutShortWrites);
    roomLimited.store (true);
}

WholeFileReplace::DiskRoomForTests::~DiskRoomForTests()
{
    roomLimited.store (false);
}

void WholeFileReplace::DiskRoomForTests::setBytesFree (juce::int64 bytesFree)
{
    roomLeft.store (bytesFree);
}

WholeFileReplace::SyncForTests::SyncForTests (std::function<int (int descriptor)> sync)
{
    const std::lock_guard<std::mutex> lock (syncLock);
    jassert (syncForTests == nullptr); // one at a time
    syncForTests = std::make_shared<const std::function<int (int)>> (std::move (sync));
}

WholeFileReplace::SyncForTests::~SyncForTests()
{
    const std::lock_guard<std::mutex> lock (syncLock);
    syncForTests = nullptr;
}
} // namespace kelmora
