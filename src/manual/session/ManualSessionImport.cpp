// The session's import: starting a load, the load job, and finding the take's audio again.

#include "manual/session/ManualSession.h"

#include "manual/analysis/PitchAnalysis.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/session/AudioFileImport.h"
#include "manual/session/EmbeddedCopyJob.h"
#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/WorkingCopyLease.h"
#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/PlayableAudio.h"
#include "manual/session/ProgressMapping.h"

#include <mutex>

namespace kelmora::manual
{
namespace
{
using Loaded = ManualSession::Loaded;

/** The analysis chain after decoding; false when a stage was stopped or produced nothing. */
bool analyseTake (Loaded& loaded, const std::shared_ptr<const ImportedAudio>& take, double processingRate,
                  const std::function<bool (float)>& progress)
{
    const auto goOnAt = [&progress] (float fraction) { return ! progress || progress (fraction); };
    const float* mono = take->mono.data();
    const auto count = (std::int64_t) take->mono.size();
    const double rate = take->asset.sampleRate;

    if (! goOnAt (0.1f))
        return false;
    loaded.analysis = analysePitch (mono, count, rate, AnalysisSettings {}, mappedProgress (progress, 0.1f, 0.7f));
    if (loaded.analysis == nullptr)
        return false;

    if (! goOnAt (0.75f))
        return false;
    loaded.unvoiced = analyseUnvoiced (mono, count, rate, *loaded.analysis, mappedProgress (progress, 0.75f, 0.05f));
    if (loaded.unvoiced == nullptr)
        return false;

    if (! goOnAt (0.8f))
        return false;
    ManualSession::resolveEngine (loaded, *take, progress);
    if (loaded.analysis == nullptr)
        return false;

    if (! goOnAt (0.8f))
        return false;
    loaded.imported = take;
    loaded.playable = playableAt (take, processingRate, mappedProgress (progress, 0.8f, 0.2f));
    return loaded.playable.audio != nullptr && goOnAt (1.0f);
}

std::mutex loadStageForTestsLock;
std::function<void (const juce::File&)> loadStageForTests;

} // namespace

void setLoadStageForTests (std::function<void (const juce::File&)> stage)
{
    const std::lock_guard<std::mutex> lock (loadStageForTestsLock);
    loadStageForTests = std::move (stage);
}

std::shared_ptr<const ManualSession::Loaded> loadTake (const TakeSource& file,
                                                       double processingRate,
                                                       AlgorithmKind kind,
                                                       std::optional<AlgorithmKind> forced,
                                                       const std::function<bool (float)>& progress)
{
    std::function<void (const juce::File&)> stageForTests;
    {
        const std::lock_guard<std::mutex> lock (loadStageForTestsLock);
        stageForTests = loadStageForTests;
    }
    if (stageForTests)
        stageForTests (file.file);

    auto loaded = std::make_shared<Loaded>();
    loaded->requested = kind;
    loaded->forced = forced;
    loaded->readFromMemory = file.bytes != nullptr;

    std::shared_ptr<const ImportedAudio> take;
    if (const auto decoded = importAudioFile (file, progress, take); decoded.failed())
    {
        loaded->error = decoded.getErrorMessage();
        return loaded;
    }

    if (! analyseTake (*loaded, take, processingRate, progress))
        return nullptr;
    return loaded;
}

//==============================================================================
juce::Result ManualSession::checkImportFile (const juce::File& file)
{
    const auto checked = checkAudioFile (file);
    if (checked.failed())
    {
        // Nothing is replaced: a bound take keeps its edits, its render and its status.
        if (state == State::idle)
            state = State::stoppedEmpty;
        statusMessage = checked.getErrorMessage();
        changed();
    }
    return checked;
}

void ManualSession::startLoad (const TakeSource& file, bool reload)
{
    // Deleting a job cancels it; the edits it was rendering are still owed. The job
    // being replaced is told first, so that the two short waits overlap.
    if (analysisJob != nullptr)
        analysisJob->cancel();
    if (renderJob != nullptr && takeIsBound())
        renderDirty = true;
    renderJob.reset();
    keepDocument = reload;
    replaceDocument = false;
    userImport = false;

    const auto forced = reload ? forcedKindForReload() : std::nullopt;

    // Replacing the job deletes the old one, which cancels it.
    analysisJob = createLoadJob (file, processingRate.load(), requestedForLoad(), forced);
    analysisJob->start();

    state = State::analysing;
    changed();
}

std::optional<AlgorithmKind> ManualSession::forcedKindForReload() const
{
    const auto& algorithm = document.algorithmState;
    if (! document.source.isValid() || ! algorithm.classified)
        return std::nullopt;
    return usableAlgorithm (algorithm.requested == AlgorithmKind::automatic ? algorithm.choice : algorithm.requested);
}

std::unique_ptr<BackgroundJob<ManualSession::Loaded>> ManualSession::createLoadJob (const TakeSource& file,
                                                                                    double processingRate,
                                                                                    AlgorithmKind kind,
                                                                                    std::optional<AlgorithmKind> forced)
{
    return std::make_unique<BackgroundJob<Loaded>> (
        "Kelmora load",
        [file, processingRate, kind, forced] (const BackgroundJob<Loaded>::ProgressCallback& progress)
        { return loadTake (file, processingRate, kind, forced, progress); });
}

//==============================================================================
TakeSource ManualSession::sourceFileOrEmbedded (bool preferEmbedded)
{
    // A path from a saved project that is not absolute names no file.
    const auto& path = document.source.path;
    const auto file = preferEmbedded || ! juce::File::isAbsolutePath (path) ? juce::File() : juce::File (path);

    const auto embedded = getEmbeddedAudio();

    const bool withBytes = embedded.bytes != nullptr && embedded.bytes->getSize() > 0;
    if ((! withBytes && ! embedded.onDisk) || embedded.hash != document.source.hash)
        return file;

    if (! preferEmbedded && file.existsAsFile())
        return file;

    const auto target = workingCopyFile (embedded.hash, embedded.fileSize(), embedded.extension);
    if (target == juce::File())
        return file;

    // Held while the take is in use, so that no sweep removes it. Bytes are written unless
    // a copy with exactly these bytes is there.
    if (withBytes)
    {
        juce::String whyNot;
        const auto writer = workingCopyWriter ? workingCopyWriter : EmbeddedCopyJob::writeWorkingCopy;
        if (auto lease = WorkingCopyLease::writeAndTake (target, *embedded.bytes, writer, [] (float) { return true; }, whyNot))
        {
            workingCopyLease = std::move (lease);
            return target;
        }
        // The take plays from the bytes the state carries; a lock that cannot be taken never
        // makes it unplayable.
        noteWorkingCopyFailure (whyNot);
        return { target, embedded.bytes };
    }

    // The standalone app's state refers to the copy it wrote, without the bytes: the copy is all there is.
    if (auto lease = WorkingCopyLease::take (target))
        workingCopyLease = std::move (lease);
    else if (! target.existsAsFile())
        return file;
    return target;
}
} // namespace kelmora::manual
