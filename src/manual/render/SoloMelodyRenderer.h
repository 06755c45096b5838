#pragma once

#include "manual/analysis/Analysis.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/RenderSnapshot.h"

#include <functional>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/**
    Renders a take for the solo-melody algorithm. A pitch pass re-renders, through the
    TD-PSOLA shifter, only the stretches where the shape curves ask for a pitch, formant or
    gain change (with loudness compensation); a time pass then warps the stretches the
    notes' timing edits move (only when there are any). Patches whose inputs did not change
    are taken over from the previous snapshot by their keys, so an edit re-renders only
    what it touched. Also writes the tuning frames live refinement follows.

    progress (may be empty) is asked at each segment, every 64 pitch blocks and every time
    block; false gives null promptly, never a partial snapshot. unvoiced and previous may
    be null. Render thread; keeps nothing between calls.
*/
std::shared_ptr<RenderSnapshot> buildSnapshot (const SourceAudio& audio,
                                               const Analysis& analysis,
                                               const std::vector<ManualDocument::Note>& notes,
                                               const RenderSnapshot* previous,
                                               const std::function<bool (float)>& progress,
                                               const ManualDocument::AutoTune& autoTune,
                                               const UnvoicedAnalysis* unvoiced);

/** Start states of the patch keys: pitch tiles and time tiles hash from different states so
    that equal inputs of the two kinds never share a key. */
inline constexpr std::uint64_t kPitchTileKeyStart = 0x9bda05c183b91c9aull;
inline constexpr std::uint64_t kTimeTileKeyStart = 0xb1145704912707ffull;

/** Whether any note moves, stretches or warps its audio, so that the time pass must run. */
bool hasTimingEdits (const std::vector<ManualDocument::Note>& notes);
} // namespace kelmora::manual
