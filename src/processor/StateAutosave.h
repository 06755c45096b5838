#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class KelmoraAudioProcessor;

namespace kelmora::manual
{
class WorkingCopyLease;
}

namespace kelmora
{
/**
    Keeps the standalone app's copy of the plug-in state current while it runs, so that
    a crash costs at most the last few seconds of work: after a change it writes the
    state into the app's settings the way JUCE's standalone holder does (base64 under
    "filterState") and saves the settings file whole (WholeFileReplace: a full disk never
    puts a file cut short in place of the last good one). A save that fails is said once
    on the status line with its reason, and tried again every retryMs until it works,
    which is said too. The settings are a WholeSavedSettings that saves nothing by its
    own timer: a change JUCE makes to them (the audio device) is saved here as well.
    The app's state refers to the take's working copy instead of carrying its bytes
    once the copy is written (the processor's getAppStateInformation), so a save costs
    the same few milliseconds whatever the take's length. What the settings file on
    disk names is never swept: the copy a new state names is held and recorded before
    the save (manual::recordBeforeSave), and the record moves on only once the save
    succeeded (manual::recordAfterSave), which sweeps the working copies folder when it
    changed; the folder is also swept when the app starts. The settings file is written
    at every save even when this process holds the same state, since another copy of
    the app may have written it meanwhile.

    Until its next successful save, the app holds the copies its settings (as this
    process last wrote or read them) may name: JUCE writes the whole settings file for
    other reasons too (the audio device), so those names can reach the disk again at any
    time, and another copy of the app keeps a held copy in the record.

    A state that carries the take's bytes (no working copy could be written) is a third
    larger in the settings file than the take, and the new file is written beside the old
    one: it is only tried while the disk keeps diskMarginBytes free for other programs
    beside it (DiskRoom.h), and after a save of it failed, not again before a pause that grows from
    firstCarryRetryMs to lastCarryRetryMs. Meanwhile the state leaves the take out (the
    edits and the original file's path are saved), and the status line says so once.

    A change is a parameter change or a state change the processor tells its host of
    (a note edit, a new take). The save waits until the changes pause for quietMs, and
    comes at most maxDelayMs after the first change while they go on (a long drag).

    The processor is asked for anew at every look: JUCE's standalone window replaces it
    when the user resets the state. Listening is renewed on each look (JUCE adds a listener
    once), so a processor that took the place of another is followed too.

    Threads: the listener calls may come from any thread, the audio thread included, and
    only count; construction, destruction and the saving timer are on the message thread.
    The settings must outlive the autosave, and so must the processor it last saw.
*/
class StateAutosave final : private juce::AudioProcessorListener,
                            private juce::ChangeListener,
                            private juce::Timer
{
public:
    static constexpr double quietMs = 2000.0;
    static constexpr double maxDelayMs = 5000.0;
    static constexpr double retryMs = 10000.0;
    static constexpr const char* stateKey = "filterState"; // the key JUCE's standalone holder restores from
    static constexpr double firstCarryRetryMs = 60000.0;
    static constexpr double lastCarryRetryMs = 1800000.0;

    /** currentProcessor: the processor now in use, or null while there is none. */
    StateAutosave (std::function<juce::AudioProcessor*()> currentProcessor, juce::PropertiesFile& settings);
    ~StateAutosave() override;

    /** One look at the changes (the timer's, every 250 ms): saves when one is due at nowMs
        (high-resolution milliseconds). Message thread. */
    void check (double nowMs);

    /** Writes the state and saves the settings file now; the result says why a save failed.
        Message thread. */
    juce::Result saveNow();

    /** The status line's words for a failed save ("Not saved: " and the reason) and for the
        save that works again after one. */
    static juce::String notSavedText (const juce::String& reason);
    static constexpr const char* savedAgainText = "Saved again.";

    /** The holds on the copies the settings in memory may name. The app keeps them until JUCE
        wrote those settings for the last time, after this autosave and the processor are gone. */
    std::vector<std::shared_ptr<const manual::WorkingCopyLease>> copiesTheSettingsMayName() const { return heldForSettings; }

    /** Bytes free for this user on the volume of a folder; Juce's answer when empty. Tests put a
        small disk here. Message thread. */
    std::function<juce::int64 (const juce::File&)> bytesFreeOnVolume;

    /** Milliseconds for the pause after a failed save that carried the take; the high-resolution
        counter when empty. */
    std::function<double()> clock;

    StateAutosave (const StateAutosave&) = delete;
    StateAutosave& operator= (const StateAutosave&) = delete;

private:
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Says a failed save on the status line once, and the save that works after it. */
    void sayWhetherSaved (juce::AudioProcessor* processor, const juce::Result& saved);

    /** Listens to the processor now in use; returns it. */
    juce::AudioProcessor* listenToCurrent();

    /** How many bytes of the take a state may carry now: none during the pause after a failed
        save that carried it, else what the settings file's disk holds beside the margin. */
    juce::int64 roomForTake (double nowMs);

    /** Puts `state` into the settings and saves them whole; the result says why a save failed. */
    juce::Result store (const juce::MemoryBlock& state);

    /** Says once per take, on the status line, that the saved state left the take out and why. */
    void sayTakeLeftOut (KelmoraAudioProcessor& app, const juce::String& why);

    std::function<juce::AudioProcessor*()> currentProcessor;
    juce::PropertiesFile& settings;
    std::atomic<int> changes { 0 }; // any thread: counted by the listener calls
    int seenChanges = 0;            // message thread, as the rest below
    bool pending = false;
    std::vector<std::shared_ptr<const manual::WorkingCopyLease>> heldForSettings; // the copies the settings may name
    double firstChangeMs = 0.0, lastChangeMs = 0.0;
    juce::String carryFailedFor; // the take the two below are about
    int carryFailures = 0;      // saves that carried the take and failed, in a row
    double nextCarryMs = 0.0;   // no state carries the take before this time of `clock`
    juce::String leftOutSaidFor; // the take whose state was said to leave it out
    juce::int64 bytesFreeSeen = 0; // on the settings file's disk, at the last look
    double retryAtMs = -1.0;     // when a failed save is tried again; negative: none failed
    juce::String notSavedSaid;   // the failure the status line says; empty while saves work
};
} // namespace kelmora
