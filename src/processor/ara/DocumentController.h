#pragma once

#include "manual/analysis/Analysis.h"
#include "manual/session/BackgroundJob.h"
#include "manual/session/ImportedAudio.h"
#include "processor/ara/AudioModification.h"
#include "processor/ara/AudioSource.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace kelmora::ara
{
/**
    The reader-writer lock that guards a document's sessions against the audio
    thread. Its read tries are counted, so that a test can tell a block that
    tried once and went on from one that kept trying; they go through this
    class's tryEnterRead (not through juce::ScopedTryReadLock on the base).
*/
class SessionLock : public juce::ReadWriteLock
{
public:
    /** Tries for reading without waiting and counts the try. Any thread; lock-free count. */
    bool tryEnterRead() const noexcept
    {
        readTries.fetch_add (1, std::memory_order_relaxed);
        return juce::ReadWriteLock::tryEnterRead();
    }

    /** How many read tries were made since construction. */
    int getReadTries() const noexcept { return readTries.load (std::memory_order_relaxed); }

private:
    mutable std::atomic<int> readTries { 0 };
};

/**
    The plug-in's side of a host's audio document: the host's audio sources
    and their reading, the audio modifications with their Manual sessions,
    the reader-writer lock that guards those sessions against the audio
    thread, and the listeners told before a session goes.

    Reading: a source the host adds (or opens for reading again) is read
    whole on a worker thread, analysed like an imported file, and the take is
    handed to the Manual session of every modification of the source. The
    reading step runs on the controller's 50 ms timer (when a message manager
    exists) and from the processor's offline wait; a source is read once.

    Threads: everything here runs on the message thread, except that the
    audio thread and the offline wait only ever try sessionLock for reading.
    The host binding calls beginEditing / endEditing around every change of
    the document that the audio thread can see (sources' modifications,
    regions, their values); those changes hold sessionLock for writing.
    Destruction: any thread, while the message thread runs (timer withdrawn).
*/
class DocumentController : private juce::Timer
{
public:
    /** One source read and analysed. */
    struct Take
    {
        std::shared_ptr<const manual::ImportedAudio> audio;
        std::shared_ptr<const manual::Analysis> analysis;
    };

    /** The controller's record of one audio source. */
    struct SourceReading
    {
        std::unique_ptr<manual::BackgroundJob<Take>> job; // the read job while it exists
        std::shared_ptr<const Take> take;                 // set once a read gave audio; then never read again
        bool progressStarted = false;                     // started was sent, completed not yet
        bool readRequested = false;                       // the source should be read when it allows access
    };

    /** Told on the message thread before a modification's Manual session is destroyed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sessionWillBeDestroyed (manual::ManualSession& session) = 0;
    };

    DocumentController();

    /** Stops the timer, ends every read job (waiting for it) and destroys the
        modifications, telling the listeners first. */
    ~DocumentController() override;

    // The host's document (message thread) --------------------------------------

    /** Holds sessionLock for writing until the matching endEditing; nests. */
    void beginEditing();
    void endEditing();

    /** Registers a source (which must outlive its registration) and asks for its reading. */
    void addAudioSource (AudioSource& source);

    /** Ends the source's read job, waiting for its thread, and forgets the source.
        Its modifications must have been removed before. */
    void removeAudioSource (AudioSource& source);

    /** Asks for the source to be read (again, when no take came of it), e.g. when
        the host enables access to its samples. */
    void requestReading (AudioSource& source);

    /** A new modification of a registered source, with a session of its own
        (made under sessionLock for writing). */
    AudioModification& addAudioModification (AudioSource& source);

    /** Tells the listeners, then destroys the modification and its session
        under sessionLock for writing. No region may still play it. */
    void removeAudioModification (AudioModification& modification);

    /** The source's modifications in the order they were added. */
    std::vector<AudioModification*> getAudioModifications (const AudioSource& source) const;

    /** The host's processing rate, handed to every modification's session
        (now and when made); the playback renderer calls it when it is prepared.
        Any thread that holds no lock of the document. */
    void setProcessingRate (double sampleRate);

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // Reading (message thread) -------------------------------------------------

    /**
        One pass over the sources in map order: starts the reading of each
        source that was asked for and allows access (unless it has a job or a
        take), reports the progress of running jobs to the host and takes
        ended jobs over, handing a take to every modification's session.
        Does nothing while reading is suspended.
    */
    void runReadingStep();

    /** Makes the reader and the read job for the source and starts it. */
    void startReading (AudioSource& source);

    /** While set, runReadingStep does nothing. Any thread. */
    void setReadingSuspended (bool suspended) noexcept { readingSuspended.store (suspended); }
    bool isReadingSuspended() const noexcept { return readingSuspended.load(); }

    /** The source's record; null for a source not registered. */
    const SourceReading* findReading (const AudioSource& source) const;

    /** Guards the modifications' sessions and the regions against the audio
        thread, which only tries it for reading and skips when it cannot get it. */
    SessionLock sessionLock;

    DocumentController (const DocumentController&) = delete;
    DocumentController& operator= (const DocumentController&) = delete;

private:
    void timerCallback() override { runReadingStep(); }
    void pollReading (AudioSource& source, SourceReading& record);
    void handOver (const AudioSource& source, const Take& take);

    std::map<AudioSource*, SourceReading> readings;
    std::vector<std::unique_ptr<AudioModification>> modifications;
    juce::ListenerList<Listener> listeners;
    std::atomic<bool> readingSuspended { false };
    std::atomic<double> processingRate { 0.0 };
};
} // namespace kelmora::ara
