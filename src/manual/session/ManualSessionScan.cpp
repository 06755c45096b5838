// The session's track scan: start, finish and cancel, the capture step of the
// audio thread, the scan's pump step and the status texts.

#include "manual/session/ManualSession.h"

#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/ManualSessionTransfer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelmora::manual
{
namespace
{
constexpr double minimumScanRate = 8000.0;
// Works out at about 1193046 Hz; startTrackScan refuses a rate above it, and captureScanBlock
// holds the recording to the same 1800 seconds.
constexpr double maximumScanRate = 2147483647.0 / 1800.0; // 30 minutes of frames fit an int
// Compared with the highest stored peak once the recording is closed; anything lower counts as no
// audio.
constexpr double silenceLevel = 0.001;

/** What the status texts and the mirror read of a scan. */
struct ScanView
{
    int state = 0, reason = 0;
    double seconds = 0.0, start = 0.0;
};

// Reads the recorder while the audio thread may still be writing it, so the values can come from
// neighbouring blocks. The start is trustworthy whenever frames is above 0, because
// captureScanBlock stores startSample before framesCaptured.
ScanView liveView (const ManualSession::Transfer& t)
{
    ScanView v;
    v.state = t.state.load();
    v.reason = t.stopReason.load();
    const auto frames = t.framesCaptured.load();
    v.seconds = (double) frames / t.sampleRate;
    v.start = frames > 0 ? (double) t.startSample.load() / t.sampleRate : 0.0;
    return v;
}

// Gives an empty text for stopNone and stopFinished, which are no trouble to report; the callers
// test for that and put their own words in its place.
juce::String reasonText (int reason)
{
    switch (reason)
    {
        case stopTimelineJump: return "Timeline seek/loop; only the contiguous captured region is available";
        case stopSampleRateChanged: return "Sample rate changed";
        case stopFifoOverflow: return "Recording FIFO overflow; captured prefix retained";
        case stopCaptureLimit: return "30-minute capture limit reached";
        case stopNoTimeline: return "Reliable host timeline unavailable";
        case stopOfflineRender: return "Offline render is not a playback scan";
        case stopInputUnavailable: return "Input audio unavailable; captured prefix retained";
        case stopWriteFailed: return "Cannot write scan audio";
        case stopNoAudio: return "No audio captured";
        default: return {};
    }
}

// Children of other types are skipped, so this can be lower than getNumChildren().
int countNotes (const ManualDocument& document)
{
    static const juce::Identifier noteType ("NOTE"); // the status line asks every frame
    int count = 0;
    for (const auto& child : document.notes)
        count += child.hasType (noteType) ? 1 : 0;
    return count;
}

// Returns the singular; getStatusText adds the "s". An automatic request is named after the
// algorithm it chose. Event engines without chords say "region" only when the pitch can be edited
// but the events are not pitched, otherwise "hit".
juce::String noteNoun (const ManualDocument& document)
{
    const auto& algorithm = document.algorithmState;
    const auto kind = algorithm.requested == AlgorithmKind::automatic ? algorithm.choice : algorithm.requested;
    const auto& c = algorithmInfo (usableAlgorithm (kind)).capabilities;
    if (c.engineEvents && ! c.chords)
        return c.pitched || ! c.pitchEdit ? "hit" : "region";
    return "note";
}
} // namespace

//==============================================================================
juce::Result ManualSession::startTrackScan()
{
    const auto folder = scanRecordingFolder();
    if (const auto created = folder.createDirectory(); created.failed())
        return created;

    const auto file = folder.getNonexistentChildFile ("Vocal scan", ".wav", true);
    const double rate = processingRate.load();

    // One scan at a time: a running analysis, a result not yet accepted, or a recorder that
    // pumpScan has still to close each refuse a new start. That includes a cancelled recorder
    // until the next pump that can close it.
    if (scanJob != nullptr || scanResult != nullptr || transfer != nullptr)
        return juce::Result::fail ("Accept or cancel the previous scan first");

    if (hostRegionMode || file.exists() || ! std::isfinite (rate) || rate < minimumScanRate || rate > maximumScanRate)
        return juce::Result::fail ("Choose a new WAV file; transfer requires a prepared, non-ARA instance");

    auto recorder = std::make_unique<Transfer> (file, rate);
    if (! recorder->isOpen())
    {
        // The recorder goes first so that it no longer holds the file when the file is deleted.
        recorder.reset();
        file.deleteFile();
        return juce::Result::fail ("Cannot create the transfer recording");
    }
    if (! recorder->start())
    {
        recorder.reset();
        file.deleteFile();
        return juce::Result::fail ("Cannot start the recording worker");
    }

    // The previous unaccepted recording makes way only for one that has started:
    // a refused start keeps it.
    if (scanFile != juce::File())
        scanFile.deleteFile();

    transfer = std::move (recorder);
    // From here on captureScanBlock can pick the recorder up, so it must be open, started and
    // owned by transfer before this line.
    transferSlot.exchange (transfer.get());

    scanState = scanArmed;
    scanStopReason = stopNone;
    scanStart = scanEnd = scanSeconds = 0.0;
    scanUsable = false;
    scanPeaks.clear();
    scanPeakCount = 0;
    scanFile = file;
    changed();
    return juce::Result::ok();
}

void ManualSession::finishTrackScan()
{
    // Only ends the capture. The recorder stays in transfer until pumpScan sees that the audio
    // thread has let go of it, then closes the file and starts the analysis.
    if (transfer != nullptr)
        transfer->stopWith (stopFinished);
    transferSlot.exchange (nullptr);
    changed();
}

void ManualSession::cancelTrackScan()
{
    if (transfer != nullptr)
    {
        // Tells pumpScan to stop mirroring this recorder, which would overwrite scanCancelled, and
        // tells closeScanRecording to delete the file instead of analysing it.
        transfer->stopRequested = true;
        transferSlot.exchange (nullptr);
        changed();
    }

    scanJob.reset();
    scanResult.reset();
    scanPeaks.clear();
    scanPeakCount = 0;

    // With a recorder still present the file may be in use; closeScanRecording then deletes it by
    // the recorder's own path, which is why scanFile can be cleared below in both cases.
    if (transfer == nullptr && scanFile.existsAsFile())
        scanFile.deleteFile();

    scanFile = juce::File();
    scanState = scanCancelled;
    scanStopReason = stopNone;
    scanStart = scanEnd = scanSeconds = 0.0;
    scanUsable = false;
    changed();
}

//==============================================================================
void ManualSession::captureScanBlock (const ScanCaptureBlock& block) noexcept
{
    // Borrow: the recorder is used only when the slot still holds it after
    // transferInUse announced it, so a recorder detached meanwhile is never touched.
    Transfer* t = transferSlot.load();
    for (;;)
    {
        // Announce first, then read the slot again. If the recorder was detached in between, the
        // second read differs and the loop goes round with the new value; a null slot ends it with
        // t null and nothing is captured.
        transferInUse.exchange (t);
        Transfer* const again = transferSlot.load();
        if (again == t)
            break;
        t = again;
    }

    // Detaches the recorder but never destroys it: freeing it and closing the file are left to
    // pumpScan, away from the audio thread.
    const auto stopWith = [this, t] (int reason)
    {
        t->stopWith (reason);
        transferSlot.exchange (nullptr);
    };

    const auto capture = [&]
    {
        const std::int64_t f = t->framesCaptured.load();
        const int n = block.numSamples;

        if (block.offline)
            return stopWith (stopOfflineRender);
        // A stopped transport ends the scan only once something was captured; before that the scan
        // just stays armed, as the later check on playing does.
        if (! block.playing && f > 0)
            return stopWith (stopFinished);
        if (block.playing && ! block.positionKnown)
            return stopWith (stopNoTimeline);
        if (! std::isfinite (block.sampleRate) || std::abs (block.sampleRate - t->sampleRate) > 0.01)
            return stopWith (stopSampleRateChanged);
        if (! block.playing)
            return t->state.store (scanArmed);
        if (n <= 0)
            return;
        if (block.channels == nullptr || block.numInputChannels <= 0 || block.channels[0] == nullptr)
            return stopWith (stopInputUnavailable);

        std::int64_t pos = block.position;
        // The first test keeps pos + n from overflowing. The second treats a jump to before zero
        // after capture has begun as a seek.
        if (pos > std::numeric_limits<std::int64_t>::max() - n || (pos < 0 && f > 0))
            return stopWith (stopTimelineJump);
        if (pos + n <= 0)
            return t->state.store (scanArmed); // wholly before timeline zero

        // Up to two samples of difference are taken as continuous: with 1000 expected, a reported
        // 1002 is used as 1000, while 1003 stops the scan as a timeline jump below.
        if (f > 0 && std::abs (pos - t->nextPosition) < 3)
            pos = t->nextPosition; // host jitter
        // Drops the part before timeline zero. A first block of 512 frames at position -100 gives
        // offset 100 and count 412, and the recording starts at 0.
        const int offset = pos < 0 ? (int) std::min<std::int64_t> (-pos, n) : 0;
        const int count = n - offset;

        if (f > 0 && pos != t->nextPosition)
            return stopWith (stopTimelineJump);
        if (count <= 0)
            return;
        // At 48000 Hz the limit is 86400000 frames. A block that would pass it is left out whole,
        // not cut to fit.
        if (f + count > (std::int64_t) (t->sampleRate * 1800.0))
            return stopWith (stopCaptureLimit);

        // A mono input, or a missing second channel, is written to both sides, so the recorder is
        // handed two channels in either case.
        const float* const second = block.numInputChannels >= 2 && block.channels[1] != nullptr ? block.channels[1]
                                                                                              : block.channels[0];
        const float* const pair[2] = { block.channels[0], second };
        if (! t->push (pair, count, offset))
            return stopWith (t->writeError.load() ? stopWriteFailed : stopFifoOverflow);

        // Stored before framesCaptured, so that a reader who sees frames above 0 also finds the
        // start they belong to.
        if (f == 0)
            t->startSample.store (pos + offset);
        t->nextPosition = pos + offset + count;
        t->framesCaptured.store (f + count);
        t->addPeaks (pair, count, offset);
        t->state.store (scanScanning);
    };

    if (t != nullptr)
        capture();
    // Lets pumpScan close the recorder. It has to be the last step, after the final use of t.
    transferInUse.exchange (nullptr);
}

//==============================================================================
void ManualSession::pumpScan()
{
    // Copies the recorder's live values into the session's fields and reports a change only when
    // something differs, so an idle pump causes no refresh. With always set it copies regardless.
    const auto mirror = [this] (bool always)
    {
        const auto v = liveView (*transfer);
        if (! always && v.state == scanState && v.reason == scanStopReason && std::abs (v.seconds - scanSeconds) <= 1.0e-9)
            return;
        scanState = v.state;
        scanStopReason = v.reason;
        scanStart = v.start;
        scanSeconds = v.seconds;
        scanEnd = v.start + v.seconds;
        changed();
    };

    if (transfer != nullptr && ! transfer->stopRequested)
        mirror (false);

    // The error can appear after the last block was pushed, with no further block to notice it, so
    // the recorder is detached here as well.
    if (transfer != nullptr && transfer->writeError.load())
        transferSlot.exchange (nullptr);

    // The slot must be read before transferInUse: once it is empty no later block can take the
    // recorder up, so finding it not in use then is final. If a block is still running, the next
    // pump tries again.
    if (transfer != nullptr && transferSlot.load() == nullptr && transferInUse.load() != transfer.get())
        closeScanRecording (mirror);

    if (scanJob != nullptr && (scanJob->getState() == JobState::finished || scanJob->getState() == JobState::failed))
    {
        scanResult = scanJob->getResult();
        scanJob.reset();
        if (scanResult != nullptr && scanResult->error.isEmpty() && scanResult->imported != nullptr
            && scanResult->analysis != nullptr)
        {
            scanUsable = true;
            scanState = scanPartial;
            // Notes without manual edits are nothing to ask about.
            if (! hostRegionMode && (document.notes.getNumChildren() == 0 || ! hasManualEdits()))
                acceptTrackScan();
        }
        else
        {
            scanUsable = false;
            // scanFile stays set, so the recording of a failed analysis remains on disk until a
            // cancel or the next successful start deletes it.
            scanResult.reset();
            scanState = scanFailed;
        }
        changed();
    }

    // A usable scan waiting while the document has no notes becomes the take as soon as it can.
    if (! hostRegionMode && scanResult != nullptr && scanUsable && transfer == nullptr
        && document.notes.getNumChildren() == 0)
        acceptTrackScan();
}

juce::Result ManualSession::acceptTrackScan (bool)
{
    if (scanResult == nullptr || ! scanUsable || transfer != nullptr)
        return juce::Result::fail ("Wait for a usable scan to finish analysing");
    if (hostRegionMode)
        return juce::Result::fail ("Use the host's ARA audio for this session");

    // Must come before the take is replaced, since this saves the notes as they are now for
    // restoreReplacedEdits.
    if (hasManualEdits())
        setAside (document.save());

    // The prepared scan replaces the document as a new take.
    startPrepare (scanResult->imported, scanResult->pitchAnalysis, scanResult->unvoiced, requestedForLoad(), std::nullopt);
    keepDocument = false;
    replaceDocument = true;

    // The take starts where the capture began on the host timeline.
    setTimelineStart (scanStart);

    // The recording is now the take's audio file: no longer the scan's to delete.
    scanResult.reset();
    scanFile = juce::File();
    scanState = scanIdle;
    scanUsable = false;
    scanPeaks.clear();
    scanPeakCount = 0;
    ++scanAcceptCount;
    changed();
    return juce::Result::ok();
}

// Runs only when the recorder is detached and no audio block holds it. It closes the file, takes
// over the final figures and peaks, and then deletes a cancelled or silent recording or hands one
// with audio to a load job.
void ManualSession::closeScanRecording (const std::function<void (bool)>& mirror)
{
    const auto recording = juce::File (transfer->path);
    const bool cancelled = transfer->stopRequested;
    const bool written = transfer->close();
    bool hasAudio = written && transfer->framesCaptured.load() > 0;
    bool silent = false;

    if (! cancelled)
    {
        // Blocks may have arrived since the last pump, so the final figures are copied
        // unconditionally. This comes before the reasons set below, which it would otherwise
        // overwrite.
        mirror (true);
        if (! written)
            scanStopReason = stopWriteFailed;
        else if (transfer->framesCaptured.load() == 0 && (scanStopReason == stopNone || scanStopReason == stopFinished))
            scanStopReason = stopNoAudio;

        const int count = transfer->peakCount.load();
        scanPeaks.assign (transfer->peaks.begin(), transfer->peaks.begin() + count);
        scanPeakStart = scanStart;
        scanSecondsPerPeak = transfer->samplesPerPeak / transfer->sampleRate;
        scanPeakCount = count;

        // An empty peak list counts as level 0 and therefore as silence.
        const float loudest = scanPeaks.empty() ? 0.0f : *std::max_element (scanPeaks.begin(), scanPeaks.end());
        if (hasAudio && loudest < silenceLevel)
        {
            scanStopReason = stopNoAudio;
            hasAudio = false;
            silent = true;
        }
    }

    // The mirror and the peak copy above read the recorder, so it can go only now; it must be gone
    // before the file is deleted or loaded.
    transfer.reset();

    if (cancelled)
    {
        recording.deleteFile();
        return;
    }

    if (hasAudio)
    {
        scanJob = createLoadJob (recording, processingRate.load(), requestedForLoad(), std::nullopt);
        scanJob->start();
        scanState = scanAnalysing;
    }
    else
    {
        scanState = scanFailed;
        if (silent)
        {
            // A silent capture leaves nothing worth keeping.
            recording.deleteFile();
            scanFile = juce::File();
        }
    }
    changed();
}

//==============================================================================
juce::String ManualSession::getTrackScanStatusText() const
{
    ScanView v { scanState, scanStopReason, scanSeconds, scanStart };
    // While recording, the text follows the recorder directly and need not wait for the next pump
    // to refresh the fields.
    if (transfer != nullptr && ! transfer->stopRequested)
        v = liveView (*transfer);

    // The range is half open: 3.5 seconds captured from 2.0 read as "3.50 s captured [2.00,
    // 5.50)".
    const auto detail = juce::String (v.seconds, 2) + " s captured [" + juce::String (v.start, 2) + ", "
                        + juce::String (v.start + v.seconds, 2) + ")";
    const auto reason = reasonText (v.reason);

    switch (v.state)
    {
        case scanIdle: return "Scan Track";
        case scanArmed: return "Scan armed: press Play in the DAW (Stop finishes the scan)";
        case scanScanning: return "Scanning: " + detail;
        case scanAnalysing: return "Analysing scan: " + detail;
        case scanPartial:
            return "Partial scan: " + detail + "; "
                   + (reason.isNotEmpty() ? reason : "uncaptured material may remain; DAW track end is unknown")
                   + (scanUsable ? "; Use Scan replaces your edited notes" : "");
        case scanFailed:
            if (v.reason == stopNoAudio)
                return "No audio captured; existing notes kept";
            return "Scan failed: " + (reason.isNotEmpty() ? reason : "audio analysis failed");
        case scanCancelled: return "Scan cancelled; existing edits retained";
        default: return {};
    }
}

juce::String ManualSession::getStatusText() const
{
    // A scan that is under way, waiting to be accepted or failed takes precedence over the
    // document's own status.
    if (scanState != scanIdle && scanState != scanCancelled)
        return getTrackScanStatusText();

    if (transfer != nullptr)
    {
        const auto frames = transfer->framesCaptured.load();
        if (frames == 0)
            return "Transfer armed: waiting for DAW playback";
        return "Transferring " + juce::String ((double) frames / transfer->sampleRate, 1) + " s";
    }

    switch (state)
    {
        case State::idle:
            return hostRegionMode ? "Select a region in your DAW to edit its notes"
                                  : "Import a vocal recording to edit its notes";
        case State::analysing:
        {
            // The analysis job is asked first, then the render job; with neither present the text
            // shows 100 %.
            const auto progress = analysisJob != nullptr ? analysisJob->getProgress()
                                  : renderJob != nullptr ? renderJob->getProgress()
                                                         : 1.0f;
            const int percent = juce::roundToInt (progress * 100.0f);
            return "Analysing " + juce::String (percent) + " %";
        }
        case State::rendering: return "Rendering edits";
        case State::ready:
        {
            auto text = document.source.name + "  " + juce::String (countNotes (document)) + " "
                        + noteNoun (document) + "s";
            if (statusMessage.isNotEmpty())
                text << "  " << juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) << "  " << statusMessage;
            return text;
        }
        case State::stoppedWithNotes:
        case State::stoppedEmpty: return statusMessage;
        default: return {};
    }
}
} // namespace kelmora::manual
