#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace kelmora::test
{
/** Formant sets: the vocal tract of a singer, independent of the sung pitch. */
enum class VoiceType
{
    bass,
    tenor,
    alto,
    soprano
};

enum class Vowel
{
    a,
    e,
    i,
    o,
    u
};

struct SyntheticNote
{
    double midiPitch = 60.0;        ///< may be fractional (detuned notes)
    double durationSeconds = 0.5;
    double restAfterSeconds = 0.0;  ///< 0 = legato into the next note
    float gain = 1.0f;              ///< relative loudness of this note
};

struct SyntheticVoiceSettings
{
    double sampleRate = 44100.0;    ///< 8 kHz .. 192 kHz
    std::vector<SyntheticNote> notes;
    double a4Hz = 440.0;

    double leadInSeconds = 0.0;     ///< silence before the first note

    double vibratoRateHz = 0.0;
    double vibratoDepthCents = 0.0; ///< peak deviation from the note
    double driftCents = 0.0;        ///< largest deviation of the slow random wander
    double glideSeconds = 0.06;     ///< length of a legato pitch transition, centred on the note boundary

    double breathLevel = 0.0;       ///< hiss under voiced notes, relative to level
    double restBreathLevel = 0.0;   ///< aspiration in the rests between notes, relative to level

    double attackSeconds = 0.02;    ///< amplitude rise after silence
    double releaseSeconds = 0.03;   ///< amplitude fall before silence (ends at the note's end)

    VoiceType voiceType = VoiceType::tenor;
    Vowel vowel = Vowel::a;
    float level = 0.5f;             ///< peak amplitude of the voiced signal
    std::uint32_t seed = 1;         ///< all randomness (drift, noise) derives from it
};

/** Ground truth of one analysis frame. */
struct GroundTruthFrame
{
    double timeSeconds = 0.0;
    double f0Hz = 0.0;       ///< 0 when unvoiced or silent
    double midiPitch = 0.0;  ///< fractional pitch of f0Hz against the A4 reference, 0 when unvoiced
    bool voiced = false;
};

struct RenderedNote
{
    double midiPitch = 0.0;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};

struct SyntheticVoiceClip
{
    static constexpr double frameSeconds = 0.005;

    std::vector<float> samples;
    double sampleRate = 44100.0;
    std::vector<GroundTruthFrame> frames; ///< frame k is at time k * frameSeconds
    std::vector<RenderedNote> notes;

    double durationSeconds() const { return (double) samples.size() / sampleRate; }

    /** The samples copied into every channel of a new buffer (allocates). */
    juce::AudioBuffer<float> toBuffer (int numChannels = 1) const;
};

/**
    Deterministic synthetic singing voice for tests and benchmarks.

    A band-limited glottal pulse train (closed-form sum of cosine harmonics
    whose amplitudes fall off with frequency; the top harmonic fades in
    continuously so glides do not click; nothing above 16 kHz or 0.45 of the
    sample rate) feeds five parallel formant resonators run forwards and
    backwards. The whole chain has zero phase, so every harmonic follows the
    pitch curve without delay. Pitch follows the notes with legato glides,
    vibrato and a slow random drift; the ground truth is the exact
    pitch curve the oscillator follows. Any thread; allocates.
*/
class SyntheticVoice
{
public:
    static SyntheticVoiceClip render (const SyntheticVoiceSettings& settings);

    /** Ready-made singers with a short phrase (legato steps, one rest), vibrato, drift and breath. */
    static SyntheticVoiceSettings lowMale (double sampleRate = 44100.0);
    static SyntheticVoiceSettings tenor (double sampleRate = 44100.0);
    static SyntheticVoiceSettings alto (double sampleRate = 44100.0);
    static SyntheticVoiceSettings soprano (double sampleRate = 44100.0);

    /** A pure sine, voiced in every frame. */
    static SyntheticVoiceClip sine (double frequencyHz, double seconds, double sampleRate, float amplitude = 0.5f);

    /** An exponential sine sweep from startHz to endHz, voiced in every frame. */
    static SyntheticVoiceClip sineSweep (double startHz, double endHz, double seconds, double sampleRate, float amplitude = 0.5f);

    static double midiToHz (double midiPitch, double a4Hz = 440.0);
    static double hzToMidi (double hz, double a4Hz = 440.0);

    /** Highest frequency any harmonic of the voice reaches at this sample rate. */
    static double harmonicCeilingHz (double sampleRate);
};
} // namespace kelmora::test
