// The session's state machine: taking over ended jobs, binding a take, publishing renders.

#include "manual/session/ManualSession.h"

#include "manual/session/BindChecks.h"
#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/EmbeddedCopyJob.h"
#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/WorkingCopyLease.h"

#include <cmath>

namespace kelmora::manual
{
namespace
{
using Loaded = ManualSession::Loaded;

/** The host gives the plug-in state back as an int-sized block: a larger take file would make the project unrestorable. */
constexpr juce::int64 kLargestEmbeddedFile = juce::int64 (1) << 30;

/** A working copy written from the audio carried in the plug-in state. */
bool isEmbeddedCopy (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) && juce::File (path).isAChildOf (embeddedAudioFolder());
}

bool holdsNotes (const ManualDocument& document)
{
    return document.notes.getNumChildren() > 0;
}

template <typename Job>
bool hasEnded (const std::unique_ptr<Job>& job)
{
    return job != nullptr && (job->getState() == JobState::finished || job->getState() == JobState::failed);
}

juce::String renderFailureText (RenderJob::Failure failure)
{
    switch (failure)
    {
        case RenderJob::Failure::outOfMemory: return "There is not enough memory to render the latest edits";
        case RenderJob::Failure::error: return "Rendering the latest edits failed";
        default: return "The latest edits could not be rendered";
    }
}

/** A kind the document may request as it is: built, or experimental while the setting is on. */
bool usableAsItIs (AlgorithmKind kind)
{
    const auto& info = algorithmInfo (kind);
    return info.built || (info.capabilities.experimental && experimentalAlgorithmsEnabled());
}

/** Stores what the job found the take to be, unless a forced reload keeps an earlier classification. */
void classify (ManualDocument& document, const Loaded& result)
{
    const auto& found = result.classification;
    if (! result.forced.has_value())
        document.setClassification (found.kind, usableAlgorithm (found.choice), found.review, found.confidence,
                                    found.reasons);
    else if (! document.algorithmState.classified)
        document.setClassification (found.kind, usableAlgorithm (result.engine), false, found.confidence,
                                    found.reasons);
}
} // namespace

void ManualSession::timerCallback()
{
    pump();
    // Here and not in pump(): the offline wait runs the pump inside the audio callback.
    noticeStateChange();
}

void ManualSession::pump()
{
    reportOfflineExportTooEarly();
    pumpScan();
    takeOverAnalysisJob();
    takeOverRenderJob();
    startNextRender();
    republishFlags();
    keepEmbeddedCopy();
    playback.collectGarbage();
    refreshStaleHostState();
}

bool ManualSession::takeIsBound() const
{
    return imported != nullptr && takeAnalysis != nullptr && sourceAudio.audio != nullptr;
}

void ManualSession::republishFlags()
{
    const int count = changeCount;
    changed();
    changeCount = count;
}

//==============================================================================
void ManualSession::takeOverAnalysisJob()
{
    if (! hasEnded (analysisJob))
        return;

    const auto result = analysisJob->getResult();
    analysisJob.reset();

    TakeSource reloadFile;
    if (result == nullptr)
    {
        if (takeIsBound())
        {
            abandonReanalysis();
            state = State::ready;
            statusMessage = "The analysis stopped; the previous one is kept";
        }
        else
        {
            state = holdsNotes (document) ? State::stoppedWithNotes : State::idle;
        }
    }
    else if (result->error.isNotEmpty() && userImport && takeIsBound())
    {
        // A file the user chose that fails while it is read leaves the take as it was.
        userImport = false;
        state = State::ready;
        statusMessage = result->error;
    }
    else if (result->error.isNotEmpty())
    {
        state = holdsNotes (document) ? State::stoppedWithNotes : State::stoppedEmpty;
        statusMessage = holdsNotes (document) ? "Audio not found or unreadable. Import the same recording to keep your edits."
                                              : result->error;
    }
    else
    {
        reloadFile = bindResult (*result);
    }

    // Edits a re-analysis was to bring back but did not are set aside, never dropped.
    setAside (pendingRestore);
    pendingRestore = juce::ValueTree();
    replacedEditsBackup = juce::ValueTree();
    reanalysisPending = false;
    replaceDocument = false;
    changed();

    if (reloadFile.file != juce::File())
        startLoad (reloadFile, true);
}

TakeSource ManualSession::bindResult (const Loaded& result)
{
    const auto& asset = result.imported->asset;
    const bool sameTake = document.source.isValid() && document.source.hash == asset.hash;
    const int oldVersion = document.analysisVersion;
    const bool replace = replaceDocument;
    const bool wasUserImport = userImport;
    replaceDocument = false;
    userImport = false;

    const bool checkPerformance = hostRegionMode || (wasUserImport && hasManualEdits());

    bool samePerformance = false, setAsideOld = false;
    if (checkPerformance && ! sameTake)
    {
        samePerformance = isSamePerformance (document.getNotes(), document.source, asset, *result.analysis);
        setAsideOld = ! samePerformance && holdsNotes (document);
    }

    if (keepDocument && ! sameTake && ! hostRegionMode)
    {
        // The file found for the document's take holds another recording: try the other copy once.
        const auto file = sourceFileOrEmbedded (true);
        if (file.file == juce::File() || file.file.getFullPathName() == asset.path)
        {
            state = State::stoppedWithNotes;
            statusMessage = "The recording has changed since these edits were made. Import the original recording to keep them.";
            return {};
        }
        return file;
    }

    if (samePerformance)
    {
        const auto oldKey = takeKey();
        document.adoptSource (asset);
        document.setAnalysis (result.analysis);
        if (takeTempoSource == oldKey)
            takeTempoSource = takeKey();
        if (tempoChoiceSource == oldKey)
            tempoChoiceSource = takeKey();
    }
    else if (sameTake && ! replace && ! reanalysisPending)
    {
        // The working copy stands in for a missing original: the take keeps its name and
        // the original's path, so that the project finds the file again once it is back.
        if (! isEmbeddedCopy (asset.path))
        {
            auto relinked = document.source;
            relinked.path = asset.path;
            relinked.name = asset.name;
            document.relink (relinked);
        }
        if (document.analysis != result.analysis)
            document.setAnalysis (result.analysis);
    }
    else
    {
        if (setAsideOld)
            setAside (document.save());
        document.setSource (asset);
        if (result.requested != document.algorithmState.requested && usableAsItIs (result.requested))
            document.algorithmState.requested = result.requested;
        document.setAnalysis (result.analysis);
    }

    classify (document, result);

    bool restored = false;
    if (pendingRestore.isValid())
    {
        ManualDocument scratch;
        if (scratch.load (pendingRestore).wasOk() && scratch.adoptSource (asset)
            && document.load (pendingRestore).wasOk())
        {
            document.adoptSource (asset);
            document.setAnalysis (result.analysis);
            restored = true;
            pendingRestore = juce::ValueTree();
        }
    }

    playsEmbeddedCopy = isEmbeddedCopy (asset.path) && document.source.path != asset.path;
    playsFromMemory = result.readFromMemory;
    imported = result.imported;
    takeAnalysis = result.analysis;
    pitchAnalysis = result.pitchAnalysis;
    unvoicedAnalysis = result.unvoiced;
    sourceAudio = result.playable;
    preparedRate = sourceAudio.sampleRate;
    takeDuration.exchange (asset.sampleRate > 0.0 ? (double) asset.length / asset.sampleRate : 0.0);

    unreliableNotes = notesLookUnreliable (appliedAlgorithm(), document.getNotes(), takeAnalysis.get());
    state = State::ready;
    statusMessage = bindMessage (setAsideOld, samePerformance, wasUserImport);

    const auto& algorithm = document.algorithmState;
    if (statusMessage.isEmpty() && sameTake && oldVersion > 0 && oldVersion <= 4 && hasManualEdits())
        statusMessage = "This project's notes were made with an earlier pitch analysis; they and your edits are kept as saved. "
                        "Check edited notes.";
    else if (statusMessage.isEmpty() && algorithm.requested == AlgorithmKind::automatic && algorithm.review
             && ! result.forced.has_value() && result.classification.note.isNotEmpty())
        statusMessage = result.classification.note;
    else if (statusMessage.isEmpty() && reanalysisPending)
        statusMessage = juce::String (restored ? "The earlier edits are back, analysed as " : "Analysed again as ")
                        + algorithmInfo (appliedAlgorithm()).name
                        + (replacedEdits.isValid() ? " (Algorithm menu: restore earlier edits)" : "");

    if (const auto& warning = result.imported->readWarning; warning.isNotEmpty())
        statusMessage = statusMessage.isEmpty() ? warning : warning + ". " + statusMessage;

    renderDirty = true;
    prepareForRateChange();
    return {};
}

//==============================================================================
void ManualSession::takeOverRenderJob()
{
    if (! hasEnded (renderJob))
        return;

    if (auto snapshot = renderJob->getResult())
    {
        currentSnapshot = snapshot;
        renderedWarpLength.exchange (pendingWarp.has_value() && ! pendingWarp->map.empty() ? pendingWarp->map.back().first
                                                                                            : 0.0);
        renderedWarpStart.exchange (pendingWarp.has_value() ? pendingWarp->start : -1.0);
        publishedWarp = pendingWarp;
        playback.publish (std::move (snapshot));
        clearRenderFailure();
    }
    else
    {
        reportRenderFailure (renderFailureText (renderJob->getFailure()));
    }

    renderJob.reset();
    if (state == State::rendering)
        state = State::ready;
    changed();
}

void ManualSession::startNextRender()
{
    if (! renderDirty || renderJob != nullptr || analysisJob != nullptr || takeAnalysis == nullptr
        || sourceAudio.audio == nullptr)
        return;

    renderDirty = false;
    const auto kind = appliedAlgorithm();

    // A warp too long to hold in memory is not tried: the job could only fail.
    const auto warp = getTempoWarp();
    if (const auto refusal = warp.has_value() ? warpRefusal (*warp) : juce::String(); refusal.isNotEmpty())
    {
        reportRenderFailure (refusal);
        changed();
        return;
    }

    const auto previous = previousForRender (currentSnapshot, sourceAudio.sampleRate, kind, lastRenderKind);
    pendingWarp = warp;

    renderJob = std::make_unique<RenderJob> (sourceAudio, document.getAnalysis(), document.getNotes(),
                                             previous, document.autoTune, getUnvoiced(),
                                             kind, pendingWarp.has_value() ? pendingWarp->map : TimeMap {});
    lastRenderKind = kind;
    renderJob->start();
    state = State::rendering;
    changed();
}

void ManualSession::reportRenderFailure (const juce::String& reason)
{
    renderFailure = reason;
    statusMessage = renderFailureStatus();
}

juce::String ManualSession::renderFailureStatus() const
{
    // After a host restore no render has played yet: then the track plays as it comes.
    return renderFailure + (currentSnapshot != nullptr ? ". The earlier render keeps playing until an edit renders."
                                                       : ". The track plays without the Manual edits until an edit renders.");
}

void ManualSession::clearRenderFailure()
{
    if (renderFailure.isEmpty())
        return;
    if (statusMessage == renderFailureStatus())
        statusMessage = {};
    renderFailure = {};
}

//==============================================================================
void ManualSession::keepEmbeddedCopy()
{
    takeOverEmbeddedCopy();
    releaseReplacedWorkingCopy();
    sayWhetherWorkingCopyHolds();
    if (referencedOnlyHash != document.source.hash && notices.withdraw (referencedOnlyNotice))
        changed(); // said about another take

    if (hostRegionMode || state != State::ready || ! document.source.isValid())
        return;

    const auto embedded = getEmbeddedAudio();
    const bool thisTake = embedded.hash == document.source.hash;
    const bool withBytes = embedded.bytes != nullptr && embedded.bytes->getSize() > 0;
    if (embedJob != nullptr)
        return; // the read is on its way

    if (keepsWorkingCopy.load() && (withBytes || embedded.onDisk) && thisTake)
    {
        keepWorkingCopy (embedded, withBytes);
        return;
    }

    if (thisTake && withBytes)
        return;

    const juce::File file (juce::File::isAbsolutePath (document.source.path) ? document.source.path : juce::String());
    if (! file.existsAsFile())
        return;

    // A take file too large for the plug-in state stays referenced by its path only; said once per take.
    if (file.getSize() > kLargestEmbeddedFile)
    {
        if (referencedOnlyHash != document.source.hash)
        {
            referencedOnlyHash = document.source.hash;
            notices.say (referencedOnlyNotice, "The take's file is larger than 1 GiB, so the project refers to it "
                                               "instead of carrying a copy; keep the file where it is.",
                         StatusNotices::Weight::news);
            changed();
        }
        return;
    }

    // Up to a gibibyte: read on a job's thread, so that no tick waits for the disk.
    if (keepsWorkingCopy.load())
        keepWorkingCopy ({}, false);
    else
    {
        embedJob = std::make_unique<EmbeddedCopyJob> (file, document.source.hash);
        embedJob->start();
    }
}

void ManualSession::keepWorkingCopy (const EmbeddedAudio& embedded, bool bytesOfThisTake)
{
    const auto& hash = document.source.hash;
    const bool leased = workingCopyLease != nullptr
                        && workingCopyLease->file == workingCopyFile (hash, embedded.fileSize(), embedded.extension);
    if (leased && ! workingCopyLease->stillInPlace())
        workingCopyLease = nullptr; // removed or replaced while in use (the folder cleaned): written again below
    else if (bytesOfThisTake && embedded.onDisk && leased)
        return; // bytes in memory, copy on disk: all there

    if (workingCopyRetry.hash == hash && workingCopyNow() < workingCopyRetry.nextMs)
        return; // the last attempt failed: not again before its back-off ends

    // Bytes in memory are written as they are; otherwise the take's own file is read, or,
    // once that is gone, the working copy a saved state of the app refers to.
    juce::File file;
    auto extension = embedded.extension;
    if (! bytesOfThisTake)
    {
        const juce::File original (juce::File::isAbsolutePath (document.source.path) ? document.source.path : juce::String());
        file = original.existsAsFile() ? original : workingCopyFile (hash, embedded.fileSize(), embedded.extension);
        extension = original.existsAsFile() ? original.getFileExtension() : embedded.extension;
        if (file == juce::File() || ! file.existsAsFile())
            return;
    }
    if (workingCopyFile (hash, 0, extension) == juce::File())
        return; // no copy can be named after them

    embedJob = EmbeddedCopyJob::writingWorkingCopy (file, hash, extension, bytesOfThisTake ? embedded.bytes : nullptr,
                                                    workingCopyWriter);
    embedJob->start();
}

void ManualSession::takeOverEmbeddedCopy()
{
    if (embedJob == nullptr)
        return;

    // The read of a take the document no longer holds is of no use: stopped
    // (it ends within one slice) rather than waited for.
    const bool stillTheTake = ! hostRegionMode && document.source.isValid() && embedJob->hash == document.source.hash;
    if (! hasEnded (embedJob) && stillTheTake)
        return;

    const auto copy = hasEnded (embedJob) ? embedJob->getResult() : nullptr;
    embedJob.reset();
    if (! stillTheTake)
        return;

    if (copy == nullptr)
    {
        // A file that could not be read is tried again: at the next tick for a host's state, after
        // a back-off in the app (the same read and write would only fail again).
        if (keepsWorkingCopy.load())
            noteWorkingCopyFailure ({});
        return;
    }

    if (copy->lease != nullptr)
    {
        workingCopyLease = copy->lease;
        playsFromMemory = false; // the take's bytes are in a held copy now
    }
    setEmbeddedAudio (copy->audio);
    if (! keepsWorkingCopy.load())
        return;
    if (copy->writeFailure.isNotEmpty())
        noteWorkingCopyFailure (copy->writeFailure);
    else
        workingCopyRetry = {};
}

void ManualSession::noteWorkingCopyFailure (const juce::String& reason)
{
    auto& retry = workingCopyRetry;
    if (retry.hash != document.source.hash)
        retry = { document.source.hash };
    ++retry.failures;
    retry.nextMs = workingCopyNow() + std::min (lastCopyRetryMs, firstCopyRetryMs * std::pow (2.0, retry.failures - 1));
    if (reason.isNotEmpty())
        retry.reason = reason; // said by the pump once the take is bound
}

void ManualSession::sayWhetherWorkingCopyHolds()
{
    // Said once the take is bound, while it holds: withdrawn once the copy is written or another
    // take replaced the one it was about.
    const auto& retry = workingCopyRetry;
    const bool holds = retry.reason.isNotEmpty() && retry.hash == document.source.hash;
    if (! holds)
    {
        if (notices.withdraw (workingCopyNotice))
            changed();
        return;
    }
    if (state != State::ready)
        return;
    // The cause first: the status line shows two short lines, its tip the whole sentence.
    const auto said = "Working copy " + retry.reason + ". "
                      + (keepsWorkingCopy.load() ? "Until it can be, the app's saved state carries the take where its disk has room for it."
                                                 : "The take plays from the copy the project carries.");
    if (notices.say (workingCopyNotice, said, StatusNotices::Weight::warning))
        changed();
}

double ManualSession::workingCopyNow() const
{
    return workingCopyClock ? workingCopyClock() : juce::Time::getMillisecondCounterHiRes();
}

void ManualSession::releaseReplacedWorkingCopy()
{
    if (workingCopyLease == nullptr
        || (document.source.isValid()
            && isWorkingCopyOf (workingCopyLease->file, document.source.hash)))
        return;

    // Another take replaced the one whose copy was held: the copy goes unless something else uses it.
    workingCopyLease = nullptr;
    sweepWorkingCopies();
}
} // namespace kelmora::manual
