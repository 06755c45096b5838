#pragma once

#include <juce_core/juce_core.h>

namespace kelmora::manual
{
/** Where working copies of takes carried in the plug-in state are written
    (~/.config/Orvane Audio/Tallowmere/Embedded on Linux). Does not create it. Any thread. */
juce::File embeddedAudioFolder();

/** The working copy of the take with this content hash and file extension (with its dot) in
    embeddedAudioFolder(); none when the two, which may come from saved state, cannot name a
    file inside it. Any thread. */
juce::File workingCopyFile (const juce::String& hash, const juce::String& extension);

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
    off more than an hour ago. A copy removed here that a host's project carries is
    written again from that project's state when it is next needed. Each removal holds
    an exclusive flock on the file, so a lease taken meanwhile either wins or sees the
    file gone. Returns how many files went. Any thread; touches only the file system.
*/
int sweepWorkingCopies();

/** Records the names of the working copies (file names in embeddedAudioFolder()) that the
    standalone app's saved state refers to, replacing the earlier record; written whole or
    not at all. Any thread. */
void keepForSavedState (const juce::StringArray& copyNames);

/** The names keepForSavedState recorded last; empty when none. Any thread. */
juce::StringArray keptForSavedState();
} // namespace kelmora::manual
