#pragma once

#include "manual/document/ManualDocument.h"

namespace kelmora::manual
{
/** Whether a note plays through its own time map (handles, or an attack speed other than 1)
    rather than at one constant speed. */
bool playsThroughTimeMap (const ManualDocument::Note& note);

/**
    The playback fraction (0..1 of the note's playback span) at which source fraction u
    of the note is heard, read from the note's internal time map: linear between its
    handles, with (0, 0) before the first and (1, 1) after the last. Pure; any thread.
*/
double playbackFractionAt (const std::vector<ManualDocument::TimeHandle>& internalMap, double u);

/**
    Seconds of the note's playback elapsed when source time t is heard: through the
    note's time map when it has one, else (t - start) * durationScale.
*/
double playbackElapsed (const ManualDocument::Note& note, const std::vector<ManualDocument::TimeHandle>& internalMap,
                        double t);
} // namespace kelmora::manual
