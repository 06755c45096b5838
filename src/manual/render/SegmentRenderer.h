#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/RenderSnapshot.h"
#include "manual/render/SourceAudio.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/**
    The segment engine: renders the edits of takes whose notes are events in a
    texture (general, rhythmic, tuned rhythm; automatic behaves as rhythmic).

    Every changed note's sample span is cut out of the take and rendered again
    (copied; resampled with the attack kept for tuned rhythm; stretched and
    transposed for general) into a segment tile, then played at the note's
    possibly moved position with its gain and fades in place of the span's
    unedited sound. Touching or overlapping spans merge into one output tile.
    A segment tile whose key and start match one of the previous snapshot's
    keyed tiles is taken over instead of rendered.

    Returns null when `progress` (may be empty; it hears fractions below 1)
    answers false. Render worker thread; allocation failures propagate.
*/
std::shared_ptr<const RenderSnapshot> buildSegmentSnapshot (const SourceAudio& audio,
                                                            AlgorithmKind kind,
                                                            const std::vector<ManualDocument::Note>& notes,
                                                            const RenderSnapshot* previous,
                                                            const std::function<bool (float)>& progress);

/** One note as the segment engine rendered it. */
struct Placed
{
    std::int64_t noteIndex = 0;
    std::int64_t spanStart = 0;   // first take sample of the note's span
    std::int64_t spanEnd = 0;     // sample after it
    std::int64_t destination = 0; // take sample where the span's tile begins to play
    std::shared_ptr<const RenderTile> tile;
};

/** The text a segment tile's key is hashed from: take hash, span start and end, stretch and
    shift (nine decimals each), joined by "|". */
juce::String segmentKeyText (const juce::String& sourceHash, std::int64_t start, std::int64_t end,
                             double stretch, double shift);

/** The reuse key of a segment tile: a 64-bit hash of its key text's UTF-8 bytes. */
std::uint64_t segmentKey (const juce::String& keyText);
} // namespace kelmora::manual
