#include "platform/WholeFileReplace.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

/** Opens a new file of our own beside the target (never one that exists); -1 with errno set. */
int openNewSibling (const juce::File& target, juce::File& opened)
{
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = "." + target.getFileName() + ".new-" + juce::String ((int) ::getpid()) + "-"
                          + juce::String (counter.fetch_add (1)) + "-" + juce::String::toHexString (juce::Time::getHighResolutionTicks());
        opened = target.getSiblingFile (name);
        const int fd = ::open (opened.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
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

    while (::fsync (fd) != 0)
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
    ::fsync (fd);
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

    juce::File newFile;
    const int fd = openNewSibling (target, newFile);
    if (fd < 0)
        return failure (errno);

    auto result = writeWhole (fd, data, size);
    if (::close (fd) != 0 && result.wasOk())
        result = failure (errno);
    if (result.wasOk() && ::rename (newFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        result = failure (errno);

    if (result.failed())
        ::unlink (newFile.getFullPathName().toRawUTF8());
    else
        syncFolder (folder);
    return result;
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

juce::Result WholeFileReplace::replaceSettings (juce::PropertiesFile& settings)
{
    const auto target = settings.getFile();
    if (target == juce::File())
        return juce::Result::fail ("The settings are kept unsaved");

    // JUCE's own layout (PropertiesFile::saveAsXml): a value that is XML is stored as XML.
    juce::XmlElement doc ("PROPERTIES");
    {
        const juce::ScopedLock lock (settings.getLock());
        const auto& values = settings.getAllProperties();
        for (int i = 0; i < values.size(); ++i)
        {
            auto* element = doc.createNewChildElement ("VALUE");
            element->setAttribute ("name", values.getAllKeys()[i]);
            if (auto xml = juce::parseXML (values.getAllValues()[i]))
                element->addChildElement (xml.release());
            else
                element->setAttribute ("val", values.getAllValues()[i]);
        }
    }

    auto written = replaceWithText (target, doc.toString());
    if (written.wasOk())
        settings.setNeedsToBeSaved (false);
    return written;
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
} // namespace kelmora
