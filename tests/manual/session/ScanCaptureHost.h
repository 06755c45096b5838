#pragma once

#include "manual/session/ManualSession.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace kelmora::test
{
/** Drives a session's scan capture the way the processor does, block by block, with the host's transport. */
struct ScanCaptureHost
{
    manual::ManualSession& session;
    std::int64_t position = 0;
    bool playing = true;
    double rate = 48000.0;

    /** Feeds frames [from, from + n) of `input`, reported at `position`; the position then moves on while playing. */
    void block (const juce::AudioBuffer<float>& input, int from, int n = 512)
    {
        const float* channels[2] = { input.getReadPointer (0, from),
                                     input.getReadPointer (input.getNumChannels() > 1 ? 1 : 0, from) };
        manual::ManualSession::ScanCaptureBlock b;
        b.channels = channels;
        b.numSamples = n;
        b.numInputChannels = input.getNumChannels();
        b.playing = playing;
        b.positionKnown = true;
        b.position = position;
        b.sampleRate = rate;
        session.captureScanBlock (b);
        if (playing)
            position += n;
    }

    /** One block with the transport stopped. */
    void stop (const juce::AudioBuffer<float>& input)
    {
        playing = false;
        block (input, 0);
    }
};
} // namespace kelmora::test
