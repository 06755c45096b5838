/*
 * Finds the frames of a time range by two binary searches, which need the frames in ascending
 * time.
 */
#include "manual/analysis/Analysis.h"

#include <algorithm>

namespace kelmora::manual
{
std::pair<std::size_t, std::size_t> framesIn (const std::vector<AnalysisFrame>& frames, double from, double to)
{
    const auto timeBelow = [] (const AnalysisFrame& frame, double time) { return frame.time < time; };
    const auto first = std::lower_bound (frames.begin(), frames.end(), from, timeBelow);
    // Both ends use the same comparison: with frames at 0, 0.01 and 0.02 s, the range 0.01 to 0.02
    // gives {1, 2}.
    const auto last = std::lower_bound (first, frames.end(), to, timeBelow);
    return { (std::size_t) (first - frames.begin()), (std::size_t) (last - frames.begin()) };
}

std::pair<std::size_t, std::size_t> Analysis::framesIn (double from, double to) const
{
    return manual::framesIn (frames, from, to);
}
} // namespace kelmora::manual
