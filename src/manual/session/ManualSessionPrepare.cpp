// The session's preparation: the end of the import chain again for the take it holds.

#include "manual/session/ManualSession.h"

#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/PlayableAudio.h"
#include "manual/session/ProgressMapping.h"

#include <cmath>

namespace kelmora::manual
{
std::shared_ptr<const ManualSession::Loaded> prepareTake (const std::shared_ptr<const ImportedAudio>& take,
                                                          const std::shared_ptr<const Analysis>& analysis,
                                                          const std::shared_ptr<const UnvoicedAnalysis>& unvoiced,
                                                          double processingRate,
                                                          AlgorithmKind kind,
                                                          std::optional<AlgorithmKind> forced,
                                                          const std::function<bool (float)>& progress)
{
    if (take == nullptr || analysis == nullptr)
        return nullptr;

    const auto goOnAt = [&progress] (float fraction) { return ! progress || progress (fraction); };

    auto loaded = std::make_shared<ManualSession::Loaded>();
    loaded->imported = take;
    loaded->analysis = analysis;
    loaded->requested = kind;
    loaded->forced = forced;

    // A host region's take comes without its unvoiced analysis: as on an import, it asks as it goes.
    loaded->unvoiced = unvoiced != nullptr
                           ? unvoiced
                           : analyseUnvoiced (take->mono.data(), (std::int64_t) take->mono.size(),
                                              take->asset.sampleRate, *analysis, mappedProgress (progress, 0.75f, 0.05f));
    if (loaded->unvoiced == nullptr)
        return nullptr;

    ManualSession::resolveEngine (*loaded, *take, progress);
    if (loaded->analysis == nullptr)
        return nullptr;

    if (! goOnAt (0.8f))
        return nullptr;
    loaded->playable = playableAt (take, processingRate, mappedProgress (progress, 0.8f, 0.2f));
    if (loaded->playable.audio == nullptr)
        return nullptr;

    if (! goOnAt (1.0f))
        return nullptr;
    return loaded;
}

void ManualSession::startPrepare (std::shared_ptr<const ImportedAudio> take,
                                  std::shared_ptr<const Analysis> analysis,
                                  std::shared_ptr<const UnvoicedAnalysis> unvoiced,
                                  AlgorithmKind kind,
                                  std::optional<AlgorithmKind> forced)
{
    // Deleting a job cancels it (a job that does not stop at once is left to end on its own);
    // the job being replaced is told first, so that the two short waits overlap.
    if (analysisJob != nullptr)
        analysisJob->cancel();
    renderJob.reset();
    keepDocument = true;
    replaceDocument = false;
    userImport = false;

    analysisJob = std::make_unique<BackgroundJob<Loaded>> (
        "Kelmora resample",
        [take = std::move (take), analysis = std::move (analysis), unvoiced = std::move (unvoiced),
         rate = processingRate.load(), kind, forced] (const BackgroundJob<Loaded>::ProgressCallback& progress)
        { return prepareTake (take, analysis, unvoiced, rate, kind, forced, progress); });
    analysisJob->start();

    state = State::analysing;
    changed();
}

void ManualSession::prepareForRateChange()
{
    const double rate = processingRate.load();
    if (imported == nullptr || analysisJob != nullptr || ! (rate > 0.0) || std::abs (preparedRate - rate) <= 1.0e-6)
        return;

    // The take keeps the kind it was classified and edited with, as on a reload.
    startPrepare (imported, pitchAnalysis, unvoicedAnalysis, document.algorithmState.requested, forcedKindForReload());
}

AlgorithmKind ManualSession::appliedAlgorithm() const
{
    return document.appliedAlgorithm();
}
} // namespace kelmora::manual
