#pragma once

#include "manual/analysis/Analysis.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/** One note followed through the spectrum frames of the chord analysis. */
struct PolyTrack
{
    float midi = 0.0f;          ///< median MIDI pitch of its frequencies
    float inharmonicity = 0.0f; ///< median stretch coefficient of its overtones
    std::int64_t firstFrame = 0;
    std::vector<float> frequencies; ///< Hz, one per frame from firstFrame on, without gaps
    std::vector<float> salience;    ///< strength per frame; 0 for a bridged frame
};

/** The chord analysis of a take: its spectrum framing and the kept tracks.
    Frame t covers samples t·hopSize .. t·hopSize + fftSize − 1. */
struct PolyAnalysis
{
    double sampleRate = 0.0;
    std::int32_t fftSize = 0;
    std::int32_t hopSize = 0; ///< fftSize / 8
    std::vector<PolyTrack> tracks; ///< by firstFrame, then by midi
};

/**
    Finds the notes of a chord take: per spectrum frame up to six harmonic
    series (allowing for stiff-string stretch) explain the peaks; series of
    successive frames are linked into tracks, and each kept track becomes one
    note. `attack` (struck and plucked sounds) shortens the minimum track,
    keeps decaying notes tracked, splits a track at a new strike of the same
    pitch, sharpens note starts from a 1 ms envelope and gives no note to
    tracks that are both short and weak.

    Returns a copy of the analysis whose notes are the track notes and whose
    `poly` holds the tracks. Pure; runs on the calling job's thread.
    `keepGoing` may be empty; it is asked on entry and once per frame, and
    false gives null. A rate not above 0 returns the analysis unchanged.
    Expects count ≥ 1 and non-null pointers (analyseForEngine checks them).
*/
std::shared_ptr<const Analysis> analysePoly (const float* mono,
                                             std::int64_t count,
                                             double sampleRate,
                                             std::shared_ptr<const Analysis> analysis,
                                             bool attack,
                                             const std::function<bool()>& keepGoing);
} // namespace kelmora::manual
