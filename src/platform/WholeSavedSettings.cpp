#include "platform/WholeSavedSettings.h"

#include "platform/WholeFileReplace.h"

namespace kelmora
{
WholeSavedSettings::WholeSavedSettings (const Options& options)
    : PropertiesFile (neverWrittenByJuce (options)), writable (! options.doNotSave)
{
}

WholeSavedSettings::WholeSavedSettings (const juce::File& file, const Options& options)
    : PropertiesFile (file, neverWrittenByJuce (options)), writable (! options.doNotSave)
{
}

WholeSavedSettings::~WholeSavedSettings()
{
    saveWholeIfNeeded();
}

juce::PropertiesFile::Options WholeSavedSettings::neverWrittenByJuce (Options options)
{
    options.doNotSave = true; // JUCE's save() then only stops the timer
    return options;
}

juce::Result WholeSavedSettings::saveWholeIfNeeded()
{
    if (! writable || ! needsToBeSaved())
        return juce::Result::ok();
    return WholeFileReplace::replaceSettings (*this);
}

void WholeSavedSettings::timerCallback()
{
    save(); // stops the timer (the base's timer is private); writes nothing with doNotSave
    saveWholeIfNeeded();
}
} // namespace kelmora
