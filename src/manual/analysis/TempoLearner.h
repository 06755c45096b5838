#pragma once

#include "manual/analysis/TempoMap.h"

#include <vector>

namespace kelmora::manual
{

/** Learns the host's tempo map from samples of its transport.

    Message thread only: fed by the tempo watch and the editor's per-frame update; no
    locks, nothing atomic. Nothing is ever cleared, so what one playback pass taught
    stays for the next. `add` may allocate when it changes the anchors or signatures. */
class TempoLearner
{
public:
    /** One accepted host sample. */
    struct Anchor
    {
        double time = 0.0; // host seconds
        double beat = 0.0; // quarter notes at that time
        double bpm = 0.0;  // host tempo at that time
    };

    /** Ascending in time, no two within 0.05 s, every pair in the same order by time and beat. */
    std::vector<Anchor> anchors;

    /** Points rebuilt from `anchors` after every change; signatures from the bar starts. */
    TempoMap map;

    /** Takes one host-position reading. Ignores it unless time, beat and barStartBeat
        are finite and 0 < bpm < 1000; counts below 1 are taken as 1. */
    void add (double time, double beat, double bpm, double barStartBeat, int numerator, int denominator);

private:
    bool isPredicted (double time, double beat, double bpm) const;
    void updateAnchors (const Anchor& sample);
    bool updateSignatures (double barStartBeat, int numerator, int denominator);
    void rebuildPoints();
};

} // namespace kelmora::manual
