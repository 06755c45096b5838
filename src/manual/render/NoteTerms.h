#pragma once

#include "manual/document/ManualDocument.h"
#include "manual/render/ShapeCurves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelmora::manual
{
/**
    The quantities the segment and chord engines read off a note, and the
    span arithmetic they share. Pure helpers, any thread.
*/

// noteStep (a note's own pitch step, unclamped) comes from the shape curves.

/** The note's gain in dB with the level macro applied, within -60..24. */
inline double noteGainDb (const ManualDocument::Note& note)
{
    const auto macro = note.levelDelta * (note.levelDelta > 0.0 ? note.levelLift : note.levelReduce);
    return std::clamp (note.gainDb + macro, -60.0, 24.0);
}

/** The take sample of a time in seconds: rounded half away from zero, within [0, length]. */
inline std::int64_t sampleOfTime (double seconds, double sampleRate, std::int64_t length)
{
    const auto position = seconds * sampleRate;
    if (! (position > 0.0))
        return 0;
    if (position >= (double) length)
        return length;
    return std::clamp<std::int64_t> (std::llround (position), 0, length);
}

/** Gain of sample j of a span of n samples: a linear 1 ms fade-in from exactly 0 and a linear
    5 ms fade-out whose last sample keeps 1 / (5 ms of samples). */
inline float segmentFade (std::int64_t j, std::int64_t n, double sampleRate)
{
    const auto fadeOut = (double) (n - j) / (0.005 * sampleRate);
    const auto fadeIn = (double) j / (0.001 * sampleRate);
    return (float) std::clamp (std::min (fadeOut, fadeIn), 0.0, 1.0);
}

/** The note's gain and fades at t seconds into a played sound of `length` seconds. */
inline double noteEnvelope (const ManualDocument::Note& note, double t, double length)
{
    auto envelope = std::pow (10.0, noteGainDb (note) / 20.0);
    if (note.fadeInSeconds > 0.0)
        envelope *= std::pow (std::clamp (t / std::min (note.fadeInSeconds, length), 0.0, 1.0), note.fadeCurve);
    if (note.fadeOutSeconds > 0.0)
        envelope *= std::pow (std::clamp ((length - t) / std::min (note.fadeOutSeconds, length), 0.0, 1.0), note.fadeCurve);
    return envelope;
}

/** A stretch [first, last) of take samples that one edit touches. */
using RenderSpan = std::pair<std::int64_t, std::int64_t>;

/** Sorts the spans and merges those that overlap or touch, in ascending order. */
inline std::vector<RenderSpan> mergeSpans (std::vector<RenderSpan> spans)
{
    std::sort (spans.begin(), spans.end());
    std::vector<RenderSpan> merged;
    for (const auto& span : spans)
    {
        if (! merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max (merged.back().second, span.second);
        else
            merged.push_back (span);
    }
    return merged;
}
} // namespace kelmora::manual
