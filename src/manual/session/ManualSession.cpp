#include "manual/session/ManualSession.h"

#include "manual/session/EmbeddedCopyJob.h"
#include "manual/session/ManualSessionTransfer.h"
#include "manual/session/MessageThreadPause.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
bool ManualSession::isMessageThreadOrNone()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}

ManualSession::ManualSession()
{
    // The host may ask for the state before anything else happens.
    refreshHostState();
    takeHostStateAsNoticed();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (50);
}

ManualSession::~ManualSession()
{
    {
        // Hosts delete the session on threads of their own: a tick or deferred call
        // that is running is waited for, and none starts once both are withdrawn.
        const MessageThreadPause pause;
        stopTimer();
        aliveToken.reset();
    }

    // Every job is asked to stop at once, so that their short waits below overlap;
    // a job that does not stop in time is left to end on its own.
    const auto cancel = [] (auto& job)
    {
        if (job != nullptr)
            job->cancel();
    };
    cancel (scanJob);
    cancel (analysisJob);
    cancel (renderJob);
    cancel (embedJob);

    // The audio thread stops capturing before anything it could reach goes.
    transferSlot.exchange (nullptr);
    scanJob.reset();

    // An unaccepted scan recording does not outlive the session. A cancelled
    // recorder no longer appears in scanFile, so its own file is the one to go.
    const auto recording = transfer != nullptr ? juce::File (transfer->path) : scanFile;
    transfer.reset(); // drains and closes the recording before it is deleted
    if (recording != juce::File())
        recording.deleteFile();

    // Each deletion waits briefly for its job.
    renderJob.reset();
    analysisJob.reset();
    embedJob.reset();

    playback.publish (nullptr);
}

void ManualSession::reportOfflineExportTooEarly()
{
    if (! offlineExportTooEarly.exchange (false))
        return;
    if (renderFailure.isNotEmpty())
        statusMessage = renderFailure + (currentSnapshot != nullptr ? ". An offline export went ahead with the earlier render"
                                                                    : ". An offline export went ahead without the Manual edits")
                        + "; export again once an edit renders.";
    else
        statusMessage = "An offline export started before the Manual edits were ready, so part of it may be "
                        "uncorrected. Export again.";
    changed();
}

//==============================================================================
void ManualSession::changed()
{
    ++changeCount;

    // A failed render leaves the published one older than the edits: still work owed.
    const bool busy = pendingHostRestores.load() > 0 || renderDirty || renderJob != nullptr || analysisJob != nullptr
                      || state == State::analysing || state == State::rendering || renderFailure.isNotEmpty();
    workPending.exchange (busy);
    // Only a failure with no newer render owed or running ends an offline wait: the edits the
    // export waits for may still render.
    renderFailed.exchange (renderFailure.isNotEmpty() && ! renderDirty && renderJob == nullptr && analysisJob == nullptr);

    const bool stopped = state == State::stoppedWithNotes || state == State::stoppedEmpty;
    takeExpected.exchange ((hostRegionMode || document.source.isValid()) && ! stopped);
}

void ManualSession::documentChanged()
{
    // The pump owns these members: a call from another thread is handed to the message thread.
    if (! isMessageThreadOrNone())
    {
        onMessageThreadLater ([this] { documentChanged(); });
        return;
    }

    renderDirty = true;
    changed();
    refreshHostState();
}

void ManualSession::setTimelineStart (double seconds)
{
    if (! std::isfinite (seconds))
        return;

    // The audio thread turns the start into a sample position: beyond the limit that overflows.
    timelineStart.exchange (std::clamp (seconds, 0.0, latestTimelineStart));

    // The warp depends on where the take starts: render it again.
    if (getTempoWarp().has_value())
        documentChanged();
    changed();
}

AlgorithmKind ManualSession::requestedForLoad() const
{
    return document.source.isValid() ? document.algorithmState.requested : defaultAlgorithm;
}

void ManualSession::abandonReanalysis()
{
    if (reanalysisPending)
    {
        replacedEdits = replacedEditsBackup;
        olderReplacedEdits = olderReplacedEditsBackup;
    }

    replacedEditsBackup = juce::ValueTree();
    olderReplacedEditsBackup.clear();
    pendingRestore = juce::ValueTree();
    reanalysisPending = false;
}

juce::String ManualSession::takeKey() const
{
    return document.source.id + "/" + document.source.hash;
}

//==============================================================================
void ManualSession::onMessageThreadLater (std::function<void()> fn)
{
    if (isMessageThreadOrNone())
    {
        fn();
        return;
    }

    postToMessageThread (std::move (fn));
}

void ManualSession::postToMessageThread (std::function<void()> fn)
{
    // Posting fails, and drops fn, once the message manager is shutting down.
    juce::MessageManager::callAsync (
        [alive = std::weak_ptr<int> (aliveToken), fn = std::move (fn)]
        {
            // The destructor withdraws the token while it holds this thread, so a
            // session found alive here stays alive until fn returns.
            if (alive.lock() != nullptr)
                fn();
        });
}

void ManualSession::setProcessingRate (double sampleRate)
{
    processingRate.exchange (sampleRate);
    onMessageThreadLater ([this, sampleRate] { adoptProcessingRate (sampleRate); });
}

void ManualSession::adoptProcessingRate (double sampleRate)
{
    // A scan records at one rate: a new rate ends it.
    if (transfer != nullptr && (! std::isfinite (sampleRate) || std::abs (sampleRate - transfer->sampleRate) > 0.01))
    {
        transfer->stopWith (stopSampleRateChanged);
        transferSlot.exchange (nullptr);
    }

    // A rate that is not finite would size the player's buffers without bound.
    if (std::isfinite (sampleRate) && sampleRate > 0.0 && std::abs (sampleRate - playbackRate) > 1.0e-6)
    {
        playback.prepare (sampleRate);
        playbackRate = sampleRate;
    }

    prepareForRateChange();
}

//==============================================================================
void ManualSession::setActive (bool on)
{
    active.exchange (on);
    changed();
}

void ManualSession::setHearOriginal (bool on)
{
    hearOriginal.exchange (on);
    changed();
}

void ManualSession::setLiveAutoTune (bool on)
{
    liveAutoTune.exchange (on);
    changed();
}

void ManualSession::setGraphExpanded (bool on)
{
    graphExpanded.exchange (on);
    changed();
}
} // namespace kelmora::manual
