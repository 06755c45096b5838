#pragma once

#include "manual/render/SourceAudio.h"
#include "manual/session/ImportedAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace kelmora::manual
{
/**
    The take as a render reads it, at the host's processing rate. When the
    rates already agree (within 1e-6 Hz), or the rate is not known yet (0 or
    less), it shares the take's own buffers without copying; otherwise the
    audio and the analysis signal are resampled (resampleBuffer). `progress`
    may be empty; false cancels, which gives an empty SourceAudio (no audio,
    no mono, rate 0, no hash). Pure; any thread.
*/
SourceAudio playableAt (const std::shared_ptr<const ImportedAudio>& take,
                        double rate,
                        const std::function<bool (float)>& progress);

/**
    Band-limited resampling through a 64-tap windowed-sinc table with 256
    phases (Blackman window, cutoff 0.95 of the lower Nyquist frequency).
    The result has ceil(length × toRate / fromRate) samples per channel.
    Gives an empty buffer for rates that are not finite and positive, for a
    result longer than 2147483647 samples, and when `progress` (asked every
    4096 output samples, may be empty) answers false. Pure; any thread.
*/
juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& input,
                                         double fromRate,
                                         double toRate,
                                         const std::function<bool (float)>& progress);
} // namespace kelmora::manual
