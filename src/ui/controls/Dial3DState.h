#pragma once

#include <array>

namespace kelmora::ui
{
/**
    The animated state of the analyser's 3D dial style: the needle's eased
    presence, the in-tune glow and a ring of recent needle positions. Owned by
    the analyser, advanced by the dial step, read by the dial painter. Message
    thread only; a default-constructed state is the reset state.
*/
struct Dial3DState
{
    struct TrailSample
    {
        double time = 0.0;  // Motion::time of the sample
        float cents = 0.0f; // the analyser's eased cents
        bool joined = false; // continues the previous sample
    };

    static constexpr int capacity = 160;

    float presence = 0.0f; // 0..1, a tracked voice
    float locked = 0.0f;   // 0..1, in tune
    std::array<TrailSample, capacity> trail {};
    int head = 0;  // next write index
    int count = 0; // valid samples

    /** The i-th valid sample, oldest first. */
    const TrailSample& sample (int i) const { return trail[(size_t) ((head - count + i + 2 * capacity) % capacity)]; }
};
} // namespace kelmora::ui
