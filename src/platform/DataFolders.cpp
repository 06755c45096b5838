/*
 * Derives the settings and preset paths from a single folder name, so that they stay under one
 * parent.
 */
#include "platform/DataFolders.h"

namespace kelmora
{
namespace
{
constexpr const char* kCompanyFolder = "Orvane Audio";
}

juce::File companyDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (kCompanyFolder);
}

juce::File userPresetsFolder()
{
    return companyDataFolder().getChildFile ("Presets").getChildFile ("Kelmora Pro");
}

juce::String propertiesFolderName()
{
#if JUCE_LINUX || JUCE_BSD
    // With ~/.config as the data folder, the result begins with .config/.
    return companyDataFolder().getRelativePathFrom (juce::File ("~"));
#else
    return kCompanyFolder;
#endif
}
} // namespace kelmora
