#pragma once

#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/RenderSnapshot.h"

#include <functional>
#include <vector>

namespace kelmora::manual
{
/**
    The solo-melody renderer's second pass: warps the stretches of the take (read with the
    pitch tiles) that the take time map moves, with the time stretcher, and replaces the
    patches over them with composite tiles of the warped audio. Hold spans, where the map
    stands still, are silent with short raised-cosine edges; every warped range fades in
    and out of the unwarped take. Ranges whose inputs did not change are copied from the
    previous snapshot's time tiles.

    Fills timeTiles, processedSegments and reusedTiles, adds to renderedTiles and may replace
    tiles. Returns false when progress asked to stop (the snapshot is then to be dropped).
    Render thread.
*/
bool runTimePass (RenderSnapshot& snapshot,
                  const SourceAudio& audio,
                  const std::vector<ManualDocument::Note>& notes,
                  const UnvoicedAnalysis* unvoiced,
                  const RenderSnapshot* previous,
                  const std::function<bool (float)>& progress);
} // namespace kelmora::manual
