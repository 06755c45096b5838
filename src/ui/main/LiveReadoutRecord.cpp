/*
 * Takes relaxed atomic readings of the detector and turns them into plain values for drawing,
 * where a note that nearestNote() rejects with -1 also makes the whole record unvoiced.
 */
#include "ui/main/LiveReadoutRecord.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
int LiveReadoutRecord::nearestNote (float readoutNote)
{
    // 127.5 itself is excluded because it would round up to 128, one past the last note.
    if (! std::isfinite (readoutNote) || readoutNote < -0.5f || readoutNote >= 127.5f)
        return -1;
    return (int) std::floor (readoutNote + 0.5f); // halves up, so -0.5 is note 0 like the range says
}

theme::Live LiveReadoutRecord::from (const LiveReadout& readout, bool active, float tuningA4)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    theme::Live live;
    const float detected = readout.detectedNote.load (relaxed);
    live.clarity = active ? readout.clarity.load (relaxed) : 0.0f;
    live.detectedPitch = detected;
    // The floor keeps log2 away from zero: a ratio of 2 adds 12 semitones and 1 adds none. A NaN
    // ratio passes through max() and is caught by the voiced test below.
    live.correctedPitch = detected + 12.0f * std::log2 (std::max (readout.ratio.load (relaxed), 0.000001f));
    live.cents = readout.cents.load (relaxed);
    live.referenceOffset = 12.0f * std::log2 (tuningA4 / 440.0f);
    live.note = nearestNote (readout.readoutNote.load (relaxed));
    live.target = readout.targetIndex.load (relaxed);
    live.inputLevel = active ? readout.inputLevel.load (relaxed) : 0.0f;
    live.outputLevel = active ? readout.outputLevel.load (relaxed) : 0.0f;
    live.cpuLoad = active ? readout.cpuLoad.load (relaxed) : 0.0f;
    live.voiced = readout.voiced.load (relaxed) != 0 && active && live.note >= 0 && live.note <= 127
                  && std::isfinite (live.cents) && std::isfinite (live.detectedPitch)
                  && std::isfinite (live.correctedPitch);
    return live;
}
} // namespace kelmora::ui
