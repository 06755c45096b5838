#pragma once

#include "dsp/CorrectionEngine.h"
#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/Analysis.h"
#include "manual/session/BackgroundJob.h"
#include "manual/session/RenderJob.h"
#include "manual/session/StatusNotices.h"
#include "manual/session/TakeSource.h"
#include "manual/session/TempoWarp.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/ManualPlayback.h"
#include "manual/render/StretchAlong.h"
#include "manual/render/RenderSnapshot.h"
#include "manual/render/SourceAudio.h"
#include "manual/analysis/TempoMap.h"
#include "manual/analysis/UnvoicedAnalysis.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kelmora::manual
{
struct ImportedAudio;
class EmbeddedCopyJob;
class WorkingCopyLease;

/**
    The Manual-mode controller of one take: the note document, the take's
    audio and analyses, the background jobs that import, prepare and render
    it, the player the audio thread reads, and the archive copy the host
    receives.

    Threads:
    - Message thread: the 50 ms timer, deferred calls and every operation
      unless its comment says otherwise; all document access.
    - Construction and destruction: any one thread while no audio runs (hosts
      create and delete plug-ins on threads of their own while the message
      thread runs). The destructor holds the message thread while it stops the
      timer and withdraws the deferred calls, so none is running or starts
      while the members go.
    - Audio thread: reads the members marked [audio reads] without locks,
      writes liveParams, liveParamsActive and offlineExportTooEarly, calls
      playback.render(), and borrows the scan recorder through transferSlot /
      transferInUse.
    - Host threads: setProcessingRate() and the state calls, which touch only
      the members guarded by sessionMutex and the published atomics; anything
      more they hand to the message thread through onMessageThreadLater(), so
      that the message thread's work on the session never races with them.

    The audio thread's view is published through atomics written with
    sequentially consistent stores; nothing it reads is guarded by a lock.
*/
class ManualSession : private juce::Timer
{
public:
    /** The track-scan recorder that the audio thread captures into. */
    struct Transfer;

    /** The result of a load or preparation job. */
    struct Loaded;

    /** What the session is doing; the status line follows it. */
    enum class State : int
    {
        idle = 0,             // no take is bound and no job runs
        analysing = 1,        // an import, reload, scan analysis or preparation job runs in analysisJob
        rendering = 2,        // a render job runs
        ready = 3,            // a take is bound
        stoppedWithNotes = 4, // an import or reload ended without a new take; the document keeps its notes
        stoppedEmpty = 5      // an import ended without a take
    };

    /** The take's audio file as carried in the plug-in state. */
    struct EmbeddedAudio
    {
        std::shared_ptr<juce::MemoryBlock> bytes; // whole file; null when nothing is embedded
        juce::String extension;                   // with its dot, e.g. ".wav"
        juce::String hash;                        // content hash of the take the bytes belong to
        bool onDisk = false; // the working copy (workingCopyFile) holds the file: the standalone app's own state refers to it
        juce::int64 referencedSize = 0; // the file's length where no bytes are held (a state that refers to the copy)

        /** The file's length in bytes: the bytes' own while they are held. */
        juce::int64 fileSize() const { return bytes != nullptr ? (juce::int64) bytes->getSize() : referencedSize; }
    };

    /** Writes a working copy's bytes to its file; fails with the reason, a phrase for the user. Any thread. */
    using WorkingCopyWriter = std::function<juce::Result (const juce::File& target, const juce::MemoryBlock& bytes,
                                                          const std::function<bool (float)>& progress)>;

    /** Builds an empty session; starts the timer only when a message manager exists. */
    ManualSession();

    /** Stops the timer and withdraws the deferred calls (waiting for one that is
        running), withdraws the recorder, cancels the jobs (waiting a moment at most), deletes
        an unaccepted scan recording and stops the audio thread reading. Any
        thread; off the message thread the message thread must be dispatching. */
    ~ManualSession() override;

    //==============================================================================
    /** Bookkeeping after every mutation of the session: counts the change and
        republishes workPending and takeExpected. Cheap; does nothing else. */
    void changed();

    /** After every edit of the document: the take needs rendering again. Any thread:
        called elsewhere, it is handed to the message thread (dropped once the session is gone). */
    void documentChanged();

    /** Latest timeline start a restore or setTimelineStart keeps, in seconds: beyond it the
        audio thread's sample positions on the timeline overflow. */
    static constexpr double latestTimelineStart = 1.0e9;

    /** Where the take starts on the host timeline, in seconds, held to 0 .. latestTimelineStart;
        values that are not finite are ignored. */
    void setTimelineStart (double seconds);

    /** The algorithm the next import is asked for: the document's request
        while it holds a valid source, else defaultAlgorithm. */
    AlgorithmKind requestedForLoad() const;

    /** A reload keeps the kind the document was classified and edited with:
        the document's usable request (or its choice while the request is
        automatic) once it holds a valid, classified source; else none. */
    std::optional<AlgorithmKind> forcedKindForReload() const;

    /** Puts the set-aside edits back as they were before a re-analysis that will not finish. */
    void abandonReanalysis();

    /** The identity key of the current take: source id, "/", source hash. */
    juce::String takeKey() const;

    /**
        Runs fn on the message thread: at once when called there or when no
        message manager exists; otherwise posted, and then it does nothing if
        the session is gone by the time it runs, and is dropped when the message
        manager is shutting down. Any thread; allocates.
    */
    void onMessageThreadLater (std::function<void()> fn);

    /** Stores the host's sample rate at once and prepares the player for it on
        the message thread. Any thread (the processor's prepareToPlay); allocates. */
    void setProcessingRate (double sampleRate);

    // Switches of the interface: each stores its value, then calls changed().
    void setActive (bool on);
    void setHearOriginal (bool on);
    void setLiveAutoTune (bool on);
    void setGraphExpanded (bool on);

    //==============================================================================
    // Import and engine choice.

    /**
        Starts importing a file (or its bytes held in memory) into analysisJob,
        replacing (and so cancelling) the job that runs; the pump takes the result.
        reload: the file is the take the document already holds, whose classified
        algorithm is then kept.
    */
    void startLoad (const TakeSource& file, bool reload);

    /**
        Opens a file the user chose to import and decodes its header before
        anything is replaced. A refused file changes nothing but the status
        line, which gets the reason ("Unsupported or damaged audio file: ..."),
        an empty session then standing stopped.
    */
    juce::Result checkImportFile (const juce::File& file);

    /**
        A load job, not started, on a low-priority thread of its own: decodes
        the file (or refuses it with Loaded::error), analyses pitch and unvoiced
        regions, resolves the engine and makes the take playable at
        processingRate. It touches only the values it is given; deleting it
        cancels it. Any thread.
    */
    static std::unique_ptr<BackgroundJob<Loaded>> createLoadJob (const TakeSource& file,
                                                                 double processingRate,
                                                                 AlgorithmKind kind,
                                                                 std::optional<AlgorithmKind> forced);

    /**
        Where to load the take from: the document's path while it exists (unless
        preferEmbedded), else a working copy of the audio carried in the plug-in
        state, written to the Embedded folder when it belongs to this take (equal
        hash), or the working copy there that the standalone app's state refers
        to. A copy returned is held in workingCopyLease, so that no sweep removes
        it while the take uses it. When the carried bytes cannot become a held
        copy (the folder cannot be written, the file system cannot lock) they
        are read from memory, named by the copy's path, and the status line says
        why once the take is bound; a copy that exists but cannot be held is read
        as it is. Falls back to the document's path when the state carries no
        such audio.
    */
    TakeSource sourceFileOrEmbedded (bool preferEmbedded);

    /**
        On a load or preparation job's thread, after the pitch and unvoiced
        analyses: classifies the take, completes the classification (choice,
        review, note), picks the engine and replaces loaded.analysis (the
        plain pitch analysis on entry, kept as pitchAnalysis) with that
        engine's analysis. loaded.analysis is left empty when progress asks to stop.
    */
    static void resolveEngine (Loaded& loaded, const ImportedAudio& take, const std::function<bool (float)>& progress);

    /** The user's choice of algorithm for the loaded take (workspace menu). */
    void requestAlgorithm (AlgorithmKind kind);

    //==============================================================================
    // Preparation, queries and the pump.

    /**
        Re-runs the end of the import chain for a take the session already
        holds (unvoiced analysis when none is given, engine, resampling to
        processingRate) in analysisJob, stopping a running render; the pump
        binds the result.
    */
    void startPrepare (std::shared_ptr<const ImportedAudio> take,
                       std::shared_ptr<const Analysis> analysis,
                       std::shared_ptr<const UnvoicedAnalysis> unvoiced,
                       AlgorithmKind kind,
                       std::optional<AlgorithmKind> forced);

    /** The stretch that makes the take follow the chosen tempo; nothing when none applies. */
    std::optional<TempoWarp> getTempoWarp() const;

    /** Why stretching the take to `chosen` cannot be rendered (a sentence for the user), or
        empty when it can or no stretch would apply: the warped take must fit in memory. */
    juce::String tempoChoiceRefusal (const TempoMap& chosen, bool stretch) const;

    /** The unvoiced regions with the user's region edits applied; empty when the
        take's algorithm does not handle unvoiced sounds. Cached: the note roll asks
        on every paint. */
    std::shared_ptr<const UnvoicedAnalysis> getUnvoiced() const;

    /**
        The session's state machine (every timer tick, and the offline wait on
        the message thread): takes over ended jobs, binds a new take to the
        document, publishes renders, starts the next render after an edit,
        has the take's file read for the embedded copy. Never waits for a job.
    */
    void pump();

    //==============================================================================
    // Session archive and host state (ManualSessionArchive.cpp).

    /** A fresh "KELMORA_MANUAL_SESSION" archive of the switches, the document
        (or the unreadable archive kept in its place), the take's tempo maps
        and the set-aside edits. Never fails; deep copies only. */
    juce::ValueTree save() const;

    /** Replaces the session's content by an archive's and re-imports its take;
        an archive of another type gives the switches' fallbacks. The bool has no effect. */
    void restore (const juce::ValueTree& archive, bool ignored = false);

    /** Stores a fresh archive as the host's copy, unless host restores are pending. */
    void refreshHostState();

    /** Takes the host copy and the embedded take as what the host holds: nothing to tell it. */
    void takeHostStateAsNoticed();

    /** Swaps the take's file bytes in under sessionMutex; the previous bytes are
        released after the lock. Any thread. */
    void setEmbeddedAudio (EmbeddedAudio audio);

    /** A copy of the embedded record, taken under sessionMutex (the bytes are shared). Any thread. */
    EmbeddedAudio getEmbeddedAudio();

    /**
        The processor's setStateInformation: keeps a deep copy as the host's copy
        and restores now when on the message thread with no restore queued, else
        queues the restore for the message thread behind the earlier ones. Any thread.
    */
    void restoreFromHost (const juce::ValueTree& archive);

    /** The archive the processor's getStateInformation writes: on the message
        thread while no restore is queued, the current one (the host's copy while
        it is up to date, else a fresh one); otherwise the host's copy (invalid
        before the first). Shared, not copied: callers must not change it. Any thread. */
    juce::ValueTree archiveForHost();

    /** archiveForHost() as one line of XML without header; empty for an invalid archive.
        The text of the last archive is kept, so a host asking again for an unchanged
        session costs no conversion. Any thread. */
    juce::String archiveXmlForHost();

    //==============================================================================
    // Telling the host that its saved state is out of date (ManualSessionStateNotice.cpp).

    /** Counts the changes of what the plug-in state carries of the session (the archive or
        the embedded take) that the host has not seen: moved by the timer only (never by a
        pump that the audio callback runs), at most once per stateNoticeIntervalMs, so a drag
        counts a few times a second. The processor tells the host when it moves. Message thread. */
    int stateChangeCount = 0;

    /** The timer's step after the pump: compares the host copy and the embedded take with
        those last noticed and counts one change when they differ. Does nothing while
        host restores wait, or sooner than stateNoticeIntervalMs after the last call it made.
        Message thread. */
    void noticeStateChange();

    double stateNoticeIntervalMs = 250.0;
    double stateNoticeTime = -1.0e9; // when stateChangeCount last moved (high-resolution ms)

    //==============================================================================
    // Replaced edits (ManualSessionReplacedEdits.cpp).

    /** Pushes a document archive on the set-aside stack (the newest and at most 16 older); an invalid one changes nothing. */
    void setAside (juce::ValueTree archive);

    /** Pops the newest set-aside archive; invalid when the stack is empty. */
    juce::ValueTree takeAside();

    /** Brings the newest set-aside edits back, setting the current ones aside
        when they hold manual edits; re-analyses first when they were made with
        another algorithm. Needs a ready session with a bound analysis. */
    void restoreReplacedEdits();

    /** Whether the notes differ from what the bound analysis alone gives (a
        region edit or vocal handling switched off counts as an edit). */
    bool hasManualEdits() const;

    //==============================================================================
    // Track scan.

    /** What the capture step needs of one processed block and the host's transport. */
    struct ScanCaptureBlock
    {
        const float* const* channels = nullptr; // the block's raw input
        int numSamples = 0;
        int numInputChannels = 0;
        bool playing = false;        // the host plays or records
        bool positionKnown = false;
        std::int64_t position = 0;   // host timeline, samples
        double sampleRate = 0.0;     // the processor's current rate
        bool offline = false;        // the host renders offline
    };

    /** Opens a new recording in the Scans folder and lends its recorder to the
        audio thread; fails with a sentence for the user and changes nothing. */
    juce::Result startTrackScan();

    /** Ends a running capture as finished; the next pump closes the recording. */
    void finishTrackScan();

    /** Cancels the scan and discards its recording. */
    void cancelTrackScan();

    /** Makes the analysed scan the take: sets manual edits aside, prepares the
        scan as a new take starting where the capture began on the host timeline.
        Fails with a sentence for the user and changes nothing. The bool has no effect. */
    juce::Result acceptTrackScan (bool ignored = false);

    /** The status line of the scan. */
    juce::String getTrackScanStatusText() const;

    /** The session's one-line status under the note editor. */
    juce::String getStatusText() const;

    /** The capture step of one processed block: lends the block's input to the
        recorder while the host timeline runs on without gaps, and ends the
        capture with its reason otherwise. Audio thread; never locks, allocates
        or waits. */
    void captureScanBlock (const ScanCaptureBlock& block) noexcept;

    /** The scan's step of the pump, run early in every pump: mirrors the
        recorder, closes a detached one, starts and takes over the scan analysis. */
    void pumpScan();

    /** The pump's first step: an offline render that stopped waiting for the
        session becomes a status message telling the user to export again. */
    void reportOfflineExportTooEarly();

    std::unique_ptr<Transfer> transfer; // the running recorder (message thread)

    // Track-scan recorder lent to the audio thread. [audio reads]
    std::atomic<Transfer*> transferSlot { nullptr };
    std::atomic<Transfer*> transferInUse { nullptr };

    // Track scan (message thread).
    int scanState = 0;
    int scanStopReason = 0;
    double scanStart = 0.0, scanEnd = 0.0, scanSeconds = 0.0;
    bool scanUsable = false;
    juce::File scanFile; // recording of an unaccepted scan; deleted with the session
    std::unique_ptr<BackgroundJob<Loaded>> scanJob;
    std::shared_ptr<const Loaded> scanResult;
    std::vector<float> scanPeaks;
    double scanPeakStart = 0.0;
    double scanSecondsPerPeak = 0.0;
    int scanPeakCount = 0;
    int scanAcceptCount = 0;

    // Host state: any thread, always under sessionMutex.
    std::mutex sessionMutex;
    EmbeddedAudio embeddedAudio;
    juce::ValueTree hostState;
    std::atomic<int> pendingHostRestores { 0 }; // changed under sessionMutex; changed() reads it unlocked
    int hostStateChangeCount = 0;
    double hostStateTime = 0.0;
    juce::ValueTree hostXmlSource; // the archive hostXml was made from
    juce::String hostXml;
    juce::ValueTree noticedState;    // the host copy the host is known to hold or was told of
    juce::String noticedEmbeddedHash; // hash of the embedded take at that time, and whether its working copy was written

    /** Lives until the destructor withdraws the deferred calls; they hold a weak pointer to it. */
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);

    /** The rate playback was last prepared for; 0 = never. */
    double playbackRate = 0.0;

    std::atomic<bool> workPending { false };           // [audio reads] work queued or running
    std::atomic<bool> takeExpected { false };          // [audio reads] a take is, or will be, playable
    std::atomic<bool> offlineExportTooEarly { false }; // set by the audio thread when an offline wait gave up

    ManualDocument document;
    std::shared_ptr<const ImportedAudio> imported;
    std::shared_ptr<const Analysis> takeAnalysis;  // bound to the document
    std::shared_ptr<const Analysis> pitchAnalysis; // plain pitch analysis of the take

    // Edits set aside by a new take or a re-analysis: the newest, then at most 16 older (newest first).
    static constexpr int mostOlderReplacedEdits = 16;
    juce::ValueTree replacedEdits, pendingRestore, replacedEditsBackup;
    std::vector<juce::ValueTree> olderReplacedEdits, olderReplacedEditsBackup;
    bool reanalysisPending = false;

    AlgorithmKind lastRenderKind = AlgorithmKind::soloMelody;
    std::shared_ptr<const UnvoicedAnalysis> unvoicedAnalysis;

    /** getUnvoiced's last answer and the inputs it was made from (message thread). */
    struct UnvoicedCache
    {
        std::shared_ptr<const UnvoicedAnalysis> result;
        std::shared_ptr<const UnvoicedAnalysis> source;
        std::vector<ManualDocument::RegionEdit> edits;
        bool vocal = true;
        bool valid = false;
    };
    mutable UnvoicedCache unvoicedCache;

    SourceAudio sourceAudio; // the take at the processing rate
    std::shared_ptr<const RenderSnapshot> currentSnapshot;
    ManualPlayback playback;

    // Written and read only by the audio thread, every block.
    dsp::CorrectionParams liveParams;
    bool liveParamsActive = false;

    std::atomic<bool> liveAutoTune { true };  // [audio reads]
    std::atomic<bool> graphExpanded { true };

    std::unique_ptr<BackgroundJob<Loaded>> analysisJob; // the running load or preparation
    bool keepDocument = false;
    bool replaceDocument = false;
    bool userImport = false;
    /** [message thread] The folder the user last imported from, for the next import
        chooser; kept here because the editor's screens are rebuilt with each window. */
    juce::File lastImportFolder;
    std::unique_ptr<RenderJob> renderJob;
    bool renderDirty = false; // the document changed since the last render started

    /** Why the last render gave nothing (a sentence without its full stop); empty once a render succeeds.
        While set, the published render is older than the edits: workPending stays on so that
        no export passes it off as current, until the next edit renders. */
    juce::String renderFailure;

    /** The last render failed and no newer one runs or is owed (set by changed()). [audio reads]:
        an offline wait then stops at once, since nothing it could wait for is coming. */
    std::atomic<bool> renderFailed { false };
    State state = State::idle;
    juce::String statusMessage;

    /** What still holds about the take and its saving (a failed save, a working copy that cannot
        be written), which the status line shows first until its cause withdraws it. Message thread. */
    StatusNotices notices;
    static constexpr const char* workingCopyNotice = "workingCopy";
    static constexpr const char* referencedOnlyNotice = "referencedOnly";
    juce::ValueTree preservedArchive;
    std::vector<juce::ValueTree> preservedExtras;
    AlgorithmKind defaultAlgorithm = AlgorithmKind::automatic;
    bool unreliableNotes = false;
    bool playsEmbeddedCopy = false; // the bound take is read from the working copy: its original file is missing or changed
    bool playsFromMemory = false;   // the bound take was read from the state's bytes: no working copy holds it
    bool hostRegionMode = false; // set by the processor when a host region is edited
    int changeCount = 0;

    std::atomic<double> processingRate { 0.0 }; // the host's sample rate
    std::atomic<double> timelineStart { 0.0 };  // [audio reads] seconds on the host timeline
    std::atomic<double> takeDuration { 0.0 };   // [audio reads] seconds

    TempoMap takeTempo;
    juce::String takeTempoSource;
    TempoMap tempoChoice;
    int tempoChoiceMode = 1; // 0 constant, 1 variable
    bool tempoChoiceStretch = false;
    juce::String tempoChoiceSource;

    /** Bytes of memory that bound the warps a tempo may ask for; 0 when the system cannot tell. */
    double machineMemory = machineMemoryBytes();

    /** The take whose file is too large to carry in the plug-in state, once said so. */
    juce::String referencedOnlyHash;

    /** The read of the take's file for embeddedAudio while it runs (message thread). */
    std::unique_ptr<EmbeddedCopyJob> embedJob;

    /** The standalone app (set by its processor): besides its bytes, the take is kept as a working
        copy written once into the Embedded folder, which the app's own saved state refers to. */
    std::atomic<bool> keepsWorkingCopy { false };

    /** The hold on the working copy of the document's take while the session uses it (the standalone
        app's copy, or the copy a restore reads the take from): no sweep removes it meanwhile. Let go,
        and the folder swept, once another take replaces it. Message thread. */
    std::shared_ptr<const WorkingCopyLease> workingCopyLease;

    /** Writes the standalone app's working copies; EmbeddedCopyJob::writeWorkingCopy when empty. Tests
        put a failing writer here (a full disk). Set before the first pump; read by the message thread. */
    WorkingCopyWriter workingCopyWriter;

    /** Milliseconds for the back-off of failed working copies; the high-resolution counter when empty. */
    std::function<double()> workingCopyClock;

    /** A working copy of the take that could not be written is tried again after firstCopyRetryMs,
        then after twice as long each time, up to lastCopyRetryMs: a nearly full disk is not filled
        again at every tick. */
    static constexpr double firstCopyRetryMs = 5000.0;
    static constexpr double lastCopyRetryMs = 300000.0;

    /** The failed attempts at the working copy of one take (message thread). */
    struct WorkingCopyRetry
    {
        juce::String hash;  // the take they are for
        int failures = 0;
        double nextMs = 0.0; // no attempt before this time of workingCopyClock
        juce::String reason {}; // why the last attempt gave no held copy: "not written: ..." or "not held: ..."
    };
    WorkingCopyRetry workingCopyRetry;

    std::optional<TempoWarp> pendingWarp; // the warp the running render job was given

    /** The span the published render plays over on the host timeline, in place of
        (timelineStart, takeDuration) while the start is 0 or more; -1: the render has
        no warp. Stored before the snapshot is published. [audio reads] */
    std::atomic<double> renderedWarpStart { -1.0 };
    std::atomic<double> renderedWarpLength { 0.0 };

    /** The warp of the published render; the main view maps the playhead through it. */
    std::optional<TempoWarp> publishedWarp;

    double preparedRate = 0.0; // rate of sourceAudio when the take was bound

    std::atomic<bool> active { false };       // [audio reads] Manual mode is on
    std::atomic<bool> hearOriginal { false }; // [audio reads] play the take as recorded

    static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<double>::is_always_lock_free
                       && std::atomic<Transfer*>::is_always_lock_free,
                   "the audio thread reads these without locks");

    ManualSession (const ManualSession&) = delete;
    ManualSession& operator= (const ManualSession&) = delete;

private:
    // Lets tests look at the timer.
    friend struct ManualSessionProbe;

    void timerCallback() override;
    void adoptProcessingRate (double sampleRate);

    /** On the message thread, or no message manager exists. */
    static bool isMessageThreadOrNone();

    /** Posts fn to the message thread; it does nothing once the session is gone,
        and is dropped when the message manager is shutting down. */
    void postToMessageThread (std::function<void()> fn);

    /** The pump's last step: the host copy follows every change and is at most a second old. */
    void refreshStaleHostState();

    /** Closes the detached recorder: analyses what it captured, or records why not. */
    void closeScanRecording (const std::function<void (bool)>& mirror);

    /** The document's request, or its choice while the request is automatic, made usable. */
    AlgorithmKind appliedAlgorithm() const;

    /** Prepares the bound take again when the host's rate moved away from it. */
    void prepareForRateChange();

    /** Why the take cannot be rendered along warp (no full stop), or empty when it fits in memory. */
    juce::String warpRefusal (const TempoWarp& warp) const;

    /** A render gave nothing: says why in the status line and keeps workPending on. */
    void reportRenderFailure (const juce::String& reason);

    /** A render was published: a failure reported earlier no longer holds. */
    void clearRenderFailure();

    /** The status line while renderFailure is set. */
    juce::String renderFailureStatus() const;

    // Steps of the pump (ManualSessionPump.cpp).
    void takeOverAnalysisJob();
    TakeSource bindResult (const Loaded& result);
    void takeOverRenderJob();
    void startNextRender();
    void keepEmbeddedCopy();
    void keepWorkingCopy (const EmbeddedAudio& embedded, bool bytesOfThisTake);
    void takeOverEmbeddedCopy();
    void releaseReplacedWorkingCopy();
    void noteWorkingCopyFailure (const juce::String& reason);
    void sayWhetherWorkingCopyHolds();
    double workingCopyNow() const;
    void republishFlags();
    bool takeIsBound() const;
};
} // namespace kelmora::manual
