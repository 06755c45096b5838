#include "stretch/TimeStretcher.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace kelmora::stretch
{
void TimeStretcher::configure (int channels, int blockSamples, int intervalSamples, bool /*splitComputation*/)
{
    numChannels = std::max (1, channels);
    blockSize = std::max (8, blockSamples);
    interval = std::clamp (intervalSamples, 1, blockSize);

    // A frame that starts at output position t is centred on t + half and analyses the input
    // centred on the position heard at t: so the output lags by half a block and the input
    // must run the rest of a block ahead.
    outLatency = blockSize / 2;
    inLatency = blockSize - outLatency;

    vocoder.configure (numChannels, blockSize, interval);
    // Room for a window, its earlier analysis and the frames that seek() rebuilds.
    history.configure (numChannels, 3 * blockSize + vocoder.measuringHop() + 2);
    // Frames may be placed up to one interval late (see synthesiseFrameAt).
    output.configure (numChannels, blockSize + interval);
    configured = true;

    reset();
}

void TimeStretcher::reset() noexcept
{
    history.clear();
    output.clear();
    vocoder.reset();
    outputPosition = 0;
    nextFramePosition = 0;
    soundHeard = false;
    havePlacedFrame = false;
    lastFrameStart = 0;
}

void TimeStretcher::setTransposeSemitones (float semitones, float tonalityLimit) noexcept
{
    const auto factor = std::isfinite (semitones) ? std::pow (2.0, (double) semitones / 12.0) : 1.0;
    vocoder.setTransposition (factor, tonalityLimit);
}

void TimeStretcher::synthesiseFrameAt (std::int64_t outputStart, double inputPosition, double rate) noexcept
{
    vocoder.analyse (history, (std::int64_t) std::floor (inputPosition + 0.5));

    // A frame plays an attack `behind` samples before its centre, where at `rate` input samples
    // per output sample it belongs behind / rate before it: move the frame by the difference
    // (at most one interval, so it still overlaps its neighbours as planned).
    if (const auto behind = vocoder.attackBehindCentre(); behind > 0)
    {
        const auto late = rate > 0.0 ? (double) behind * (1.0 / rate - 1.0) : (double) interval;
        outputStart -= (std::int64_t) std::llround (std::clamp (late, (double) -interval, (double) interval));
    }

    // Partials continue from the previous frame over the distance actually between the two.
    const auto hop = havePlacedFrame ? (int) std::clamp<std::int64_t> (outputStart - lastFrameStart, 0, 3 * interval) : interval;
    vocoder.synthesiseAnalysed (hop);
    lastFrameStart = outputStart;
    havePlacedFrame = true;

    for (int c = 0; c < numChannels; ++c)
        output.add (c, outputStart, vocoder.frame (c), blockSize);

    // Until the stream has carried sound, a silent frame says nothing about the output: a stream
    // seeked with silence (or with a history shorter than a window) would otherwise dilute the
    // first frames that see the sound begin, and the sound would fade in over half a window.
    soundHeard = soundHeard || ! vocoder.windowWasSilent();
    if (soundHeard)
        output.addWeights (outputStart, vocoder.frameWeights(), blockSize);
}

void TimeStretcher::seek (const float* const* inputs, int inputSamples, double playbackRate) noexcept
{
    if (! configured)
        return;

    juce::ScopedNoDenormals noDenormals;
    reset();
    history.push (inputs, 0, std::max (0, inputSamples));

    const auto rate = std::isfinite (playbackRate) ? std::max (0.0, playbackRate) : 1.0;
    const auto heardAtStart = (double) history.end() - inLatency;

    // The frames that began before output position 0 but still overlap it, played at the given rate.
    for (auto start = -(std::int64_t) ((blockSize - 1) / interval) * interval; start < 0; start += interval)
        synthesiseFrameAt (start, heardAtStart + (double) start * rate, rate);
}

void TimeStretcher::process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept
{
    inputSamples = std::max (0, inputSamples);
    outputSamples = std::max (0, outputSamples);

    if (! configured)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill (outputs[c], outputs[c] + outputSamples, 0.0f);
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    const auto inputStart = history.end();
    int consumed = 0;
    int written = 0;

    while (written < outputSamples)
    {
        if (outputPosition == nextFramePosition)
        {
            // The input end moves linearly with the output across the call.
            const auto inputEnd = (double) inputStart + (double) written * inputSamples / outputSamples;
            const auto available = std::min (inputSamples, (int) std::ceil (inputEnd - (double) inputStart));
            if (available > consumed)
            {
                history.push (inputs, consumed, available - consumed);
                consumed = available;
            }

            synthesiseFrameAt (outputPosition, inputEnd - inLatency, (double) inputSamples / outputSamples);
            nextFramePosition += interval;
        }

        const auto run = (int) std::min<std::int64_t> (outputSamples - written, nextFramePosition - outputPosition);
        output.emit (outputs, written, run);
        written += run;
        outputPosition += run;
    }

    history.push (inputs, consumed, inputSamples - consumed);
}
} // namespace kelmora::stretch
