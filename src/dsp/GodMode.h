#pragma once

#include <juce_dsp/juce_dsp.h>

namespace kelmora::dsp
{
/**
    One-knob stereo enhancer: soft tape-like saturation, adaptive presence and
    air boosts (strongest on a dull voice) and a shimmer, a slowly modulated
    short delay on the band above 800 Hz mixed back at equal power. When the
    amount has fallen to 0 it resets itself and passes samples through
    untouched.

    Threading: prepare() allocates and runs while no audio is processed;
    setAmount(), advance(), processSample() and reset() belong to the audio
    thread and are real-time safe.
*/
class GodMode
{
public:
    GodMode();

    /** Sets rate-dependent coefficients and the delay line, jumps to the given
        amount (0..1, clamped) without a ramp and resets. A rate <= 0 means 44100. */
    void prepare (double newSampleRate, int maxBlock, float initialAmount);

    /** Clears filters, delay line and envelopes; the enhancer becomes inactive. */
    void reset();

    /** New target amount 0..1 (clamped); reached by a 100 ms linear ramp. */
    void setAmount (float newAmount);

    /** One control step per sample frame, before that frame's channels. */
    void advance();

    /** One sample of channel 0 or 1. */
    float processSample (int channel, float x);

    bool isActive() const { return active; }

private:
    friend struct GodModeProbe; // tests read the derived values

    /** Clears the filters, followers and delay line; keeps amount and phase. */
    void forgetSignal();

    void updateDerivedValues (float b);

    using Filter = juce::dsp::IIR::Filter<float>;
    Filter presence[2], air[2], highPass[2];
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> shimmerDelay;

    struct ChannelState
    {
        float fullEnergy = 0.0f;
        float airEnergy = 0.0f;
        float weight = 1.0f;
        float saturationLowPass = 0.0f;
    };
    ChannelState state[2];

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;
    double sampleRate = 44100.0;
    float lastAmount = -1.0f;
    float presenceGain = 0.0f, airGain = 0.0f;
    float shimmerMix = 0.0f;
    float baseDelay = 0.0f;
    float modulationDepth = 0.0f;
    float lfoPhase = 0.0f, lfoIncrement = 0.0f;
    float energyCoefficient = 0.0f;   // 5 ms
    float fallCoefficient = 0.0f;     // 1 ms
    float riseCoefficient = 0.0f;     // 40 ms
    float saturationCoefficient = 0.0f;
    float saturationMix = 0.0f;
    bool active = false;
};
} // namespace kelmora::dsp
