#include "support/SyntheticVoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

namespace kelmora::test
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr int controlInterval = 16; // samples between exact evaluations of the pitch curve

/** xorshift64*: the same sequence on every platform and standard library. */
class Random
{
public:
    explicit Random (std::uint32_t seed) : state (0x9E3779B97F4A7C15ull ^ (std::uint64_t (seed) * 0xD1B54A32D192ED03ull))
    {
        if (state == 0)
            state = 1;
    }

    double uniform() // [0, 1)
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (double) ((state * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    }

    double bipolar() { return 2.0 * uniform() - 1.0; }

private:
    std::uint64_t state;
};

struct Formant
{
    double hz, bandwidthHz;
};

using FormantSet = std::array<Formant, 5>;

FormantSet formantsFor (VoiceType type, Vowel vowel)
{
    // Classic sung-vowel formant tables (frequency, bandwidth in Hz).
    static const FormantSet bass[] = {
        { { { 600, 60 }, { 1040, 70 }, { 2250, 110 }, { 2450, 120 }, { 2750, 130 } } },
        { { { 400, 40 }, { 1620, 80 }, { 2400, 100 }, { 2800, 120 }, { 3100, 120 } } },
        { { { 250, 60 }, { 1750, 90 }, { 2600, 100 }, { 3050, 120 }, { 3340, 120 } } },
        { { { 400, 40 }, { 750, 80 }, { 2400, 100 }, { 2600, 120 }, { 2900, 120 } } },
        { { { 350, 40 }, { 600, 80 }, { 2400, 100 }, { 2675, 120 }, { 2950, 120 } } },
    };
    static const FormantSet tenor[] = {
        { { { 650, 80 }, { 1080, 90 }, { 2650, 120 }, { 2900, 130 }, { 3250, 140 } } },
        { { { 400, 70 }, { 1700, 80 }, { 2600, 100 }, { 3200, 120 }, { 3580, 120 } } },
        { { { 290, 40 }, { 1870, 90 }, { 2800, 100 }, { 3250, 120 }, { 3540, 120 } } },
        { { { 400, 40 }, { 800, 80 }, { 2600, 100 }, { 2800, 120 }, { 3000, 120 } } },
        { { { 350, 40 }, { 600, 60 }, { 2700, 100 }, { 2900, 120 }, { 3300, 120 } } },
    };
    static const FormantSet alto[] = {
        { { { 800, 80 }, { 1150, 90 }, { 2800, 120 }, { 3500, 130 }, { 4950, 140 } } },
        { { { 400, 60 }, { 1600, 80 }, { 2700, 120 }, { 3300, 150 }, { 4950, 200 } } },
        { { { 350, 50 }, { 1700, 100 }, { 2700, 120 }, { 3700, 150 }, { 4950, 200 } } },
        { { { 450, 70 }, { 800, 80 }, { 2830, 100 }, { 3500, 130 }, { 4950, 135 } } },
        { { { 325, 50 }, { 700, 60 }, { 2530, 170 }, { 3500, 180 }, { 4950, 200 } } },
    };
    static const FormantSet soprano[] = {
        { { { 800, 80 }, { 1150, 90 }, { 2900, 120 }, { 3900, 130 }, { 4950, 140 } } },
        { { { 350, 60 }, { 2000, 100 }, { 2800, 120 }, { 3600, 150 }, { 4950, 200 } } },
        { { { 270, 60 }, { 2140, 90 }, { 2950, 100 }, { 3900, 120 }, { 4950, 120 } } },
        { { { 450, 40 }, { 800, 80 }, { 2830, 100 }, { 3800, 120 }, { 4950, 120 } } },
        { { { 325, 50 }, { 700, 60 }, { 2700, 170 }, { 3800, 180 }, { 4950, 200 } } },
    };

    const auto index = (size_t) vowel;
    switch (type)
    {
        case VoiceType::bass: return bass[index];
        case VoiceType::tenor: return tenor[index];
        case VoiceType::alto: return alto[index];
        case VoiceType::soprano: break;
    }
    return soprano[index];
}

/**
    Band-pass formant resonator with unit gain at its centre and zeros at DC
    and Nyquist. The voice runs each forwards and then backwards over the
    whole signal: zero phase, so every harmonic keeps the timing of the pitch
    curve (a causal resonator would delay vibrato by its group delay, several
    milliseconds near a narrow formant, and the ground truth would lead).
*/
class Resonator
{
public:
    Resonator (Formant formant, double sampleRate, double gain)
    {
        // Two passes square the response: widen so the -3 dB width stays the table's.
        const double bandwidth = 1.55 * formant.bandwidthHz;
        const double r = std::exp (-std::numbers::pi * bandwidth / sampleRate);
        const double w = twoPi * formant.hz / sampleRate;
        a1 = -2.0 * r * std::cos (w);
        a2 = r * r;

        const std::complex<double> e = std::polar (1.0, -w);
        b0 = std::sqrt (gain) * std::abs (1.0 + a1 * e + a2 * e * e) / std::abs (1.0 - e * e);
    }

    /** Adds this formant's zero-phase response to `sum`. */
    void addZeroPhase (const std::vector<double>& source, std::vector<double>& sum) const
    {
        std::vector<double> pass (source.size());
        run (source.begin(), source.end(), pass.begin());
        run (pass.rbegin(), pass.rend(), pass.rbegin());
        for (size_t n = 0; n < sum.size(); ++n)
            sum[n] += pass[n];
    }

private:
    template <typename In, typename Out>
    void run (In first, In last, Out out) const
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (; first != last; ++first, ++out)
        {
            const double x = *first;
            const double y = b0 * (x - x2) - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            *out = y;
        }
    }

    double b0 = 0.0, a1 = 0.0, a2 = 0.0;
};

double raisedCosine (double fraction) // 0 -> 0, 1 -> 1, smooth at both ends
{
    fraction = std::clamp (fraction, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos (std::numbers::pi * fraction);
}

/**
    Glottal source: harmonics k = 1..M in cosine phase with amplitudes decay^k
    (the glottal low-pass, about -8.7 dB per 2 kHz), harmonic M + 1 faded by
    topWeight, scaled to unit power. Closed-form geometric sum, so the cost
    does not grow with the number of harmonics. Cosine phase has no group
    delay, which keeps the pitch of every harmonic on the ground truth.
*/
double glottalPulse (double phase, double decay, int fullHarmonics, double topWeight)
{
    const std::complex<double> z = std::polar (decay, phase);
    const double decayToM = std::pow (decay, fullHarmonics);
    const std::complex<double> zToM = std::polar (decayToM, fullHarmonics * phase);
    const double top = topWeight * decayToM * decay;
    const double sum = std::real (z * (1.0 - zToM) / (1.0 - z)) + top * std::cos ((fullHarmonics + 1) * phase);

    const double power = decay * decay * (1.0 - decayToM * decayToM) / (1.0 - decay * decay) + top * top;
    return sum / std::sqrt (0.5 * power);
}

/** Note timing, legato glides and envelopes as pure functions of time. */
class Timeline
{
public:
    explicit Timeline (const SyntheticVoiceSettings& s) : settings (s)
    {
        double t = s.leadInSeconds;
        for (const auto& note : s.notes)
        {
            const double duration = std::max (0.0, note.durationSeconds);
            notes.push_back ({ note.midiPitch, t, t + duration });
            t += duration + std::max (0.0, note.restAfterSeconds);
        }
        end = t;
    }

    struct State
    {
        double pitch = 0.0;     // nominal pitch, glides included, no vibrato or drift
        double gain = 0.0;      // note gain, crossfaded over glides
        double envelope = 0.0;  // attack/release shape, 0 outside notes
        double restBreath = 0.0; // 0..1 inside rests between notes
        bool voiced = false;
    };

    State at (double t) const
    {
        State state;
        if (notes.empty())
            return state;

        const auto index = noteIndexAt (t);
        const auto& note = notes[index];
        state.pitch = note.midiPitch;
        state.gain = settings.notes[index].gain;

        if (t < note.startSeconds || t >= note.endSeconds)
        {
            state.restBreath = restBreathAt (t, index);
            return state;
        }

        state.voiced = true;
        applyGlides (t, index, state);
        state.envelope = envelopeAt (t, index);
        return state;
    }

    const std::vector<RenderedNote>& renderedNotes() const { return notes; }
    double endSeconds() const { return end; }

private:
    /** The note sounding at t, else the note before the gap, else the first note. */
    size_t noteIndexAt (double t) const
    {
        auto it = std::upper_bound (notes.begin(), notes.end(), t,
                                    [] (double time, const RenderedNote& n) { return time < n.startSeconds; });
        return it == notes.begin() ? 0 : (size_t) (it - notes.begin() - 1);
    }

    bool isLegato (size_t index) const // into the next note
    {
        return index + 1 < notes.size() && settings.notes[index].restAfterSeconds <= 0.0;
    }

    double glideLength (size_t index) const // glide between note index and index + 1
    {
        const double shorter = std::min (notes[index].endSeconds - notes[index].startSeconds,
                                         notes[index + 1].endSeconds - notes[index + 1].startSeconds);
        return std::min (std::max (0.0, settings.glideSeconds), shorter);
    }

    void applyGlides (double t, size_t index, State& state) const
    {
        auto blend = [&] (size_t from, double boundary)
        {
            const double length = glideLength (from);
            if (length <= 0.0 || std::abs (t - boundary) >= 0.5 * length)
                return false;
            const double w = raisedCosine ((t - (boundary - 0.5 * length)) / length);
            state.pitch = notes[from].midiPitch + w * (notes[from + 1].midiPitch - notes[from].midiPitch);
            state.gain = settings.notes[from].gain + w * (settings.notes[from + 1].gain - settings.notes[from].gain);
            return true;
        };

        if (index > 0 && isLegato (index - 1) && blend (index - 1, notes[index].startSeconds))
            return;
        if (isLegato (index))
            blend (index, notes[index].endSeconds);
    }

    double envelopeAt (double t, size_t index) const
    {
        size_t first = index, last = index;
        while (first > 0 && isLegato (first - 1))
            --first;
        while (isLegato (last))
            ++last;

        const double start = notes[first].startSeconds, stop = notes[last].endSeconds;
        const double attack = std::min (settings.attackSeconds, 0.5 * (stop - start));
        const double release = std::min (settings.releaseSeconds, 0.5 * (stop - start));
        const double rise = attack > 0.0 ? raisedCosine ((t - start) / attack) : 1.0;
        const double fall = release > 0.0 ? raisedCosine ((stop - t) / release) : 1.0;
        return rise * fall;
    }

    double restBreathAt (double t, size_t index) const
    {
        // Aspiration only between two notes, not in the lead-in or after the last note.
        if (t < notes[index].endSeconds || index + 1 >= notes.size())
            return 0.0;
        const double start = notes[index].endSeconds, stop = notes[index + 1].startSeconds;
        const double fade = std::min (0.03, 0.25 * (stop - start));
        if (fade <= 0.0)
            return 0.0;
        return raisedCosine ((t - start) / fade) * raisedCosine ((stop - t) / fade);
    }

    const SyntheticVoiceSettings& settings;
    std::vector<RenderedNote> notes;
    double end = 0.0;
};

/** Vibrato plus a slow wander made of three incommensurate sinusoids with seeded rates and phases. */
class PitchModulation
{
public:
    PitchModulation (const SyntheticVoiceSettings& s, Random& random) : settings (s)
    {
        for (auto& part : drift)
        {
            part.rateHz = 0.07 + 0.33 * random.uniform();
            part.phase = twoPi * random.uniform();
        }
    }

    double cents (double t) const
    {
        double wander = 0.0;
        for (const auto& part : drift)
            wander += std::sin (twoPi * part.rateHz * t + part.phase);
        return settings.vibratoDepthCents * std::sin (twoPi * settings.vibratoRateHz * t)
               + settings.driftCents * wander / (double) drift.size();
    }

private:
    struct Part
    {
        double rateHz = 0.0, phase = 0.0;
    };

    const SyntheticVoiceSettings& settings;
    std::array<Part, 3> drift {};
};

double f0At (double t, const Timeline::State& state, const PitchModulation& modulation, const SyntheticVoiceSettings& s)
{
    const double f0 = SyntheticVoice::midiToHz (state.pitch + 0.01 * modulation.cents (t), s.a4Hz);
    return std::clamp (f0, 20.0, SyntheticVoice::harmonicCeilingHz (s.sampleRate));
}

std::vector<GroundTruthFrame> groundTruth (size_t numSamples, double sampleRate,
                                           const std::function<GroundTruthFrame (double)>& frameAt)
{
    std::vector<GroundTruthFrame> frames;
    const double duration = (double) numSamples / sampleRate;
    for (size_t k = 0; (double) k * SyntheticVoiceClip::frameSeconds < duration; ++k)
        frames.push_back (frameAt ((double) k * SyntheticVoiceClip::frameSeconds));
    return frames;
}

std::vector<double> renderVoicedPart (const SyntheticVoiceSettings& s, const Timeline& timeline,
                                      const PitchModulation& modulation, size_t numSamples)
{
    constexpr double glottalRolloffHz = 2000.0; // harmonic amplitudes fall by 1/e per this many Hz
    const double ceiling = SyntheticVoice::harmonicCeilingHz (s.sampleRate);
    std::vector<double> source (numSamples, 0.0);
    double phase = 0.0; // kept in [-pi, pi)
    double f0Now = 0.0, f0Next = 0.0;

    for (size_t n = 0; n < numSamples; ++n)
    {
        const double t = (double) n / s.sampleRate;
        const auto offset = n % controlInterval;
        if (offset == 0)
        {
            const double tNext = (double) (n + controlInterval) / s.sampleRate;
            f0Now = n == 0 ? f0At (t, timeline.at (t), modulation, s) : f0Next;
            f0Next = f0At (tNext, timeline.at (tNext), modulation, s);
        }

        const auto state = timeline.at (t);
        if (! state.voiced)
        {
            phase = 0.0; // every phrase starts its pulse train the same way
            continue;
        }

        // Harmonic k sounds fully while k * f0 <= ceiling - f0 and fades out
        // towards the ceiling, so the spectrum changes smoothly with f0.
        const double f0 = f0Now + (f0Next - f0Now) * (double) offset / controlInterval;
        const double span = std::max (2.0, ceiling / f0);
        const int full = std::max (1, (int) std::floor (span) - 1);
        const double top = span - std::floor (span);
        source[n] = state.gain * glottalPulse (phase, std::exp (-f0 / glottalRolloffHz), full, top);

        phase += twoPi * f0 / s.sampleRate;
        if (phase >= std::numbers::pi)
            phase -= twoPi;
    }

    // Parallel formants (gains falling with formant number) over a direct
    // path 12 dB down. The direct path keeps the fundamental and the valleys
    // between formants at a natural level; without it a harmonic sitting on a
    // narrow first formant dominates so much that the voice reads as that
    // harmonic's pitch.
    constexpr double formantGainsDb[] = { 0.0, -5.0, -10.0, -12.0, -20.0 };
    std::vector<double> out (source);
    for (auto& v : out)
        v *= 0.25;
    const auto formants = formantsFor (s.voiceType, s.vowel);
    for (size_t i = 0; i < formants.size(); ++i)
        if (formants[i].hz < 0.45 * s.sampleRate)
            Resonator (formants[i], s.sampleRate, juce::Decibels::decibelsToGain (formantGainsDb[i]))
                .addZeroPhase (source, out);

    // The envelope goes on after the formants so that rests are silent: no
    // resonance rings on (or, with zero phase, starts early) around a note.
    for (size_t n = 0; n < numSamples; ++n)
        out[n] *= timeline.at ((double) n / s.sampleRate).envelope;
    return out;
}

class OnePoleLowPass
{
public:
    void setCutoff (double hz, double sampleRate) { feedback = std::exp (-twoPi * hz / sampleRate); }
    double process (double x) { return state = (1.0 - feedback) * x + feedback * state; }

private:
    double feedback = 0.0, state = 0.0;
};

void addBreath (std::vector<float>& samples, const SyntheticVoiceSettings& s, const Timeline& timeline, Random& random)
{
    if (s.breathLevel <= 0.0 && s.restBreathLevel <= 0.0)
        return;

    // White noise band-passed to a hiss between about 1.2 and 6 kHz.
    double highPassState = 0.0, previousInput = 0.0;
    const double highPassFeedback = std::exp (-twoPi * 1200.0 / s.sampleRate);
    OnePoleLowPass lowPass;
    lowPass.setCutoff (std::min (6000.0, 0.45 * s.sampleRate), s.sampleRate);

    for (size_t n = 0; n < samples.size(); ++n)
    {
        const auto state = timeline.at ((double) n / s.sampleRate);
        const double amount = s.breathLevel * state.envelope * state.gain + s.restBreathLevel * state.restBreath;
        const double white = random.bipolar();
        highPassState = highPassFeedback * (highPassState + white - previousInput);
        previousInput = white;
        const double hiss = lowPass.process (highPassState);
        samples[n] += (float) (amount * s.level * hiss);
    }
}

std::vector<GroundTruthFrame> constantPitchFrames (size_t numSamples, double sampleRate,
                                                   const std::function<double (double)>& f0At)
{
    return groundTruth (numSamples, sampleRate, [&] (double t)
                        {
                            const double f0 = f0At (t);
                            return GroundTruthFrame { t, f0, SyntheticVoice::hzToMidi (f0), true };
                        });
}
} // namespace

juce::AudioBuffer<float> SyntheticVoiceClip::toBuffer (int numChannels) const
{
    juce::AudioBuffer<float> buffer (numChannels, (int) samples.size());
    for (int c = 0; c < numChannels; ++c)
        buffer.copyFrom (c, 0, samples.data(), (int) samples.size());
    return buffer;
}

SyntheticVoiceClip SyntheticVoice::render (const SyntheticVoiceSettings& s)
{
    Random random (s.seed);
    const Timeline timeline (s);
    const PitchModulation modulation (s, random);
    const auto numSamples = (size_t) std::ceil (timeline.endSeconds() * s.sampleRate);

    SyntheticVoiceClip clip;
    clip.sampleRate = s.sampleRate;
    clip.notes = timeline.renderedNotes();

    const auto voiced = renderVoicedPart (s, timeline, modulation, numSamples);
    double peak = 0.0;
    for (double v : voiced)
        peak = std::max (peak, std::abs (v));
    const double scale = peak > 0.0 ? s.level / peak : 0.0;
    clip.samples.resize (numSamples);
    for (size_t n = 0; n < numSamples; ++n)
        clip.samples[n] = (float) (voiced[n] * scale);

    addBreath (clip.samples, s, timeline, random);

    clip.frames = groundTruth (numSamples, s.sampleRate, [&] (double t)
                               {
                                   const auto state = timeline.at (t);
                                   if (! state.voiced)
                                       return GroundTruthFrame { t, 0.0, 0.0, false };
                                   const double f0 = f0At (t, state, modulation, s);
                                   return GroundTruthFrame { t, f0, hzToMidi (f0, s.a4Hz), true };
                               });
    return clip;
}

namespace
{
SyntheticVoiceSettings singer (VoiceType type, Vowel vowel, double sampleRate, double firstPitch, double vibratoCents)
{
    SyntheticVoiceSettings s;
    s.sampleRate = sampleRate;
    s.voiceType = type;
    s.vowel = vowel;
    s.leadInSeconds = 0.1;
    // A rising legato line, a breath, then a held note that falls back.
    s.notes = {
        { firstPitch, 0.45, 0.0 },
        { firstPitch + 2.0, 0.40, 0.0 },
        { firstPitch + 4.0, 0.55, 0.25 },
        { firstPitch + 7.0, 0.70, 0.0 },
        { firstPitch + 5.0, 0.50, 0.15 },
    };
    s.vibratoRateHz = 5.5;
    s.vibratoDepthCents = vibratoCents;
    s.driftCents = 8.0;
    s.breathLevel = 0.02;
    s.restBreathLevel = 0.01;
    return s;
}
} // namespace

SyntheticVoiceSettings SyntheticVoice::lowMale (double sampleRate)
{
    return singer (VoiceType::bass, Vowel::o, sampleRate, 41.0, 30.0); // F2, about 87 Hz
}

SyntheticVoiceSettings SyntheticVoice::tenor (double sampleRate)
{
    return singer (VoiceType::tenor, Vowel::a, sampleRate, 57.0, 40.0); // A3, 220 Hz
}

SyntheticVoiceSettings SyntheticVoice::alto (double sampleRate)
{
    return singer (VoiceType::alto, Vowel::e, sampleRate, 62.0, 45.0); // D4, about 294 Hz
}

SyntheticVoiceSettings SyntheticVoice::soprano (double sampleRate)
{
    return singer (VoiceType::soprano, Vowel::a, sampleRate, 72.0, 50.0); // C5, about 523 Hz
}

SyntheticVoiceClip SyntheticVoice::sine (double frequencyHz, double seconds, double sampleRate, float amplitude)
{
    SyntheticVoiceClip clip;
    clip.sampleRate = sampleRate;
    clip.samples.resize ((size_t) std::ceil (seconds * sampleRate));
    for (size_t n = 0; n < clip.samples.size(); ++n)
        clip.samples[n] = (float) (amplitude * std::sin (twoPi * std::fmod (frequencyHz * (double) n / sampleRate, 1.0)));
    clip.frames = constantPitchFrames (clip.samples.size(), sampleRate, [=] (double) { return frequencyHz; });
    clip.notes = { { hzToMidi (frequencyHz), 0.0, clip.durationSeconds() } };
    return clip;
}

SyntheticVoiceClip SyntheticVoice::sineSweep (double startHz, double endHz, double seconds, double sampleRate, float amplitude)
{
    SyntheticVoiceClip clip;
    clip.sampleRate = sampleRate;
    clip.samples.resize ((size_t) std::ceil (seconds * sampleRate));
    const double logRatio = std::log (endHz / startHz);
    auto f0At = [=] (double t) { return startHz * std::exp (logRatio * t / seconds); };

    for (size_t n = 0; n < clip.samples.size(); ++n)
    {
        const double t = (double) n / sampleRate;
        // Exact integral of the exponential frequency curve, in cycles.
        const double cycles = std::abs (logRatio) < 1.0e-12 ? startHz * t
                                                              : startHz * seconds / logRatio * (std::exp (logRatio * t / seconds) - 1.0);
        clip.samples[n] = (float) (amplitude * std::sin (twoPi * std::fmod (cycles, 1.0)));
    }
    clip.frames = constantPitchFrames (clip.samples.size(), sampleRate, f0At);
    return clip;
}

double SyntheticVoice::midiToHz (double midiPitch, double a4Hz) { return a4Hz * std::exp2 ((midiPitch - 69.0) / 12.0); }

double SyntheticVoice::hzToMidi (double hz, double a4Hz) { return 69.0 + 12.0 * std::log2 (hz / a4Hz); }

double SyntheticVoice::harmonicCeilingHz (double sampleRate) { return std::min (16000.0, 0.45 * sampleRate); }
} // namespace kelmora::test
