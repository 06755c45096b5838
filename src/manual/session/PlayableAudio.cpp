#include "manual/session/PlayableAudio.h"

#include "manual/session/ProgressMapping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

Kernel makeKernel (double cutoff)
{
    Kernel kernel ((size_t) phases + 1);
    for (int p = 0; p <= phases; ++p)
    {
        for (int j = 0; j < taps; ++j)
        {
            const double x = (double) (j - centreTap) - (double) p / phases;
            const double arg = juce::MathConstants<double>::pi * cutoff * x;
            const double sinc = std::abs (x) < 1.0e-9 ? 1.0 : std::sin (arg) / arg;
            const double window = std::abs (x) < 32.0
                                      ? 0.42 + 0.5 * std::cos (juce::MathConstants<double>::pi * x / 32.0)
                                            + 0.08 * std::cos (2.0 * juce::MathConstants<double>::pi * x / 32.0)
                                      : 0.0;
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

juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& input,
                                         double fromRate,
                                         double toRate,
                                         const std::function<bool (float)>& progress)
{
    const int inputLength = input.getNumSamples();
    const double exactLength = (double) inputLength * toRate / fromRate;
    if (! std::isfinite (fromRate) || ! std::isfinite (toRate) || fromRate <= 0.0 || toRate <= 0.0
        || ! (exactLength <= (double) std::numeric_limits<int>::max()))
        return {};

    if (progress && ! progress (0.0f))
        return {};

    const double cutoff = toRate < fromRate ? 0.95 * toRate / fromRate : 0.95;
    const Kernel kernel = makeKernel (cutoff);

    const double step = fromRate / toRate;
    const int channels = input.getNumChannels();
    const int outputLength = (int) std::ceil (exactLength);
    juce::AudioBuffer<float> output (channels, outputLength);

    for (int c = 0; c < channels; ++c)
    {
        const float* in = input.getReadPointer (c);
        float* out = output.getWritePointer (c);
        for (int j = 0; j < outputLength; ++j)
        {
            if (j % progressInterval == 0 && progress
                && ! progress ((float) (((double) c * outputLength + j) / ((double) channels * outputLength))))
                return {};

            const double position = (double) j * step;
            const auto k = (std::int64_t) std::floor (position);
            const double phase = (position - (double) k) * phases;
            const int u = std::min ((int) phase, phases - 1);
            const auto d = (float) (phase - u);

            // Taps outside the input count as silence.
            const int first = (int) std::max<std::int64_t> (0, centreTap - k);
            const int last = (int) std::min<std::int64_t> (taps, (std::int64_t) inputLength - k + centreTap);
            float sum = 0.0f;
            for (int l = first; l < last; ++l)
                sum += interpolatedTap (kernel, u, d, l) * in[k - centreTap + l];
            out[j] = sum;
        }
    }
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
    const double takeRate = take->asset.sampleRate;

    if (rate <= 0.0 || std::abs (rate - takeRate) < 1.0e-6)
    {
        // The render reads the take's own buffers.
        playable.audio = std::shared_ptr<const juce::AudioBuffer<float>> (take, &take->audio);
        playable.mono = std::shared_ptr<const std::vector<float>> (take, &take->mono);
        playable.sampleRate = takeRate;
        return playable;
    }

    auto audio = resampleBuffer (take->audio, takeRate, rate, mappedProgress (progress, 0.0f, 0.7f));
    if (audio.getNumSamples() == 0)
        return {};

    // A view of the take's own analysis signal, read only: no copy of a possibly half-hour signal.
    float* monoChannel[] = { const_cast<float*> (take->mono.data()) };
    const juce::AudioBuffer<float> monoBuffer (monoChannel, 1, (int) take->mono.size());
    auto mono = resampleBuffer (monoBuffer, takeRate, rate, mappedProgress (progress, 0.7f, 0.3f));
    if (mono.getNumSamples() == 0)
        return {};

    playable.audio = std::make_shared<const juce::AudioBuffer<float>> (std::move (audio));
    const float* monoSamples = mono.getReadPointer (0);
    playable.mono = std::make_shared<const std::vector<float>> (monoSamples, monoSamples + mono.getNumSamples());
    playable.sampleRate = rate;
    return playable;
}
} // namespace kelmora::manual
