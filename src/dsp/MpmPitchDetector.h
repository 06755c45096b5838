#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace kelmora::dsp
{
/** One detector frame, produced once per hop (about 5 ms). MIDI numbers use
    69 = 440 Hz; the A4 reference is applied later by the correction engine. */
struct PitchFrame
{
    float frequency = 0.0f; ///< Hz, 0 when no pitch was found; also set on frames that are not voiced
    float clarity = 0.0f;   ///< interpolated NSDF value of the chosen peak, 0..1
    bool voiced = false;    ///< accepted as sung pitch
    float midiNote = 0.0f;  ///< 12·log2(frequency/440) + 69, 0 when frequency is 0
    float cents = 0.0f;     ///< distance from the nearest semitone, −50..50
    float rms = 0.0f;       ///< linear RMS of the high-passed window
    bool analysed = false;  ///< the frame comes from an analysed window
};

/**
    Fundamental-frequency tracker for a monophonic voice: McLeod's normalised
    square difference function with key maxima, hardened against octave errors
    and sudden jumps.

    Threading: one owner thread per instance. `prepare`, `updateSettings` and
    `setRangeMode` may allocate (prepare) and must not race `pushSamples`.
    `pushSamples` and `reset` never allocate, lock or wait, so the audio thread
    may call them.

    Settings are public: change them, then call `updateSettings` (for
    `highPassHz`, `maxFrequency`, `limitLagToRange`, `medianOfThree`) or
    `setRangeMode`. The others are read on every window.
*/
class MpmPitchDetector
{
public:
    MpmPitchDetector();
    ~MpmPitchDetector();

    // Settings -----------------------------------------------------------------
    float highPassHz = 50.0f;       ///< input high-pass corner; 0 or less disables it
    float preEmphasis = 0.0f;       ///< first-difference coefficient of the analysis copy; 0 disables it
    float voicedClarity = 0.4f;     ///< minimum clarity of a voiced frame and of a below-range candidate
    float holdClarity = 0.28f;      ///< minimum clarity of a weak frame continuing a voiced run
    float peakThreshold = 0.95f;    ///< fraction of the best key maximum the chosen peak must reach
    float gateDb = -60.0f;          ///< window RMS below which no pitch is sought
    bool preferLongerPeriod = true; ///< period-doubling check among key maxima
    float periodMargin = 0.02f;     ///< margin a longer period's NSDF value must win by
    bool limitJumps = true;         ///< enables the jump limiter
    float maxJumpSemitones = 10.0f; ///< largest jump accepted without confirmation
    float jumpClarity = 0.9f;       ///< clarity at which any jump is accepted at once
    bool limitLagToRange = true;    ///< caps the longest lag by the bottom of the range
    bool medianOfThree = true;      ///< median of the last three in-range frames
    float maxFrequency = 1000.0f;   ///< highest detectable frequency; raises the range top

    double sampleRate = 44100.0;
    int rangeMode = 1; ///< 0 = 65–500 Hz, 1 = 65–1000 Hz, 2 = 130–1000 Hz; others act as 1

    // Outputs (written by pushSamples; the owner reads and clears hasNewFrame) --
    PitchFrame frame;
    bool hasNewFrame = false;
    float lowCandidateHz = 0.0f;      ///< strong peak below the range in the latest window, 0 when none
    float lowCandidateClarity = 0.0f; ///< its NSDF value

    /** Sizes everything for a rate (0, negative or NaN means 44100) and resets.
        The block size is not used. Allocates; call from the owner thread. */
    void prepare (double newSampleRate, int blockSize);

    /** Appends mono samples and analyses a window each time a hop completes.
        Never allocates. Does nothing when unprepared or for a null/empty input. */
    void pushSamples (const float* data, int count);

    /** Recomputes the high-pass (keeping its state), range bounds and lag
        limits from the current settings. No allocation. */
    void updateSettings();

    /** Stores the range mode and, when prepared, applies it at once. */
    void setRangeMode (int mode);

    /** Clears the signal history: filter state, buffered input, hop counter,
        tracking state and the outputs. Never allocates. */
    void reset();

    bool isPrepared() const noexcept { return prepared; }
    int getHopSize() const noexcept { return hop; }                ///< H, samples per frame
    int getHopCounter() const noexcept { return hopCounter; }      ///< samples since the last hop boundary
    int getMaxPeriod() const noexcept { return maxPeriod; }        ///< P = ceil(rate/65), half the window
    int getWindowLength() const noexcept { return windowLength; }  ///< W = 2P input samples
    int getDecimation() const noexcept { return decimation; }      ///< D
    double getDecimatedRate() const noexcept { return decimatedRate; }
    int getAbsoluteMaxLag() const noexcept { return absoluteMaxLag; } ///< Lmax, decimated samples
    int getMinLag() const noexcept { return minLag; }
    int getMaxLag() const noexcept { return maxLag; }
    int getFftSize() const noexcept { return fftSize; }
    float getRangeMinHz() const noexcept { return rangeMinHz; }
    float getRangeMaxHz() const noexcept { return rangeMaxHz; }

private:
    struct Estimate
    {
        float frequency = 0.0f;
        float clarity = 0.0f;
        bool voiced = false;
    };

    void computeHighPass();
    void computeRange();
    void clearTracking();
    void appendChunk (const float* data, int count);
    void analyseLatestWindow();
    float historyMedian();
    Estimate analyzeWindow (const float* window, float medianHz);
    void buildAnalysisCopy (const float* window);
    void computeNsdf (int lastLag);
    float nsdfAt (int lag) const;
    float peakValue (int lag) const;
    float fractionalLag (int lag) const;
    void findKeyMaxima();
    int highestLocalMaximum (int first, int last) const;
    bool multiplesAgree (int lag) const;
    int chooseKeyMaximum() const;
    int tryShorterPeriods (int lag) const;
    int tryLongerPeriods (int lag) const;
    int tryAlternatingPeriod (int lag) const;
    void findLowCandidate();
    bool inRange (float hz) const noexcept;
    void track (PitchFrame& result);
    void applyMedianOfThree (PitchFrame& result);
    void applyJumpLimiter (PitchFrame& result);
    void confirmOctaveCorrection();
    void pushHistory (float hz);

    // Derived by prepare
    int maxPeriod = 0, windowLength = 0, decimation = 1, absoluteMaxLag = 0, decimatedWindow = 0, hop = 0;
    double decimatedRate = 44100.0;
    int fftSize = 0;
    bool prepared = false;
    float rangeMinHz = 65.0f, rangeMaxHz = 1000.0f;
    int minLag = 1, maxLag = 1;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    // Buffers (sized in prepare only)
    std::vector<float> input;        // 2W: the window sits just before inputEnd
    int inputEnd = 0, inputFill = 0;
    std::vector<float> analysis;     // W: decimated, pre-emphasised copy
    std::vector<float> scaledWindow; // W: a very loud window brought down to a level the float sums hold
    std::vector<float> taps;         // 16D + 1 decimation taps
    std::vector<float> energyPrefix; // W + 1
    std::vector<float> nsdf;         // P + 2
    std::vector<int> keyMaxima;      // P + 1
    int keyCount = 0;
    float highestKeyValue = 0.0f;
    std::unique_ptr<juce::dsp::FFT> fft;          // N/2 points, complex
    std::vector<float> fftInput;                   // N: the window then zeros, read as N/2 complex values
    std::vector<float> fftSpectrum;                // N: N/2 complex values, the packed spectrum, then the inverse input
    std::vector<float> power;                      // N/2 + 1: squared magnitudes of the window's real spectrum
    std::vector<float> autocorrelation;            // N: r(0..N-1), written by the inverse as N/2 complex values
    std::vector<float> twiddleRe, twiddleIm;       // N/2 + 1: exp(-2 pi i k / N)
    float windowEnergy = 0.0f;

    // Tracking state
    int hopCounter = 0;
    float previousHz = 0.0f;
    float pendingHz = 0.0f;
    int pendingCount = 0;
    float jumpAnchorHz = 0.0f;
    int hang = 0;
    int unvoicedRun = 0;
    std::array<float, 9> history {};
    int historyIndex = 0, historyCount = 0;
    float lastCorrectedHz = 0.0f;
    int correctionRepeats = 0;
    bool octaveCorrected = false;
    float correctedAwayHz = 0.0f;
    int holdOff = 0;
    std::array<float, 3> medianRing {};
    int medianWrite = 0, medianRun = 0;
};
} // namespace kelmora::dsp
