#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/Analysis.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/RenderSnapshot.h"
#include "manual/render/SourceAudio.h"
#include "manual/render/TakeTimeMap.h"
#include "manual/session/BackgroundJob.h"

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
    The rendered take played along a tempo warp: base and tiles stretched
    along timeMap, the tuning frames moved to warped time. The warped base of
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
