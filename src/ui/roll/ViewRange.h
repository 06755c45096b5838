#pragma once

namespace kelmora::manual
{
/** The visible window of the note roll: take seconds across, MIDI pitch up. A plain value. */
struct ViewRange
{
    double start = 0.0; ///< seconds of take time at the left edge
    double end = 10.0;  ///< seconds at the right edge
    float low = 48.0f;  ///< MIDI pitch at the bottom edge
    float high = 72.0f; ///< MIDI pitch at the top edge
};
} // namespace kelmora::manual
