#pragma once

#include "platform/WriteQueue.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace kelmora
{
/**
    A properties file that JUCE never writes itself: the save its timer makes after a change
    (Options::millisecondsBeforeSaving) and the last one when it is deleted go through
    WholeFileReplace, so a full disk keeps the last good file instead of putting one cut
    short in its place. A save that fails leaves the values unsaved, and the next change or
    the end tries again. With millisecondsBeforeSaving below zero, only the end and the
    owner's own calls write it. Options::doNotSave keeps it from being written at all, as
    with a plain PropertiesFile.

    The saves after a change are written and synced on the file's own write queue, so that
    a slow disk never holds the message thread; whoever else writes the file (the app's
    autosave) posts its writes to the same queue, so that they land in the order given.
    The end waits for them, then writes what is still unsaved.

    Threads as juce::PropertiesFile; writeWhole and changeCount on any thread.
*/
class WholeSavedSettings final : public juce::PropertiesFile
{
public:
    explicit WholeSavedSettings (const Options& options);
    WholeSavedSettings (const juce::File& file, const Options& options);
    ~WholeSavedSettings() override;

    /** Once the writes under way have ended, writes the values on the calling thread when they
        changed since the last save; the result says why not. */
    juce::Result saveWholeIfNeeded();

    /** Writes every value as it is now, on the calling thread (the write queue's, but for the
        end), and marks them saved when none changed meanwhile. Settings with no file (one kept
        unsaved so that a damaged file stays) or that are never saved are refused. */
    juce::Result writeWhole();

    /** The writes of this file, in order. */
    WriteQueue& writes() { return queue; }

    /** How many times a value changed since the file was opened. */
    juce::uint64 changeCount() const { return changes.load(); }

protected:
    void propertyChanged() override;

private:
    static Options neverWrittenByJuce (Options options);
    void timerCallback() override;

    const bool writable;
    std::atomic<juce::uint64> changes { 0 };
    std::atomic<bool> saveWaiting { false }; // a save after a change waits in the queue
    WriteQueue queue { "Kelmora settings" };
};
} // namespace kelmora
