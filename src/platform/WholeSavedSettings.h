#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kelmora
{
/**
    A properties file that JUCE never writes itself: the save its timer makes after a change
    (Options::millisecondsBeforeSaving) and the last one when it is deleted go through
    WholeFileReplace::replaceSettings, so a full disk keeps the last good file instead of
    putting one cut short in its place. A save that fails leaves the values unsaved, and the
    next change or the end tries again. With millisecondsBeforeSaving below zero, only
    the end and the owner's own calls of WholeFileReplace::replaceSettings write it.
    Options::doNotSave keeps it from being written at all, as with a plain PropertiesFile.
    Threads as juce::PropertiesFile.
*/
class WholeSavedSettings final : public juce::PropertiesFile
{
public:
    explicit WholeSavedSettings (const Options& options);
    WholeSavedSettings (const juce::File& file, const Options& options);
    ~WholeSavedSettings() override;

    /** Writes the values now when they changed since the last save; the result says why not. */
    juce::Result saveWholeIfNeeded();

private:
    static Options neverWrittenByJuce (Options options);
    void timerCallback() override;

    const bool writable;
};
} // namespace kelmora
