#pragma once

#include <juce_core/juce_core.h>

namespace kelmora::manual
{
/** Where working copies of takes carried in the plug-in state are written
    (~/.config/Orvane Audio/Tallowmere/Embedded on Linux). Does not create it. Any thread. */
juce::File embeddedAudioFolder();

/** The working copy of the take with this content hash, file length and file extension (with its
    dot) in embeddedAudioFolder(): "<hash>-<length><extension>", so that two files of the same audio
    (a 16-bit and a 24-bit one hash alike) never share a copy; "<hash><extension>" for a length of 0
    (states saved before copies were named by their length). None when hash and extension, which
    may come from saved state, cannot name a file inside the folder. Any thread. */
juce::File workingCopyFile (const juce::String& hash, juce::int64 fileSize, const juce::String& extension);

/** Whether `file` is a working copy (of any length) of the take with this content hash. Any thread. */
bool isWorkingCopyOf (const juce::File& file, const juce::String& hash);

/**
    Whether an audio file extension read from saved state may become part of
    a file name: 2 to 6 characters, a "." followed by ASCII letters and digits
    only (".wav", ".flac"). Anything else ("..", "./x", ".wav/", "") is refused.
*/
bool isSafeAudioExtension (const juce::String& extension);
} // namespace kelmora::manual

namespace kelmora::manual
{
/**
    Removes from embeddedAudioFolder() every working copy that no instance uses (none
    holds a WorkingCopyLease on it, in any process) and that the standalone app's saved
    state does not refer to (keptForSavedState), and temporary files that a write broke
    off more than an hour ago. What is not a regular file (a FIFO, a device) is passed
    over without waiting on it. A copy removed here that a host's project carries is
    written again from that project's state when it is next needed. Each removal holds
    an exclusive flock on the file, so a lease taken meanwhile either wins or sees the
    file gone. Removes nothing while the record is there but cannot be read. Returns how
    many files went. Any thread; touches only the file system.
*/
int sweepWorkingCopies();

/*
    The record of the working copies (file names in embeddedAudioFolder(), in its hidden
    ".saved-state") that the standalone app's settings file on disk may name, so that no
    sweep removes what the next start would restore. Copies of the app in several
    processes share it, and whichever saved last wrote the settings file, so each keeps it
    through its saves:
    - recordBeforeSave adds the copy a state about to be saved names, before the save (and
      fails when the record cannot be read or written: no state names that copy);
    - recordAfterSave, once the save succeeded, leaves the names that save wrote and those
      recorded copies that some instance still holds (another copy of the app holds the
      copy its own settings name, which it may write again at any time), and sweeps the
      folder when that changed the record.
    A save that fails leaves both the old and the new name recorded.
*/

/** Replaces the record with `copyNames` (none: no record); written whole or not at all. False
    when it could not be written. Any thread. */
bool keepForSavedState (const juce::StringArray& copyNames);

/** The names the record holds; empty when none or when it cannot be read. A record that is there
    but cannot be read (not a regular file, a read error) stops every sweep, and no save replaces
    it (recordBeforeSave fails). Never waits on what is not a regular file. Any thread. */
juce::StringArray keptForSavedState();

/** Adds `copyName` to the record unless it is there; false when it could not be recorded. Any thread. */
bool recordBeforeSave (const juce::String& copyName);

/** After a successful save of settings that name `copyNames`: see above. Any thread. */
void recordAfterSave (const juce::StringArray& copyNames);
} // namespace kelmora::manual
