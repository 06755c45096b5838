/*
 * Finds the pitch of a stream by normalised autocorrelation and steadies it over time. Samples are
 * high-passed into a buffer; at each hop with a full window, the latest window is copied,
 * decimated at high rates and turned into a curve of similarity over lag, whose peaks compete to
 * be the period. The estimate then runs through voicing hold, jump limiting and octave
 * confirmation before it becomes the current frame. Accepted pitches form a history whose median
 * guides the next windows. The curve, its energies and the peak list describe one window and are
 * rebuilt in that order; prepare() has to come first.
 */
#include "dsp/MpmPitchDetector.h"

#include "dsp/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace kelmora::dsp
{
namespace
{
// Sets the longest period and with it the window, the buffers and the transform size.
constexpr double kLowestPitchHz = 65.0;
// Frames this close count as the same note when a jump is confirmed, when a melody returns to its
// former note and when octave corrections are compared.
constexpr float kSameNoteSemitones = 0.75f;
constexpr int kOctaveHoldOffFrames = 10;

// Above this peak the float sums of squares and the power spectrum of a window
// could overflow, so the analysis copy is scaled down by a power of two (exact,
// and the normalised difference function does not depend on the level).
constexpr float kLargestUnscaledPeak = 65536.0f;

/** 1 for ordinary windows; for a window louder than kLargestUnscaledPeak, the power of two that brings its peak below 1. */
float analysisScaleFor (const float* window, int length)
{
    // A peak of 100000 lies between 2^16 and 2^17, so the factor is 2^-17 and the new peak 0.763.
    // A window with an infinite peak is left as it is.
    float peak = 0.0f;
    for (int i = 0; i < length; ++i)
        peak = std::max (peak, std::abs (window[i]));
    if (! (peak > kLargestUnscaledPeak) || ! std::isfinite (peak))
        return 1.0f;
    return std::ldexp (1.0f, -(std::ilogb (peak) + 1));
}

float semitonesBetween (float hz, float referenceHz)
{
    return 12.0f * std::log2 (hz / referenceHz);
}

float midiFromHz (float hz)
{
    return hz > 0.0f ? 12.0f * std::log2 (hz / 440.0f) + 69.0f : 0.0f;
}

void setPitch (PitchFrame& f, float hz)
{
    // Keeps the three pitch fields consistent: 450 Hz is note 69.389, hence 38.9 cents above the
    // nearest note. A frequency of 0 means no pitch and sets note and cents to 0 as well.
    f.frequency = hz;
    f.midiNote = midiFromHz (hz);
    f.cents = hz > 0.0f ? (f.midiNote - std::round (f.midiNote)) * 100.0f : 0.0f;
}
} // namespace

MpmPitchDetector::MpmPitchDetector() = default;
MpmPitchDetector::~MpmPitchDetector() = default;

void MpmPitchDetector::prepare (double newSampleRate, int)
{
    sampleRate = usableSampleRate (newSampleRate);

    // Rates up to 96000 Hz are analysed as they are. 192000 / 44100 truncates to 4, so that rate
    // is analysed at 48000 Hz.
    const int byRate = static_cast<int> (sampleRate / 44100.0);
    decimation = (sampleRate > 96000.0 && byRate >= 2) ? byRate : 1;
    decimatedRate = sampleRate / decimation;

    // At 44100 Hz the longest period is 679 samples, the window 1358 and the hop 221. Two longest
    // periods per window leave a full period to compare even at the largest lag.
    maxPeriod = static_cast<int> (std::ceil (sampleRate / kLowestPitchHz));
    windowLength = 2 * maxPeriod;
    absoluteMaxLag = static_cast<int> (std::ceil (decimatedRate / kLowestPitchHz));
    decimatedWindow = windowLength / decimation;
    hop = std::min (windowLength, std::max (64, static_cast<int> (std::lround (0.005 * sampleRate))));

    taps.assign (decimation >= 2 ? static_cast<size_t> (16 * decimation + 1) : 0, 0.0f);
    if (decimation >= 2)
    {
        // Windowed-sinc low-pass at 0.42 of the decimated Nyquist band, unity DC gain.
        const int half = 8 * decimation;
        const double f = 0.42 / decimation;
        std::vector<double> h (taps.size());
        double sum = 0.0;
        for (int j = -half; j <= half; ++j)
        {
            const double sinc = j == 0 ? 2.0 * f : std::sin (2.0 * juce::MathConstants<double>::pi * f * j) / (juce::MathConstants<double>::pi * j);
            const double window = 0.42 + 0.5 * std::cos (juce::MathConstants<double>::pi * j / half)
                                  + 0.08 * std::cos (2.0 * juce::MathConstants<double>::pi * j / half);
            h[static_cast<size_t> (j + half)] = sinc * window;
            sum += sinc * window;
        }
        // Dividing by the sum of the taps makes the gain at 0 Hz exactly 1 before rounding to
        // float.
        for (size_t i = 0; i < h.size(); ++i)
            taps[i] = static_cast<float> (h[i] / sum);
    }

    // Twice the window, so that the latest window can be read as one contiguous block.
    input.assign (static_cast<size_t> (2 * windowLength), 0.0f);
    analysis.assign (static_cast<size_t> (windowLength), 0.0f);
    scaledWindow.assign (static_cast<size_t> (windowLength), 0.0f);
    energyPrefix.assign (static_cast<size_t> (windowLength + 1), 0.0f);
    // One entry beyond the longest lag, because the peak tests read the right-hand neighbour.
    nsdf.assign (static_cast<size_t> (maxPeriod + 2), 0.0f);
    keyMaxima.assign (static_cast<size_t> (maxPeriod + 1), 0);

    // No wrap-around in the circular autocorrelation for lags up to Lmax.
    const int order = static_cast<int> (std::ceil (std::log2 (static_cast<double> (absoluteMaxLag + decimatedWindow + 2))));
    // At 44100 Hz, 679 + 1358 + 2 = 2039 needs order 11, a size of 2048. The transform object has
    // half that size because computeNsdf() packs two real samples into one complex value.
    fftSize = 1 << order;
    const int halfSize = fftSize / 2;
    fft = std::make_unique<juce::dsp::FFT> (order - 1);
    fftInput.assign (static_cast<size_t> (fftSize), 0.0f);
    fftSpectrum.assign (static_cast<size_t> (fftSize), 0.0f);
    power.assign (static_cast<size_t> (halfSize + 1), 0.0f);
    autocorrelation.assign (static_cast<size_t> (fftSize), 0.0f);
    twiddleRe.resize (static_cast<size_t> (halfSize + 1));
    twiddleIm.resize (static_cast<size_t> (halfSize + 1));
    for (int k = 0; k <= halfSize; ++k)
    {
        const double angle = 2.0 * juce::MathConstants<double>::pi * k / fftSize;
        twiddleRe[static_cast<size_t> (k)] = static_cast<float> (std::cos (angle));
        twiddleIm[static_cast<size_t> (k)] = static_cast<float> (-std::sin (angle));
    }

    prepared = true;
    // Both need the rates and the longest lag set above.
    computeHighPass();
    computeRange();
    reset();
}

// Recomputes what depends on the high-pass frequency, the highest pitch and the lag limit, which
// have no effect on the filter and lags until then. Filter memory, buffered input and tracking are
// kept. Before prepare() there is nothing to derive from, and prepare() does this itself.
void MpmPitchDetector::updateSettings()
{
    if (! prepared)
        return;
    computeHighPass();
    computeRange();
}

void MpmPitchDetector::setRangeMode (int mode)
{
    // The mode is stored even before prepare(), which then derives the limits from it.
    rangeMode = mode;
    if (prepared)
        computeRange();
}

void MpmPitchDetector::computeHighPass()
{
    if (highPassHz > 0.0f)
    {
        // Butterworth high-pass (Q = 1/sqrt 2), transposed direct form II.
        const double w = 2.0 * juce::MathConstants<double>::pi * highPassHz / sampleRate;
        const double alpha = std::sin (w) / 1.41421356;
        const double a0 = 1.0 + alpha;
        const double cw = std::cos (w);
        b0 = static_cast<float> ((1.0 + cw) / 2.0 / a0);
        b1 = static_cast<float> (-(1.0 + cw) / a0);
        b2 = b0;
        a1 = static_cast<float> (-2.0 * cw / a0);
        a2 = static_cast<float> ((1.0 - alpha) / a0);
    }
    else
    {
        // With these coefficients the filter passes its input through, so appendChunk() needs no
        // separate path.
        b0 = 1.0f;
        b1 = b2 = a1 = a2 = 0.0f;
    }
}

void MpmPitchDetector::computeRange()
{
    switch (rangeMode)
    {
        case 0: rangeMinHz = 65.0f; rangeMaxHz = 500.0f; break;
        case 2: rangeMinHz = 130.0f; rangeMaxHz = 1000.0f; break;
        default: rangeMinHz = 65.0f; rangeMaxHz = 1000.0f; break;
    }
    // The two ranges that end at 1000 Hz stretch up to a higher maxFrequency; the low range keeps
    // its 500 Hz.
    if (rangeMaxHz >= 1000.0f)
        rangeMaxHz = std::max (rangeMaxHz, maxFrequency);

    // The shortest lag does not follow the range mode: in the low range a pitch of 800 Hz is still
    // found, and inRange() then keeps it from counting as voiced. At 44100 Hz and 1000 Hz the lag
    // is 44.
    minLag = std::max (1, static_cast<int> (std::floor (decimatedRate / std::max (maxFrequency, 1000.0f))));
    maxLag = absoluteMaxLag;
    // With the limit on, the range from 130 Hz ends at 44100 / 127.4, rounded up to lag 347
    // instead of 679. The 2 % margin matches inRange().
    if (rangeMinHz > 0.0f && limitLagToRange)
        maxLag = std::min (absoluteMaxLag, static_cast<int> (std::ceil (decimatedRate / (rangeMinHz * 0.98))));
}

// Emptying the buffer means that a whole window has to arrive before the next result: at 44100 Hz
// that is the seventh hop, since six hops make 1326 of 1358 samples.
void MpmPitchDetector::reset()
{
    z1 = z2 = 0.0f;
    std::fill (input.begin(), input.end(), 0.0f);
    inputEnd = 0;
    inputFill = 0;
    clearTracking();
}

// Forgets the pitch decisions but not the audio: the filter state and buffered input stay, so a
// filled buffer gives a new frame after one hop.
void MpmPitchDetector::clearTracking()
{
    hopCounter = 0;
    previousHz = pendingHz = jumpAnchorHz = 0.0f;
    pendingCount = 0;
    hang = 0;
    unvoicedRun = 0;
    history.fill (0.0f);
    historyIndex = historyCount = 0;
    lastCorrectedHz = 0.0f;
    correctionRepeats = 0;
    octaveCorrected = false;
    correctedAwayHz = 0.0f;
    holdOff = 0;
    medianRing.fill (0.0f);
    medianWrite = medianRun = 0;
    frame = {};
    hasNewFrame = false;
    lowCandidateHz = lowCandidateClarity = 0.0f;
}

// Input ---------------------------------------------------------------------------

void MpmPitchDetector::pushSamples (const float* data, int count)
{
    if (! prepared || data == nullptr || count <= 0)
        return;

    while (count > 0)
    {
        // Chunks end on hop boundaries so that every hop sees its own window.
        const int chunk = std::min (count, hop - hopCounter);
        appendChunk (data, chunk);
        data += chunk;
        count -= chunk;

        hopCounter += chunk;
        inputFill = std::min (windowLength, inputFill + chunk);
        if (hopCounter >= hop)
        {
            hopCounter = 0;
            if (inputFill >= windowLength)
                analyseLatestWindow();
        }
    }
}

void MpmPitchDetector::appendChunk (const float* data, int count)
{
    const int bufferSize = 2 * windowLength;
    const int kept = std::min (count, windowLength);
    // When the next samples do not fit, the latest window moves to the front. inputEnd is then
    // larger than windowLength, so the source lies behind the destination and the forward copy is
    // correct even where they overlap.
    if (inputEnd + kept > bufferSize)
    {
        std::copy (input.begin() + (inputEnd - windowLength), input.begin() + inputEnd, input.begin());
        inputEnd = windowLength;
    }

    for (int i = 0; i < count; ++i)
    {
        float x = data[i];
        if (! std::isfinite (x))
            x = 0.0f;
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        // Tiny values are flushed to avoid slow subnormal arithmetic, and a NaN or infinity is
        // dropped here because it would otherwise circulate in the filter for good. The negated
        // comparison also catches NaN.
        if (! (std::abs (z1) > 1.0e-30f) || ! std::isfinite (z1))
            z1 = 0.0f;
        if (! (std::abs (z2) > 1.0e-30f) || ! std::isfinite (z2))
            z2 = 0.0f;

        if (i >= count - kept) // a chunk longer than the window keeps its tail only
            input[static_cast<size_t> (inputEnd++)] = y;
    }
}

// Analysis ------------------------------------------------------------------------

float MpmPitchDetector::historyMedian()
{
    // Each call uses up one held-off window, so this must run once per analysis. During the
    // hold-off, and with fewer than three pitches or after more than three unvoiced frames, 0
    // means that there is no reference.
    if (holdOff > 0)
    {
        --holdOff;
        return 0.0f;
    }
    if (unvoicedRun > 3 || historyCount < 3)
        return 0.0f;

    std::array<float, 9> sorted {};
    // The valid entries are the first historyCount ones: the ring fills from slot 0 after each
    // clearing and wraps when it is full. With an even count the upper middle value is returned,
    // index 2 of 4.
    std::copy (history.begin(), history.begin() + historyCount, sorted.begin());
    std::sort (sorted.begin(), sorted.begin() + historyCount);
    return sorted[static_cast<size_t> (historyCount / 2)];
}

void MpmPitchDetector::analyseLatestWindow()
{
    // Taken before the level gate, so quiet windows count towards the hold-off too.
    const float medianHz = historyMedian();
    octaveCorrected = false;
    correctedAwayHz = 0.0f;
    lowCandidateHz = lowCandidateClarity = 0.0f;

    const float* window = input.data() + (inputEnd - windowLength);
    double squares = 0.0;
    for (int i = 0; i < windowLength; ++i)
        squares += static_cast<double> (window[i]) * window[i];
    float rms = static_cast<float> (std::sqrt (squares / windowLength));

    PitchFrame result;
    result.analysed = true;
    Estimate estimate;
    // A non-finite level is reported as 0 and skips the analysis, as does a window below the gate.
    // Both still go through track() and publish a frame, so the voicing counters move on. The
    // floor of 1e-9 keeps the logarithm finite in silence.
    if (! std::isfinite (rms))
        rms = 0.0f;
    else if (20.0f * std::log10 (std::max (rms, 1.0e-9f)) >= gateDb)
        estimate = analyzeWindow (window, medianHz);
    result.rms = rms;

    setPitch (result, estimate.frequency);
    result.clarity = estimate.clarity;
    result.voiced = estimate.voiced;
    track (result);
    frame = result;
    hasNewFrame = true;
}

void MpmPitchDetector::buildAnalysisCopy (const float* window)
{
    float* y = analysis.data();
    const int wd = decimatedWindow;

    // The scaled copy feeds the analysis alone; the reported rms comes from the unscaled window.
    const float scale = analysisScaleFor (window, windowLength);
    const float* x = window;
    if (scale != 1.0f)
    {
        for (int i = 0; i < windowLength; ++i)
            scaledWindow[static_cast<size_t> (i)] = window[i] * scale;
        x = scaledWindow.data();
    }

    if (decimation == 1)
    {
        std::copy (x, x + wd, y);
        // Runs from the end so that y[i - 1] still holds its original value when it is subtracted.
        // The first sample has no predecessor and stays as it is.
        if (preEmphasis > 0.0f)
            for (int i = wd - 1; i >= 1; --i)
                y[i] = y[i] - preEmphasis * y[i - 1];
        return;
    }

    const int half = 8 * decimation;
    const int last = windowLength - 1;
    for (int k = 0; k < wd; ++k)
    {
        const int centre = decimation * k;
        float sum = 0.0f;
        // Centres whose whole filter span lies in the window need no clamping and take the plain
        // loop.
        if (centre - half >= 0 && centre + half <= last)
        {
            const float* src = x + (centre - half);
            for (size_t j = 0; j < taps.size(); ++j)
                sum += taps[j] * src[j];
        }
        else // the edges repeat the first and last sample
        {
            for (int j = -half; j <= half; ++j)
                sum += taps[static_cast<size_t> (j + half)] * x[std::clamp (centre + j, 0, last)];
        }
        y[k] = sum;
    }
    if (preEmphasis > 0.0f)
        for (int i = wd - 1; i >= 1; --i)
            y[i] -= preEmphasis * y[i - 1];
}

void MpmPitchDetector::computeNsdf (int lastLag)
{
    // The autocorrelation is the inverse transform of the power spectrum. Both
    // transforms are real, and each runs as a complex transform of half the size
    // with the even samples as real and the odd ones as imaginary parts, plus a
    // twiddle pass. (JUCE's real-only transforms allocate on every call with
    // FFTW; its out-of-place complex one does not.)
    using Complex = juce::dsp::Complex<float>;
    // fftSize real samples are read as this many complex ones.
    const int half = fftSize / 2;
    auto* packed = reinterpret_cast<Complex*> (fftSpectrum.data());
    float* z = fftSpectrum.data(); // the same values as interleaved floats, which the loops below vectorise over
    const float* wRe = twiddleRe.data();
    const float* wIm = twiddleIm.data();
    float* p = power.data();

    std::copy_n (analysis.data(), decimatedWindow, fftInput.data()); // the tail stays zero from prepare
    fft->perform (reinterpret_cast<const Complex*> (fftInput.data()), packed, false);

    // X[k] = E[k] + w^k O[k], with E[k] = (Z[k] + conj Z[N/2 - k]) / 2 and
    // O[k] = (Z[k] - conj Z[N/2 - k]) / 2i the spectra of the even and odd samples.
    p[0] = juce::square (z[0] + z[1]);
    p[half] = juce::square (z[0] - z[1]);
    for (int k = 1; k < half; ++k)
    {
        const float zRe = z[2 * k], zIm = z[2 * k + 1], mRe = z[2 * (half - k)], mIm = z[2 * (half - k) + 1];
        const float evenRe = 0.5f * (zRe + mRe), evenIm = 0.5f * (zIm - mIm);
        const float oddRe = 0.5f * (zIm + mIm), oddIm = -0.5f * (zRe - mRe);
        const float re = evenRe + (wRe[k] * oddRe - wIm[k] * oddIm);
        const float im = evenIm + (wRe[k] * oddIm + wIm[k] * oddRe);
        p[k] = re * re + im * im;
    }

    // The power spectrum is real and symmetric: pack the even and odd samples of
    // its inverse in the same way.
    for (int k = 0; k < half; ++k)
    {
        // In the inverse, the even samples have the spectrum (P[k] + P[N/2 - k]) / 2 and the odd
        // ones (P[k] - P[N/2 - k]) / 2 times the conjugate twiddle. Adding the odd part times i
        // gives these two lines. They overwrite z, so the power spectrum must be complete before
        // this loop.
        const float sum = p[k] + p[half - k], difference = p[k] - p[half - k];
        z[2 * k] = 0.5f * (sum + difference * wIm[k]);
        z[2 * k + 1] = 0.5f * difference * wRe[k];
    }
    // Even lags come out as real and odd ones as imaginary parts, so read as floats the result is
    // in lag order.
    fft->perform (packed, reinterpret_cast<Complex*> (autocorrelation.data()), true); // normalised

    nsdf[0] = 1.0f;
    for (int tau = 1; tau <= lastLag; ++tau)
        nsdf[static_cast<size_t> (tau)] = nsdfAt (tau);
}

float MpmPitchDetector::nsdfAt (int tau) const
{
    if (tau >= decimatedWindow)
        return 0.0f;
    // The energy of both overlapping parts: samples tau to the end, and samples 0 to wd - tau. For
    // 1, -1, 1, -1 at lag 2 it is 2 + 2 = 4 and the correlation is 2, giving 1; at lag 1 it is 3 +
    // 3 with -3, giving -1.
    const float m = (windowEnergy - energyPrefix[static_cast<size_t> (tau)]) + energyPrefix[static_cast<size_t> (decimatedWindow - tau)];
    if (! (m > 0.0f))
        return 0.0f;
    // Whatever overflowed on the way counts as no correlation: the searches below need ordered values.
    const float n = 2.0f * autocorrelation[static_cast<size_t> (tau)] / m;
    return std::isfinite (n) ? n : 0.0f;
}

// Height of the parabola through the peak and its neighbours, which sampling at whole lags
// underestimates. For 0.8, 0.9, 0.86 the vertex lies 0.214 to the right and 0.9032 high. Lags
// without computed neighbours, and flat triples, return the stored value.
float MpmPitchDetector::peakValue (int lag) const
{
    const float c = nsdf[static_cast<size_t> (lag)];
    if (lag < 2 || lag > maxLag)
        return c;
    const float l = nsdf[static_cast<size_t> (lag - 1)], r = nsdf[static_cast<size_t> (lag + 1)];
    const float d = l - 2.0f * c + r;
    if (! (std::abs (d) > 1.0e-12f))
        return c;
    const float delta = std::clamp (0.5f * (l - r) / d, -1.0f, 1.0f);
    return c - 0.25f * (l - r) * delta;
}

// The position of the same vertex. In that example at 44100 Hz, lag 100 becomes 100.214 and the
// pitch 440.06 Hz instead of 441.
float MpmPitchDetector::fractionalLag (int lag) const
{
    if (lag < 2 || lag > maxLag)
        return static_cast<float> (lag);
    const float l = nsdf[static_cast<size_t> (lag - 1)], c = nsdf[static_cast<size_t> (lag)], r = nsdf[static_cast<size_t> (lag + 1)];
    const float d = l - 2.0f * c + r;
    if (! (std::abs (d) > 1.0e-12f))
        return static_cast<float> (lag);
    return static_cast<float> (lag) + std::clamp (0.5f * (l - r) / d, -1.0f, 1.0f);
}

void MpmPitchDetector::findKeyMaxima()
{
    keyCount = 0;
    highestKeyValue = 0.0f;
    auto n = [this] (int t) { return nsdf[static_cast<size_t> (t)]; };

    // Skip the falling lobe around lag zero.
    int tau = 1;
    // Lag zero correlates perfectly with itself, so its lobe would otherwise win over every
    // period.
    while (tau <= maxLag && n (tau + 1) < n (tau))
        ++tau;
    if (tau > maxLag)
        tau = std::max (maxLag, 1);

    bool first = true;
    while (tau <= maxLag)
    {
        while (tau <= maxLag && ! (n (tau) > 0.0f))
            ++tau;
        if (tau > maxLag)
            break;

        // One candidate per positive lobe, the earliest on a tie. The list therefore ascends in
        // lag, which chooseKeyMaximum() relies on.
        int best = tau;
        while (tau <= maxLag && n (tau) > 0.0f)
        {
            if (n (tau) > n (best))
                best = tau;
            ++tau;
        }
        // A lobe cut off by the end of the range has its highest value on a slope there, which is
        // no peak and is dropped.
        if (best >= minLag && best <= maxLag && n (best - 1) <= n (best) && n (best) >= n (best + 1))
        {
            keyMaxima[static_cast<size_t> (keyCount++)] = best;
            const float v = peakValue (best);
            if (first || v > highestKeyValue)
                highestKeyValue = v;
            first = false;
        }
    }
}

// Unlike the key maxima this finds peaks inside a shared lobe and below zero as well. It reads one
// entry past `last`, so callers have to leave that neighbour computed. -1 means no peak or an
// empty range.
int MpmPitchDetector::highestLocalMaximum (int first, int last) const
{
    int best = -1;
    float bestValue = -2.0f;
    for (int t = std::max (first, 1); t <= last; ++t)
    {
        const float v = nsdf[static_cast<size_t> (t)];
        if (nsdf[static_cast<size_t> (t - 1)] <= v && v >= nsdf[static_cast<size_t> (t + 1)] && v > bestValue)
        {
            best = t;
            bestValue = v;
        }
    }
    return best;
}

bool MpmPitchDetector::multiplesAgree (int lag) const
{
    // A true period repeats at its multiples; a spurious peak does not.
    const float v = peakValue (lag);
    const int tol = std::max (2, lag / 8);
    const float lf = fractionalLag (lag);
    float lowest = v;
    if (! (lf >= 1.0f))
        return false;
    for (int e = 2; e <= maxLag; ++e)
    {
        // Multiplies the fractional lag, because the rounding error of a whole lag would grow with
        // e. For lag 100 and a longest lag of 679, the multiples 200 to 600 are checked, each
        // within 12 samples.
        const int centre = static_cast<int> (std::lround (e * lf));
        if (centre + tol >= maxLag)
            break;
        int best = std::max (1, centre - tol);
        for (int t = best + 1; t <= centre + tol; ++t)
            if (nsdf[static_cast<size_t> (t)] > nsdf[static_cast<size_t> (best)])
                best = t;
        lowest = std::min (lowest, peakValue (best));
    }
    // Each checked multiple must reach half the height of the peak. A long lag whose double lies
    // beyond the range has nothing to check and passes if its own value is not negative.
    return 0.5f * v <= lowest;
}

int MpmPitchDetector::chooseKeyMaximum() const
{
    // The reference is the highest peak confirmed by its multiples. Without one, the highest key
    // value takes its place and the multiples are not asked again below.
    float best = 0.0f;
    for (int i = 0; i < keyCount; ++i)
    {
        const int lag = keyMaxima[static_cast<size_t> (i)];
        if (peakValue (lag) > best && multiplesAgree (lag))
            best = peakValue (lag);
    }
    const float threshold = (best > 0.0f ? best : highestKeyValue) * peakThreshold;
    // The first peak above the threshold wins, hence the shortest period. With a threshold of 0.9
    // and a best peak of 0.95, any confirmed peak from 0.855 up qualifies.
    for (int i = 0; i < keyCount; ++i)
    {
        const int lag = keyMaxima[static_cast<size_t> (i)];
        if (peakValue (lag) >= threshold && (best <= 0.0f || multiplesAgree (lag)))
            return lag;
    }
    return keyMaxima[0];
}

// Tries half and then a third of the lag, up to three times in a row: 300 looks near 150 first,
// within 18 samples. It searches local maxima because a short period may share a positive lobe
// with a higher peak and so be absent from the key maxima.
int MpmPitchDetector::tryShorterPeriods (int lag) const
{
    for (int pass = 0; pass < 3; ++pass)
    {
        bool moved = false;
        for (int divisor = 2; divisor <= 3 && ! moved; ++divisor)
        {
            const int target = static_cast<int> (std::lroundf (static_cast<float> (lag) / divisor));
            const int tol = std::max (2, target / 8);
            const int c = highestLocalMaximum (std::max (2, std::max (minLag, target - tol)), std::min (target + tol, maxLag - 1));
            if (c > 0 && peakValue (c) >= peakValue (lag) * peakThreshold && multiplesAgree (c))
            {
                lag = c;
                moved = true;
            }
        }
        if (! moved)
            break;
    }
    return lag;
}

// Doubles the lag up to three times. The double of a true period peaks about as high as the period
// itself, so it has to be better by periodMargin; without that a steady voice could drop an
// octave.
int MpmPitchDetector::tryLongerPeriods (int lag) const
{
    for (int step = 0; step < 3 && 2 * lag <= maxLag; ++step)
    {
        const int tol = std::max (2, lag / 8);
        int best = -1;
        float bestValue = 0.0f;
        for (int i = 0; i < keyCount; ++i)
        {
            const int k = keyMaxima[static_cast<size_t> (i)];
            if (std::abs (k - 2 * lag) <= tol && (best < 0 || peakValue (k) > bestValue))
            {
                best = k;
                bestValue = peakValue (k);
            }
        }
        if (best < 0 || bestValue < peakValue (lag) + periodMargin)
            break;
        lag = best;
    }
    return lag;
}

int MpmPitchDetector::tryAlternatingPeriod (int lag) const
{
    // Successive periods that differ but repeat every second period (a voice
    // breaking into a subharmonic) make the true period twice as long.
    if (2 * lag > maxLag || 4 * lag > decimatedWindow)
        return lag;
    const int tol = std::max (2, lag / 8);
    const int c = highestLocalMaximum (std::max (2, 2 * lag - tol), std::min (2 * lag + tol, maxLag - 1));
    if (c < 0)
        return lag;

    const float* y = analysis.data();
    double a = 0.0, b = 0.0, cc = 0.0, x = 0.0;
    // Compares the difference of periods 1 and 2 with that of periods 3 and 4. In a steady voice
    // the differences nearly vanish, in noise they do not resemble each other, and in an A B A B
    // pattern they are equal.
    for (int i = 0; i < decimatedWindow - 3 * lag; ++i)
    {
        const double p0 = y[i], p1 = y[i + lag], p2 = y[i + 2 * lag], p3 = y[i + 3 * lag];
        a += (p0 + p1) * (p0 + p1);
        b += (p0 - p1) * (p0 - p1);
        cc += (p2 - p3) * (p2 - p3);
        x += (p0 - p1) * (p2 - p3);
    }
    // The difference has to hold 15 % of the energy of the sum: period heights of 1 and 0.4 give
    // 0.36 / 1.96 = 0.18 and pass, 1 and 0.5 give 0.25 / 2.25 = 0.11 and do not.
    if (b >= 0.15 * a && x / std::sqrt (b * cc + 1.0e-30) >= 0.15)
        return c;
    return lag;
}

// Looks for a pitch below the range between the limited and the absolute longest lag, such as lag
// 400 (110 Hz) when the search ends at 347. The result is kept apart and does not change the
// estimate. It needs highestKeyValue, so findKeyMaxima() has to run first.
void MpmPitchDetector::findLowCandidate()
{
    const int last = std::min (absoluteMaxLag, decimatedWindow - 2);
    // computeNsdf() stopped at maxLag + 1, so the curve continues one entry later.
    for (int t = maxLag + 2; t <= last + 1; ++t)
        nsdf[static_cast<size_t> (t)] = nsdfAt (t);

    int best = -1;
    float bestValue = 0.0f;
    for (int t = std::max (maxLag, 1); t <= last; ++t)
    {
        const float v = nsdf[static_cast<size_t> (t)];
        if (nsdf[static_cast<size_t> (t - 1)] <= v && v >= nsdf[static_cast<size_t> (t + 1)] && v > bestValue)
        {
            best = t;
            bestValue = v;
        }
    }
    if (best > 0 && bestValue >= std::max (voicedClarity, highestKeyValue + periodMargin))
    {
        lowCandidateHz = static_cast<float> (decimatedRate / best);
        lowCandidateClarity = bestValue;
    }
}

bool MpmPitchDetector::inRange (float hz) const noexcept
{
    // The 2 % tolerance accepts 127.4 Hz for a lower limit of 130 Hz and 1020 Hz for an upper
    // limit of 1000 Hz.
    return hz >= rangeMinHz * 0.98f && hz <= rangeMaxHz * 1.02f;
}

MpmPitchDetector::Estimate MpmPitchDetector::analyzeWindow (const float* window, float medianHz)
{
    Estimate none;
    buildAnalysisCopy (window);

    const int wd = decimatedWindow;
    energyPrefix[0] = 0.0f;
    // Prefix sums give nsdfAt() the energy of any stretch without another loop.
    for (int i = 0; i < wd; ++i)
        energyPrefix[static_cast<size_t> (i + 1)] = energyPrefix[static_cast<size_t> (i)] + analysis[static_cast<size_t> (i)] * analysis[static_cast<size_t> (i)];
    windowEnergy = energyPrefix[static_cast<size_t> (wd)];
    if (! (windowEnergy > 0.0f))
        return none;

    computeNsdf (maxLag + 1);
    findKeyMaxima();
    // Comes before the early return, so a low voice is noted even when the range itself holds no
    // peak.
    if (maxLag < absoluteMaxLag)
        findLowCandidate();
    if (keyCount == 0 || highestKeyValue <= 0.0f)
        return none;

    int lag = chooseKeyMaximum();
    lag = tryShorterPeriods (lag);
    if (preferLongerPeriod)
        lag = tryLongerPeriods (lag);
    lag = tryAlternatingPeriod (lag);

    // A voice below the range shows its true period at twice the lag: refuse
    // the octave-up answer rather than report it.
    if (maxLag < absoluteMaxLag && maxLag < 2 * lag && 2 * lag <= absoluteMaxLag && 2 * lag < wd
        && nsdfAt (2 * lag) >= peakValue (lag) + periodMargin)
        return none;

    // A peak that is not nearly perfect and lies more than 4 semitones from the recent median may
    // be an octave error. With a median of 220 Hz and lag 100 at 44100 Hz, lags 189 to 213 are
    // searched, and a confirmed peak there of at least 0.6 times the height replaces the lag.
    if (medianHz > 0.0f && peakValue (lag) < 0.95f)
    {
        const double medianLag = decimatedRate / medianHz;
        if (std::abs (12.0 * std::log2 (medianLag / lag)) > 4.0)
        {
            const int c = highestLocalMaximum (std::max (2, static_cast<int> (std::floor (medianLag / 1.06))),
                                               std::min (static_cast<int> (std::ceil (medianLag * 1.06)), maxLag - 1));
            if (c > 0 && peakValue (c) >= 0.6f * peakValue (lag) && multiplesAgree (c))
            {
                // The rejected pitch is kept for confirmOctaveCorrection(), which notices when the
                // corrections themselves are wrong.
                correctedAwayHz = static_cast<float> (decimatedRate / lag);
                octaveCorrected = true;
                lag = c;
            }
        }
    }

    Estimate e;
    e.frequency = static_cast<float> (decimatedRate / fractionalLag (lag));
    e.clarity = std::clamp (peakValue (lag), 0.0f, 1.0f);
    e.voiced = inRange (e.frequency) && e.clarity >= voicedClarity;
    return e;
}

// Tracking ------------------------------------------------------------------------

void MpmPitchDetector::track (PitchFrame& result)
{
    // The order matters: smoothing changes the frequency that the hold and the jump limiter judge,
    // and the limiter may still withdraw the voicing before the pitch enters the history.
    if (medianOfThree)
        applyMedianOfThree (result);

    // After a voiced frame the lower holdClarity is enough to stay voiced, and each such frame
    // renews the hold. Three frames in a row below it end the hold, and full clarity is required
    // again.
    if (result.voiced)
        hang = 3;
    else if (hang > 0)
    {
        const bool weak = result.frequency > 0.0f && result.clarity >= holdClarity && inRange (result.frequency);
        hang = weak ? 3 : hang - 1;
        result.voiced = weak;
    }

    if (result.voiced)
    {
        unvoicedRun = 0;
        applyJumpLimiter (result);
    }
    else
    {
        ++unvoicedRun;
        // After about 100 ms without voice, 20 frames at 44100 Hz, the next pitch may start
        // anywhere without counting as a jump.
        if (unvoicedRun >= std::max (1, static_cast<int> (std::lround (0.1 * sampleRate / hop))))
            previousHz = jumpAnchorHz = 0.0f;
        pendingHz = 0.0f;
        pendingCount = 0;
    }

    // Also runs on unvoiced frames, where a window without a correction breaks the series.
    confirmOctaveCorrection();

    // A frame refused by the jump limiter is unvoiced by now and stays out of the median.
    if (result.voiced && result.frequency > 0.0f)
        pushHistory (result.frequency);
    if (unvoicedRun > 3)
    {
        historyIndex = historyCount = 0;
        lastCorrectedHz = 0.0f;
        correctionRepeats = 0;
    }
}

void MpmPitchDetector::applyMedianOfThree (PitchFrame& result)
{
    if (result.frequency > 0.0f && result.clarity >= holdClarity && inRange (result.frequency))
    {
        medianRing[static_cast<size_t> (medianWrite)] = result.frequency;
        medianWrite = (medianWrite + 1) % 3;
        medianRun = std::min (medianRun, 2) + 1;
    }
    else
        medianRun = 0;

    // Needs three usable frames in a row. The formula picks the middle value: for 220, 440 and 221
    // it gives 221, which hides a single octave slip. Clarity stays that of the newest frame.
    if (medianRun == 3)
    {
        const float a = medianRing[0], b = medianRing[1], c = medianRing[2];
        setPitch (result, std::max (std::min (a, b), std::min (std::max (a, b), c)));
    }
}

void MpmPitchDetector::applyJumpLimiter (PitchFrame& result)
{
    const float hz = result.frequency;
    // Without a previous pitch there is nothing to jump from, so the frame is taken as it is.
    if (! limitJumps || previousHz <= 0.0f || hz <= 0.0f)
    {
        if (hz > 0.0f)
            previousHz = hz;
        pendingHz = 0.0f;
        pendingCount = 0;
        return;
    }

    // Large steps pass at once when the frame is very clear or returns to the note left by the
    // last confirmed jump.
    bool accept = std::abs (semitonesBetween (hz, previousHz)) <= maxJumpSemitones || result.clarity >= jumpClarity
                  || (jumpAnchorHz > 0.0f && std::abs (semitonesBetween (hz, jumpAnchorHz)) <= kSameNoteSemitones);
    if (! accept)
    {
        // With nothing pending, 100 semitones stands for a mismatch, so this frame starts a new
        // series.
        const float distance = pendingHz > 0.0f ? std::abs (semitonesBetween (hz, pendingHz)) : 100.0f;
        if (distance <= kSameNoteSemitones)
        {
            // The third consistent frame confirms the jump.
            accept = pendingCount >= 2;
            ++pendingCount;
            // Has to be saved before previousHz is overwritten below.
            if (accept)
                jumpAnchorHz = previousHz;
        }
        else
        {
            pendingHz = hz;
            pendingCount = 1;
        }
    }

    if (accept)
    {
        previousHz = hz;
        pendingHz = 0.0f;
        pendingCount = 0;
    }
    else
        result.voiced = false;
}

void MpmPitchDetector::confirmOctaveCorrection()
{
    if (! (octaveCorrected && correctedAwayHz > 0.0f))
    {
        lastCorrectedHz = 0.0f;
        correctionRepeats = 0;
        return;
    }

    if (lastCorrectedHz > 0.0f && std::abs (semitonesBetween (correctedAwayHz, lastCorrectedHz)) <= kSameNoteSemitones)
    {
        // The same "error" three windows running is a real register change.
        if (++correctionRepeats >= 3)
        {
            // Dropping the history and withholding the median for ten windows stops further
            // corrections, so the new register can fill the history with its own pitches.
            correctionRepeats = 0;
            historyIndex = historyCount = 0;
            holdOff = kOctaveHoldOffFrames;
        }
    }
    else
    {
        // A different rejected pitch starts a new series and counts as its first window.
        correctionRepeats = 1;
        lastCorrectedHz = correctedAwayHz;
    }
}

void MpmPitchDetector::pushHistory (float hz)
{
    // Overwrites the oldest pitch once the ring is full; the order inside does not matter because
    // historyMedian() sorts a copy.
    history[static_cast<size_t> (historyIndex)] = hz;
    historyIndex = (historyIndex + 1) % static_cast<int> (history.size());
    historyCount = std::min (historyCount + 1, static_cast<int> (history.size()));
}
} // namespace kelmora::dsp
