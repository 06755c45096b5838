#pragma once

#include "manual/analysis/Analysis.h"

#include <cmath>
#include <vector>

namespace kelmora::test
{
/** Frames at 5 ms spacing built from pitches: a pitch above 0 makes a voiced
    frame, 0 an unvoiced (sounding) one. Frame k sits at k × 5 ms. */
struct FrameBuilder
{
    static constexpr double hop = 0.005;
    std::vector<manual::AnalysisFrame> frames;

    FrameBuilder& add (float midi, int count = 1, float clarity = 0.9f)
    {
        for (int i = 0; i < count; ++i)
        {
            manual::AnalysisFrame frame;
            frame.time = (double) frames.size() * hop;
            frame.clarity = clarity;
            frame.levelDb = -20.0f;
            if (midi > 0.0f)
            {
                frame.voicing = 2;
                frame.midi = midi;
                frame.f0Hz = 440.0f * std::exp2 ((midi - 69.0f) / 12.0f);
            }
            else
                frame.voicing = 1;
            frames.push_back (frame);
        }
        return *this;
    }

    /** A straight pitch line from `from` to `to` over `count` frames (both ends included). */
    FrameBuilder& ramp (float from, float to, int count, float clarity = 0.9f)
    {
        for (int i = 0; i < count; ++i)
            add (from + (to - from) * (float) i / (float) (count - 1), 1, clarity);
        return *this;
    }

    double time (std::size_t index) const { return (double) index * hop; }
};
} // namespace kelmora::test
