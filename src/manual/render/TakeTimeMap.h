#pragma once

#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"

#include <utility>
#include <vector>

namespace kelmora::manual
{
/** (take time, source time) pairs in increasing take time, linear between points and of slope 1
    beyond both ends; seconds, or samples where a caller scales both coordinates. */
using TimeMap = std::vector<std::pair<double, double>>;

/**
    The map from the take's timeline (where notes are heard after their timing edits) to
    the recorded source, from (0, 0) to (duration, duration). Each note contributes its
    playback start, its handles and its playback end. Unvoiced regions (when given) in the
    gap before a note move with the note they belong to, unless that would make the map
    run backwards, stand still or change speed by more than 4 times (or at all over less
    than 20 ms of source); such a gap falls back to plain interpolation.

    Pure; the renderers and the displays call it on several threads at once.
*/
TimeMap takeTimeMap (const std::vector<ManualDocument::Note>& notes, const UnvoicedAnalysis* unvoiced, double duration);

/** The source time heard at takeTime: interpolated between the points, slope 1 beyond the
    ends, takeTime itself for an empty map. Pure; any thread. */
double mapToSource (const TimeMap& map, double takeTime);
} // namespace kelmora::manual
