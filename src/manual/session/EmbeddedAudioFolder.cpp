#include "manual/session/EmbeddedAudioFolder.h"

#include "platform/DataFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmora::manual
{
juce::File embeddedAudioFolder()
{
    return companyDataFolder().getChildFile ("Tallowmere").getChildFile ("Embedded");
}

juce::File workingCopyFile (const juce::String& hash, const juce::String& extension)
{
    // Extension and hash come from the host's saved state: they must not lead outside the folder.
    const auto folder = embeddedAudioFolder();
    const auto name = juce::File::createLegalFileName (hash);
    if (name.isEmpty() || ! isSafeAudioExtension (extension))
        return {};
    const auto target = folder.getChildFile (name + extension);
    return target.isAChildOf (folder) ? target : juce::File();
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

/** A temporary file of a write that stopped: JUCE names them ".<copy>_temp<hex><extension>". */
bool isAbandonedTemporary (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.startsWithChar ('.') && name.contains ("_temp")
           && file.getLastModificationTime() < juce::Time::getCurrentTime() - juce::RelativeTime::hours (1.0);
}

/** Removes `file` unless some descriptor holds a lease (a shared flock) on it; true when it went. */
bool removeUnlessLeased (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const int descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;

    bool removed = false;
    struct stat opened {}, named {};
    if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat (descriptor, &opened) == 0
        && ::stat (path.toRawUTF8(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        removed = ::unlink (path.toRawUTF8()) == 0;
    ::close (descriptor);
    return removed;
}
} // namespace embedded_audio_folder

int sweepWorkingCopies()
{
    using namespace embedded_audio_folder;
    const auto folder = embeddedAudioFolder();
    if (! folder.isDirectory())
        return 0;

    const auto kept = keptForSavedState();
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        const bool candidate = name.startsWithChar ('.') ? isAbandonedTemporary (file) : ! kept.contains (name);
        if (candidate && removeUnlessLeased (file))
            ++removed;
    }
    return removed;
}

void keepForSavedState (const juce::StringArray& copyNames)
{
    juce::StringArray names (copyNames);
    names.removeEmptyStrings();
    names.removeDuplicates (false);
    const auto record = embedded_audio_folder::savedStateRecord();
    if (names.isEmpty())
    {
        record.deleteFile();
        return;
    }
    if (record.getParentDirectory().createDirectory().wasOk())
        record.replaceWithText (names.joinIntoString ("\n") + "\n");
}

juce::StringArray keptForSavedState()
{
    juce::StringArray names;
    names.addLines (embedded_audio_folder::savedStateRecord().loadFileAsString());
    names.removeEmptyStrings();
    return names;
}
} // namespace kelmora::manual
