#include "manual/session/EmbeddedAudioFolder.h"

#include "platform/DataFolders.h"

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
