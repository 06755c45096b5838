#include "manual/session/EmbeddedAudioFolder.h"

#include "platform/DataFolders.h"
#include "platform/FileLocks.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmora::manual
{
juce::File embeddedAudioFolder()
{
    return companyDataFolder().getChildFile ("Tallowmere").getChildFile ("Embedded");
}

juce::File workingCopyFile (const juce::String& hash, juce::int64 fileSize, const juce::String& extension)
{
    // Extension and hash come from the host's saved state: they must not lead outside the folder.
    const auto folder = embeddedAudioFolder();
    const auto name = juce::File::createLegalFileName (hash);
    if (name.isEmpty() || ! isSafeAudioExtension (extension) || fileSize < 0)
        return {};
    const auto target = folder.getChildFile (name + (fileSize > 0 ? "-" + juce::String (fileSize) : juce::String()) + extension);
    return target.isAChildOf (folder) ? target : juce::File();
}

bool isWorkingCopyOf (const juce::File& file, const juce::String& hash)
{
    const auto name = file.getFileNameWithoutExtension();
    const auto hashName = juce::File::createLegalFileName (hash);
    return hashName.isNotEmpty() && file.getParentDirectory() == embeddedAudioFolder()
           && (name == hashName || name.startsWith (hashName + "-"));
}

bool isSafeAudioExtension (const juce::String& extension)
{
    const int length = extension.length();
    return length >= 2 && length <= 6 && extension.startsWithChar ('.')
           && extension.substring (1).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}
} // namespace kelmora::manual

namespace kelmora::manual
{
namespace embedded_audio_folder
{
/** The record of the copies the standalone app's saved state refers to; hidden, so never taken for a copy. */
juce::File savedStateRecord()
{
    return embeddedAudioFolder().getChildFile (".saved-state");
}

/** Each change of the record reads it, then writes it whole: the app changes it from the message
    thread (a copy about to be named) and from its write queue (after a save), and neither may
    write over what the other just added. */
std::mutex recordChanges;

/** The record replaced with `names` (none: no record); the caller holds recordChanges. */
bool writeRecord (juce::StringArray names)
{
    names.removeEmptyStrings();
    names.removeDuplicates (false);
    const auto record = savedStateRecord();
    if (names.isEmpty())
        return record.deleteFile();
    return record.getParentDirectory().createDirectory().wasOk() && record.replaceWithText (names.joinIntoString ("\n") + "\n");
}

/** A temporary file of a write that stopped: JUCE names them ".<copy>_temp<hex><extension>". */
bool isAbandonedTemporary (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.startsWithChar ('.') && name.contains ("_temp")
           && file.getLastModificationTime() < juce::Time::getCurrentTime() - juce::RelativeTime::hours (1.0);
}

/** Whether some instance holds a lease on `file`; one that cannot be tested (a file system
    without locks) counts as held. */
bool isLeased (const juce::File& file)
{
    const int descriptor = FileLocks::openRegularFile (file);
    if (descriptor < 0)
        return false; // gone: nothing to keep
    const bool held = FileLocks::lock (descriptor, LOCK_EX | LOCK_NB) != 0;
    ::close (descriptor);
    return held;
}

/** The names the record holds: none when it is missing; nothing when it is there but cannot
    be read (not a regular file, refused, a read error). Never waits on what is not a regular file. */
std::optional<juce::StringArray> readRecord()
{
    const auto record = savedStateRecord();
    struct stat there {};
    if (::lstat (record.getFullPathName().toRawUTF8(), &there) != 0 && errno == ENOENT)
        return juce::StringArray();

    const int descriptor = FileLocks::openRegularFile (record);
    if (descriptor < 0)
        return std::nullopt;
    juce::MemoryOutputStream text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read (descriptor, buffer, sizeof (buffer))) > 0 && text.getDataSize() < (1 << 20))
        text.write (buffer, (size_t) got);
    ::close (descriptor);
    if (got < 0)
        return std::nullopt;

    juce::StringArray names;
    names.addLines (text.toString());
    names.removeEmptyStrings();
    return names;
}

bool sameNames (juce::StringArray a, juce::StringArray b)
{
    a.sort (false);
    b.sort (false);
    return a == b;
}
} // namespace embedded_audio_folder

int sweepWorkingCopies()
{
    using namespace embedded_audio_folder;
    const auto folder = embeddedAudioFolder();
    if (! folder.isDirectory())
        return 0;

    // A record that cannot be read may name any copy: nothing goes until it can be read again.
    const auto recorded = readRecord();
    if (! recorded.has_value())
        return 0;
    const auto& kept = *recorded;
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        const bool candidate = name.startsWithChar ('.') ? isAbandonedTemporary (file) : ! kept.contains (name);
        if (candidate && FileLocks::removeUnlessLocked (file))
            ++removed;
    }
    return removed;
}

bool keepForSavedState (const juce::StringArray& copyNames)
{
    const std::lock_guard<std::mutex> changing (embedded_audio_folder::recordChanges);
    return embedded_audio_folder::writeRecord (copyNames);
}

juce::StringArray keptForSavedState()
{
    return embedded_audio_folder::readRecord().value_or (juce::StringArray());
}

bool recordBeforeSave (const juce::String& copyName)
{
    // A record that cannot be read is not replaced: it may name what another copy of the app needs.
    const std::lock_guard<std::mutex> changing (embedded_audio_folder::recordChanges);
    const auto recorded = embedded_audio_folder::readRecord();
    if (! recorded.has_value())
        return false;
    auto both = *recorded;
    both.add (copyName);
    return recorded->contains (copyName) || embedded_audio_folder::writeRecord (both);
}

void recordAfterSave (const juce::StringArray& copyNames)
{
    using namespace embedded_audio_folder;
    {
        const std::lock_guard<std::mutex> changing (recordChanges);
        const auto read = readRecord();
        if (! read.has_value())
            return;
        const auto& recorded = *read;
        auto kept = copyNames;
        kept.removeEmptyStrings();
        for (const auto& name : recorded)
            if (! kept.contains (name) && isLeased (embeddedAudioFolder().getChildFile (name)))
                kept.add (name);
        if (sameNames (kept, recorded))
            return;
        writeRecord (kept);
    }
    sweepWorkingCopies();
}
} // namespace kelmora::manual
