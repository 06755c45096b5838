#pragma once

#include "dsp/PitchRatioLimits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelmora::dsp
{
/**
    Pitch shifter for a monophonic voice (one or two channels) by time-domain
    pitch-synchronous overlap-add.

    The caller measures the voice and decides a ratio, then queues one Command
    per detector frame; process() renders in place with a fixed latency of two
    periods of the lowest voice (65 Hz). Grains of about two periods are cut
    around analysis marks that follow the voice's periodicity, windowed,
    optionally read faster or slower for a formant shift, and overlap-added at
    synthesis marks spaced by the new period. The sum is normalised by the
    summed window and mixed back to the delayed dry input wherever the voice
    is not voiced. A freeze amount ("ultra") repeats one grain for a short time
    for a hard, mechanical retune.

    Threading: one instance belongs to one thread. prepare() allocates; every
    other function is real-time safe (no allocation, no locks).
*/
class TdPsolaPitchShifter
{
public:
    /** One timestamped shift command; the queue keeps them in time order. */
    struct Command
    {
        std::int64_t time = 0;      // input sample time from which it steers the synthesis
        std::int64_t applyFrom = 0; // output time from which its voiced flag drives the mix
        float sourcePeriod = 0.0f;  // period of the voice in samples
        float ratio = 1.0f;         // output frequency / input frequency
        bool voiced = false;
        float periodBlend = 0.0f;   // smoothing of period and ratio in ms (0: immediate)
        bool sharpJump = false;     // shorter grains for sharp note changes
        float ultra = 0.0f;         // freeze amount 0..1
    };

    /** Sizes and allocates everything, builds the anti-alias table, then resets.
        A rate <= 0 means 44100, a block <= 0 means 512; channels are 1 or 2.
        Not real-time safe. */
    void prepare (double sampleRate, int maxBlock, int channels, float maxFrequency);

    /** Clears the signal history, the queue and all smoothed state. The formant
        shift setting survives. Real-time safe. */
    void reset();

    /** Formant shift in semitones (callers pass -12..+12, or 0). */
    void setFormantShift (float semitones);

    /** Queues one command. A command earlier than queued ones drops those; a
        negative applyFrom means `time`. Does nothing before prepare(). */
    void pushCommand (std::int64_t time, float sourcePeriod, float ratio, bool voiced, float periodBlend,
                      bool sharpJump, float ultra, std::int64_t applyFrom);

    /** Appends numSamples of input and overwrites the buffers with the output,
        delayed by `latency`. detectorSignal is the mono signal the pitch marks
        follow (null: channel 0). Blocks must not exceed the prepared maximum. */
    void process (float* const* channels, int numChannels, int numSamples, const float* detectorSignal);

    /** Delay of the output in samples: 2 * ceil(sampleRate / 65). */
    int latency = 0;

private:
    friend struct TdPsolaPitchShifterProbe; // tests read the command queue

    static constexpr int kCutoffRows = 33;
    static constexpr int kPhases = 65;
    static constexpr int kTaps = 32;
    static constexpr float kNearUnity = 0.0006f; // ratios within a cent of 1 follow the voice's own marks

    struct GrainShape
    {
        float period, ratio, formant, shortening, ultra; // candidate smoothed values
        double synthesisPeriod, halfLength, lookAhead, formantFactor;
    };

    void buildSincTable();
    void processOneSample (float* const* channels, int numChannels, const float* detectorSignal);
    void writeInput (float* const* channels, int numSamples, const float* detectorSignal, std::int64_t w0);
    void runSynthesis (std::int64_t blockOutputEnd);
    /** What the synthesis steers towards: set by the queued commands. */
    struct Targets
    {
        bool voiced;
        float period, ratio, blend, shortening, ultra;
    };

    /** The targets after the queued commands up to time t, from entry `applied` on
        (advanced past them); the shifter itself is left as it is. */
    Targets targetsAfter (std::int64_t t, std::int64_t& applied) const;
    Targets currentTargets() const { return { voiced, targetPeriod, targetRatio, periodBlend, targetShortening, targetUltra }; }
    void applySynthesisCommands (std::int64_t t);
    GrainShape shapeGrain (double pos, const Targets& targets) const;
    double markLimit (std::int64_t t, const GrainShape& g, int margin) const;
    double spacingToNextGrain (double pos, std::int64_t t, const GrainShape& g);
    double alignmentStep (double pos, const GrainShape& next);
    /** Places the mark of the grain at pos; true when a locked mark moved over to a stronger pulse. */
    bool placeMark (double pos, std::int64_t t, const GrainShape& g);
    void stepMarkByCorrelation (int direction, double pa, double availableEnd);
    /** True when a locked mark moved over to a clearly stronger pulse. */
    bool keepMarkOnPulse (double pa, double availableEnd, bool locking);
    void pullMarkToEnergyPeak (double pa, double formantFactor, double availableEnd);
    double energyAround (std::int64_t centre, int half) const;
    bool energyPeak (std::int64_t ref, int radius, int half, double availableEnd, double& peak, double& peakEnergy) const;
    void updateFreeze (double pos, std::int64_t t, const GrainShape& g, int margin);
    void renderGrain (double pos, std::int64_t t, const GrainShape& g);
    void emitOutput (float* const* channels, int numSamples, std::int64_t w0);
    void readGrainSamples (double position, float antiAlias, int cutoffIndex, float* out) const;

    float detectorAt (std::int64_t index) const { return detectorRing[(std::size_t) (index & mask)]; }
    const Command& entry (std::int64_t n) const { return queue[(std::size_t) (n % (std::int64_t) queue.size())]; }
    Command& entry (std::int64_t n) { return queue[(std::size_t) (n % (std::int64_t) queue.size())]; }

    float formantShiftSemitones = 0.0f;
    float targetFormant = 1.0f;

    std::vector<float> sincTable; // [cutoff][phase][tap]
    double sampleRate = 44100.0;
    std::int64_t mask = 0;
    int minPeriod = 2;
    int maxPeriod = 1;
    float fadeStep = 1.0f;
    int preparedChannels = 0; // 0 until prepared
    int activeChannels = 1;

    std::vector<float> inputRing[2], outputRing[2], detectorRing, windowSumRing;
    std::vector<double> referenceWindow, candidateSpan; // scratch of the mark's correlation step

    std::vector<Command> queue;
    std::int64_t written = 0, appliedToSynthesis = 0, appliedToOutput = 0;

    std::int64_t inputWritePosition = 0;
    double synthesisPosition = 0.0, previousSynthesisPosition = -1.0;
    double previousHalfLength = 0.0;
    double mark = 0.0;
    bool markLocked = false;
    // Following the marks at a ratio near 1: the previous grain's mark and base
    // spacing, and the learned difference between the marks' spacing and that base.
    bool alignmentFollowing = false;
    double alignmentMark = 0.0, alignmentSpacing = 0.0, alignmentDrift = 0.0;
    std::int64_t outputFrontier = 0, grainFrontier = 0;

    float period = 0.0f, targetPeriod = 0.0f;
    float ratio = 1.0f, targetRatio = 1.0f;
    float formant = 1.0f;
    float shortening = 0.0f, targetShortening = 0.0f;
    float ultra = 0.0f, targetUltra = 0.0f;
    bool voiced = false;
    float periodBlend = 0.0f;

    double frozenMark = 0.0, freezeStart = 0.0, frozenPeriod = 0.0, oldFrozenMark = 0.0;
    double crossfadeLength = 1.0, crossfadeWeight = 0.0;
    bool frozenValid = false, crossfading = false;
    bool anyUltra = false;

    bool outputVoiced = false;
    float mix = 0.0f;
};
} // namespace kelmora::dsp
