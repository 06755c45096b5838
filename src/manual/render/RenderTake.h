#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/Analysis.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/RenderSnapshot.h"
#include "manual/render/SourceAudio.h"

#include <functional>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/**
    Renders a take's edits with the engine its algorithm needs: the solo-melody
    engine for sung lines, the chord engine for the two polyphonic kinds, the
    segment engine for every other kind (general, rhythmic, tuned rhythm and an
    unresolved automatic, which plays like rhythmic).

    Only the solo-melody engine reads the auto-tune settings and the unvoiced
    analysis; only it and the chord engine read the analysis; only it and the
    segment engine take tiles over from `previous` (may be null).
    Returns null when `progress` (may be empty) answers false. Keeps nothing
    between calls; allocation failures propagate to the render job.
    Render worker thread.
*/
std::shared_ptr<const RenderSnapshot> renderTake (AlgorithmKind kind,
                                                  const SourceAudio& audio,
                                                  const Analysis& analysis,
                                                  const std::vector<ManualDocument::Note>& notes,
                                                  const RenderSnapshot* previous,
                                                  const std::function<bool (float)>& progress,
                                                  const ManualDocument::AutoTune& autoTune,
                                                  const UnvoicedAnalysis* unvoiced);
} // namespace kelmora::manual
