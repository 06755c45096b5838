#include "stretch/PhaseLockedVocoder.h"

#include <algorithm>
#include <cmath>

namespace kelmora::stretch
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// A frame counts as an onset when this share of its magnitude is new since the measuring hop.
constexpr float onsetFluxShare = 0.4f;
// Inside an onset frame, a peak whose energy grew by this factor restarts from its analysed phase.
constexpr float onsetEnergyRise = 4.0f;
// A peak this many times stronger than a measuring hop earlier has no earlier phase worth measuring against.
constexpr float newPartialRise = 100.0f;

// Attacks in the time domain: a short block whose energy is this many times the mean of the
// blocks just before it, and not negligible against the loudest block of the window.
constexpr int attackBlock = 64;
constexpr int attackContext = 4;
constexpr float attackRise = 10.0f;
constexpr float attackShareOfLoudest = 1.0e-3f;

// A window whose energy (all channels) stays below this holds digital silence only.
constexpr float silenceEnergy = 1.0e-18f;

double wrapPhase (double phase) noexcept
{
    return phase - twoPi * std::floor (phase / twoPi + 0.5);
}

int fftOrderFor (int length) noexcept
{
    int order = 1;
    while ((1 << order) < length)
        ++order;
    return order;
}
} // namespace

void PhaseLockedVocoder::configure (int channels, int blockSamples, int hop)
{
    numChannels = std::max (1, channels);
    blockSize = std::max (8, blockSamples);
    half = blockSize / 2;
    synthesisHop = std::clamp (hop, 1, blockSize);
    // The measuring hop bounds the frequency that the phase difference can tell apart
    // (half a turn per hop); a quarter block keeps at least two bins either side of a peak.
    measureHop = std::clamp (synthesisHop, 1, std::max (1, blockSize / 4));

    const auto order = fftOrderFor (blockSize);
    fft = std::make_unique<juce::dsp::FFT> (order);
    fftSize = 1 << order;
    numBins = fftSize / 2 + 1;

    analysisWindow.resize ((size_t) blockSize);
    for (int i = 0; i < blockSize; ++i)
        analysisWindow[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / blockSize));

    // Frames sit on a grid of synthesisHop, so the summed window product is periodic in it.
    std::vector<double> overlapSum ((size_t) synthesisHop, 0.0);
    for (int i = 0; i < blockSize; ++i)
        overlapSum[(size_t) (i % synthesisHop)] += (double) analysisWindow[(size_t) i] * analysisWindow[(size_t) i];

    synthesisWindow.resize ((size_t) blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        const auto sum = overlapSum[(size_t) (i % synthesisHop)];
        synthesisWindow[(size_t) i] = sum > 1.0e-9 ? (float) (analysisWindow[(size_t) i] / sum) : 0.0f;
    }

    timeBuffer.assign ((size_t) fftSize, {});
    spectrumBuffer.assign ((size_t) fftSize, {});
    jobs.assign ((size_t) (2 * numChannels), AnalysisJob {});
    referenceChannel.assign ((size_t) numBins, 0);
    windowScratch.assign ((size_t) blockSize, 0.0f);
    frames.assign ((size_t) (numChannels * blockSize), 0.0f);
    weights.assign ((size_t) blockSize, 0.0f);
    blockEnergy.assign ((size_t) (blockSize / attackBlock + 1), 0.0f);
    current.assign ((size_t) (numChannels * numBins), {});
    earlier.assign ((size_t) (numChannels * numBins), {});
    referenceNow.assign ((size_t) numBins, {});
    referenceEarlier.assign ((size_t) numBins, {});
    energyNow.assign ((size_t) numBins, 0.0f);
    energyEarlier.assign ((size_t) numBins, 0.0f);
    peaks.assign ((size_t) numBins, Peak {});
    sourceIndex.assign ((size_t) numBins, 0);
    sourceFraction.assign ((size_t) numBins, 0.0f);
    owner.assign ((size_t) numBins, -1);
    binRotation.assign ((size_t) numBins, {});
    previousOutput.assign ((size_t) (numChannels * numBins), {});

    reset();
}

void PhaseLockedVocoder::reset() noexcept
{
    haveLastCentre = false;
    silentWindow = false;
    havePreviousOutput = false;
    std::fill (previousOutput.begin(), previousOutput.end(), Complex {});
    std::fill (frames.begin(), frames.end(), 0.0f);
}

void PhaseLockedVocoder::setTransposition (double factor, double tonalityLimit) noexcept
{
    transposition = (std::isfinite (factor) && factor > 0.0) ? factor : 1.0;
    tonalityLimitBins = (std::isfinite (tonalityLimit) && tonalityLimit > 0.0) ? tonalityLimit * fftSize : 0.0;
}

void PhaseLockedVocoder::analyse (const InputHistory& history, std::int64_t centre) noexcept
{
    if (fft == nullptr)
        return;

    // A hold analyses the same window again, and a frame one measuring hop on has its earlier
    // analysis already: both are common (ratio 0 and ratio 1) and cost nothing twice.
    if (! (haveLastCentre && lastCentre == centre))
    {
        int numJobs = 0;
        if (haveLastCentre && lastCentre == centre - measureHop)
        {
            std::swap (current, earlier);
        }
        else
        {
            const auto earlierCut = findAttack (history, centre - measureHop, nullptr);
            for (int c = 0; c < numChannels; ++c)
                jobs[(size_t) numJobs++] = { c, centre - measureHop, earlierCut, earlier.data() + c * numBins };
        }

        currentCut = findAttack (history, centre, &attackBehind);
        for (int c = 0; c < numChannels; ++c)
            jobs[(size_t) numJobs++] = { c, centre, currentCut, current.data() + c * numBins };

        runAnalysisJobs (history, numJobs);
    }

    lastCentre = centre;
    haveLastCentre = true;

    chooseReference();
    findPeaks();
    measureFrequencies();
    onsetFrame = detectOnset();
}

void PhaseLockedVocoder::synthesiseAnalysed (int outputHop) noexcept
{
    if (fft == nullptr)
        return;

    mapOutputBins();
    rotatePeaks (onsetFrame, outputHop);
    synthesiseChannels();
}

int PhaseLockedVocoder::findAttack (const InputHistory& history, std::int64_t centre, int* behind) noexcept
{
    // Energy of short blocks over the window, all channels together.
    const auto numBlocks = blockSize / attackBlock;
    std::fill (blockEnergy.begin(), blockEnergy.end(), 0.0f);
    float windowEnergy = 0.0f;
    for (int c = 0; c < numChannels; ++c)
    {
        history.read (c, centre - half, blockSize, windowScratch.data());
        for (int b = 0; b < numBlocks; ++b)
            for (int i = b * attackBlock; i < (b + 1) * attackBlock; ++i)
                blockEnergy[(size_t) b] += windowScratch[(size_t) i] * windowScratch[(size_t) i];
        for (int i = numBlocks * attackBlock; i < blockSize; ++i)
            windowEnergy += windowScratch[(size_t) i] * windowScratch[(size_t) i];
    }
    for (int b = 0; b < numBlocks; ++b)
        windowEnergy += blockEnergy[(size_t) b];

    const auto loudest = *std::max_element (blockEnergy.begin(), blockEnergy.begin() + numBlocks);
    const auto floor = std::max (loudest * attackShareOfLoudest, 1.0e-12f);

    auto isAttack = [&] (int b) noexcept
    {
        float before = 0.0f;
        for (int j = b - attackContext; j < b; ++j)
            before += blockEnergy[(size_t) j];
        return blockEnergy[(size_t) b] > floor && blockEnergy[(size_t) b] > attackRise * before / attackContext;
    };

    if (behind != nullptr)
    {
        silentWindow = windowEnergy <= silenceEnergy;
        attackAfterQuiet = false;
        quietUntil = 0;
        *behind = -1;
        for (int b = half / attackBlock; b >= std::max (attackContext, (half - measureHop) / attackBlock + 1); --b)
            if (isAttack (b))
            {
                *behind = half - b * attackBlock;
                // The block just before may hold the start of the attack's own rise.
                attackAfterQuiet = std::all_of (blockEnergy.begin(), blockEnergy.begin() + b - 1,
                                                [floor] (float energy) { return energy <= floor; });
                if (attackAfterQuiet)
                    quietUntil = firstLoudSample (history, centre, (b - 1) * attackBlock, (b + 1) * attackBlock,
                                                  std::sqrt (floor / attackBlock));
                break;
            }
    }

    for (int b = std::max (attackContext, half / attackBlock + 1); b < numBlocks; ++b)
        if (isAttack (b))
            return b * attackBlock;

    return blockSize;
}

int PhaseLockedVocoder::firstLoudSample (const InputHistory& history, std::int64_t centre, int from, int to,
                                         float threshold) noexcept
{
    auto first = to;
    for (int c = 0; c < numChannels; ++c)
    {
        history.read (c, centre - half + from, to - from, windowScratch.data());
        for (int i = 0; i < first - from; ++i)
            if (std::abs (windowScratch[(size_t) i]) > threshold)
            {
                first = from + i;
                break;
            }
    }
    return first;
}

void PhaseLockedVocoder::loadWindow (const InputHistory& history, const AnalysisJob& job, bool imaginary) noexcept
{
    history.read (job.channel, job.centre - half, blockSize, windowScratch.data());

    // Centred on index 0, so that phases refer to the frame's centre.
    const auto indexMask = fftSize - 1;
    auto* parts = reinterpret_cast<float*> (timeBuffer.data()) + (imaginary ? 1 : 0);
    for (int i = 0; i < job.cut; ++i)
        parts[2 * ((i - half) & indexMask)] = windowScratch[(size_t) i] * analysisWindow[(size_t) i];
}

void PhaseLockedVocoder::runAnalysisJobs (const InputHistory& history, int numJobs) noexcept
{
    for (int j = 0; j < numJobs; j += 2)
    {
        const auto paired = j + 1 < numJobs;
        std::fill (timeBuffer.begin(), timeBuffer.end(), Complex {});
        loadWindow (history, jobs[(size_t) j], false);
        if (paired)
            loadWindow (history, jobs[(size_t) j + 1], true);

        fft->perform (timeBuffer.data(), spectrumBuffer.data(), false);

        // Untangle the two real signals: the first is the Hermitian part, the second the rest.
        auto* first = jobs[(size_t) j].spectrum;
        auto* second = paired ? jobs[(size_t) j + 1].spectrum : nullptr;
        for (int k = 0; k < numBins; ++k)
        {
            const auto z = spectrumBuffer[(size_t) k];
            const auto mirror = std::conj (spectrumBuffer[(size_t) ((fftSize - k) & (fftSize - 1))]);
            first[k] = 0.5f * (z + mirror);
            if (second != nullptr)
            {
                const auto d = 0.5f * (z - mirror);
                second[k] = Complex (d.imag(), -d.real());
            }
        }
    }
}

void PhaseLockedVocoder::chooseReference() noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        int loudest = 0;
        float loudestEnergy = std::norm (current[(size_t) k]);
        for (int c = 1; c < numChannels; ++c)
        {
            const auto energy = std::norm (current[(size_t) (c * numBins + k)]);
            if (energy > loudestEnergy)
            {
                loudest = c;
                loudestEnergy = energy;
            }
        }

        referenceChannel[(size_t) k] = loudest;
        referenceNow[(size_t) k] = current[(size_t) (loudest * numBins + k)];
        referenceEarlier[(size_t) k] = earlier[(size_t) (loudest * numBins + k)];
        energyNow[(size_t) k] = loudestEnergy;
        energyEarlier[(size_t) k] = std::norm (referenceEarlier[(size_t) k]);
    }
}

void PhaseLockedVocoder::findPeaks() noexcept
{
    const auto loudest = *std::max_element (energyNow.begin(), energyNow.end());
    const auto floor = std::max (loudest * 1.0e-12f, 1.0e-24f);
    const auto last = numBins - 1;

    // The spectrum of a real signal mirrors at DC and at Nyquist.
    auto energyAt = [this, last] (int k) noexcept
    {
        if (k < 0)
            k = -k;
        if (k > last)
            k = 2 * last - k;
        return energyNow[(size_t) k];
    };

    numPeaks = 0;
    for (int k = 0; k <= last; ++k)
    {
        const auto e = energyNow[(size_t) k];
        // Strict on the left, not on the right: a flat top gives exactly one peak, and peaks
        // end up at least three bins apart.
        if (e > floor && e > energyAt (k - 1) && e > energyAt (k - 2) && e >= energyAt (k + 1) && e >= energyAt (k + 2))
            peaks[(size_t) numPeaks++].bin = k;
    }
}

double PhaseLockedVocoder::interpolatedPeakOffset (int bin) const noexcept
{
    if (bin < 1 || bin >= numBins - 1)
        return 0.0;

    // A parabola through the log energies of the peak bin and its neighbours.
    const auto below = std::log ((double) energyNow[(size_t) bin - 1] + 1.0e-30);
    const auto at = std::log ((double) energyNow[(size_t) bin] + 1.0e-30);
    const auto above = std::log ((double) energyNow[(size_t) bin + 1] + 1.0e-30);
    const auto curvature = below - 2.0 * at + above;
    return curvature < 0.0 ? std::clamp (0.5 * (below - above) / curvature, -0.5, 0.5) : 0.0;
}

void PhaseLockedVocoder::measureFrequencies() noexcept
{
    const auto last = numBins - 1;
    const auto binsPerRadian = fftSize / (twoPi * measureHop);

    for (int j = 0; j < numPeaks; ++j)
    {
        auto& peak = peaks[(size_t) j];
        const auto k = peak.bin;
        const auto expected = twoPi * k * measureHop / fftSize;
        const auto turned = (double) std::arg (referenceNow[(size_t) k]) - (double) std::arg (referenceEarlier[(size_t) k]);
        const auto deviation = wrapPhase (turned - expected) * binsPerRadian;

        // The phase advance uses the measurement as it is (at ratio 1 this reproduces the input
        // exactly); the placement of the peak trusts it only within one bin, and not at all
        // when nothing was there a hop earlier.
        peak.frequencyBin = k + deviation;
        auto trusted = energyEarlier[(size_t) k] > 1.0e-24f ? std::clamp (deviation, -1.0, 1.0) : 0.0;
        // A partial that was (nearly) absent a hop earlier has no phase to measure against: it
        // is placed by the shape of its peak instead.
        if (energyEarlier[(size_t) k] * newPartialRise < energyNow[(size_t) k])
            trusted = interpolatedPeakOffset (k);
        peak.inputBin = (float) std::clamp (k + trusted, 0.0, (double) last);
        peak.outputBin = (float) mapFrequency (peak.inputBin);
    }

    for (int j = 0; j < numPeaks; ++j)
    {
        auto& peak = peaks[(size_t) j];
        peak.regionLow = j == 0 ? -1.0f : 0.5f * (peaks[(size_t) j - 1].inputBin + peak.inputBin);
        peak.regionHigh = j == numPeaks - 1 ? (float) numBins : 0.5f * (peak.inputBin + peaks[(size_t) j + 1].inputBin);
    }
}

bool PhaseLockedVocoder::detectOnset() noexcept
{
    float rise = 0.0f, total = 0.0f;
    for (int k = 0; k < numBins; ++k)
    {
        const auto now = std::sqrt (energyNow[(size_t) k]);
        rise += std::max (0.0f, now - std::sqrt (energyEarlier[(size_t) k]));
        total += now;
    }

    return total > 1.0e-12f && rise > onsetFluxShare * total;
}

double PhaseLockedVocoder::mapFrequency (double bin) const noexcept
{
    if (tonalityLimitBins <= 0.0 || bin <= tonalityLimitBins)
        return bin * transposition;
    return tonalityLimitBins * transposition + (bin - tonalityLimitBins);
}

double PhaseLockedVocoder::unmapFrequency (double bin) const noexcept
{
    if (tonalityLimitBins <= 0.0 || bin <= tonalityLimitBins * transposition)
        return bin / transposition;
    return bin - tonalityLimitBins * transposition + tonalityLimitBins;
}

void PhaseLockedVocoder::mapOutputBins() noexcept
{
    const auto last = numBins - 1;

    if (transposition == 1.0)
    {
        int j = 0;
        for (int k = 0; k <= last; ++k)
        {
            while (j + 1 < numPeaks && (float) k >= peaks[(size_t) j].regionHigh)
                ++j;
            sourceIndex[(size_t) k] = k;
            sourceFraction[(size_t) k] = 0.0f;
            owner[(size_t) k] = numPeaks > 0 ? j : -1;
        }
        return;
    }

    int j = 0;
    for (int k = 0; k <= last; ++k)
    {
        double source;
        int ownedBy = -1;

        if (numPeaks == 0)
        {
            source = unmapFrequency (k);
        }
        else
        {
            while (j + 1 < numPeaks && (float) k >= 0.5f * (peaks[(size_t) j].outputBin + peaks[(size_t) j + 1].outputBin))
                ++j;

            // Move the peak's whole region with it, so the partial keeps its analysed shape;
            // what would come from beyond the region belongs to no partial and stays silent.
            const auto& peak = peaks[(size_t) j];
            source = (double) k - ((double) peak.outputBin - (double) peak.inputBin);
            ownedBy = (source >= peak.regionLow && source < peak.regionHigh) ? j : -2;
        }

        if (source < 0.0 || source > (double) last)
            ownedBy = -2;

        const auto whole = ownedBy == -2 ? 0 : (int) std::floor (source);
        sourceIndex[(size_t) k] = whole;
        sourceFraction[(size_t) k] = ownedBy == -2 || whole >= last ? 0.0f : (float) (source - whole);
        owner[(size_t) k] = ownedBy;
    }
}

PhaseLockedVocoder::Complex PhaseLockedVocoder::readSpectrum (const Complex* spectrum, int bin) const noexcept
{
    const auto index = sourceIndex[(size_t) bin];
    const auto fraction = sourceFraction[(size_t) bin];
    if (fraction == 0.0f)
        return spectrum[index];
    return spectrum[index] * (1.0f - fraction) + spectrum[index + 1] * fraction;
}

void PhaseLockedVocoder::rotatePeaks (bool onset, int outputHop) noexcept
{
    const auto radiansPerBin = twoPi * outputHop / fftSize;

    for (int j = 0; j < numPeaks; ++j)
    {
        auto& peak = peaks[(size_t) j];
        peak.rotation = Complex (1.0f, 0.0f);

        // Follow the peak's own bin, moved by the transposition's shift rounded to whole bins: at
        // ratio 1 this compares exactly the bins that the last frame synthesised.
        const auto shift = (double) peak.outputBin - (double) peak.inputBin;
        const auto outputBin = peak.bin + (int) std::lround (shift);
        if (! havePreviousOutput || outputBin < 0 || outputBin >= numBins)
            continue;

        // A partial that rose sharply restarts from its analysed phase. After quiet, not when the
        // last frame already played it (a frame placed early to put the attack on time saw the
        // rise before its successor): two restarted frames would disagree in phase wherever the
        // output does not run at the input's pace. Such frames play nothing before the attack,
        // so the continued phases cannot smear it into the quiet as pre-echo.
        const auto channel = referenceChannel[(size_t) peak.bin];
        const auto played = attackAfterQuiet ? std::norm (previousOutput[(size_t) (channel * numBins + outputBin)]) : 0.0f;
        if (onset && energyNow[(size_t) peak.bin] > onsetEnergyRise * std::max (energyEarlier[(size_t) peak.bin], played))
            continue;

        // The synthesised partial continues from where the last frame left it (in the same
        // channel's own output, so that at ratio 1 the turn cancels exactly), turned on by its
        // transposed frequency over the distance between the two frames.
        const auto advance = wrapPhase (mapFrequency (peak.frequencyBin) * radiansPerBin);
        const auto target = (double) std::arg (previousOutput[(size_t) (channel * numBins + outputBin)]) + advance;

        const auto source = std::clamp ((double) outputBin - shift, 0.0, (double) (numBins - 1));
        const auto below = std::min ((int) source, numBins - 2);
        const auto fraction = (float) (source - below);
        const auto* spectrum = current.data() + channel * numBins;
        const auto analysed = fraction == 0.0f ? spectrum[below]
                                               : spectrum[below] * (1.0f - fraction) + spectrum[below + 1] * fraction;

        const auto turn = wrapPhase (target - (double) std::arg (analysed));
        peak.rotation = Complex ((float) std::cos (turn), (float) std::sin (turn));
    }
}

void PhaseLockedVocoder::synthesiseChannels() noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        const auto by = owner[(size_t) k];
        binRotation[(size_t) k] = by >= 0 ? peaks[(size_t) by].rotation : (by == -1 ? Complex (1.0f, 0.0f) : Complex {});
    }

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* spectrum = current.data() + c * numBins;
        auto* out = previousOutput.data() + c * numBins;
        for (int k = 0; k < numBins; ++k)
            out[k] = readSpectrum (spectrum, k) * binRotation[(size_t) k];
    }

    // Two channels per inverse transform: the first as the real part, the second as the imaginary.
    const auto indexMask = fftSize - 1;
    for (int c = 0; c < numChannels; c += 2)
    {
        const auto* first = previousOutput.data() + c * numBins;
        const auto* second = c + 1 < numChannels ? previousOutput.data() + (c + 1) * numBins : nullptr;
        const Complex i (0.0f, 1.0f);

        for (int k = 0; k < numBins; ++k)
        {
            auto a = first[k];
            auto b = second != nullptr ? second[k] : Complex {};
            if (k == 0 || k == fftSize / 2)
            {
                // A real signal has real DC and Nyquist bins; anything else would leak across.
                a = Complex (a.real(), 0.0f);
                b = Complex (b.real(), 0.0f);
            }
            spectrumBuffer[(size_t) k] = a + i * b;
            if (k > 0 && k < fftSize - k)
                spectrumBuffer[(size_t) (fftSize - k)] = std::conj (a) + i * std::conj (b);
        }

        fft->perform (spectrumBuffer.data(), timeBuffer.data(), true);

        for (int part = 0; part < (second != nullptr ? 2 : 1); ++part)
        {
            auto* frame = frames.data() + (c + part) * blockSize;
            for (int n = 0; n < blockSize; ++n)
            {
                const auto value = timeBuffer[(size_t) ((n - half) & indexMask)];
                frame[n] = (part == 0 ? value.real() : value.imag()) * synthesisWindow[(size_t) n];
            }
        }
    }

    // A frame that sees an attack after quiet shortly behind its centre plays the quiet as silence.
    if (attackBehind > 0 && attackAfterQuiet)
        for (int c = 0; c < numChannels; ++c)
            std::fill_n (frames.begin() + c * blockSize, quietUntil, 0.0f);

    for (int n = 0; n < blockSize; ++n)
        weights[(size_t) n] = n < currentCut ? analysisWindow[(size_t) n] * synthesisWindow[(size_t) n] : 0.0f;

    havePreviousOutput = true;
}
} // namespace kelmora::stretch
