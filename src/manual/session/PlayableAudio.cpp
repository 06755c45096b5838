/*
 * Brings a take to the rate a render asks for. playableAt() shares the take's buffers when the
 * rates agree; otherwise resampleBuffer() converts the audio and resampledMono() the analysis
 * signal. Both get kernel and output length from planResampling() and run resampleChannels(),
 * differing in where each value is stored. A rejected rate or a progress answer of false gives an
 * empty result, never part of one.
 */
#include "manual/session/PlayableAudio.h"

#include "manual/analysis/WorkMeter.h"
#include "manual/session/ProgressMapping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace kelmora::manual
{
namespace
{
constexpr int taps = 64;
constexpr int centreTap = 31;
constexpr int phases = 256;
constexpr int progressInterval = 4096;

using Kernel = std::vector<std::array<float, taps>>; // phases + 1 rows

// Row p holds the taps for an output sample p / 256 of the way from one input sample to the next.
// cutoff is a fraction of the input's Nyquist frequency.
Kernel makeKernel (double cutoff)
{
    // The extra row, a full sample on, gives interpolatedTap() a neighbour above phase 255.
    Kernel kernel ((size_t) phases + 1);
    for (int p = 0; p <= phases; ++p)
    {
        for (int j = 0; j < taps; ++j)
        {
            // Distance of tap j from the output position, in input samples: -31 to 32 in row 0,
            // -32 to 31 in row 256. The window is zero at either 32.
            const double x = (double) (j - centreTap) - (double) p / phases;
            const double arg = juce::MathConstants<double>::pi * cutoff * x;
            const double sinc = std::abs (x) < 1.0e-9 ? 1.0 : std::sin (arg) / arg;
            const double window = std::abs (x) < 32.0
                                      ? 0.42 + 0.5 * std::cos (juce::MathConstants<double>::pi * x / 32.0)
                                            + 0.08 * std::cos (2.0 * juce::MathConstants<double>::pi * x / 32.0)
                                      : 0.0;
            // A lower cutoff widens the sinc, so the factor cutoff keeps the sum of the taps near
            // 1 and the level unchanged.
            kernel[(size_t) p][(size_t) j] = (float) (window * cutoff * sinc);
        }
    }
    return kernel;
}

float interpolatedTap (const Kernel& kernel, int phase, float fraction, int tap)
{
    const float a = kernel[(size_t) phase][(size_t) tap];
    const float b = kernel[(size_t) phase + 1][(size_t) tap];
    return a + (b - a) * fraction;
}

} // namespace

namespace
{
/** Everything one resampling needs besides the samples. */
struct ResamplingPlan
{
    Kernel kernel;
    double step = 1.0;     // input samples per output sample
    int outputLength = 0;
};

/** Empty for rates that are not finite and positive and for a result longer than an int can count. */
std::optional<ResamplingPlan> planResampling (int inputLength, double fromRate, double toRate)
{
    const double exactLength = (double) inputLength * toRate / fromRate;
    if (! std::isfinite (fromRate) || ! std::isfinite (toRate) || fromRate <= 0.0 || toRate <= 0.0
        || ! (exactLength <= (double) std::numeric_limits<int>::max()))
        return std::nullopt;

    // From 96000 to 48000 Hz the cutoff is 0.475, which attenuates what the lower rate cannot
    // hold; going up, it is 0.95 of the input's own band.
    const double cutoff = toRate < fromRate ? 0.95 * toRate / fromRate : 0.95;
    // 1000 samples from 44100 to 48000 Hz make 1088.4, hence 1089, at a step of 0.91875.
    return ResamplingPlan { makeKernel (cutoff), fromRate / toRate, (int) std::ceil (exactLength) };
}

/**
    Resamples each input channel, handing every output sample to store (channel,
    index, value) in order. Reports 0 first, then every 4096 output samples of a
    channel; false when progress stopped it.
*/
template <typename Store>
bool resampleChannels (const ResamplingPlan& plan, const std::vector<const float*>& inputs, int inputLength,
                       const std::function<bool (float)>& progress, Store&& store)
{
    if (progress && ! progress (0.0f))
        return false;

    const int channels = (int) inputs.size();
    const int outputLength = plan.outputLength;
    const WorkCount work;
    for (int c = 0; c < channels; ++c)
    {
        const float* in = inputs[(size_t) c];
        for (int j = 0; j < outputLength; ++j)
        {
            // The fraction runs over all channels: with two of 8192 samples, sample 4096 of the
            // second reports 0.75.
            if (j % progressInterval == 0 && progress
                && ! progress ((float) (((double) c * outputLength + j) / ((double) channels * outputLength))))
                return false;

            // Computed from j rather than added up, so rounding errors do not accumulate. At a
            // step of 0.91875, j = 1 gives k = 0, u = 235 and d of about 0.2.
            const double position = (double) j * plan.step;
            const auto k = (std::int64_t) std::floor (position);
            const double phase = (position - (double) k) * phases;
            const int u = std::min ((int) phase, phases - 1);
            const auto d = (float) (phase - u);

            // Taps outside the input count as silence.
            const int first = (int) std::max<std::int64_t> (0, centreTap - k);
            // Keeps the index k - centreTap + l below inputLength: with 1000 samples and k = 990,
            // last is 41 and the final sample read is 999.
            const int last = (int) std::min<std::int64_t> (taps, (std::int64_t) inputLength - k + centreTap);
            float sum = 0.0f;
            for (int l = first; l < last; ++l)
                sum += interpolatedTap (plan.kernel, u, d, l) * in[k - centreTap + l];
            store (c, j, sum);
            work.samples (1);
        }
    }
    return true;
}

/** The take's analysis signal at another rate, built as it is computed (no separate pass over fresh memory). */
std::shared_ptr<const std::vector<float>> resampledMono (const std::vector<float>& mono, double fromRate, double toRate,
                                                         const std::function<bool (float)>& progress)
{
    const auto plan = planResampling ((int) mono.size(), fromRate, toRate);
    if (! plan.has_value() || plan->outputLength == 0)
        return nullptr;

    auto out = std::make_shared<std::vector<float>>();
    out->reserve ((size_t) plan->outputLength);
    if (! resampleChannels (*plan, { mono.data() }, (int) mono.size(), progress,
                            [&out] (int, int, float value) { out->push_back (value); }))
        return nullptr;
    return out;
}
} // namespace

juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& input,
                                         double fromRate,
                                         double toRate,
                                         const std::function<bool (float)>& progress)
{
    const auto plan = planResampling (input.getNumSamples(), fromRate, toRate);
    if (! plan.has_value())
        return {};

    std::vector<const float*> inputs;
    for (int c = 0; c < input.getNumChannels(); ++c)
        inputs.push_back (input.getReadPointer (c));

    // Not cleared: every sample is written, page by page, between the progress questions.
    juce::AudioBuffer<float> output (input.getNumChannels(), plan->outputLength);
    if (! resampleChannels (*plan, inputs, input.getNumSamples(), progress,
                            [&output] (int c, int j, float value) { output.getWritePointer (c)[j] = value; }))
        return {};
    return output;
}

SourceAudio playableAt (const std::shared_ptr<const ImportedAudio>& take,
                        double rate,
                        const std::function<bool (float)>& progress)
{
    if (take == nullptr)
        return {};

    SourceAudio playable;
    playable.hash = take->asset.hash;
    // When the engine plays this buffer as its base, RenderJob puts the serial into the hash that
    // decides whether a warped base is reused.
    playable.serial = nextAudioSerial();
    const double takeRate = take->asset.sampleRate;

    if (rate <= 0.0 || std::abs (rate - takeRate) < 1.0e-6)
    {
        // The render reads the take's own buffers.
        playable.audio = std::shared_ptr<const juce::AudioBuffer<float>> (take, &take->audio);
        // Like the pointer above, this one aims at a member but shares ownership of the whole
        // take, which lives as long as either does.
        playable.mono = std::shared_ptr<const std::vector<float>> (take, &take->mono);
        playable.sampleRate = takeRate;
        return playable;
    }

    // The audio takes the first 0.7 of the progress and the mono signal the rest, so half of the
    // mono pass reports 0.85.
    auto audio = resampleBuffer (take->audio, takeRate, rate, mappedProgress (progress, 0.0f, 0.7f));
    // No samples means a rejected rate, a cancel or an empty take; the mono pass is then skipped.
    if (audio.getNumSamples() == 0)
        return {};

    auto mono = resampledMono (take->mono, takeRate, rate, mappedProgress (progress, 0.7f, 0.3f));
    if (mono == nullptr)
        return {};

    playable.audio = std::make_shared<const juce::AudioBuffer<float>> (std::move (audio));
    playable.mono = std::move (mono);
    playable.sampleRate = rate;
    return playable;
}
} // namespace kelmora::manual
