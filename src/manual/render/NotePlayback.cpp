/*
 * Maps source time to playback time within a note, at constant speed or along its handles.
 */
#include "manual/render/NotePlayback.h"

#include <cmath>

namespace kelmora::manual
{
bool playsThroughTimeMap (const ManualDocument::Note& note)
{
    return ! note.handles.empty() || std::abs (note.attackSpeed - 1.0) > 1.0e-9;
}

double playbackFractionAt (const std::vector<ManualDocument::TimeHandle>& internalMap, double u)
{
    ManualDocument::TimeHandle previous { 0.0, 0.0 };
    ManualDocument::TimeHandle next { 1.0, 1.0 };
    for (const auto& handle : internalMap)
    {
        if (handle.source >= u)
        {
            next = handle;
            break;
        }
        previous = handle;
    }

    // Equal sources would divide by zero below.
    if (next.source == previous.source)
        return next.playback;

    // With one handle (0.5, 0.25), u = 0.75 gives 0.25 + 0.75 * 0.25 / 0.5 = 0.625.
    return previous.playback + (next.playback - previous.playback) * (u - previous.source) / (next.source - previous.source);
}

double playbackElapsed (const ManualDocument::Note& note, const std::vector<ManualDocument::TimeHandle>& internalMap,
                        double t)
{
    if (! playsThroughTimeMap (note))
        return (t - note.start) * note.durationScale;

    const double length = note.end - note.start;
    // An empty note yields fraction 0 instead of dividing by zero.
    const double u = length > 0.0 ? (t - note.start) / length : 0.0;
    return length * note.durationScale * playbackFractionAt (internalMap, u);
}
} // namespace kelmora::manual
