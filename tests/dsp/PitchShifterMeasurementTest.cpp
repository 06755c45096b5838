// Quality measurements of the two pitch shifters on the synthetic voices. They
// print their numbers and assert only generous bounds: the numbers are for
// people tuning the shifters, the bounds catch a shifter that is plainly broken.

#include "dsp/LiveSplicePitchShifter.h"
#include "dsp/TdPsolaPitchShifter.h"
#include "support/ReferencePitchTracker.h"
#include "support/SpectrumProbe.h"
#include "support/SyntheticVoice.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

using kelmora::dsp::kMaxPitchRatio;
using kelmora::dsp::kMinPitchRatio;
using kelmora::dsp::LiveSplicePitchShifter;
using kelmora::dsp::TdPsolaPitchShifter;
using kelmora::test::ReferencePitchTracker;
using kelmora::test::SyntheticVoice;
using kelmora::test::SyntheticVoiceClip;

namespace
{
constexpr double kRate = 44100.0;
// Twice kCentre. psolaShift cuts this many samples off the front, so that sample i of its output
// matches sample i of the clip.
constexpr int kLatency = 1358;
constexpr int kCentre = 679; // the detector window's centre lies this far before its end

SyntheticVoiceClip shortPhrase (kelmora::test::SyntheticVoiceSettings settings, size_t notes)
{
    settings.notes.resize (notes);
    return SyntheticVoice::render (settings);
}

const kelmora::test::GroundTruthFrame& truthAt (const SyntheticVoiceClip& clip, double seconds)
{
    // Picks the nearest frame: 0.012 s is 2.4 frames of 5 ms and gives frame 2. Times before the
    // start or past the end get the first or last frame, so the clip must hold at least one.
    const auto k = std::clamp ((long) std::lround (seconds / SyntheticVoiceClip::frameSeconds), 0L, (long) clip.frames.size() - 1);
    return clip.frames[(size_t) k];
}

/** True when every ground-truth frame within +-margin of the time is voiced. */
bool steadilyVoiced (const SyntheticVoiceClip& clip, double seconds, double margin)
{
    // Times before 0 fail, but truthAt clamps times past the end to the last frame, so a caller
    // near the end of the signal needs its own check, as pitchErrors has.
    for (double t = seconds - margin; t <= seconds + margin; t += SyntheticVoiceClip::frameSeconds)
        if (t < 0.0 || ! truthAt (clip, t).voiced)
            return false;
    return true;
}

/** TD-PSOLA driven by the ground truth, one command per 5 ms frame, timed like the processor's. */
std::vector<float> psolaShift (const SyntheticVoiceClip& clip, float ratio, float formant = 0.0f)
{
    TdPsolaPitchShifter shifter;
    shifter.prepare (kRate, 512, 1, 1000.0f);
    shifter.setFormantShift (formant);
    auto audio = clip.samples;
    size_t next = 0;
    for (size_t start = 0; start < audio.size(); start += 512)
    {
        const auto n = (int) std::min<size_t> (512, audio.size() - start);
        for (; next < clip.frames.size(); ++next)
        {
            const auto& f = clip.frames[next];
            const auto time = (std::int64_t) std::llround (f.timeSeconds * kRate);
            // A command goes in only once its detector window has ended inside the block about to
            // be processed. Frame 2 lies at sample 441 and its window ends at 1120, so it waits
            // for the third block, which ends at 1536. The loop then resumes at the same frame.
            if (time + kCentre > (std::int64_t) (start + (size_t) n))
                break;
            // An unvoiced frame gets a fixed period of 200 samples, so its f0 is not divided by.
            shifter.pushCommand (time, f.voiced ? (float) (kRate / f.f0Hz) : 200.0f, ratio, f.voiced, 0.0f, false, 0.0f, -1);
        }
        float* channels[1] = { audio.data() + start };
        shifter.process (channels, 1, n, nullptr);
    }
    // The result is 1358 samples shorter than the clip. Loops that read both must run to the
    // output's length, and the clip must be at least this long.
    audio.erase (audio.begin(), audio.begin() + kLatency); // align output with input time
    return audio;
}

/** Splice shifter driven by the ground truth, one command per 5 ms frame. */
std::vector<float> spliceShift (const SyntheticVoiceClip& clip, float ratio)
{
    LiveSplicePitchShifter shifter;
    shifter.prepare (kRate, 1, 512);
    auto audio = clip.samples;
    size_t next = 0;
    for (std::int64_t start = 0; start < (std::int64_t) audio.size();)
    {
        const auto commandTime = [&] (size_t k) { return (std::int64_t) std::llround (clip.frames[k].timeSeconds * kRate); };
        // Pushes the commands due at or before the chunk's start. After this the next command lies
        // beyond start, so the chunk below has at least one sample and the loop moves on.
        while (next < clip.frames.size() && commandTime (next) <= start)
        {
            const auto& f = clip.frames[next++];
            // next has already moved on, hence next - 1 for the time. Unvoiced frames send period
            // 0 here, not the 200 of psolaShift.
            shifter.pushCommand ({ commandTime (next - 1), f.voiced ? (float) (kRate / f.f0Hz) : 0.0f, ratio, 0.0f, f.voiced, false });
        }
        auto end = std::min<std::int64_t> ((std::int64_t) audio.size(), start + 512);
        // Cuts the chunk at the next command, so that each command is pushed at its own sample.
        // With commands about 220 samples apart, the 512 limit matters only after the last one.
        if (next < clip.frames.size())
            end = std::min (end, commandTime (next));
        float* channels[1] = { audio.data() + start };
        shifter.processChunk (channels, 1, (int) (end - start), nullptr, true);
        start = end;
    }
    audio.erase (audio.begin(), audio.begin() + 4);
    return audio;
}

// The cent values cover only the tracked frames, which number frames - untracked. With none
// tracked they stay 0, which looks like a perfect result, so read them together with the counts.
struct PitchErrors
{
    double medianAbsCents = 0.0;
    double p95AbsCents = 0.0;
    int octaveErrors = 0; // tracked frames more than half an octave off
    int untracked = 0;    // frames the reference tracker found aperiodic
    int frames = 0;
};

// Tracks the pitch of the output and compares it, frame by frame, with the clip's true f0 times
// the ratio. Output time must already match input time, and the clip needs a voiced frame to give
// a search range.
PitchErrors pitchErrors (const SyntheticVoiceClip& clip, const std::vector<float>& output, double ratio)
{
    // The search range runs from 0.45 times the lowest expected pitch to 2.2 times the highest.
    // Both ends reach just past an octave, so output that is an octave off is still tracked and
    // counted instead of being lost outside the range.
    double lowest = 1e9, highest = 0.0;
    for (const auto& f : clip.frames)
        if (f.voiced)
        {
            lowest = std::min (lowest, f.f0Hz * ratio);
            highest = std::max (highest, f.f0Hz * ratio);
        }

    std::vector<double> errors;
    PitchErrors result;
    // A looser threshold than the tracker's default: vibrato, drift and breath
    // make the low voice read as aperiodic too often at 0.1.
    const auto frames = ReferencePitchTracker (0.25).track (output, kRate, 0.45 * lowest, std::min (2.2 * highest, 0.4 * kRate), 0.01);
    for (const auto& frame : frames)
    {
        // Skip onsets, rests and the edges of the rendered signal.
        if (! steadilyVoiced (clip, frame.timeSeconds, 0.04) || frame.timeSeconds + 0.05 > (double) output.size() / kRate)
            continue;
        ++result.frames;
        if (frame.f0Hz <= 0.0)
        {
            ++result.untracked;
            continue;
        }
        const double expected = truthAt (clip, frame.timeSeconds).f0Hz * ratio;
        // An octave is 1200 cents: 440 Hz where 220 Hz is expected gives +1200 and counts below as
        // an octave error.
        const double cents = 1200.0 * std::log2 (frame.f0Hz / expected);
        if (std::abs (cents) > 600.0)
            ++result.octaveErrors;
        // Octave errors stay in the list too, so they also raise the percentile and, if frequent,
        // the median.
        errors.push_back (std::abs (cents));
    }
    if (errors.empty())
        return result;
    std::sort (errors.begin(), errors.end());
    result.medianAbsCents = errors[errors.size() / 2];
    // Integer arithmetic keeps the index inside the list: 10 errors give index 9, 200 give 190.
    result.p95AbsCents = errors[errors.size() * 95 / 100];
    return result;
}

float semitonesToRatio (int semitones) { return (float) std::pow (2.0, semitones / 12.0); }

// The ratio the output should have once the shifter limits what it is asked for. An octave down
// asks for 0.5 but is held at kMinPitchRatio; an octave up, 2.0, lies within the limits.
double clampedRatio (int semitones) { return std::clamp (semitonesToRatio (semitones), kMinPitchRatio, kMaxPitchRatio); }

/** Energy above 17 kHz, where the synthetic voices have no harmonics: what is
    there was made by the shifter (splice clicks, interpolation). */
std::vector<double> highBandEnergyPerFrame (const std::vector<float>& x, size_t frameLength)
{
    // Two second-order high-passes in series fall off at 24 dB per octave, so strong harmonics
    // lower down leak less into the sum. Both run on through the whole signal, because a reset at
    // each frame would add its own transient.
    juce::dsp::IIR::Filter<float> first, second;
    first.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (kRate, 17000.0f);
    second.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (kRate, 17000.0f);
    first.reset();
    second.reset();
    // A last part frame is left out: 1000 samples at 441 give two frames and 118 unread samples.
    std::vector<double> energy (x.size() / frameLength, 0.0);
    for (size_t i = 0; i < energy.size() * frameLength; ++i)
    {
        const double y = second.processSample (first.processSample (x[i]));
        energy[i / frameLength] += y * y;
    }
    return energy;
}

// The small constant turns zero energy into -200 dB instead of minus infinity, so the difference
// of two levels stays finite.
double toDb (double energy) { return 10.0 * std::log10 (energy + 1e-20); }
} // namespace

TEST (PitchShifterMeasurement, TdPsolaOutputPitchFollowsTheRatio)
{
    struct Voice
    {
        const char* name;
        kelmora::test::SyntheticVoiceSettings settings;
        std::vector<int> shifts;
    };
    std::vector<int> everyShift;
    for (int s = -12; s <= 12; ++s)
        everyShift.push_back (s);
    const std::vector<int> someShifts = { -12, -7, -3, 3, 7, 12 };
    const Voice voices[] = {
        { "tenor", SyntheticVoice::tenor (kRate), everyShift },
        { "low male", SyntheticVoice::lowMale (kRate), someShifts },
        { "alto", SyntheticVoice::alto (kRate), someShifts },
        { "soprano", SyntheticVoice::soprano (kRate), someShifts },
    };

    std::printf ("TD-PSOLA output f0 against input f0 x ratio (ratios clamped to %.4f..%.0f):\n", (double) kMinPitchRatio,
                 (double) kMaxPitchRatio);
    std::vector<double> allMedians;
    int totalOctaveErrors = 0, totalFrames = 0;
    for (const auto& voice : voices)
    {
        const auto clip = shortPhrase (voice.settings, 2);
        // The tracker's own error on the unshifted voice is the floor of every number below.
        const auto floor = pitchErrors (clip, clip.samples, 1.0);
        std::printf ("  %-8s input:  median |error| %7.2f cents, p95 %7.2f cents (reference tracker alone)\n", voice.name,
                     floor.medianAbsCents, floor.p95AbsCents);
        for (const int shift : voice.shifts)
        {
            // The shifter gets the unclamped ratio and is measured against the clamped one, so it
            // must apply the limits itself.
            const auto errors = pitchErrors (clip, psolaShift (clip, semitonesToRatio (shift)), clampedRatio (shift));
            std::printf ("  %-8s %+3d st: median |error| %7.2f cents, p95 %7.2f cents, octave errors %2d, untracked %2d of %d frames\n",
                         voice.name, shift, errors.medianAbsCents, errors.p95AbsCents, errors.octaveErrors,
                         errors.untracked, errors.frames);
            // Backs up the medians: with few tracked frames they would mean little, and with none
            // they would read 0.
            EXPECT_GT (errors.frames - errors.untracked, 40) << voice.name << " " << shift;
            allMedians.push_back (errors.medianAbsCents);
            totalOctaveErrors += errors.octaveErrors;
            totalFrames += errors.frames - errors.untracked;
        }
    }
    std::sort (allMedians.begin(), allMedians.end());
    std::printf ("  overall: median of medians %.2f cents, worst median %.2f cents, octave errors %d of %d tracked frames\n",
                 allMedians[allMedians.size() / 2], allMedians.back(), totalOctaveErrors, totalFrames);
    // Measured: median of medians 2.57 cents, no octave errors.
    EXPECT_LT (allMedians[allMedians.size() / 2], 3.9);
    EXPECT_EQ (totalOctaveErrors, 0);
}

TEST (PitchShifterMeasurement, SpliceShifterOutputPitchFollowsTheRatio)
{
    const auto clip = shortPhrase (SyntheticVoice::tenor (kRate), 2);
    std::printf ("Splice shifter output f0 against input f0 x ratio (tenor):\n");
    // Floors at about 1.5 times the measured median errors (1.88, 2.07, 1.62,
    // 2.10, 2.46, 4.97 and 7.13 cents).
    const std::pair<int, double> cases[] = { { -7, 2.8 }, { -3, 3.1 }, { -1, 2.45 }, { 1, 3.15 },
                                             { 3, 3.7 },  { 7, 7.5 },  { 12, 10.7 } };
    // floor is the upper limit for the median: at -1 semitone, 1.62 cents measured leads to 2.45.
    for (const auto& [shift, floor] : cases)
    {
        const auto errors = pitchErrors (clip, spliceShift (clip, semitonesToRatio (shift)), clampedRatio (shift));
        std::printf ("  %+3d st: median |error| %5.2f cents, p95 %6.2f cents, octave errors %d, untracked %d of %d frames\n",
                     shift, errors.medianAbsCents, errors.p95AbsCents, errors.octaveErrors, errors.untracked, errors.frames);
        EXPECT_LT (errors.medianAbsCents, floor) << shift;
    }
}

TEST (PitchShifterMeasurement, TdPsolaLevelAtRatioOneIsStable)
{
    const auto clip = SyntheticVoice::render (SyntheticVoice::tenor (kRate));
    const auto out = psolaShift (clip, 1.0f);
    constexpr size_t frame = 882; // 20 ms
    std::vector<double> differences;
    for (size_t start = 0; start + frame <= out.size(); start += frame)
    {
        const double centre = (double) (start + frame / 2) / kRate;
        // The frame reaches 10 ms either side of its centre, so the margin keeps another 20 ms to
        // the nearest unvoiced frame.
        if (! steadilyVoiced (clip, centre, 0.03))
            continue;
        double in = 0.0, o = 0.0;
        for (size_t i = start; i < start + frame; ++i)
        {
            in += (double) clip.samples[i] * clip.samples[i];
            o += (double) out[i] * out[i];
        }
        // Both sums cover the same number of samples, so their difference in dB is the gain.
        differences.push_back (toDb (o) - toDb (in));
    }
    std::sort (differences.begin(), differences.end());
    const double median = differences[differences.size() / 2];
    const double low = differences.front(), high = differences.back();
    std::printf ("TD-PSOLA level at ratio 1 (tenor, 20 ms frames, %zu voiced): median %+.2f dB, range %+.2f..%+.2f dB\n",
                 differences.size(), median, low, high);
    // Measured: median -0.00 dB, range -0.65..+0.57 dB.
    EXPECT_NEAR (median, 0.0, 0.1);
    EXPECT_GT (low, -1.0);
    EXPECT_LT (high, 0.85);
}

TEST (PitchShifterMeasurement, FormantShiftMovesTheEnvelopeAndNotThePitch)
{
    auto settings = SyntheticVoice::tenor (kRate);
    settings.notes = { { 57.0, 0.8, 0.0 } };
    // With vibrato, drift and breath off, the pitch is a constant 220 Hz, which the envelope
    // measurement takes as given and the 0.05 cent limit needs.
    settings.vibratoDepthCents = 0.0;
    settings.driftCents = 0.0;
    settings.breathLevel = 0.0;
    const auto clip = SyntheticVoice::render (settings);

    std::printf ("Formant shift at ratio 1 (tenor A3):\n");
    for (const int formant : { -12, -7, -3, 3, 7, 12 })
    {
        const auto out = psolaShift (clip, 1.0f, (float) formant);
        const auto errors = pitchErrors (clip, out, 1.0);
        // psolaShift has removed the latency, so one sample range serves both signals.
        const double moved = kelmora::test::envelopeShiftSemitones (clip.samples, out, 11025, 11025 + 16384, 220.0, kRate, 60);
        std::printf ("  formant %+3d st: envelope moved %+6.2f st, f0 median |error| %5.2f cents, octave errors %d of %d\n",
                     formant, moved, errors.medianAbsCents, errors.octaveErrors, errors.frames);
        // Measured: the envelope moves within 0.3 semitones of the asked shift,
        // and the pitch stays within 0.03 cents.
        EXPECT_NEAR (moved, formant, 0.45) << formant;
        EXPECT_LT (errors.medianAbsCents, 0.05) << formant;
    }
}

TEST (PitchShifterMeasurement, SpliceClickEnergy)
{
    const auto clip = SyntheticVoice::render (SyntheticVoice::tenor (kRate));
    constexpr size_t frame = 441; // 10 ms
    const auto inputHigh = highBandEnergyPerFrame (clip.samples, frame);

    std::printf ("Energy above 17 kHz relative to the frame's energy (tenor, 10 ms frames; input has no harmonics there):\n");
    // Floors: the worst frame measured plus 1.8 dB (1.5 times the energy).
    struct Case
    {
        int shift;
        bool splice;
        // The measured level itself, without margin; the check adds it, so a case of -47.5 passes
        // below -45.7.
        double worstDb;
    };
    const Case cases[] = { { -7, true, -47.5 }, { -7, false, -35.4 }, { -3, true, -42.5 }, { -3, false, -37.7 },
                           { 3, true, -37.7 },  { 3, false, -38.7 },  { 7, true, -36.0 },  { 7, false, -39.1 } };
    for (const auto& [shift, splice, measuredDb] : cases)
    {
        const auto out = splice ? spliceShift (clip, semitonesToRatio (shift)) : psolaShift (clip, semitonesToRatio (shift));
        const auto high = highBandEnergyPerFrame (out, frame);
        std::vector<double> relative;
        for (size_t k = 0; k < std::min (high.size(), inputHigh.size()); ++k)
        {
            const double centre = ((double) k + 0.5) * frame / kRate;
            if (! steadilyVoiced (clip, centre, 0.02))
                continue;
            double total = 0.0;
            for (size_t i = k * frame; i < (k + 1) * frame; ++i)
                total += (double) out[i] * out[i];
            // Taken against the frame's own energy, so a loud frame does not count as more clicks.
            relative.push_back (toDb (high[k]) - toDb (total));
        }
        std::sort (relative.begin(), relative.end());
        const double median = relative[relative.size() / 2], worst = relative.back();
        std::printf ("  %-9s %+2d st: median %6.1f dB, worst frame %6.1f dB\n", splice ? "splice" : "TD-PSOLA", shift,
                     median, worst);
        EXPECT_LT (worst, measuredDb + 1.8) << (splice ? "splice " : "TD-PSOLA ") << shift;
    }
}
