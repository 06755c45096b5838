#pragma once

#include "manual/analysis/Analysis.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelmora::manual
{
/**
    Offline pitch analysis of a take's mono signal: one pass of a private pitch
    detector gives a frame per hop, quiet frames are marked silent, frames
    locked onto a sub-harmonic are repaired against the signal, the frames are
    segmented into notes, and octave slips inside and between notes are folded
    back.

    Pure; runs on the calling worker thread and touches no shared state.
    `progress` may be empty; it receives the completed fraction (0..1) and
    returns false to cancel. It is asked after every hop of the detector and
    every few hundred frames of the later passes, so a cancel takes effect
    quickly even on a long take. Returns null only when cancelled; unusable
    input (null data, no samples, a rate outside 8000..384000 Hz or not finite)
    gives an empty analysis with hopSeconds 0.
*/
std::shared_ptr<const Analysis> analysePitch (const float* mono,
                                              std::int64_t count,
                                              double sampleRate,
                                              const AnalysisSettings& settings,
                                              const std::function<bool (float)>& progress);

// The passes of analysePitch, exposed so that each can be checked on its own.

/** Frames quieter than max(loudest - dynamicRangeDb, levelFloorDb) become silent (voicing 0, no pitch). */
void applySilenceThreshold (std::vector<AnalysisFrame>& frames, const AnalysisSettings& settings);

/** Normalised correlation of x with itself at `lag` over `length` samples
    around `centre`: 2·Σ x[s+i]·x[s+lag+i] / Σ (x[s+i]² + x[s+lag+i]²) with
    s = centre - (length + lag) / 2. 0 when the window leaves the signal. */
double periodCorrelation (const float* x, std::int64_t count, std::int64_t centre, std::int64_t length, std::int64_t lag);

/** 2, 3 or 1 (no change): whether a frame is really at twice or three times
    its detected pitch, from the correlations at its detected period, a third
    of it and half of it (absent when that multiple is above the ceiling). */
int octaveUpFactor (double atPeriod, std::optional<double> atThird, std::optional<double> atHalf);

/** Checks one voiced frame against the signal and multiplies its pitch by 2
    or 3 when the detector locked onto a sub-harmonic. Other frames are left alone. */
void repairOctaveUp (AnalysisFrame& frame, const float* mono, std::int64_t count, double sampleRate, float maxFrequency);

/** Joins a short, unclear note to a touching neighbour an octave away that is
    clearly sung, folding the short note's frames onto the neighbour's octave.
    keepGoing, when given, is asked every few hundred frames handled; false
    when it stopped the pass, which leaves the notes half done. */
bool mergeOctaveNotes (std::vector<AnalysisFrame>& frames, std::vector<DetectedNote>& notes,
                       const std::function<bool()>& keepGoing = {});

/** Folds runs of at most three frames an octave off a note's centre back onto
    it, then measures every note's centre and confidence again. keepGoing as
    for mergeOctaveNotes. */
bool foldOctaveBlips (std::vector<AnalysisFrame>& frames, std::vector<DetectedNote>& notes,
                      const std::function<bool()>& keepGoing = {});
} // namespace kelmora::manual
