#pragma once

#include "manual/analysis/Analysis.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace kelmora::manual
{
/**
    Splits the voiced stretches of analysis frames into notes of steady pitch:
    a running mean follows the sung pitch and a lasting deviation starts a new
    note; then neighbours at the same pitch are joined, short pieces go to the
    neighbour nearest in pitch, and fast slides are cut at their middle or
    absorbed by the note they lead to or come from.

    Pure; any thread. hopSeconds is the frame spacing; a non-positive hop or no
    frames gives no notes. Reads maxGapSeconds, smoothingSeconds,
    toleranceSemitones, minDeviationSeconds and minNoteSeconds. keepGoing, when
    given, is asked each time the passes have looked at another 512 frames (a
    stretch of singing may last the whole take): once it answers false the notes
    found so far come back (a caller that cancels drops them).
*/
std::vector<DetectedNote> segmentNotes (const std::vector<AnalysisFrame>& frames,
                                        double hopSeconds,
                                        const AnalysisSettings& settings,
                                        const std::function<bool()>& keepGoing = {});

/** Pitch of the frames [first, last): clarity-weighted median of the voiced
    pitches, leaving out the onset and release (15 % of the frames at each end
    in time) once there are more than six. 0 when nothing is voiced.
    Indices past the end are ignored. Pure; any thread. */
float robustCentreMidi (const std::vector<AnalysisFrame>& frames, std::size_t first, std::size_t last);

/** Clarity sum of the voiced frames in [first, last) divided by the number of
    frames there, 0 for an empty range. Indices past the end are ignored. */
float noteConfidence (const std::vector<AnalysisFrame>& frames, std::size_t first, std::size_t last);
} // namespace kelmora::manual
