#include "dsp/TdPsolaPitchShifter.h"

#include "dsp/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace kelmora::dsp
{
namespace
{
std::int64_t nextPowerOfTwo (std::int64_t atLeast)
{
    std::int64_t size = 1;
    while (size < atLeast)
        size <<= 1;
    return size;
}
} // namespace

void TdPsolaPitchShifter::prepare (double newSampleRate, int maxBlock, int channels, float maxFrequency)
{
    preparedChannels = channels >= 2 ? 2 : 1;
    sampleRate = usableSampleRate (newSampleRate);
    const int block = maxBlock > 0 ? maxBlock : 512;

    maxPeriod = (int) std::ceil (sampleRate / 65.0);
    minPeriod = std::max (2, (int) std::floor (sampleRate / std::max ((double) maxFrequency, 100.0)));
    latency = 2 * maxPeriod;
    fadeStep = 1.0f / (float) std::max (32L, std::lround (0.005 * sampleRate));

    const auto ringSize = nextPowerOfTwo (2 * (std::int64_t) block + 8 * (std::int64_t) maxPeriod + 64);
    mask = ringSize - 1;
    for (int c = 0; c < 2; ++c)
    {
        const auto size = c < preparedChannels ? (size_t) ringSize : 0;
        inputRing[c].assign (size, 0.0f);
        outputRing[c].assign (size, 0.0f);
    }
    detectorRing.assign ((size_t) ringSize, 0.0f);
    windowSumRing.assign ((size_t) ringSize, 0.0f);
    referenceWindow.assign ((size_t) (2 * maxPeriod + 8), 0.0);
    candidateSpan.assign ((size_t) (2 * maxPeriod + 8), 0.0);

    buildSincTable();

    queue.assign ((size_t) ((block + latency) / 16 + 64), Command {});
    reset();
}

void TdPsolaPitchShifter::buildSincTable()
{
    sincTable.assign ((size_t) (kCutoffRows * kPhases * kTaps), 0.0f);
    for (int u = 0; u < kCutoffRows; ++u)
    {
        const double cutoff = 0.23 * (1.0 + u / 32.0);
        for (int i = 0; i < kPhases; ++i)
        {
            const double phase = i / 64.0;
            float* row = sincTable.data() + (size_t) ((u * kPhases + i) * kTaps);
            double taps[kTaps];
            double sum = 0.0;
            for (int j = 0; j < kTaps; ++j)
            {
                const double b = (j - 15) - phase;
                const double x = 2.0 * kPi * cutoff * b;
                const double sinc = std::abs (x) < 1e-12 ? 1.0 : std::sin (x) / x;
                const double window = 0.42 + 0.5 * std::cos (kPi * b / 16.0) + 0.08 * std::cos (2.0 * kPi * b / 16.0);
                taps[j] = (double) (float) (2.0 * cutoff * sinc * window);
                sum += taps[j];
            }
            // Unity gain at DC for every phase, so reading through the filter keeps the level.
            for (int j = 0; j < kTaps; ++j)
                row[j] = (float) (taps[j] / sum);
        }
    }
}

void TdPsolaPitchShifter::reset()
{
    inputWritePosition = 0;
    synthesisPosition = 0.0;
    mark = 0.0;
    outputFrontier = grainFrontier = 0;
    written = appliedToSynthesis = appliedToOutput = 0;
    previousSynthesisPosition = -1.0;
    previousHalfLength = 0.0;
    markLocked = false;
    alignmentFollowing = false;
    alignmentMark = alignmentSpacing = alignmentDrift = 0.0;

    period = targetPeriod = (float) std::min (sampleRate / 200.0, (double) maxPeriod);
    ratio = targetRatio = 1.0f;
    voiced = false;
    periodBlend = 0.0f;
    formant = 1.0f;
    shortening = targetShortening = 0.0f;
    ultra = targetUltra = 0.0f;

    frozenMark = freezeStart = frozenPeriod = oldFrozenMark = 0.0;
    crossfadeLength = 1.0;
    crossfadeWeight = 0.0;
    frozenValid = crossfading = false;
    anyUltra = false;

    outputVoiced = false;
    mix = 0.0f;

    for (auto* ring : { &inputRing[0], &inputRing[1], &outputRing[0], &outputRing[1], &detectorRing, &windowSumRing })
        std::fill (ring->begin(), ring->end(), 0.0f);
}

void TdPsolaPitchShifter::setFormantShift (float semitones)
{
    semitones = finiteOr (semitones, 0.0f); // a NaN here would stay in the grains for good
    if (std::abs (semitones - formantShiftSemitones) > 1e-7f)
    {
        formantShiftSemitones = semitones;
        targetFormant = std::pow (2.0f, semitones / 12.0f);
    }
}

void TdPsolaPitchShifter::pushCommand (std::int64_t time, float sourcePeriod, float newRatio, bool isVoiced,
                                       float blendMs, bool sharpJump, float ultraAmount, std::int64_t applyFrom)
{
    if (preparedChannels == 0)
        return;

    // A newer measurement of the same span replaces what was queued for it.
    while (written > appliedToOutput && entry (written - 1).time >= time)
        --written;
    appliedToSynthesis = std::min (appliedToSynthesis, written);

    const auto capacity = (std::int64_t) queue.size();
    if (written - std::min (appliedToSynthesis, appliedToOutput) >= capacity)
    {
        --written;
        appliedToSynthesis = std::min (appliedToSynthesis, written);
        appliedToOutput = std::min (appliedToOutput, written);
    }

    // The output stage walks the queue in order, so applyFrom must never decrease along it.
    const auto from = applyFrom < 0 ? time : std::min (applyFrom, time);
    for (auto n = written - 1; n >= appliedToOutput && entry (n).applyFrom > from; --n)
        entry (n).applyFrom = from;

    Command& c = entry (written);
    c.time = time;
    c.applyFrom = from;
    c.sourcePeriod = finiteOr (sourcePeriod, 0.0f);
    c.ratio = finiteOr (newRatio, 1.0f);
    c.voiced = isVoiced;
    c.periodBlend = std::max (0.0f, finiteOr (blendMs, 0.0f));
    c.sharpJump = sharpJump && isVoiced;
    c.ultra = isVoiced && std::isfinite (ultraAmount) ? std::clamp (ultraAmount, 0.0f, 1.0f) : 0.0f;
    if (c.ultra > 0.0f)
        anyUltra = true;
    ++written;
}

void TdPsolaPitchShifter::process (float* const* channels, int numChannels, int numSamples, const float* detectorSignal)
{
    if (numSamples < 1 || numChannels < 1 || preparedChannels == 0 || channels == nullptr)
        return;

    numChannels = std::min (numChannels, preparedChannels);

    // The freeze decides per output sample; run it one sample at a time so that
    // the result does not depend on how the host splits the blocks.
    if (numSamples > 1 && anyUltra)
    {
        float* frame[2] = {};
        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
                frame[c] = channels[c] + i;
            processOneSample (frame, numChannels, detectorSignal != nullptr ? detectorSignal + i : nullptr);
        }
        return;
    }

    activeChannels = numChannels;
    const auto w0 = inputWritePosition;
    outputFrontier = std::max (outputFrontier, w0 - latency);
    writeInput (channels, numSamples, detectorSignal, w0);
    runSynthesis (w0 + numSamples - latency);
    emitOutput (channels, numSamples, w0);
}

void TdPsolaPitchShifter::processOneSample (float* const* channels, int numChannels, const float* detectorSignal)
{
    activeChannels = numChannels;
    const auto w0 = inputWritePosition;
    outputFrontier = std::max (outputFrontier, w0 - latency);
    writeInput (channels, 1, detectorSignal, w0);
    runSynthesis (w0 + 1 - latency);
    emitOutput (channels, 1, w0);
}

void TdPsolaPitchShifter::writeInput (float* const* channels, int numSamples, const float* detectorSignal,
                                      std::int64_t w0)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto index = (size_t) ((w0 + i) & mask);
        for (int c = 0; c < activeChannels; ++c)
            inputRing[c][index] = finiteOr (channels[c][i], 0.0f);
        detectorRing[index] = finiteOr (detectorSignal != nullptr ? detectorSignal[i] : channels[0][i], 0.0f);
    }
    inputWritePosition = w0 + numSamples;
}

TdPsolaPitchShifter::Targets TdPsolaPitchShifter::targetsAfter (std::int64_t t, std::int64_t& applied) const
{
    Targets next = currentTargets();
    for (; applied < written && entry (applied).time <= t; ++applied)
    {
        const Command& c = entry (applied);
        next.voiced = c.voiced;
        if (c.voiced)
        {
            next.ratio = std::clamp (c.ratio, kMinPitchRatio, kMaxPitchRatio);
            // A command without a usable period keeps the one measured before.
            if (c.sourcePeriod > 0.0f)
                next.period = std::clamp (c.sourcePeriod, (float) minPeriod, (float) maxPeriod);
        }
        else
        {
            next.ratio = 1.0f;
        }
        next.blend = c.periodBlend;
        next.shortening = (c.sharpJump || c.ultra > 0.0f) ? 1.0f : 0.0f;
        next.ultra = c.ultra;
    }
    return next;
}

void TdPsolaPitchShifter::applySynthesisCommands (std::int64_t t)
{
    const Targets next = targetsAfter (t, appliedToSynthesis);
    voiced = next.voiced;
    targetPeriod = next.period;
    targetRatio = next.ratio;
    periodBlend = next.blend;
    targetShortening = next.shortening;
    targetUltra = next.ultra;
}

TdPsolaPitchShifter::GrainShape TdPsolaPitchShifter::shapeGrain (double pos, const Targets& targets) const
{
    const bool hasPrevious = previousSynthesisPosition >= 0.0;
    const double ms = hasPrevious && previousSynthesisPosition < pos
                          ? (pos - previousSynthesisPosition) * 1000.0 / sampleRate
                          : 0.0;
    const auto aP = (float) (targets.blend > 0.05f ? 1.0 - std::exp (-ms / targets.blend) : 1.0);
    const auto aF = (float) (1.0 - std::exp (-ms / 20.0));
    const auto aS = (float) (1.0 - std::exp (-ms / 10.0));

    GrainShape g {};
    g.period = period + aP * (targets.period - period);
    g.ratio = ratio + aP * (targets.ratio - ratio);
    g.formant = formant + aF * (targetFormant - formant);
    g.shortening = shortening + aS * (targets.shortening - shortening);
    g.ultra = ultra + aS * (targets.ultra - ultra);

    const auto periodInt = (double) std::clamp ((int) std::lroundf (g.period), minPeriod, maxPeriod);
    g.formantFactor = targets.voiced ? (double) g.formant : 1.0;

    double ps = g.period / std::max (0.01, (double) g.ratio);
    if (ps < 0.25 * minPeriod)
        ps = 0.25 * minPeriod;
    else
        ps = std::min (ps, 1.7 * periodInt);
    g.synthesisPeriod = ps;

    const double base = (0.6 - 0.02 * g.ultra) * ps;
    const double d0 = std::max (base, std::min ((double) maxPeriod, periodInt / g.formantFactor));
    double d = d0 + g.shortening * (base - d0);
    if (g.ultra > 0.0f && hasPrevious)
    {
        // Frozen grains must still overlap their predecessor, or the output has holes.
        const double gap = pos - previousSynthesisPosition;
        d = std::max (d, 0.04 * std::min (ps, gap) + gap - previousHalfLength);
    }
    g.halfLength = d;
    g.lookAhead = std::min ((double) maxPeriod, d);
    return g;
}

double TdPsolaPitchShifter::markLimit (std::int64_t t, const GrainShape& g, int margin) const
{
    return ((double) t - g.halfLength + latency) - g.formantFactor * g.halfLength - margin
           - (g.ultra > 0.0f ? 1.0 : 0.0);
}

void TdPsolaPitchShifter::runSynthesis (std::int64_t blockOutputEnd)
{
    for (;;)
    {
        double pos = synthesisPosition;
        auto t = (std::int64_t) std::llround (pos);
        applySynthesisCommands (t);
        const GrainShape g = shapeGrain (pos, currentTargets());

        if ((double) t - g.lookAhead >= (double) blockOutputEnd)
            break; // the grain does not reach this block's output yet

        const double markBefore = mark;
        const bool lockedBefore = markLocked;
        const bool movedToPulse = placeMark (pos, t, g);

        // A grain plays its input at the output time pos - mark later than the dry
        // path. At a ratio of 1 that offset stays as it was when the mark locked (up
        // to half a period), so the grain that locks onto the voice moves onto its
        // mark; the output is still fading in from the dry signal there. So does a
        // grain whose mark left a weak attack for the voice's stronger pulse: its
        // content jumps there anyway.
        if (markLocked && (! lockedBefore || movedToPulse) && mark > previousSynthesisPosition)
        {
            pos = mark;
            t = (std::int64_t) std::llround (pos);
            if ((double) t - g.lookAhead >= (double) blockOutputEnd)
            {
                mark = markBefore; // placed again, the same way, with the next block
                markLocked = lockedBefore;
                break;
            }
        }

        const int margin = g.formantFactor > 1.0 ? 17 : 2;
        if ((double) std::ceil (mark + g.formantFactor * g.halfLength) + margin >= (double) inputWritePosition)
        {
            mark = markBefore;
            markLocked = lockedBefore;
            break;
        }

        updateFreeze (pos, t, g, margin);

        grainFrontier = std::max (grainFrontier, (std::int64_t) std::floor ((double) t - g.lookAhead));
        period = g.period;
        ratio = g.ratio;
        formant = g.formant;
        shortening = g.shortening;
        ultra = g.ultra;
        previousSynthesisPosition = pos;
        previousHalfLength = g.halfLength;

        renderGrain (pos, t, g);
        synthesisPosition = pos + spacingToNextGrain (pos, t, g);
    }
}

double TdPsolaPitchShifter::spacingToNextGrain (double pos, std::int64_t t, const GrainShape& g)
{
    // The gap to the next grain sets the output period over that gap, so it takes
    // the period half-way across it; the grain's own period would make the output
    // pitch lag the voice by half a period. The look-ahead stays within the commands
    // the caller has surely queued (those up to maxPeriod before its latest input).
    const auto ahead = (std::int64_t) std::floor (std::min (0.5 * g.synthesisPeriod, (double) maxPeriod - g.lookAhead));
    if (ahead < 1)
        return g.synthesisPeriod;

    // The targets the next grain will see, from the queued commands up to the midpoint.
    std::int64_t applied = appliedToSynthesis;
    const GrainShape next = shapeGrain (pos + (double) ahead, targetsAfter (t + ahead, applied));
    return next.synthesisPeriod + alignmentStep (pos, next);
}

double TdPsolaPitchShifter::alignmentStep (double pos, const GrainShape& next)
{
    // At a ratio within a cent of 1 the grains follow the marks, so the output keeps
    // in step with the dry path instead of drifting by the detector's small period
    // error. The grain that locked onto the voice already sits on its mark; from
    // there the spacing takes on the marks' own spacing, learned over several grains
    // so that it changes no faster than the voice, and leans towards the mark by at
    // most 0.05 % of a period per grain. Hard correction holds an in-tune note on
    // its pitch, so a larger lean (1 % bent it by 17 cents) shows as a pitch error.
    if (! voiced || ! markLocked || std::abs (next.ratio - 1.0f) > kNearUnity)
    {
        alignmentFollowing = false;
        alignmentDrift = 0.0;
        return 0.0;
    }

    const double spacing = next.synthesisPeriod;
    if (alignmentFollowing)
    {
        // One period between the two marks; a step of none or two says nothing of the rate.
        const double observed = (mark - alignmentMark) - alignmentSpacing;
        if (std::abs (observed) < 0.05 * spacing)
            alignmentDrift += 0.2 * (observed - alignmentDrift);
    }
    alignmentFollowing = true;
    alignmentMark = mark;
    alignmentSpacing = spacing;

    alignmentDrift = std::clamp (alignmentDrift, -0.005 * spacing, 0.005 * spacing);
    const double lean = 0.0005 * spacing;
    return alignmentDrift + std::clamp (0.5 * (mark - pos), -lean, lean);
}

bool TdPsolaPitchShifter::placeMark (double pos, std::int64_t t, const GrainShape& g)
{
    if (! voiced)
    {
        mark = pos;
        markLocked = false;
        return false;
    }

    const double pa = std::isfinite (g.period) ? std::max ((double) g.period, (double) minPeriod) : (double) minPeriod;
    // A mark that is not a number, or lost far away, would be stepped towards pos for ever.
    if (! (std::abs (pos - mark) < 1.0e6 * pa))
        mark = pos;
    const double oldMark = mark;
    int steps = 0;
    while (pos - mark > 0.5 * pa)
    {
        mark += pa;
        ++steps;
    }
    while (mark - pos > 0.5 * pa)
    {
        mark -= pa;
        --steps;
    }

    // Follow the waveform itself for small moves, so that successive grains stay in phase.
    const int absSteps = std::abs (steps);
    const double availableEnd = (double) t - g.halfLength + latency;
    const bool wasLocked = markLocked;
    if (markLocked && absSteps >= 1 && absSteps <= 3)
    {
        mark = oldMark;
        for (int i = 0; i < absSteps; ++i)
            stepMarkByCorrelation (steps > 0 ? 1 : -1, pa, availableEnd);
    }

    const bool movedToPulse = keepMarkOnPulse (pa, availableEnd, ! wasLocked);

    if (g.formantFactor != 1.0)
        pullMarkToEnergyPeak (pa, g.formantFactor, availableEnd);

    markLocked = true;

    // The grain may only read input that has already arrived when its first sample is due.
    const double limit = markLimit (t, g, g.formantFactor > 1.0 ? 17 : 2);
    while (mark > limit)
        mark -= pa;
    return movedToPulse;
}

void TdPsolaPitchShifter::stepMarkByCorrelation (int direction, double pa, double availableEnd)
{
    const auto pr = (std::int64_t) std::lround (pa);
    const int radius = std::max (1, (int) (0.1 * pa));
    const int half = std::max (2, (int) (0.5 * pa));
    const int stride = std::max (1, half / 128);
    const auto ref = (std::int64_t) std::llround (mark);

    // Copy the reference window (at the stride) and the stretch of signal all
    // candidates cover once, so the inner sums run over plain arrays.
    const int points = 2 * half / stride + 1;
    const auto spanStart = ref + std::min (direction * (pr - radius), direction * (pr + radius)) - half;
    const auto spanLength = (std::int64_t) (2 * radius + 2 * half + 1);
    if (points > (int) referenceWindow.size() || spanLength > (std::int64_t) candidateSpan.size())
    {
        mark += direction * pa; // cannot happen: prepare sizes both for the longest period
        return;
    }
    double e0 = 0.0;
    for (int n = 0; n < points; ++n)
    {
        const double v = detectorAt (ref - half + n * stride);
        referenceWindow[(size_t) n] = v;
        e0 += v * v;
    }
    for (std::int64_t n = 0; n < spanLength; ++n)
        candidateSpan[(size_t) n] = detectorAt (spanStart + n);

    constexpr double kNone = -2.0;
    double best = kNone, beforeBest = kNone, afterBest = kNone, previous = kNone;
    int bestJ = 0;
    bool anyEvaluated = false, needAfter = false;

    for (int j = -radius; j <= radius; ++j)
    {
        const auto c = ref + direction * (pr + j);
        double r = kNone;
        if ((double) (c + half) < availableEnd)
        {
            double energy = 0.0;
            const double* window = candidateSpan.data() + (c - half - spanStart);
            const double cross = stride == 1 ? crossAndEnergy (referenceWindow.data(), window, points, std::integral_constant<int, 1> {}, energy)
                                             : crossAndEnergy (referenceWindow.data(), window, points, stride, energy);
            r = cross / std::sqrt (e0 * energy + 1e-20);
            anyEvaluated = true;
        }
        else if (direction > 0)
        {
            break; // later candidates lie even further ahead
        }

        if (needAfter)
        {
            afterBest = r;
            needAfter = false;
        }
        if (r > best)
        {
            best = r;
            bestJ = j;
            beforeBest = previous;
            afterBest = kNone;
            needAfter = true;
        }
        previous = r;
    }

    if (! anyEvaluated)
    {
        mark += direction * pa;
        return;
    }

    const double delta = beforeBest > kNone && afterBest > kNone ? parabolicOffset (beforeBest, best, afterBest) : 0.0;
    mark += direction * ((double) pr + bestJ + delta);
}

bool TdPsolaPitchShifter::keepMarkOnPulse (double pa, double availableEnd, bool locking)
{
    // A grain centred between two glottal pulses holds both at half weight; overlapped
    // at a new spacing they cancel the first harmonic (at a ratio near 3/2 the output
    // reads an octave high). So a mark that locks onto the voice starts on the strongest
    // pulse within half a period, and a locked mark that has ended up far from a clearly
    // stronger pulse (an onset locked in a weak attack) moves onto it. Both limits keep
    // the mark still where the energy has two equal peaks per period, as in a sine.
    const auto ref = (std::int64_t) std::llround (mark);
    const int half = std::max (2, (int) (pa / 8.0));
    double peak = 0.0, peakEnergy = 0.0;
    if (! energyPeak (ref, std::max (1, (int) (0.5 * pa)), half, availableEnd, peak, peakEnergy))
        return false;
    const bool movesOver = std::abs (peak - mark) > 0.25 * pa && peakEnergy > 1.5 * energyAround (ref, half);
    if (locking || movesOver)
        mark = peak;
    return movesOver;
}

void TdPsolaPitchShifter::pullMarkToEnergyPeak (double pa, double formantFactor, double availableEnd)
{
    const double weight = 0.15 * std::min (1.0, std::abs (formantFactor - 1.0) / 0.05);
    const auto ref = (std::int64_t) std::llround (mark);
    double peak = 0.0, peakEnergy = 0.0;
    if (energyPeak (ref, std::max (1, (int) (0.1 * pa)), std::max (2, (int) (pa / 8.0)), availableEnd, peak, peakEnergy))
        mark += weight * (peak - mark);
}

double TdPsolaPitchShifter::energyAround (std::int64_t centre, int half) const
{
    double sum = 0.0;
    for (int i = -half; i <= half; ++i)
        sum += std::abs (detectorAt (centre + i));
    return sum;
}

bool TdPsolaPitchShifter::energyPeak (std::int64_t ref, int radius, int half, double availableEnd, double& peak,
                                      double& peakEnergy) const
{
    // Candidate windows stay inside the input that has surely arrived, so the result
    // does not depend on how the host splits the blocks.
    const auto first = std::max (ref - radius - 1, (std::int64_t) half + 1);
    const auto last = std::min (ref + radius, (std::int64_t) std::ceil (availableEnd) - half - 1);
    if (last - first < 1)
        return false;

    double sum = energyAround (first, half);
    double previous = 0.0, best = sum, afterBest = 0.0, beforeBest = 0.0;
    auto bestCentre = first;
    bool needAfter = false;
    for (auto c = first + 1; c <= last; ++c)
    {
        previous = sum;
        sum += std::abs (detectorAt (c + half)) - std::abs (detectorAt (c - half - 1));
        if (needAfter)
        {
            afterBest = sum;
            needAfter = false;
        }
        if (sum > best)
        {
            best = sum;
            bestCentre = c;
            beforeBest = previous;
            needAfter = true;
        }
    }

    if (bestCentre > first)
    {
        // The right neighbour is missing when the peak sits on the last candidate.
        const double delta = bestCentre < last ? parabolicOffset (beforeBest, best, afterBest) : 0.0;
        peak = (double) bestCentre + delta;
    }
    else
    {
        peak = (double) std::clamp (bestCentre, ref - radius, ref + radius);
    }
    peakEnergy = best;
    return true;
}

void TdPsolaPitchShifter::updateFreeze (double pos, std::int64_t t, const GrainShape& g, int margin)
{
    if (! voiced || g.ultra <= 0.00001f)
    {
        frozenValid = false;
        crossfading = false;
        return;
    }

    const double hold = g.ultra * 0.03 * sampleRate;
    const double lowest = std::max (0.0, (double) t - g.halfLength + latency - 8.0 * maxPeriod)
                          + g.formantFactor * g.halfLength + margin;
    const double highest = markLimit (t, g, margin);
    const auto within = [&] (double m) { return m >= lowest && m <= highest; };
    const double ps = g.synthesisPeriod;
    const bool samePeriod = std::abs (ps - frozenPeriod) <= 0.001 * frozenPeriod;

    if (! frozenValid || ! samePeriod || pos - freezeStart >= hold || ! within (frozenMark))
    {
        crossfading = frozenValid && samePeriod && within (frozenMark);
        oldFrozenMark = frozenMark;
        frozenMark = mark;
        frozenValid = mark >= lowest;
        freezeStart = pos;
        frozenPeriod = ps;
        crossfadeLength = std::max (1.0, std::min (hold / 2.0, std::max (2.0 * ps, 0.006 * sampleRate)));
    }

    if (crossfading)
    {
        const double p = std::clamp ((pos - freezeStart) / crossfadeLength, 0.0, 1.0);
        crossfading = p < 1.0 && within (oldFrozenMark);
        crossfadeWeight = p * p * (3.0 - 2.0 * p);
    }
}

void TdPsolaPitchShifter::renderGrain (double pos, std::int64_t t, const GrainShape& g)
{
    const double f = g.formantFactor;
    const double d = g.halfLength;
    const int cutoffIndex = std::clamp ((int) std::floor ((0.46 / f - 0.23) * 32.0 / 0.23), 0, kCutoffRows - 1);
    const auto antiAlias = (float) std::clamp ((f - 1.0) / 0.05, 0.0, 1.0);
    const double gain = g.synthesisPeriod / d;
    // A grain read faster than the input may be stretched beyond one input period
    // each side to overlap its neighbours; it then takes the neighbouring pulses in.
    // Normalised by the thin window sum where the grains barely overlap, those come
    // out as loud as the grain's own pulse (at a formant of +12 the output reads an
    // octave high). So its content fades out within one period of the mark, while the
    // full window still counts towards the sum.
    const double contentHalf = f > 1.0 ? std::min (d, std::max ((double) g.period, (double) minPeriod) / f) : d;
    const double offset = pos - (double) t;
    const auto firstK = (std::int64_t) std::ceil (offset - d);
    const auto lastK = (std::int64_t) std::floor (offset + d);
    const auto earliest = std::max (grainFrontier, outputFrontier);
    const bool frozen = frozenValid;
    const auto u = g.ultra;
    const auto s = (float) crossfadeWeight;

    // cos(pi x / d) steps by a fixed angle from one sample to the next: a rotation
    // replaces a cosine call per sample (its drift stays far below float precision).
    const double step = kPi / d;
    const double stepCos = std::cos (step), stepSin = std::sin (step);
    double windowCos = std::cos (((double) firstK - offset) * step), windowSin = std::sin (((double) firstK - offset) * step);

    float current[2] = {}, held[2] = {}, old[2] = {};
    for (auto k = firstK; k <= lastK; ++k)
    {
        const double cosine = windowCos;
        const double nextCos = windowCos * stepCos - windowSin * stepSin;
        windowSin = windowSin * stepCos + windowCos * stepSin;
        windowCos = nextCos;

        const auto o = t + k;
        if (o < earliest)
            continue;
        const double x = (double) k - offset;
        const double source = mark + x * f;
        if (source < 0.0) // floor (source) < 0
            continue;

        const auto w = (float) ((0.5 + 0.5 * cosine) * gain);
        const auto index = (size_t) (o & mask);
        windowSumRing[index] += w;
        const auto contentWeight = contentHalf == d ? w
                                   : std::abs (x) < contentHalf ? (float) ((0.5 + 0.5 * std::cos (kPi * x / contentHalf)) * gain)
                                                                : 0.0f;

        readGrainSamples (source, antiAlias, cutoffIndex, current);
        if (frozen)
        {
            readGrainSamples (frozenMark + x * f, antiAlias, cutoffIndex, held);
            if (crossfading)
            {
                readGrainSamples (oldFrozenMark + x * f, antiAlias, cutoffIndex, old);
                for (int c = 0; c < activeChannels; ++c)
                    held[c] = old[c] + s * (held[c] - old[c]);
            }
            for (int c = 0; c < activeChannels; ++c)
                current[c] += u * (held[c] - current[c]);
        }
        for (int c = 0; c < activeChannels; ++c)
            outputRing[c][index] += contentWeight * current[c];
    }
}

void TdPsolaPitchShifter::emitOutput (float* const* channels, int numSamples, std::int64_t w0)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto o = w0 - latency + i;
        if (o < 0)
        {
            for (int c = 0; c < activeChannels; ++c)
                channels[c][i] = 0.0f;
            continue;
        }

        while (appliedToOutput < written && entry (appliedToOutput).applyFrom <= o)
            outputVoiced = entry (appliedToOutput++).voiced;

        mix = outputVoiced ? std::min (1.0f, mix + fadeStep) : std::max (0.0f, mix - fadeStep);

        const auto index = (size_t) (o & mask);
        const float windowSum = windowSumRing[index];
        for (int c = 0; c < activeChannels; ++c)
        {
            const float dry = inputRing[c][index];
            const float wet = windowSum > 1e-6f ? outputRing[c][index] / windowSum : dry;
            const float y = dry + mix * (wet - dry);
            channels[c][i] = std::isfinite (y) ? y : 0.0f;
            outputRing[c][index] = 0.0f;
        }
        windowSumRing[index] = 0.0f;
    }
}

void TdPsolaPitchShifter::readGrainSamples (double position, float antiAlias, int cutoffIndex, float* out) const
{
    // floor() without the library call: truncation, one down for negative fractions.
    auto i0 = (std::int64_t) position;
    if ((double) i0 > position)
        --i0;
    const auto u = (float) (position - (double) i0);

    const float* rowA = nullptr;
    const float* rowB = nullptr;
    float phi = 0.0f;
    if (antiAlias > 0.0f)
    {
        const int p = std::min (63, (int) (64.0f * u));
        phi = 64.0f * u - (float) p;
        rowA = sincTable.data() + (size_t) ((cutoffIndex * kPhases + p) * kTaps);
        rowB = rowA + kTaps;
    }

    for (int c = 0; c < activeChannels; ++c)
    {
        const auto& ring = inputRing[c];
        const auto at = [&] (std::int64_t n) { return ring[(size_t) (n & mask)]; };
        const float xm1 = at (i0 - 1), x0 = at (i0), x1 = at (i0 + 1), x2 = at (i0 + 2);
        float y = catmullRom (xm1, x0, x1, x2, u);

        if (rowA != nullptr)
        {
            // Grains read faster than the input are band-limited so a formant lift does not alias.
            float s = 0.0f;
            for (int j = 0; j < kTaps; ++j)
                s += (rowA[j] + phi * (rowB[j] - rowA[j])) * at (i0 - 15 + j);
            y += antiAlias * (s - y);
        }
        out[c] = y;
    }
}
} // namespace kelmora::dsp
