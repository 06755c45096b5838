/*
 * Routes a render request by algorithm kind to one of three engines and returns that engine's
 * snapshot as it is, null included. Audio and notes reach whichever engine runs; the remaining
 * inputs are forwarded where the chosen engine takes them.
 */
#include "manual/render/RenderTake.h"

#include "manual/render/ChordRenderer.h"
#include "manual/render/SegmentRenderer.h"
#include "manual/render/SoloMelodyRenderer.h"

namespace kelmora::manual
{
std::shared_ptr<const RenderSnapshot> renderTake (AlgorithmKind kind,
                                                  const SourceAudio& audio,
                                                  const Analysis& analysis,
                                                  const std::vector<ManualDocument::Note>& notes,
                                                  const RenderSnapshot* previous,
                                                  const std::function<bool (float)>& progress,
                                                  const ManualDocument::AutoTune& autoTune,
                                                  const UnvoicedAnalysis* unvoiced)
{
    switch (kind)
    {
        case AlgorithmKind::soloMelody:
            return buildSnapshot (audio, analysis, notes, previous, progress, autoTune, unvoiced);
        case AlgorithmKind::polySustain:
        case AlgorithmKind::polyAttack:
            // Both polyphonic kinds share this engine; the last argument is true for polyAttack
            // and false for polySustain.
            return buildPolySnapshot (audio, analysis, notes, progress, kind == AlgorithmKind::polyAttack);
        case AlgorithmKind::automatic:
        case AlgorithmKind::general:
        case AlgorithmKind::rhythmic:
        case AlgorithmKind::tunedRhythm:
            // These kinds leave the switch for the segment engine below, which receives the kind
            // and tells them apart itself.
            break;
    }
    return buildSegmentSnapshot (audio, kind, notes, previous, progress);
}
} // namespace kelmora::manual
