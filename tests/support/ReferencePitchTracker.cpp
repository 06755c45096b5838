/*
 * Estimates pitch by finding the lag at which a signal best matches itself, in two passes per
 * frame. The first picks a whole-sample lag on a normalised curve and decides whether the frame is
 * voiced; the second measures the raw difference again around that lag and refines it to a
 * fraction of a sample. Tracking repeats this on a regular time grid, and the median is taken over
 * the voiced frames of such a track.
 */
#include "support/ReferencePitchTracker.h"

#include <algorithm>
#include <cmath>

namespace kelmora::test
{
namespace
{
/** Copy of samples [first, first + count) with zeros outside the signal. */
std::vector<double> segment (const std::vector<float>& samples, long first, long count)
{
    std::vector<double> out ((size_t) count, 0.0);
    const long size = (long) samples.size();
    // Starts at -first when the segment begins before the signal, so the sample index is never
    // negative.
    for (long i = std::max (0L, -first); i < count && first + i < size; ++i)
        out[(size_t) i] = samples[(size_t) (first + i)];
    return out;
}

/** Squared difference between x[j] and x[j + lag] over `window` samples from the segment start. */
double difference (const std::vector<double>& x, long window, long lag)
{
    double sum = 0.0;
    for (long j = 0; j < window; ++j)
    {
        const double delta = x[(size_t) j] - x[(size_t) (j + lag)];
        sum += delta * delta;
    }
    return sum;
}
} // namespace

ReferencePitchTracker::ReferencePitchTracker (double thresholdToUse) : threshold (thresholdToUse) {}

std::vector<ReferencePitchFrame> ReferencePitchTracker::track (const std::vector<float>& samples, double sampleRate,
                                                               double minHz, double maxHz, double hopSeconds) const
{
    std::vector<ReferencePitchFrame> frames;
    const double duration = (double) samples.size() / sampleRate;
    // Times are computed as k * hop rather than summed, so rounding errors do not build up over a
    // long track.
    for (size_t k = 0; (double) k * hopSeconds < duration; ++k)
        frames.push_back (analyseFrame (samples, sampleRate, minHz, maxHz, (double) k * hopSeconds));
    return frames;
}

double ReferencePitchTracker::medianF0 (const std::vector<float>& samples, double sampleRate, double minHz, double maxHz,
                                        double fromSeconds, double hopSeconds) const
{
    std::vector<double> f0s;
    for (const auto& frame : track (samples, sampleRate, minHz, maxHz, hopSeconds))
        if (frame.timeSeconds >= fromSeconds && frame.f0Hz > 0.0)
            f0s.push_back (frame.f0Hz);
    if (f0s.empty())
        return 0.0;
    // Only the middle element needs its sorted place. For an even count this gives the upper of
    // the two middle values: index 2 of 4.
    std::nth_element (f0s.begin(), f0s.begin() + (long) f0s.size() / 2, f0s.end());
    return f0s[f0s.size() / 2];
}

ReferencePitchFrame ReferencePitchTracker::analyseFrame (const std::vector<float>& samples, double sampleRate,
                                                         double minHz, double maxHz, double timeSeconds) const
{
    ReferencePitchFrame frame;
    frame.timeSeconds = timeSeconds;

    // Lags bracket the wanted pitch range: at 44100 Hz, 60 to 1500 Hz gives lags 29 to 735.
    const long minLag = std::max (2L, (long) std::floor (sampleRate / maxHz));
    const long maxLag = std::max (minLag + 1, (long) std::ceil (sampleRate / minHz));
    const long window = maxLag; // integrate over one longest period
    const double centre = timeSeconds * sampleRate;

    // Start of the lag pairs whose midpoint is the frame centre for the given lag.
    auto startFor = [&] (double lag) { return (long) std::lround (centre - 0.5 * (double) (window - 1) - 0.5 * lag); };

    // Pass 1: choose the period on the cumulative mean normalised difference.
    const auto x = segment (samples, startFor (0.5 * (double) (minLag + maxLag)), window + maxLag + 2);
    std::vector<double> d ((size_t) maxLag + 2, 0.0), normalised ((size_t) maxLag + 2, 1.0);
    double runningSum = 0.0;
    for (long lag = 1; lag <= maxLag + 1; ++lag)
    {
        d[(size_t) lag] = difference (x, window, lag);
        runningSum += d[(size_t) lag];
        // Divides the difference by its mean over lags 1 to this one. Lag 1 therefore gives
        // exactly 1, and small lags, where any smooth signal resembles itself, do not pass as
        // periods.
        normalised[(size_t) lag] = runningSum > 0.0 ? d[(size_t) lag] * (double) lag / runningSum : 1.0;
    }
    if (runningSum <= 0.0)
        return frame; // silence

    long chosen = -1;
    for (long lag = minLag; lag <= maxLag; ++lag)
    {
        if (normalised[(size_t) lag] < threshold)
        {
            chosen = lag;
            // The first lag under the threshold is usually on the slope of a dip, so walk down to
            // its bottom. Stopping at the first dip avoids choosing a multiple of the period.
            while (chosen + 1 <= maxLag && normalised[(size_t) chosen + 1] < normalised[(size_t) chosen])
                ++chosen;
            break;
        }
    }
    // Nothing fell below the threshold: the best lag in range only supplies the aperiodicity, and
    // the frame returns unvoiced just below.
    if (chosen < 0)
        chosen = (long) (std::min_element (normalised.begin() + minLag, normalised.begin() + maxLag + 1) - normalised.begin());

    frame.aperiodicity = normalised[(size_t) chosen];
    if (frame.aperiodicity >= threshold)
        return frame;

    // Pass 2: the raw difference around the chosen lag, re-centred on that lag, refined by a parabola.
    const long first = std::max (1L, chosen - 2);
    const auto y = segment (samples, startFor ((double) chosen), window + chosen + 3);
    std::vector<double> near;
    for (long lag = first; lag <= chosen + 2; ++lag)
        near.push_back (difference (y, window, lag));

    // The two end lags are left out so that the minimum has a neighbour on each side for the
    // parabola.
    auto best = (long) (std::min_element (near.begin() + 1, near.end() - 1) - near.begin());
    const double left = near[(size_t) best - 1], mid = near[(size_t) best], right = near[(size_t) best + 1];
    const double curvature = left - 2.0 * mid + right;
    // Offset of the parabola's lowest point from the middle lag. Values 4, 1, 2 give curvature 4
    // and shift 0.5 * 2 / 4 = 0.25, towards the lower right neighbour. Flat or inverted points get
    // no shift.
    const double shift = curvature > 0.0 ? std::clamp (0.5 * (left - right) / curvature, -1.0, 1.0) : 0.0;

    frame.f0Hz = sampleRate / ((double) (first + best) + shift);
    return frame;
}
} // namespace kelmora::test
