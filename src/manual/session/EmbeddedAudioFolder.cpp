#include "manual/session/EmbeddedAudioFolder.h"

#include "platform/DataFolders.h"

namespace kelmora::manual
{
juce::File embeddedAudioFolder()
{
    return companyDataFolder().getChildFile ("Tallowmere").getChildFile ("Embedded");
}

bool isSafeAudioExtension (const juce::String& extension)
{
    const int length = extension.length();
    return length >= 2 && length <= 6 && extension.startsWithChar ('.')
           && extension.substring (1).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}
} // namespace kelmora::manual
