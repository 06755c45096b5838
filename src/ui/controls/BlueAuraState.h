#pragma once

#include <array>
#include <cstdint>

namespace kelmora::ui
{
/**
    The animated state of the analyser's blue aura style: eased level,
    confidence and cents, the fading readout, a 30 Hz ring of level samples and
    the halo's displacement per unit-circle point. Owned by the analyser;
    message thread only. A default-constructed state is the reset state.
*/
struct BlueAuraState
{
    static constexpr int points = 128;

    std::array<float, points> displacement {}; // eased radial displacement of the halo, -1..1
    float energy = 0.0f;      // eased input level 0..1
    float glow = 0.0f;        // eased detector confidence 0..1
    float shownCents = 0.0f;  // eased cents of the pointer
    float rawCents = 0.0f;    // last cents while voiced
    float lock = 0.0f;        // 0..1, fades the note readout in and out
    int note = -1;            // last voiced note (MIDI)
    int target = -1;          // target note
    bool voiced = false;      // a usable voiced reading this frame
    bool outOfRange = false;  // |cents| above 50 this frame
    int status = 0;           // 0 silent, 1 listening, 2 tracking, 3 bypassed
    std::array<float, points> history {}; // energy sampled at 30 Hz
    std::int64_t historyIndex = 0;        // newest sample (masked to 0..127)
    double sampleClock = 0.0;  // seconds since the last history sample
    double silentTime = 0.0;   // seconds without input
    double unvoicedTime = 0.0; // seconds without a voiced reading
};
} // namespace kelmora::ui
