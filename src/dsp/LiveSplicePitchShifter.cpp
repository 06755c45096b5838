/*
 * Reads recent input back from a ring at a variable step and cross-fades to a matching place about
 * one period away when the read position nears the output position or falls a period behind. For
 * each sample, due commands set the targets, a voiced signal is measured at intervals, the step is
 * formed, the output is mixed and, with no fade running, a splice is considered. Measurement and
 * splicing share one correlation search on the analysis ring, while the audio comes from the
 * channel rings. Positions are absolute sample counts, masked on access, so prepare() has to size
 * the rings before the first chunk.
 */
#include "dsp/LiveSplicePitchShifter.h"

#include "dsp/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kelmora::dsp
{
namespace
{
// Compares on a logarithmic scale, so a ratio and its inverse are equally far from 1: 224 / 220
// and 220 / 224 are both 0.31 semitones away. A ratio of 0 or NaN fails the test.
bool withinSemitones (double ratio, double semitones)
{
    return std::abs (12.0 * std::log2 (ratio)) <= semitones;
}
} // namespace

void LiveSplicePitchShifter::prepare (double newSampleRate, int numChannels, int blockSize)
{
    sampleRate = usableSampleRate (newSampleRate);
    channels = std::clamp (numChannels, 1, 2);
    maxBlock = std::max (1, blockSize);
    // At 44100 Hz this gives periods from 31 to 679 samples and a fade of 221.
    minLag = std::max (2, (int) std::floor (sampleRate / 1400.0));
    maxPeriod = (int) std::ceil (sampleRate / 65.0);
    fadeLength = (int) std::max (8L, std::lround (0.005 * sampleRate));
    fadeStep = 1.0f / (float) std::max (32L, std::lround (0.005 * sampleRate));

    // A power of two lets index & mask wrap the absolute positions, including the negative ones
    // just after a reset. With a block of 512 at 44100 Hz the sum is 6229, so the ring holds 8192
    // samples.
    std::int64_t size = 1;
    while (size < (std::int64_t) maxBlock + fadeLength + 8 * (std::int64_t) maxPeriod + 64)
        size <<= 1;
    mask = size - 1;

    ring[0].assign ((std::size_t) size, 0.0f);
    ring[1].assign (channels >= 2 ? (std::size_t) size : 0, 0.0f);
    analysisRing.assign ((std::size_t) size, 0.0f);
    // The lag search's scratch: windows of up to two longest periods, lags of up to three.
    lagReference.assign ((std::size_t) (2 * maxPeriod + 16), 0.0);
    // A search copies the window plus one sample per further candidate: two periods of window and
    // three of lags make five.
    lagSpan.assign ((std::size_t) (5 * maxPeriod + 16), 0.0);
    lagSpanEnergy.assign (lagSpan.size(), 0.0);
    lagCorrelations.assign ((std::size_t) (3 * maxPeriod + 16), 0.0);
    queue.assign ((std::size_t) (maxBlock / 16 + 64), Command {});
    reset();
}

void LiveSplicePitchShifter::reset()
{
    for (auto* r : { &ring[0], &ring[1], &analysisRing })
        std::fill (r->begin(), r->end(), 0.0f);
    std::fill (queue.begin(), queue.end(), Command {});

    readCount = writeCount = writePosition = 0;
    targetRatio = smoothedRatio = ratioCoefficient = 1.0;
    commandPeriod = std::min (sampleRate / 200.0, (double) maxPeriod);
    voiced = periodLock = false;
    readPosition = -kLatency;
    fadeSourcePosition = 0.0;
    fadeIndex = fadeSamples = 0;
    fading = false;
    engagement = 0.0f;
    measureCounter = poorCount = 0;
    measuredPeriod = 0.0;
    periodRatio = 1.0;
    lastGoodLag = 0.0;
    lastGoodPosition = 0;
    std::fill (std::begin (historyPosition), std::end (historyPosition), 0.0);
    std::fill (std::begin (historyLag), std::end (historyLag), 0.0);
    historyCount = 0;
    slope = 0.0;
    reliable = true;
}

void LiveSplicePitchShifter::pushCommand (const Command& command)
{
    if (queue.empty())
        return;

    // Queued times stay strictly ascending, which lets consumeCommands() stop at the first command
    // that is not due. The read count bounds the loop, so commands already applied stay untouched.
    while (writeCount > readCount && queue[(std::size_t) ((writeCount - 1) % (std::int64_t) queue.size())].time >= command.time)
        --writeCount;
    // A full queue gives up its newest entry for this command; the older ones still run in order.
    if (writeCount - readCount >= (std::int64_t) queue.size())
        --writeCount;

    Command& c = queue[(std::size_t) (writeCount % (std::int64_t) queue.size())];
    c = command;
    c.period = finiteOr (command.period, 0.0f);
    c.ratio = finiteOr (command.ratio, 1.0f);
    // NaN, infinite, negative and subnormal times become 0, an immediate jump.
    c.smoothingMs = std::isnormal (command.smoothingMs) && command.smoothingMs > 0.0f ? command.smoothingMs : 0.0f;
    ++writeCount;
}

void LiveSplicePitchShifter::processChunk (float* const* channelData, int numChannels, int n,
                                           const float* detectorSignal, bool writeOutput)
{
    if (n < 1 || queue.empty() || channelData == nullptr || numChannels < 1)
        return;

    // A mono configuration leaves ring[1] empty, so a second channel passed in must not be
    // touched.
    const int active = std::min (channels, numChannels);
    // The whole chunk enters the rings before any output is written, because the output replaces
    // the input in the same buffers.
    for (int k = 0; k < n; ++k)
    {
        const auto index = (std::size_t) ((writePosition + k) & mask);
        for (int c = 0; c < active; ++c)
            ring[c][index] = finiteOr (channelData[c][k], 0.0f);
        analysisRing[index] = detectorSignal != nullptr ? finiteOr (detectorSignal[k], 0.0f) : ring[0][index];
    }

    for (int k = 0; k < n; ++k)
    {
        const auto p = writePosition + k;
        consumeCommands (p);
        smoothedRatio += (targetRatio - smoothedRatio) * ratioCoefficient;

        if (voiced)
        {
            // Measures about twice per commanded period, for example every 110 samples at a period
            // of 220.5, but not more often than every minLag samples.
            if (++measureCounter >= std::max (minLag, (int) commandPeriod / 2))
                measurePeriod (p);
        }
        else
        {
            // Unvoiced input forgets the measurement, so the next voiced stretch starts as
            // reliable and without a lock until its first measurement has run.
            measureCounter = poorCount = 0;
            reliable = true;
            measuredPeriod = 0.0;
            periodRatio = 1.0;
            historyCount = 0;
        }

        // Moves between the delayed input and the shifted signal in about 5 ms, so losing the
        // voice or a reliable period does not switch abruptly.
        engagement = std::clamp (engagement + (voiced && reliable ? fadeStep : -fadeStep), 0.0f, 1.0f);

        const auto q = p - kLatency;
        if (engagement <= 0.0f)
        {
            // While faded out, the read position is parked on the next output sample, so the next
            // engagement starts at the plain latency without an old offset.
            readPosition = (double) (q + 1);
            fading = false;
            if (writeOutput)
                for (int c = 0; c < active; ++c)
                    channelData[c][k] = ringAt (ring[c], q);
            continue;
        }

        // The period predicted at the read position, so a gliding voice keeps its lock.
        double scale = periodRatio;
        if (historyCount >= 2 && std::abs (periodRatio - 1.0) > 1e-12)
        {
            // slope is the change of the period per sample of time. The prediction reaches at most
            // two measured periods past the newest measurement, which limits what a wrong slope
            // can do.
            const double d = std::clamp (readPosition - historyPosition[0], 0.0, 2.0 * measuredPeriod);
            scale = (measuredPeriod + d * slope) / commandPeriod;
        }
        // Unless clamped, this step makes the output period commanded / ratio even if the voice
        // differs from the command: with 224 measured, 220 commanded and ratio 1.05 it is 1.069,
        // and 224 / 1.069 equals 220 / 1.05, about 209.5.
        const double step = std::clamp (scale * smoothedRatio, (double) kMinPitchRatio, (double) kMaxPitchRatio);
        const bool unity = std::abs (step - 1.0) <= 1e-7;

        // Neither read may pass the output position. A fade source that has caught
        // up with it goes on at ratio 1 there, reading the input as it arrives, so
        // the fade keeps its full length instead of ending at once (a hard splice
        // clicks).
        if (readPosition > (double) q)
        {
            readPosition = (double) q;
        }
        else if (! fading && readPosition < (double) q && unity)
        {
            // Back at ratio 1: fade over to the 4-sample latency instead of jumping.
            fadeSourcePosition = readPosition;
            fadeIndex = 0;
            fadeSamples = fadeLength;
            fading = true;
            readPosition = (double) q;
        }
        if (fading && fadeSourcePosition > (double) q)
            fadeSourcePosition = (double) q;

        if (writeOutput)
        {
            // A raised cosine: the weights of both streams add up to 1, which keeps the level when
            // their waveforms match.
            const auto gain = fading ? (float) (0.5 - 0.5 * std::cos ((fadeIndex + 0.5) * kPi / std::max (1, fadeSamples))) : 1.0f;
            for (int c = 0; c < active; ++c)
            {
                const float dry = ringAt (ring[c], q);
                // On the output position itself the sample is taken without interpolation, so at
                // ratio 1 the settled output is the input delayed by 4 samples.
                float main = readPosition < (double) q ? readCubic (ring[c], readPosition) : dry;
                if (fading)
                {
                    const float source = readCubic (ring[c], fadeSourcePosition);
                    main = source + gain * (main - source);
                }
                channelData[c][k] = dry + (main - dry) * engagement;
            }
        }

        const double advance = unity ? 1.0 : step;
        readPosition += advance;
        if (fading)
        {
            fadeSourcePosition += advance;
            // There is room for one outgoing stream, so no new splice is tested until the fade has
            // ended.
            if (++fadeIndex < fadeSamples)
                continue;
            fading = false;
        }

        testForSplice (p, step);
    }
    writePosition += n;
}

// Applies the commands due at sample p in time order, so of several overdue ones the last decides
// the state. An unvoiced command leaves commandPeriod as it was.
void LiveSplicePitchShifter::consumeCommands (std::int64_t p)
{
    bool consumed = false;
    while (readCount < writeCount)
    {
        const Command& c = queue[(std::size_t) (readCount % (std::int64_t) queue.size())];
        if (c.time > p)
            break;
        voiced = c.voiced;
        if (c.voiced)
        {
            targetRatio = std::clamp ((double) c.ratio, (double) kMinPitchRatio, (double) kMaxPitchRatio);
            if (c.period > 0.0f)
                commandPeriod = std::clamp ((double) c.period, (double) minLag, (double) maxPeriod);
        }
        else
        {
            targetRatio = 1.0;
        }
        // One-pole coefficient per sample: 20 ms at 44100 Hz gives 0.00113, so 882 samples cover
        // about 63 % of the way.
        ratioCoefficient = c.smoothingMs <= 0.05f ? 1.0 : 1.0 - std::exp (-1000.0 / (c.smoothingMs * sampleRate));
        periodLock = c.periodLock;
        ++readCount;
        consumed = true;
    }
    if (consumed)
        periodRatio = lockedPeriodRatio();
}

// The lock holds within 0.7 semitones, a factor of 1.041: for a commanded 220 samples, measured
// periods from about 211 to 229. Anything further off, such as an octave error, gives 1 and leaves
// the commanded ratio alone.
double LiveSplicePitchShifter::lockedPeriodRatio() const
{
    if (periodLock && measuredPeriod > 0.0 && commandPeriod > 0.0)
    {
        const double r = measuredPeriod / commandPeriod;
        if (withinSemitones (r, 0.7))
            return r;
    }
    return 1.0;
}

// Searches within 10 % of the commanded period. The thresholds form a hysteresis: the fourth match
// below 0.5 without one of at least 0.6 in between makes the signal unreliable and fades the
// shifter out; a match of 0.6 or more brings it back.
void LiveSplicePitchShifter::measurePeriod (std::int64_t p)
{
    measureCounter = 0;
    const LagMatch m = bestLag (p - kLatency, -1, commandPeriod, 0.1 * commandPeriod, 1e30);

    if (m.correlation < 0.5)
    {
        ++poorCount;
        reliable = poorCount < 4;
    }
    else if (m.correlation >= 0.6)
    {
        poorCount = 0;
        reliable = true;
    }
    else
    {
        reliable = poorCount < 4;
    }

    measuredPeriod = m.correlation >= 0.8 && withinSemitones (m.lag / commandPeriod, 0.7) ? m.lag : 0.0;
    // The published lag may lie further from the command than the lock allows, but it has to be a
    // peak inside the searched range rather than its edge.
    if (m.correlation >= 0.8 && ! m.unreliable)
    {
        lastGoodLag = m.lag;
        lastGoodPosition = p;
    }

    if (measuredPeriod > 0.0)
        recordHistory (p, m.lag);
    else
        historyCount = 0;

    periodRatio = lockedPeriodRatio();
}

void LiveSplicePitchShifter::recordHistory (std::int64_t p, double lag)
{
    // Has to equal the window length in bestLag(), or the centre computed below is wrong.
    const auto rounded = std::lround (commandPeriod);
    const double window = rounded < 16 ? 16.0 : (double) std::min (rounded, 2L * maxPeriod);
    for (int i = 3; i > 0; --i)
    {
        historyPosition[i] = historyPosition[i - 1];
        historyLag[i] = historyLag[i - 1];
    }
    // The centre of the two compared windows.
    historyPosition[0] = (double) (p - kLatency) - (window + lag) / 2.0;
    historyLag[0] = lag;

    // The slope follows a gliding voice; a lag an octave away (the detector's
    // octave error at an onset) starts a new history instead of bending the slope.
    const int oldCount = historyCount > 0 && withinSemitones (lag / historyLag[1], 0.7) ? historyCount : 0;
    historyCount = std::min (oldCount, 3) + 1;
    slope = 0.0;
    if (oldCount > 0)
    {
        // Least-squares line through up to four lags over their positions; its gradient is the
        // slope.
        double meanX = 0.0, meanY = 0.0;
        for (int i = 0; i < historyCount; ++i)
        {
            meanX += historyPosition[i];
            meanY += historyLag[i];
        }
        meanX /= historyCount;
        meanY /= historyCount;
        double sxx = 0.0, sxy = 0.0;
        for (int i = 0; i < historyCount; ++i)
        {
            sxx += (historyPosition[i] - meanX) * (historyPosition[i] - meanX);
            sxy += (historyPosition[i] - meanX) * (historyLag[i] - meanY);
        }
        if (sxx > 0.0)
        {
            // Limits the glide to five times the period per second: a lag of 200 at 44100 Hz
            // allows 0.0227 samples per sample.
            const double limit = 5.0 * lag / sampleRate;
            slope = std::clamp (sxy / sxx, -limit, limit);
        }
    }
}

void LiveSplicePitchShifter::testForSplice (std::int64_t p, double step)
{
    const double period = measuredPeriod > 0.0 ? measuredPeriod : commandPeriod;
    const double lead = (double) (p + 1) - readPosition;
    const bool faster = step > 1.000000001;
    const bool slower = step < 0.999999999;

    if (faster)
    {
        // A faster read uses up its lead during the fade, so the splice starts while enough is
        // left. With step 1.1 and period 220 the fade is 220 samples and costs 22 of lead, so the
        // search starts at a lead of 27 or less.
        const double excess = step - 1.0;
        if (lead > std::min ({ (double) fadeLength, period, 0.9 * period / excess }) * excess + 5.0)
            return;
    }
    else if (! slower || lead < period + kLatency)
    {
        return;
    }

    const auto s0 = (std::int64_t) std::floor (readPosition);
    LagMatch winner;
    if (faster)
    {
        winner = bestLag (s0, -1, period, 0.12 * period, 1e30);
        // On a poor match half the period is tried as well, and backwards also twice the period,
        // in case the period in use is an octave off.
        if (winner.correlation < 0.6)
        {
            if (period / 2.0 >= minLag)
            {
                const auto half = bestLag (s0, -1, period / 2.0, 0.06 * period, 1e30);
                if (half.correlation > winner.correlation)
                    winner = half;
            }
            const auto twice = bestLag (s0, -1, 2.0 * period, 0.24 * period, 1e30);
            if (twice.correlation > winner.correlation)
                winner = twice;
        }
    }
    else
    {
        // The largest lag keeps the jump from landing beyond the next output position.
        winner = bestLag (s0, 1, period, 0.12 * period, lead - kLatency);
        if (winner.correlation < 0.6 && period / 2.0 >= minLag)
        {
            const auto half = bestLag (s0, 1, period / 2.0, 0.06 * period, lead - kLatency);
            if (half.correlation > winner.correlation)
                winner = half;
        }
    }

    // Nothing was searched, so the next sample tries again. A real but poor match is still used,
    // since the read position cannot drift on.
    if (winner.correlation <= -1.5)
        return;

    const double excess = std::abs (step - 1.0);
    // The last limit keeps the drift during the fade to 0.9 of the lag just jumped.
    const double fade = std::min ({ (double) fadeLength, winner.lag, 0.9 * winner.lag / excess });

    // The old position plays on as the fade source while the main read continues from the matching
    // place.
    fadeSourcePosition = readPosition;
    readPosition += faster ? -winner.lag : winner.lag;
    fadeSamples = std::max (1, (int) fade);
    fadeIndex = 0;
    fading = true;
}

LiveSplicePitchShifter::LagMatch LiveSplicePitchShifter::bestLag (std::int64_t position, int direction, double lag,
                                                                  double range, double maxLag) const
{
    // The bounds keep the candidates within the scratch arrays; an empty range returns the default
    // match with correlation -2.
    const auto lo = (std::int64_t) std::max ((double) minLag, std::floor (lag - range));
    const auto hi = (std::int64_t) std::min ({ 3.0 * maxPeriod, std::floor (maxLag), std::ceil (lag + range) });
    if (hi < lo)
        return {};

    const auto rounded = std::lround (lag);
    const int window = rounded < 16 ? 16 : (int) std::min (rounded, 2L * maxPeriod);
    // Long windows are thinned to keep the cost down: 220 samples use stride 1, while 679 use
    // stride 5 and 136 points.
    const int stride = std::max (1, window / 128);
    const auto start = position - window;
    const int points = (window + stride - 1) / stride;
    const auto candidates = (int) (hi - lo + 1);

    // The reference window and its energy once, and the stretch of signal every
    // candidate compares with copied out of the ring, so the sums run over plain
    // arrays; the neighbours of the best lag come from the stored correlations.
    double refEnergy = 0.0;
    for (int n = 0; n < points; ++n)
    {
        const double a = ringAt (analysisRing, start + (std::int64_t) n * stride);
        lagReference[(std::size_t) n] = a;
        refEnergy += a * a;
    }
    // The energy of every candidate's window comes from running sums of squares
    // along the stride, so each candidate costs one dot product.
    const auto spanStart = direction > 0 ? start + lo : start - hi;
    const auto spanLength = (int) window + candidates - 1;
    for (int n = 0; n < spanLength; ++n)
    {
        const double b = ringAt (analysisRing, spanStart + n);
        lagSpan[(std::size_t) n] = b;
        lagSpanEnergy[(std::size_t) n] = b * b + (n >= stride ? lagSpanEnergy[(std::size_t) (n - stride)] : 0.0);
    }
    const int reach = (points - 1) * stride;

    std::int64_t best = lo;
    double bestCorrelation = -2.0;
    for (auto candidate = lo; candidate <= hi; ++candidate)
    {
        const auto offset = (int) (direction > 0 ? candidate - lo : hi - candidate);
        const double* compared = lagSpan.data() + offset;
        // Rounding in the difference of two running sums could leave a tiny negative energy, which
        // must not reach the square root.
        const double cmpEnergy = std::max (0.0, lagSpanEnergy[(std::size_t) (offset + reach)]
                                                    - (offset >= stride ? lagSpanEnergy[(std::size_t) (offset - stride)] : 0.0));
        const double cross = stride == 1 ? strideDot (lagReference.data(), compared, points, std::integral_constant<int, 1> {})
                                         : strideDot (lagReference.data(), compared, points, stride);
        const double c = cross / std::sqrt (refEnergy * cmpEnergy + 1e-20);
        lagCorrelations[(std::size_t) (candidate - lo)] = c;
        // The strict comparison keeps the shortest of equally good lags.
        if (c > bestCorrelation)
        {
            bestCorrelation = c;
            best = candidate;
        }
    }

    // -2 marks a missing neighbour, well below any real correlation, so a best lag at the edge
    // gets no fraction and counts as unreliable.
    const double before = best - 1 >= lo ? lagCorrelations[(std::size_t) (best - 1 - lo)] : -2.0;
    const double after = best + 1 <= hi ? lagCorrelations[(std::size_t) (best + 1 - lo)] : -2.0;
    const double delta = before > -1.5 && after > -1.5 ? parabolicOffset (before, bestCorrelation, after) : 0.0;

    LagMatch match;
    match.lag = std::min (maxLag, (double) best + delta);
    match.correlation = bestCorrelation;
    match.unreliable = before <= -1.5 || after <= -1.5;
    return match;
}

float LiveSplicePitchShifter::readCubic (const std::vector<float>& r, double position) const
{
    // Rounds down rather than towards zero, so t stays in 0..1 for negative positions too: -3.5
    // gives i = -4 and t = 0.5. The curve needs one sample before i and two after it.
    const double floorPosition = std::floor (position);
    const auto i = (std::int64_t) floorPosition;
    const auto t = (float) (position - floorPosition);
    return catmullRom (ringAt (r, i - 1), ringAt (r, i), ringAt (r, i + 1), ringAt (r, i + 2), t);
}
} // namespace kelmora::dsp
