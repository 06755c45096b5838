#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/Analysis.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/RenderSnapshot.h"
#include "manual/render/SourceAudio.h"
#include "manual/render/TakeTimeMap.h"
#include "manual/session/BackgroundJob.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/**
    Renders a take's edited notes on a thread of its own ("Kelmora render"),
    and when a tempo warp applies, stretches the whole rendered take along it.
    Everything it is given is a copy or a shared read-only object. The owner
    starts it and polls it like any BackgroundJob; deleting it cancels it.
*/
class RenderJob : public BackgroundJob<RenderSnapshot>
{
public:
    /** Why a job that ended failed gave nothing. */
    enum class Failure : int
    {
        none = 0,        // it has not failed (or was cancelled)
        noResult = 1,    // a render stage gave nothing
        outOfMemory = 2, // an allocation failed
        error = 3        // any other exception
    };

    /** previous: the last render, only when made with the same kind at the same rate.
        timeMap: (warped, recorded) seconds of the tempo warp; empty for none. */
    RenderJob (SourceAudio source,
               std::shared_ptr<const Analysis> analysis,
               std::vector<ManualDocument::Note> notes,
               std::shared_ptr<const RenderSnapshot> previous,
               ManualDocument::AutoTune autoTune,
               std::shared_ptr<const UnvoicedAnalysis> unvoiced,
               AlgorithmKind kind,
               TimeMap timeMap);

    /** Why the job failed; read by the owner once the job has ended. */
    Failure getFailure() const { return (Failure) failure->load(); }

private:
    using FailureSlot = std::shared_ptr<std::atomic<int>>;

    RenderJob (FailureSlot slot,
               SourceAudio source,
               std::shared_ptr<const Analysis> analysis,
               std::vector<ManualDocument::Note> notes,
               std::shared_ptr<const RenderSnapshot> previous,
               ManualDocument::AutoTune autoTune,
               std::shared_ptr<const UnvoicedAnalysis> unvoiced,
               AlgorithmKind kind,
               TimeMap timeMap);

    // Written by the job's thread before its state says it ended; read by the owner after.
    FailureSlot failure;
};

/**
    The snapshot a new render may take patches over from: the current one only
    when it was rendered at the source's rate, exactly, with the same kind;
    anything else would hand the engine patches it cannot use.
*/
std::shared_ptr<const RenderSnapshot> previousForRender (const std::shared_ptr<const RenderSnapshot>& current,
                                                         double sourceRate,
                                                         AlgorithmKind kind,
                                                         AlgorithmKind lastKind);

/**
    The rendered take played along a tempo warp: the base stretched along
    timeMap, and the spans the tiles cover stretched as played and spliced
    over it as tiles of their own (the rest of the take plays as recorded,
    so it is stretched once), the tuning frames moved to warped time. The warped base of
    `previous` is taken over when it was made from the same base (named by
    baseSerial, which must name snapshot's base while it lives), rate and map.
    Gives `snapshot` unchanged when it is empty, has no base, or the map has
    fewer than 2 points; nothing when progress (may be empty) stops the stretch.
    Render thread.
*/
std::shared_ptr<const RenderSnapshot> warpSnapshot (const std::shared_ptr<const RenderSnapshot>& snapshot,
                                                    std::uint64_t baseSerial,
                                                    const RenderSnapshot* previous,
                                                    const TimeMap& timeMap,
                                                    const std::function<bool (float)>& progress);
} // namespace kelmora::manual
