#pragma once

#include "stretch/InputHistory.h"
#include "stretch/OverlapAddOutput.h"
#include "stretch/PhaseLockedVocoder.h"

#include <cstdint>

namespace kelmora::stretch
{
/**
    Streaming time stretcher and transposer for one to a few channels.

    Every process() call consumes exactly the input it is given and writes
    exactly the output asked for; the ratio of the two counts is the local
    speed and may change from call to call (no input holds the sound, a huge
    input jumps ahead). Frames of blockSamples are synthesised every
    intervalSamples of output by a phase-locked vocoder (see
    PhaseLockedVocoder); within a call the input position moves linearly with
    the output position.

    Alignment: feed inputLatency() samples ahead of the position you want to
    hear and drop the first outputLatency() output samples, and output sample
    x stands for input sample x. seek() starts a stream from given audio (or
    silence) and pre-computes the frames that overlap the first output
    sample, so output starts at full level instead of fading in from zeros.
    A stream seeked with silence brings a sound that starts later in at its
    level at once: frames that have heard nothing but digital silence since
    the seek do not count in the overlap-add.

    Deterministic: the same configuration, calls and input give the same
    output bit for bit, after reset() or seek() too.

    Threading: one owner thread. configure() allocates (FFT included); reset,
    seek, process and setTransposeSemitones are real-time safe: no allocation,
    no locks. Calls before configure() write silence.
*/
class TimeStretcher
{
public:
    /** Sets up for `channels` channels, analysis blocks of blockSamples and a synthesis hop of
        intervalSamples, then resets. splitComputation is accepted for callers that ask to spread
        a frame's work over several calls; this engine always computes a frame in the call that
        needs it, so the flag changes neither output nor latency. */
    void configure (int channels, int blockSamples, int intervalSamples, bool splitComputation = false);

    /** Samples of input to feed ahead of the position that should be heard. */
    int inputLatency() const noexcept { return inLatency; }

    /** Output samples to drop before the output lines up with the input. */
    int outputLatency() const noexcept { return outLatency; }

    /** Clears all signal state; configuration and transposition stay. */
    void reset() noexcept;

    /** Starts a new stream whose input history ends with inputs[c][0 .. inputSamples). The
        position heard at the next output is inputLatency() before the end of that history;
        playbackRate (input samples per output sample) says how the history was being played,
        so the frames just before the start can be rebuilt from it. */
    void seek (const float* const* inputs, int inputSamples, double playbackRate) noexcept;

    /** Consumes inputs[c][0 .. inputSamples) and writes outputs[c][0 .. outputSamples).
        Inputs and outputs must not overlap. */
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;

    /** Pitch change in semitones, independent of the time ratio (formants move with it).
        tonalityLimit (cycles per sample, 0 = none): above it partials are moved rather than
        scaled. Takes effect from the next synthesised frame. */
    void setTransposeSemitones (float semitones, float tonalityLimit = 0.0f) noexcept;

private:
    void synthesiseFrameAt (std::int64_t outputStart, double inputPosition, double rate) noexcept;

    InputHistory history;
    OverlapAddOutput output;
    PhaseLockedVocoder vocoder;

    int numChannels = 0;
    int blockSize = 0;
    int interval = 0;
    int inLatency = 0;
    int outLatency = 0;
    bool configured = false;

    bool soundHeard = false; // a frame since reset or seek saw more than digital silence
    bool havePlacedFrame = false;
    std::int64_t lastFrameStart = 0; // output position where the last frame was placed

    std::int64_t outputPosition = 0;    // output samples written since reset or seek
    std::int64_t nextFramePosition = 0; // output position where the next frame starts
};
} // namespace kelmora::stretch
