#pragma once

#include "manual/document/ManualDocument.h"

#include <vector>

namespace kelmora::manual
{
/** How far (seconds) an unvoiced region may lie from a note that does not overlap it and still belong to it. */
inline constexpr double kRegionOwnerReach = 0.15;

/**
    The note an unvoiced region [start, end) belongs to, as an index into notes, or -1:
    the first note that overlaps it; else the first note starting at or after its end,
    when that note starts within kRegionOwnerReach; else, from the last note backwards,
    the first one ending at or before its start, when it ends within kRegionOwnerReach.

    The shape curves and the take time map both ask this, so a breath follows the same
    note in level and in timing. Pure; any thread.
*/
int regionOwner (const std::vector<ManualDocument::Note>& notes, double start, double end);
} // namespace kelmora::manual
