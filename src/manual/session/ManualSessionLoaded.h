#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/Analysis.h"
#include "manual/analysis/SourceClassification.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/render/SourceAudio.h"
#include "manual/session/ImportedAudio.h"
#include "manual/session/ManualSession.h"

#include <functional>
#include <memory>
#include <optional>

namespace kelmora::manual
{
/**
    What a load, preparation or scan-analysis job hands to the session: either
    a refusal (`error` set, nothing else), or a take with every result set.
    A job that was cancelled, or whose analysis produced nothing, hands over
    nothing at all. Built on the job's thread, then shared as a pointer to
    const and never changed.
*/
struct ManualSession::Loaded
{
    std::shared_ptr<const ImportedAudio> imported; // the decoded take; empty after a refusal
    SourceAudio playable;                          // the take at the processing rate

    std::shared_ptr<const Analysis> analysis;      // pitch frames plus the engine's notes or events
    std::shared_ptr<const Analysis> pitchAnalysis; // the plain pitch analysis `analysis` comes from
    std::shared_ptr<const UnvoicedAnalysis> unvoiced;

    SourceClassification classification; // what the audio is, and how it is edited (resolveEngine)

    AlgorithmKind requested = AlgorithmKind::automatic; // the kind the job was asked for
    std::optional<AlgorithmKind> forced;                // overrides the request and the classification
    AlgorithmKind engine = AlgorithmKind::soloMelody;   // the kind whose events `analysis` holds

    juce::String error;          // why the file was refused; empty otherwise
    bool readFromMemory = false; // the take came from bytes held in memory: no file holds it
};

/**
    The work of a load job, on the calling thread: decodes the file (or its bytes) and runs
    the analysis chain up to a take playable at processingRate (0 or less:
    at the file's own rate). Gives a refusal, a complete result, or nothing
    when `progress` (may be empty) answered false or a stage produced nothing.
    `progress` is asked at least every few tens of milliseconds of work.
*/
std::shared_ptr<const ManualSession::Loaded> loadTake (const TakeSource& file,
                                                       double processingRate,
                                                       AlgorithmKind kind,
                                                       std::optional<AlgorithmKind> forced,
                                                       const std::function<bool (float)>& progress);

/**
    For tests: a stage that every load job runs first, on its own thread, with
    the file it loads; empty (the default) for none. Such a stage may ignore
    the cancel request, as a stuck decoder would. Any thread.
*/
void setLoadStageForTests (std::function<void (const juce::File&)> stage);
} // namespace kelmora::manual

namespace kelmora::manual
{
/**
    The work of a preparation job, on the calling thread: the end of the
    load chain for a take already decoded and pitch-analysed. Analyses the
    unvoiced regions when `unvoiced` is empty (that stage is not cancellable),
    resolves the engine and makes the take playable at processingRate.
    Gives a complete result, or nothing when `progress` (may be empty)
    answered false or a stage produced nothing.
*/
std::shared_ptr<const ManualSession::Loaded> prepareTake (const std::shared_ptr<const ImportedAudio>& take,
                                                          const std::shared_ptr<const Analysis>& analysis,
                                                          const std::shared_ptr<const UnvoicedAnalysis>& unvoiced,
                                                          double processingRate,
                                                          AlgorithmKind kind,
                                                          std::optional<AlgorithmKind> forced,
                                                          const std::function<bool (float)>& progress);
} // namespace kelmora::manual
