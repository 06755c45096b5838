#pragma once

#include <functional>

namespace kelmora::manual
{
/**
    A stage's progress callback: a stage fraction p goes to the job's callback
    as offset + scale × p, and its answer comes back. With no job callback the
    stage always goes on. Holds `progress` by reference: use it only while
    that callback lives (within the job function).
*/
inline std::function<bool (float)> mappedProgress (const std::function<bool (float)>& progress, float offset, float scale)
{
    return [&progress, offset, scale] (float p) { return ! progress || progress (offset + scale * p); };
}

/** Reports a fixed fraction each time a stage asks whether to go on. Same lifetime rule. */
inline std::function<bool()> keepGoingAt (const std::function<bool (float)>& progress, float fraction)
{
    return [&progress, fraction] { return ! progress || progress (fraction); };
}
} // namespace kelmora::manual
