// The session's engine choice: resolving a take's algorithm in its jobs, and the user's requests.

#include "manual/session/ManualSession.h"

#include "manual/analysis/EngineEventAnalysis.h"
#include "manual/analysis/SourceClassification.h"
#include "manual/session/EngineChoice.h"
#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/ProgressMapping.h"

namespace kelmora::manual
{
namespace
{
bool isCatalogKind (AlgorithmKind kind)
{
    return (int) kind >= (int) AlgorithmKind::automatic && (int) kind <= (int) AlgorithmKind::polyAttack;
}

/** A request, or the stored choice while it is automatic, made usable. */
AlgorithmKind effectiveEngine (AlgorithmKind requested, const ManualDocument::AlgorithmState& algorithm)
{
    return usableAlgorithm (requested == AlgorithmKind::automatic ? algorithm.choice : requested);
}
} // namespace

void ManualSession::resolveEngine (Loaded& loaded, const ImportedAudio& take, const std::function<bool (float)>& progress)
{
    loaded.pitchAnalysis = loaded.analysis;
    loaded.analysis.reset();
    if (loaded.pitchAnalysis == nullptr)
        return;

    const float* mono = take.mono.data();
    const auto count = (std::int64_t) take.mono.size();
    const double rate = take.asset.sampleRate;

    // Both stages ask often; each question reports 0.8 and passes on the answer.
    const auto keepGoing = keepGoingAt (progress, 0.8f);
    const auto classified = classifyFeatures (mono, count, rate, *loaded.pitchAnalysis,
                                              [&keepGoing] (float) { return keepGoing(); });
    if (classified == nullptr)
        return;

    loaded.classification = *classified;
    chooseAlgorithm (loaded.classification);
    loaded.engine = engineFor (loaded.requested, loaded.forced, loaded.classification.choice);
    loaded.analysis = analyseForEngine (loaded.engine, mono, count, rate, loaded.pitchAnalysis, keepGoing);
}

void ManualSession::requestAlgorithm (AlgorithmKind kind)
{
    // Unknown values and engines that are not available are refused outright.
    const bool available = kind == AlgorithmKind::automatic || usableAlgorithm (kind) == kind;
    if (! isCatalogKind (kind) || ! available)
        return;

    auto& algorithm = document.algorithmState;
    if (kind == algorithm.requested)
        return;

    if (effectiveEngine (kind, algorithm) == effectiveEngine (algorithm.requested, algorithm))
    {
        algorithm.requested = kind;
        statusMessage.clear();
        changed();
        return;
    }

    // Another engine analyses the take again; the request is stored when the pump binds the result.
    if (imported == nullptr || pitchAnalysis == nullptr || analysisJob != nullptr || transfer != nullptr)
        return;

    replacedEditsBackup = replacedEdits;
    olderReplacedEditsBackup = olderReplacedEdits;
    if (hasManualEdits())
        setAside (document.save());
    reanalysisPending = true;
    startPrepare (imported, pitchAnalysis, unvoicedAnalysis, kind, std::nullopt);
}
} // namespace kelmora::manual
