#pragma once

#include <vector>

namespace kelmora::test
{
struct ReferencePitchFrame
{
    double timeSeconds = 0.0;
    double f0Hz = 0.0;         ///< 0 when the frame is unvoiced
    double aperiodicity = 1.0; ///< normalised difference at the chosen period: 0 = perfectly periodic
};

/**
    A plain YIN pitch tracker kept apart from the product's detectors, so that
    tests can measure what those put out: difference function, cumulative mean
    normalised difference, absolute threshold, then parabolic interpolation of
    the raw difference around the chosen lag.

    Each frame is centred on its time: the lag pairs are placed so that their
    midpoint falls on the frame time, which keeps the estimate aligned with a
    ground truth taken at that instant even when the pitch moves. Samples
    outside the signal count as zero. Direct O(window * maxLag) per frame:
    slow, for tests only. Any thread; allocates.
*/
class ReferencePitchTracker
{
public:
    explicit ReferencePitchTracker (double threshold = 0.1);

    std::vector<ReferencePitchFrame> track (const std::vector<float>& samples, double sampleRate,
                                            double minHz, double maxHz, double hopSeconds = 0.005) const;

    /** Median f0 of the voiced frames from fromSeconds on; 0 when none is voiced. */
    double medianF0 (const std::vector<float>& samples, double sampleRate, double minHz, double maxHz,
                     double fromSeconds, double hopSeconds) const;

    /** One frame centred on timeSeconds. */
    ReferencePitchFrame analyseFrame (const std::vector<float>& samples, double sampleRate,
                                      double minHz, double maxHz, double timeSeconds) const;

private:
    double threshold;
};
} // namespace kelmora::test
