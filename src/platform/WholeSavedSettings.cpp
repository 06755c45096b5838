/*
 * Counts each change to the settings and writes them through WholeFileReplace, as the base class
 * is told never to save. The timer's callback posts a job unless one still waits; the destructor
 * drains the queue, then writes what is left.
 */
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
    // Jobs still queued go first, since one of them may clear the unsaved flag tested next.
    queue.finish();
    if (! writable || ! needsToBeSaved())
        return juce::Result::ok();
    return writeWhole();
}

juce::Result WholeSavedSettings::writeWhole()
{
    if (! writable || getFile() == juce::File())
        return juce::Result::fail ("The settings are kept unsaved");

    juce::StringPairArray values;
    juce::uint64 changesWritten = 0;
    {
        const juce::ScopedLock lock (getLock());
        values = getAllProperties(); // the strings are shared, not copied
        changesWritten = changes.load();
    }
    const auto written = WholeFileReplace::replaceWithSettings (getFile(), values);
    if (written.wasOk())
    {
        const juce::ScopedLock lock (getLock());
        // Copied at count 5 and now at 6, the file lacks the newest change, so the values stay
        // marked unsaved for a later save.
        if (changes.load() == changesWritten)
            setNeedsToBeSaved (false);
    }
    return written;
}

void WholeSavedSettings::propertyChanged()
{
    changes.fetch_add (1);
    PropertiesFile::propertyChanged();
}

void WholeSavedSettings::timerCallback()
{
    save(); // stops the timer (the base's timer is private); writes nothing with doNotSave
    if (saveWaiting.exchange (true))
        return; // the waiting save writes this change too
    queue.post ([this]
                {
                    // Cleared before the values are read: a change made during the write can then
                    // post a job of its own.
                    saveWaiting.store (false);
                    if (needsToBeSaved())
                        writeWhole();
                });
}
} // namespace kelmora
