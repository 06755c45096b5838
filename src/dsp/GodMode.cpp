#include "dsp/GodMode.h"

#include "dsp/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace kelmora::dsp
{
namespace
{
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

float onePole (double seconds, double sampleRate) { return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate))); }

float boostGain (float decibels) { return decibels <= -100.0f ? -1.0f : std::pow (10.0f, decibels / 20.0f) - 1.0f; }
} // namespace

GodMode::GodMode() : shimmerDelay (0) {}

void GodMode::prepare (double newSampleRate, int maxBlock, float initialAmount)
{
    sampleRate = usableSampleRate (newSampleRate);
    const double fs = sampleRate;
    const auto limited = [fs] (double hz) { return std::min (hz, 0.45 * fs); };

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    for (int c = 0; c < 2; ++c)
    {
        presence[c].coefficients = Coefficients::makeBandPass (fs, (float) limited (3200.0), 1.1f);
        air[c].coefficients = Coefficients::makeBandPass (fs, (float) limited (10000.0), 0.8f);
        highPass[c].coefficients = Coefficients::makeHighPass (fs, (float) limited (800.0));
    }

    baseDelay = (float) (0.0016 * fs);
    shimmerDelay.prepare ({ fs, (juce::uint32) std::max (1, maxBlock), 2 });
    shimmerDelay.reset();
    // The longest modulated delay is 1.6 ms * e^1.15; 4 more samples leave room for the interpolator.
    shimmerDelay.setMaximumDelayInSamples ((int) std::ceil (0.00505310869216919 * fs) + 4);

    energyCoefficient = onePole (0.005, fs);
    fallCoefficient = onePole (0.001, fs);
    riseCoefficient = onePole (0.04, fs);
    saturationCoefficient = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * limited (7000.0) / fs));

    amount.reset ((int) std::floor (0.1 * fs));
    amount.setCurrentAndTargetValue (std::clamp (initialAmount, 0.0f, 1.0f));
    lastAmount = -1.0f;
    reset();
}

void GodMode::reset()
{
    // Resetting after the coefficients are set also sizes the filter state, so processing never allocates.
    forgetSignal();
    lfoPhase = 0.0f;
    active = false;
}

void GodMode::setAmount (float newAmount)
{
    amount.setTargetValue (std::clamp (std::isfinite (newAmount) ? newAmount : 0.0f, 0.0f, 1.0f));
}

void GodMode::advance()
{
    float b;
    if (amount.isSmoothing())
    {
        active = true;
        b = amount.getNextValue();
    }
    else
    {
        b = amount.getTargetValue();
        if (b <= 0.0f)
        {
            if (active)
                reset();
            return;
        }
        active = true;
    }

    if (b != lastAmount)
        updateDerivedValues (b);

    lfoPhase += lfoIncrement;
    if (lfoPhase >= kTwoPi)
        lfoPhase -= kTwoPi;
}

void GodMode::updateDerivedValues (float b)
{
    lastAmount = b;
    presenceGain = boostGain (4.3f * b);
    airGain = boostGain (5.6f * b);
    shimmerMix = 0.9f * b * b;
    saturationMix = 0.3f * b;
    modulationDepth = 0.8f * b + 0.35f;
    lfoIncrement = (float) ((0.17 * b + 0.18) * juce::MathConstants<double>::twoPi / sampleRate);
}

float GodMode::processSample (int channel, float x)
{
    if (! active)
        return x;

    const int c = channel == 1 ? 1 : 0;
    auto& s = state[c];

    // Tape: add back the low-passed difference between a soft-clipped copy and the input.
    s.saturationLowPass += saturationCoefficient * (0.5f * std::tanh (2.0f * x) - x - s.saturationLowPass);
    const float y = x + saturationMix * s.saturationLowPass;

    const float p = presence[c].processSample (y);
    const float a = air[c].processSample (y);

    // The duller the voice (little air against the full band), the more boost it gets.
    s.fullEnergy += energyCoefficient * (y * y - s.fullEnergy);
    s.airEnergy += energyCoefficient * (a * a - s.airEnergy);
    const float brightness = std::sqrt (s.airEnergy / (s.fullEnergy + 1e-12f));
    const float wanted = std::clamp ((0.5f - brightness) / 0.3f, 0.0f, 1.0f);
    s.weight += (s.weight <= wanted ? riseCoefficient : fallCoefficient) * (wanted - s.weight);

    const float z = y + s.weight * (presenceGain * p + airGain * a);
    const float h = highPass[c].processSample (z);

    shimmerDelay.pushSample (c, h);
    const float phase = lfoPhase + (c == 1 ? juce::MathConstants<float>::halfPi : 0.0f);
    const float delay = baseDelay * std::exp (modulationDepth * std::sin (phase));
    const float m = shimmerDelay.popSample (c, delay);

    const float q = shimmerMix * s.weight;
    const float out = (z - h) + (h + q * m) / std::sqrt (1.0f + q * q);
    if (std::isfinite (out))
        return out;

    // An input the followers cannot hold (one that overflows y * y, for
    // instance) would otherwise stay in their state and silence the output for
    // good: start the stage afresh and let this one sample go.
    forgetSignal();
    return 0.0f;
}

void GodMode::forgetSignal()
{
    for (int c = 0; c < 2; ++c)
    {
        presence[c].reset();
        air[c].reset();
        highPass[c].reset();
        state[c] = ChannelState {};
    }
    shimmerDelay.reset();
}
} // namespace kelmora::dsp
