#pragma once

#include "manual/analysis/Analysis.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/** What an unpitched region of a take sounds like. */
enum class UnvoicedKind : std::uint8_t
{
    sibilant = 0,
    fricative = 1,
    breath = 2,
    plosive = 3,
    ambiguous = 4 ///< no rule fitted
};

/** Display names of the kinds, indexed by the kind's value. */
inline constexpr std::array<const char*, 5> unvoicedKindNames { "sibilant", "fricative", "breath", "plosive", "ambiguous" };

/** One region without a pitch (a plain record). */
struct UnvoicedRegion
{
    double start = 0.0;      ///< seconds from the start of the take
    double end = 0.0;        ///< seconds
    std::uint8_t kind = (std::uint8_t) UnvoicedKind::ambiguous; ///< an UnvoicedKind
    float confidence = 0.0f; ///< 0..1, how clearly the region fits its kind
    float levelDb = -120.0f; ///< median frame level
    float highShare = 0.0f;  ///< median share of the 80 Hz–16 kHz power at or above 2500 Hz
    float centroidHz = 0.0f; ///< median spectral centroid
    float flatness = 0.0f;   ///< median spectral flatness between 1 and 12 kHz
};

/** The unpitched regions of a take; built once, then shared read-only. */
struct UnvoicedAnalysis
{
    double sampleRate = 0.0;      ///< set even when nothing could be analysed
    float voiceLevelDb = -120.0f; ///< reference level of the voice
    float floorLevelDb = -120.0f; ///< background level
    std::vector<UnvoicedRegion> regions; ///< ascending time, not overlapping
};

/**
    Finds the sibilants, fricatives, breaths and plosive bursts of a take from
    its pitch analysis and a short spectrum per pitch frame (level, share of
    high frequencies, centroid, flatness, periodicity), and labels each.

    Pure; runs on the calling job's thread. `progress` may be empty; it is
    asked every 512 frames with the completed fraction and returns false to
    cancel, which gives null. Unusable input (null signal, no samples, a rate
    not above 0, an analysis without frames) gives a result without regions.
*/
std::shared_ptr<const UnvoicedAnalysis> analyseUnvoiced (const float* mono,
                                                         std::int64_t count,
                                                         double sampleRate,
                                                         const Analysis& analysis,
                                                         const std::function<bool (float)>& progress);

/** Sets a region's kind and confidence from its medians (already in the
    region), its duration, how far its first frames rise above the two frames
    before it, and how far its median level lies below the voice. Rules in
    order: plosive, fricative, sibilant, breath, else ambiguous. */
void labelUnvoicedRegion (UnvoicedRegion& region, double durationSeconds, float riseDb, float belowVoiceDb);
} // namespace kelmora::manual
