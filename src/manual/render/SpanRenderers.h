#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>

namespace kelmora::manual
{
/**
    The two ways the segment and chord engines re-render a span of a take,
    samples [start, end) with 0 <= start < end <= source length. Both fade the
    span in over 1 ms and out over 5 ms first (segmentFade), and both return a
    buffer with the source's channel count. Render worker thread.
*/

/** Varispeed by `semitones` through a windowed-sinc interpolator: a higher pitch gives a
    shorter result, max(1, floor(n / ratio)) samples. The interpolator's delay is not
    compensated. */
juce::AudioBuffer<float> resampledSegment (const juce::AudioBuffer<float>& source, std::int64_t start, std::int64_t end,
                                           double semitones, double sampleRate);

/** Time stretch by `stretch` (output length over input length) with a transposition of
    `semitones`, through the time stretcher: max(1, llround(n * stretch)) samples whose first
    sample stands for the span's first. `cancel` (may be empty) is asked every 256 output
    samples; when it answers true the result is an empty buffer (0 channels, 0 samples). */
juce::AudioBuffer<float> stretchedSegment (const juce::AudioBuffer<float>& source, std::int64_t start, std::int64_t end,
                                           double stretch, double semitones, double sampleRate,
                                           const std::function<bool()>& cancel);
} // namespace kelmora::manual
