#pragma once

#include "dsp/PitchRatioLimits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelmora::dsp
{
/**
    Low-latency pitch shifter of Live mode: the output is read from a ring of
    the input by a read position that moves at the pitch ratio, 4 samples
    behind the input. When the read position drifts too far, it jumps by one
    pitch period to a place where the waveform matches (normalised
    cross-correlation) and the two streams are cross-faded. It also measures
    the sung period itself, so that hard-tune settings can lock the ratio to
    the measured period.

    Threading: prepare() allocates and is called while no audio runs; every
    other function belongs to the audio thread and is real-time safe.
*/
class LiveSplicePitchShifter
{
public:
    /** Samples by which the output follows the input: the processor reports it
        as the latency of Live mode. */
    static constexpr int kLatency = 4;

    struct Command
    {
        std::int64_t time = 0;    // input sample count from which it applies
        float period = 0.0f;      // sung period in samples (<= 0: keep the previous one)
        float ratio = 1.0f;       // pitch ratio to reach
        float smoothingMs = 0.0f; // ratio glide time constant (<= 0.05: jump)
        bool voiced = false;      // false returns the ratio to 1
        bool periodLock = false;  // lock the ratio to the measured period
    };

    /** Result of a waveform match search. */
    struct LagMatch
    {
        double lag = 0.0;
        double correlation = -2.0; // -2: nothing found
        bool unreliable = true;    // the best lag sits at an end of the searched range
    };

    /** Sets the configuration, sizes rings and queue (zeroed), then resets.
        A rate <= 0 means 44100. Not real-time safe. */
    void prepare (double newSampleRate, int numChannels, int blockSize);

    /** Clears rings and state. */
    void reset();

    /** Queues one command; queued commands at or after its time are dropped. */
    void pushCommand (const Command& command);

    /** Writes n input samples (n <= maxBlock) into the rings and, when
        writeOutput, replaces the channels by the shifted signal. detectorSignal
        is the mono analysis signal (null: channel 0). */
    void processChunk (float* const* channelData, int numChannels, int n, const float* detectorSignal,
                       bool writeOutput);

    /** Best match of the analysis signal before `position` against the same
        signal `lag` (+-range) samples away in `direction`. */
    LagMatch bestLag (std::int64_t position, int direction, double lag, double range, double maxLag) const;

    // Configuration, set by prepare().
    double sampleRate = 44100.0;
    int channels = 2;
    int maxBlock = 1;
    int minLag = 2;
    int maxPeriod = 679;
    int fadeLength = 221;
    float fadeStep = 1.0f / 221.0f;
    std::int64_t mask = 0;

    // The last reliable period measurement, read by the owner to refine the detector.
    double lastGoodLag = 0.0;
    std::int64_t lastGoodPosition = 0;

private:
    friend struct LiveSplicePitchShifterProbe; // tests read the command state

    void consumeCommands (std::int64_t p);
    void measurePeriod (std::int64_t p);
    void recordHistory (std::int64_t p, double lag);
    double lockedPeriodRatio() const;
    void testForSplice (std::int64_t p, double step);
    float readCubic (const std::vector<float>& ring, double position) const;
    float ringAt (const std::vector<float>& ring, std::int64_t index) const
    {
        return ring[(std::size_t) (index & mask)];
    }

    std::vector<float> ring[2];
    std::vector<float> analysisRing;
    mutable std::vector<double> lagReference, lagSpan, lagSpanEnergy, lagCorrelations; // scratch of bestLag
    std::vector<Command> queue;

    std::int64_t readCount = 0, writeCount = 0, writePosition = 0;
    double targetRatio = 1.0, smoothedRatio = 1.0, ratioCoefficient = 1.0;
    double commandPeriod = 220.5;
    bool voiced = false, periodLock = false;
    double readPosition = -4.0;
    double fadeSourcePosition = 0.0;
    int fadeIndex = 0, fadeSamples = 0;
    bool fading = false;
    float engagement = 0.0f;
    int measureCounter = 0, poorCount = 0;
    double measuredPeriod = 0.0;
    double periodRatio = 1.0;
    double historyPosition[4] = {}, historyLag[4] = {};
    int historyCount = 0;
    double slope = 0.0;
    bool reliable = true;
};
} // namespace kelmora::dsp
