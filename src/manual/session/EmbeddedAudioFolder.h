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
