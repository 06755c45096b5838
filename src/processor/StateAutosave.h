#pragma once

#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kelmora::manual
{
class WorkingCopyLease;
}

namespace kelmora
{
class WholeSavedSettings;

/**
    Keeps the standalone app's copy of the plug-in state current while it runs, so that
    a crash costs at most the last few seconds of work: after a change it writes the
    state into the app's settings the way JUCE's standalone holder does (base64 under
    "filterState") and saves the settings file whole (WholeFileReplace: a full disk never
    puts a file cut short in place of the last good one). The settings are a
    WholeSavedSettings that saves nothing by its own timer: a change JUCE makes to them
    (the audio device) is saved here as well.

    The state is taken on the message thread (it names the take's working copy, so that
    costs a few milliseconds whatever the take's length); it is encoded, written and
    synced on the settings file's write queue, in order: a state taken while another is
    written waits, and a newer one takes its place, so a slow disk never holds the window
    and an older state never lands after a newer one. The status line hears of each write
    on the message thread once it ended: a save that fails is said with its reason
    ("Not saved: ...", a failure notice of the session, shown first while it holds) and
    tried again every retryMs until it works, which is said ("Saved again.", until the
    next save). The last state taken is on disk before the autosave goes.

    What the settings file on disk names is never swept: the copy a new state names is held
    and recorded before the save (manual::recordBeforeSave), and the record moves on only
    once the save succeeded (manual::recordAfterSave, on the write queue), which sweeps the
    working copies folder when it changed. When the app starts, the folder is swept, and
    what broken-off writes left in the app's settings and presets folders is removed. The
    settings file is written at every save even when this process holds the same state,
    since another copy of the app may have written it meanwhile.

    Until its next successful save, the app holds the copies its settings (as this
    process last wrote or read them) may name: JUCE writes the whole settings file at the
    end, so those names can reach the disk again, and another copy of the app keeps a held
    copy in the record.

    A state that carries the take's bytes (no working copy could be written) is a third
    larger in the settings file than the take, and the new file is written beside the old
    one: it is only tried while the disk keeps diskMarginBytes free for other programs
    beside it (or does not say how much room it has: DiskRoom.h), and after a save of it
    failed, not again for that take before a pause that grows from firstCarryRetryMs to
    lastCarryRetryMs. A save of it that fails is followed at once by the same state without
    the take (the edits and the original file's path), and the status line says so while
    the saved state leaves the take out.

    A change is a parameter change or a state change the processor tells its host of
    (a note edit, a new take), or a value JUCE set in the settings. The save waits until
    the changes pause for quietMs, and comes at most maxDelayMs after the first change
    while they go on (a long drag).

    The processor is asked for anew at every look: JUCE's standalone window replaces it
    when the user resets the state. Listening is renewed on each look (JUCE adds a listener
    once), so a processor that took the place of another is followed too.

    Threads: the listener calls may come from any thread, the audio thread included, and
    only count; construction, destruction, the saving timer and the rest are on the message
    thread. The settings must outlive the autosave, and so must the processor it last saw.
*/
class StateAutosave final : private juce::AudioProcessorListener,
                            private juce::Timer,
                            private juce::AsyncUpdater
{
public:
    static constexpr double quietMs = 2000.0;
    static constexpr double maxDelayMs = 5000.0;
    static constexpr double retryMs = 10000.0;
    static constexpr const char* stateKey = "filterState"; // the key JUCE's standalone holder restores from
    static constexpr double firstCarryRetryMs = 60000.0;
    static constexpr double lastCarryRetryMs = 1800000.0;

    /** currentProcessor: the processor now in use, or null while there is none. */
    StateAutosave (std::function<juce::AudioProcessor*()> currentProcessor, WholeSavedSettings& settings);
    ~StateAutosave() override;

    /** One look at the changes and at the writes that ended (the timer's, every 250 ms): takes the
        state when a save is due at nowMs (high-resolution milliseconds). Message thread. */
    void check (double nowMs);

    /** Takes the state now and hands it to the write queue; returns at once. Message thread. */
    void saveNow();

    /** Waits until every state taken so far is written, and tells the status line; the result of
        the last write says why it failed. Message thread. */
    juce::Result finishWrites();

    /** The status line's words for a failed save ("Not saved: " and the reason) and for the
        save that works again after one, and the session's notice keys they are said under. */
    static juce::String notSavedText (const juce::String& reason);
    static constexpr const char* savedAgainText = "Saved again.";
    static constexpr const char* saveNotice = "save";
    static constexpr const char* takeLeftOutNotice = "takeLeftOut";

    /** The holds on the copies the settings in memory may name (once the writes are finished).
        The app keeps them until JUCE wrote those settings for the last time, after this autosave
        and the processor are gone. */
    std::vector<std::shared_ptr<const manual::WorkingCopyLease>> copiesTheSettingsMayName();

    /** Milliseconds for the pause after a failed save that carried the take; the high-resolution
        counter when empty. */
    std::function<double()> clock;

    StateAutosave (const StateAutosave&) = delete;
    StateAutosave& operator= (const StateAutosave&) = delete;

private:
    using Take = KelmoraAudioProcessor::AppState::Take;

    /** A state taken on the message thread, for the write queue. */
    struct Request
    {
        // The state's block, written on the queue (a take it carries is copied there, not here).
        std::function<juce::MemoryBlock()> state;
        std::function<juce::MemoryBlock()> withoutTake; // when `state` carries the take and its save fails
        juce::String takeHash;         // the take the state is about
        Take take = Take::none;        // what `state` keeps of it
        std::shared_ptr<const manual::WorkingCopyLease> namedCopy; // held while `take` is named
        juce::String leftOutBecause;   // why `state` leaves the take out, when it does
    };

    /** A write that ended, for the message thread. */
    struct Outcome
    {
        juce::Result result = juce::Result::ok();
        juce::String takeHash;
        Take take = Take::none;   // what the state written (or tried last) keeps of the take
        bool carryFailed = false; // a state that carried the take failed, and the edits went without it
        std::shared_ptr<const manual::WorkingCopyLease> namedCopy;
        juce::String leftOutBecause;
    };

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    /** Listens to the processor now in use; returns it. */
    juce::AudioProcessor* listenToCurrent();

    /** The app's state, and what the queue needs to say about it. */
    Request takeAppState (KelmoraAudioProcessor& app);

    /** How many bytes of `take` a state may carry now: none during the pause after a failed save
        that carried it, else what the settings file's disk holds beside the margin (no limit where
        the disk does not say). */
    juce::int64 roomForTake (double nowMs, const juce::String& take);

    /** On the write queue: writes the newest state taken, and hands the outcome back. */
    void writeNewest();

    /** On the write queue, once a write ended: holds what the settings in memory may now name. */
    void holdWhatTheSettingsMayName (const Outcome& outcome);

    /** Puts `state` into the settings and writes them whole; the result says why a write failed. */
    juce::Result store (const juce::MemoryBlock& state);

    /** On the message thread: follows the writes that ended. */
    void takeOutcomes();
    void follow (Outcome& outcome);

    /** Says on the status line what the write means. */
    void tellStatusLine (const Outcome& outcome);

    double clockNow() const;

    std::function<juce::AudioProcessor*()> currentProcessor;
    WholeSavedSettings& settings;
    std::atomic<int> changes { 0 }; // any thread: counted by the listener calls
    int seenChanges = 0;            // message thread, as the rest up to the lock
    bool pending = false;
    double firstChangeMs = 0.0, lastChangeMs = 0.0;
    juce::String carryFailedFor;  // the take the two below are about
    int carryFailures = 0;        // saves that carried the take and failed, in a row
    double nextCarryMs = 0.0;     // no state carries that take before this time of `clock`
    std::optional<juce::int64> bytesFreeSeen; // on the settings file's disk, at the last look
    bool saveFailing = false;     // the last write failed, and is said
    double retryAtMs = -1.0;      // when a failed save is tried again; negative: none is owed
    juce::String leftOutSaidFor;  // the take whose state is said to leave it out
    juce::Result lastResult = juce::Result::ok();
    juce::uint64 settingsChangesSeen = 0;

    std::mutex lock;                 // guards the five below, between the message thread and the queue
    std::vector<std::shared_ptr<const manual::WorkingCopyLease>> heldForSettings; // the copies the settings may name
    std::optional<Request> newest;   // taken, not yet written
    bool writeWaiting = false;       // a write of `newest` waits in the queue
    std::vector<Outcome> outcomes;   // ended, not yet followed
    juce::uint64 ownSettingsChanges = 0; // the settings' change count after the queue's last own value
    std::atomic<int> writesUnderWay { 0 };
};
} // namespace kelmora
