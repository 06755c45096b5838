#pragma once

#include "stretch/InputHistory.h"

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelmora::stretch
{
/**
    Turns one analysis window of the input into one synthesis frame: the
    spectral heart of the time stretcher.

    Each frame analyses the input twice, at its centre and one measuring hop
    earlier, to know the true frequency of every spectral peak whatever the
    distance between consecutive frames (so any time ratio, holds and jumps
    included, is handled alike). Peaks advance their phase by their
    frequency times the synthesis hop; every other bin turns with the peak
    whose region it lies in (phase locking), which keeps the partials of a
    voice coherent instead of phasey. All channels share one set of phase
    rotations, taken per bin from the loudest channel, so the stereo image
    stays put.

    Attacks stay sharp in three ways. A window that sees an attack in its
    future half leaves the attack and everything after it out (otherwise the
    frame would play the attack ahead of its time, as pre-echo); the frame's
    window weights say so, and the overlap-add lets the frames after the
    attack make up the level. The first frame past an attack reports how far
    behind its centre the attack lies, so the caller can place the frame to
    play the attack on time. And a sharp rise of energy resets the phases of
    the rising peaks to the analysed ones, so the attack is rebuilt coherent.
    An attack out of quiet is played from its first sample: frames past it
    play the quiet before it as silence, continue the partials that the frame
    before them already started, and place new partials by the shape of
    their peaks (there is no earlier phase to measure them by).

    Transposition moves every peak to its new frequency and resamples the
    spectrum around it from the input at a fractional bin offset, so each
    partial keeps its analysed shape; bins with no nearby peak read the input
    at the scaled frequency.

    Windows are periodic Hann of the block length, zero-padded to a power-of-
    two FFT and centred at time zero; the synthesis window is normalised so
    that frames at the synthesis hop add up to unity gain. Two real frames
    share one complex transform (FFTW's real-input plans allocate scratch
    memory on every run; its complex plans do not).

    Threading: one owner thread. configure() allocates (including the FFT);
    everything else is real-time safe and deterministic.
*/
class PhaseLockedVocoder
{
public:
    using Complex = std::complex<float>;

    void configure (int channels, int blockSamples, int synthesisHop);

    /** Forgets the phase state: the next frame takes the analysed phases as they are. */
    void reset() noexcept;

    /** Frequency factor of the output (1 = none). Above `tonalityLimit` (cycles per sample,
        0 = none) partials are moved by the same distance as the limit instead of scaled. */
    void setTransposition (double factor, double tonalityLimit) noexcept;

    /** Analyses the window centred on input position `centre`: enough to read
        attackBehindCentre() and windowWasSilent() before deciding where the frame goes.
        Call synthesiseAnalysed() next. */
    void analyse (const InputHistory& history, std::int64_t centre) noexcept;

    /** Synthesises a frame of blockSamples from the last analysis; read it with frame(). The
        frame will be placed `outputHop` output samples after the previous one (the synthesis
        hop, unless a frame was moved to put an attack on time): that is how far its partials
        turn on from where that frame left them. */
    void synthesiseAnalysed (int outputHop) noexcept;

    const float* frame (int channel) const noexcept { return frames.data() + channel * blockSize; }

    /** Window weight of every sample of the last frame, for the overlap-add to normalise by. */
    const float* frameWeights() const noexcept { return weights.data(); }

    /** Input samples from an attack to the last frame's centre, when the attack lies less than
        a measuring hop before it; -1 otherwise. The frame plays the attack that far before its
        centre whatever the time ratio, so the caller moves the frame to put it on time. */
    int attackBehindCentre() const noexcept { return attackBehind; }

    /** True when the last frame's whole analysis window held nothing but digital silence. */
    bool windowWasSilent() const noexcept { return silentWindow; }

    /** Distance between the two analyses of a frame, in input samples. */
    int measuringHop() const noexcept { return measureHop; }

private:
    struct Peak
    {
        int bin;          // analysis bin of the local maximum
        double frequencyBin; // its measured frequency, in bins, as the phase difference says
        float inputBin;   // where it sits in the analysis, in bins
        float outputBin;  // where the transposition puts it
        float regionLow;  // input-bin limits of the region it owns
        float regionHigh;
        Complex rotation; // turns analysed phases into synthesised ones
    };

    struct AnalysisJob
    {
        int channel;
        std::int64_t centre;
        int cut; // window samples from here on are left out
        Complex* spectrum;
    };

    /** Where the window centred on `centre` should end: at the first attack in its future half,
        else at its full length. Also notes the latest attack shortly before the centre. */
    int findAttack (const InputHistory& history, std::int64_t centre, int* behind) noexcept;
    int firstLoudSample (const InputHistory& history, std::int64_t centre, int from, int to, float threshold) noexcept;

    void runAnalysisJobs (const InputHistory& history, int numJobs) noexcept;
    void loadWindow (const InputHistory& history, const AnalysisJob& job, bool imaginary) noexcept;
    void chooseReference() noexcept;
    void findPeaks() noexcept;
    bool detectOnset() noexcept;
    void measureFrequencies() noexcept;
    double interpolatedPeakOffset (int bin) const noexcept;
    double mapFrequency (double bin) const noexcept;
    double unmapFrequency (double bin) const noexcept;
    void mapOutputBins() noexcept;
    void rotatePeaks (bool onset, int outputHop) noexcept;
    void synthesiseChannels() noexcept;
    Complex readSpectrum (const Complex* spectrum, int bin) const noexcept;

    std::unique_ptr<juce::dsp::FFT> fft;
    int numChannels = 0, blockSize = 0, half = 0, synthesisHop = 0, measureHop = 0;
    int fftSize = 0, numBins = 0;
    double transposition = 1.0, tonalityLimitBins = 0.0;

    std::vector<float> analysisWindow, synthesisWindow;
    std::vector<float> windowScratch, frames, weights, blockEnergy;
    std::vector<Complex> timeBuffer, spectrumBuffer;
    std::vector<AnalysisJob> jobs;

    // analysis spectra of every channel (channel-major, numBins each): at the centre and one
    // measuring hop earlier
    std::vector<Complex> current, earlier;
    std::int64_t lastCentre = 0;
    int currentCut = 0;
    int attackBehind = -1;
    bool onsetFrame = false;
    bool attackAfterQuiet = false; // the attack behind the centre follows a quiet stretch
    int quietUntil = 0;            // then: window index of its first sample above the quiet
    bool silentWindow = false;
    bool haveLastCentre = false;

    // per-bin reference taken from the loudest channel
    std::vector<int> referenceChannel;
    std::vector<Complex> referenceNow, referenceEarlier;
    std::vector<float> energyNow, energyEarlier;

    std::vector<Peak> peaks;
    int numPeaks = 0;

    // how every output bin is made: read the input at sourceIndex + sourceFraction, then rotate
    std::vector<int> sourceIndex;
    std::vector<float> sourceFraction;
    std::vector<int> owner; // peak index, or -1 for none (rotation 1), or -2 for silence
    std::vector<Complex> binRotation;
    std::vector<Complex> previousOutput; // last synthesised spectrum of every channel (channel-major)
    bool havePreviousOutput = false;
};
} // namespace kelmora::stretch
