/*
 * Measures whether the processor puts sung notes on pitch, at the right moment and without clicks.
 * The tests render a synthetic voice, run it offline through a newly built processor and follow
 * the output's pitch with a reference tracker. Output times are moved back by the latency, read
 * after the run, so windows and limits are written in input time. The pitch tests also check the
 * number of usable frames, because a tracker that finds nothing would leave no error to see.
 */
#include "processor/ProcessorFixtures.h"
#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <random>

using namespace kelmora::test;

namespace
{
/** Output pitch in cents relative to a reference frequency, measured by the
    reference YIN tracker and placed at the input time it belongs to. */
struct MeasuredFrame
{
    double inputTime = 0.0;
    double hz = 0.0;
};

// Measures channel 0. Frames without a pitch or with an aperiodicity of 0.2 or more are dropped,
// so the result can have gaps or be empty, and callers have to check how many frames they got.
std::vector<MeasuredFrame> measureOutput (const juce::AudioBuffer<float>& output, double rate, int latency, double minHz,
                                          double maxHz, double hopSeconds = 0.005)
{
    const std::vector<float> samples (output.getReadPointer (0), output.getReadPointer (0) + output.getNumSamples());
    std::vector<MeasuredFrame> frames;
    // A latency of 1358 samples at 44100 Hz is 30.8 ms, so a frame tracked at 0.5000 s goes to
    // input time 0.4692 s. Frames earlier than the latency get a negative time.
    for (const auto& f : ReferencePitchTracker().track (samples, rate, minHz, maxHz, hopSeconds))
        if (f.f0Hz > 0.0 && f.aperiodicity < 0.2)
            frames.push_back ({ f.timeSeconds - latency / rate, f.f0Hz });
    return frames;
}

// Positive means sharp: 223.85 Hz against 220 Hz gives 30 cents. Both frequencies must be above
// zero, and measureOutput keeps only such frames.
double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

juce::AudioBuffer<float> correct (KelmoraAudioProcessor& processor, const SyntheticVoiceClip& voice)
{
    return OfflineProcessorRunner::run (processor, voice.toBuffer (2), voice.sampleRate).output;
}

SyntheticVoiceSettings plainTenor (std::vector<SyntheticNote> notes)
{
    auto settings = SyntheticVoice::tenor();
    settings.notes = std::move (notes);
    settings.vibratoDepthCents = 0.0;
    settings.driftCents = 0.0;
    settings.breathLevel = 0.0;
    settings.restBreathLevel = 0.0;
    return settings;
}
} // namespace

TEST (LiveCorrection, AVoiceThirtyCentsSharpComesOutOnTheNote)
{
    const auto voice = SyntheticVoice::render (plainTenor ({ { 57.3, 1.2 } })); // A3 + 30 cents, from 0.1 s
    for (const bool live : { false, true })
    {
        KelmoraAudioProcessor processor;
        setParameter (processor, "retuneSpeed", 200.0f); // fastest
        setParameter (processor, "liveMode", live ? 1.0f : 0.0f);
        const auto out = correct (processor, voice);

        double sum = 0.0, worst = 0.0;
        int count = 0;
        // The note spans 0.1 to 1.3 s. Without its first 150 ms and last 100 ms, 0.95 s are left,
        // about 190 frames at the 5 ms hop, of which more than 150 must be usable.
        for (const auto& f : measureOutput (out, 44100.0, processor.getLatencySamples(), 150.0, 400.0))
            if (f.inputTime > 0.1 + 0.15 && f.inputTime < 1.2)
            {
                const double cents = centsBetween (f.hz, 220.0);
                sum += std::abs (cents);
                worst = std::max (worst, std::abs (cents));
                ++count;
            }
        ASSERT_GT (count, 150) << (live ? "Live" : "normal");
        EXPECT_LT (sum / count, 5.0) << (live ? "Live" : "normal");
        EXPECT_LT (worst, 10.0) << (live ? "Live" : "normal");
    }
}

TEST (LiveCorrection, TheCorrectionLandsWhereThePitchErrorIs)
{
    // A4 in tune until 0.7 s, then abruptly 45 cents sharp. A correction that
    // lands early pulls the in-tune end of the first note flat; one that lands
    // late lets the sharp start of the second through.
    auto settings = plainTenor ({ { 69.0, 0.6 }, { 69.45, 0.6 } });
    // With a 1 ms glide the pitch changes almost at once, which gives a definite moment to test
    // against. 69.45 is still nearer to 69 than to 70, so both notes have 440 Hz as their target.
    settings.glideSeconds = 0.001;
    const auto voice = SyntheticVoice::render (settings);
    const double step = 0.7;

    KelmoraAudioProcessor processor;
    setParameter (processor, "retuneSpeed", 200.0f);
    const auto out = correct (processor, voice);

    double worst = 0.0, worstAt = 0.0;
    int count = 0;
    // The 1 ms hop gives about 330 frames in this window of 330 ms, and the count below asks for
    // more than 300.
    for (const auto& f : measureOutput (out, 44100.0, processor.getLatencySamples(), 300.0, 700.0, 0.001))
        if (f.inputTime > step - 0.03 && f.inputTime < step + 0.3)
        {
            const double cents = std::abs (centsBetween (f.hz, 440.0));
            if (cents > worst)
            {
                worst = cents;
                worstAt = f.inputTime - step;
            }
            ++count;
        }
    EXPECT_GT (count, 300);
    EXPECT_LT (worst, 4.0) << "at " << worstAt * 1000.0 << " ms from the step";
}

namespace
{
constexpr int kMajor[] = { 0, 2, 4, 5, 7, 9, 11 };

// Tries the C major notes from 0 to 131 and keeps the nearest, so 61.3 gives 62. A tie goes to the
// lower note, as 61.0 goes to 60, because only a strictly smaller distance replaces the best.
double nearestMajorNote (double midi)
{
    double best = 0.0, bestDistance = 1e9;
    for (int octave = 0; octave < 11; ++octave)
        for (const int degree : kMajor)
        {
            const double note = 12.0 * octave + degree;
            if (std::abs (midi - note) < bestDistance)
            {
                bestDistance = std::abs (midi - note);
                best = note;
            }
        }
    return best;
}

/** The preset singer's phrase moved onto C major, each note sung 20 to 45 cents off. */
SyntheticVoiceSettings detunedSinger (SyntheticVoiceSettings settings, std::mt19937& random)
{
    // At most 45 cents keeps the detuned note less than half a semitone from its target. The
    // closest notes of the scale, E-F and B-C, are a semitone apart, so the intended note stays
    // the nearest.
    std::uniform_real_distribution<double> amount (20.0, 45.0);
    for (auto& note : settings.notes)
    {
        const double sign = random() % 2 == 0 ? 1.0 : -1.0;
        note.midiPitch = nearestMajorNote (note.midiPitch) + sign * amount (random) / 100.0;
    }
    return settings;
}

std::mt19937 seededRandom (std::uint32_t seed)
{
    std::printf ("seed %u\n", seed);
    return std::mt19937 (seed);
}

// Carries the latency along with the audio because the processor it came from is gone when
// correctToCMajor returns.
struct Corrected
{
    juce::AudioBuffer<float> output;
    int latency = 0;
};

/** The voice corrected to C major at the fastest retune. */
Corrected correctToCMajor (const SyntheticVoiceClip& voice, bool live)
{
    KelmoraAudioProcessor processor;
    setParameter (processor, "key", 0.0f);
    setParameter (processor, "scale", 1.0f);
    setParameter (processor, "retuneSpeed", 200.0f);
    setParameter (processor, "liveMode", live ? 1.0f : 0.0f);
    auto output = correct (processor, voice);
    return { std::move (output), processor.getLatencySamples() };
}
} // namespace

TEST (LiveCorrectionMeasurement, SingersDetunedFromCMajorAtTheFastestRetune)
{
    // One generator serves both modes and keeps running, so the Live pass gets other detunings
    // than the normal pass.
    auto random = seededRandom (2024);

    struct Singer
    {
        const char* name;
        SyntheticVoiceSettings settings;
        double minHz, maxHz;
    };
    const Singer singers[] = {
        { "low male", SyntheticVoice::lowMale(), 60.0, 200.0 },
        { "tenor", SyntheticVoice::tenor(), 150.0, 450.0 },
        { "alto", SyntheticVoice::alto(), 200.0, 600.0 },
        { "soprano", SyntheticVoice::soprano(), 350.0, 1100.0 },
    };

    for (const bool live : { false, true })
    {
        double allSum = 0.0;
        int allCount = 0, allWithin = 0;
        for (const auto& singer : singers)
        {
            const auto voice = SyntheticVoice::render (detunedSinger (singer.settings, random));
            const auto corrected = correctToCMajor (voice, live);

            double sum = 0.0;
            int count = 0, within = 0;
            for (const auto& f : measureOutput (corrected.output, 44100.0, corrected.latency, singer.minHz, singer.maxHz))
            {
                // Index of the rendered voice's frame nearest to this time. The condition below
                // tests for a negative time first, so an index wrapped round from a negative
                // number is not used.
                const auto frame = (size_t) std::lround (f.inputTime / SyntheticVoiceClip::frameSeconds);
                if (f.inputTime < 0.0 || frame >= voice.frames.size() || ! voice.frames[frame].voiced)
                    continue;
                const double midi = SyntheticVoice::hzToMidi (f.hz);
                // The distance is to whichever C major note is nearest to the output, so it cannot
                // exceed 100 cents, half of the scale's widest gap.
                const double cents = std::abs (midi - nearestMajorNote (midi)) * 100.0;
                sum += cents;
                within += cents <= 10.0 ? 1 : 0;
                ++count;
            }
            std::printf ("%-6s %-9s mean deviation %5.2f cents, within 10 cents %5.1f %% of %d voiced frames\n",
                         live ? "Live" : "normal", singer.name, sum / count, 100.0 * within / count, count);
            allSum += sum;
            allCount += count;
            allWithin += within;
            ASSERT_GT (count, 300) << singer.name;
        }
        const double mean = allSum / allCount;
        const double share = (double) allWithin / allCount;
        std::printf ("%-6s all       mean deviation %5.2f cents, within 10 cents %5.1f %%\n", live ? "Live" : "normal",
                     mean, 100.0 * share);
        // The aims are a mean under 3 cents and over 90 % within 10 cents. Floors at
        // about 1.5 times the measured mean and share outside 10 cents (normal mode
        // 0.90 cents and 2.2 %, Live mode 2.04 cents and 3.0 %).
        EXPECT_LT (mean, live ? 3.0 : 1.35) << (live ? "Live" : "normal");
        EXPECT_GT (share, live ? 0.955 : 0.967) << (live ? "Live" : "normal");
    }
}

TEST (LiveCorrection, HighSopranoNotesComeOutOnTheNote)
{
    // C6 to F6, each in tune and 30 cents off, at the default settings: the
    // detector follows voices up to 1400 Hz, so the shifters must too.
    std::vector<SyntheticNote> notes;
    // Gives twelve notes, each semitone first in tune and then 30 cents off: 84, 84.3, 85, 84.7
    // and so on. Even notes go sharp and odd ones flat.
    for (int note = 84; note <= 89; ++note)
        for (const double offset : { 0.0, note % 2 == 0 ? 0.3 : -0.3 })
            notes.push_back ({ note + offset, 0.6, 0.15 });

    for (const double rate : { 44100.0, 48000.0 })
    {
        auto settings = plainTenor (notes);
        settings.voiceType = VoiceType::soprano;
        settings.sampleRate = rate;
        settings.leadInSeconds = 0.1;
        const auto voice = SyntheticVoice::render (settings);

        for (const bool live : { false, true })
        {
            KelmoraAudioProcessor processor;
            setParameter (processor, "liveMode", live ? 1.0f : 0.0f);
            const auto out = OfflineProcessorRunner::run (processor, voice.toBuffer (2), rate).output;
            const auto frames = measureOutput (out, rate, processor.getLatencySamples(), 700.0, 1500.0);

            for (const auto& note : voice.notes)
            {
                // Rounding finds the target, as the offset is under half a semitone: 84.3 goes to
                // 84 and 84.7 to 85.
                const double target = SyntheticVoice::midiToHz (std::round (note.midiPitch));
                double sum = 0.0;
                int count = 0;
                for (const auto& f : frames)
                    if (f.inputTime > note.startSeconds + 0.2 && f.inputTime < note.endSeconds - 0.05)
                    {
                        sum += std::abs (centsBetween (f.hz, target));
                        ++count;
                    }
                const auto where = ::testing::Message() << (live ? "Live" : "normal") << " at " << rate << " Hz, note "
                                                        << note.midiPitch;
                ASSERT_GT (count, 50) << where;
                EXPECT_LT (sum / count, 5.0) << where;
            }
        }
    }
}

namespace
{
/** The worst single-sample step of the output against the largest input step
    around the same input time: a splice or an onset that clicks shows as a step
    far above anything in the input. The shifters move a glottal pulse by up to
    one period, so the search reaches 5 ms plus the longest sung period. */
struct WorstStep
{
    double ratio = 0.0;
    double seconds = 0.0;
    float step = 0.0f;
};

WorstStep worstStepAgainstInput (const juce::AudioBuffer<float>& output, const SyntheticVoiceClip& voice, int latency)
{
    const auto& input = voice.samples;
    const int n = (int) input.size();
    double lowestHz = 2000.0;
    for (const auto& note : voice.notes)
        lowestHz = std::min (lowestHz, SyntheticVoice::midiToHz (note.midiPitch));
    // For a lowest note of 110 Hz this is 5 ms + 9.09 ms, or 621 samples at 44100 Hz.
    const int reach = (int) std::lround ((0.005 + 1.0 / lowestHz) * voice.sampleRate);
    std::vector<float> inputStep ((size_t) n, 0.0f);
    for (int i = 1; i < n; ++i)
        inputStep[(size_t) i] = std::abs (input[(size_t) i] - input[(size_t) i - 1]);

    // Largest input step within +-reach of each input time (sliding maximum).
    std::vector<float> nearby ((size_t) n, 0.0f);
    // Indices in rising order with falling steps, so the front is the largest in reach. A later
    // step that is at least as large pushes out earlier ones, since it also stays in reach longer.
    // Each index enters once, which keeps the search linear in the clip's length.
    std::deque<int> window;
    for (int i = 0, next = 0; i < n; ++i)
    {
        for (; next < n && next <= i + reach; ++next)
        {
            while (! window.empty() && inputStep[(size_t) window.back()] <= inputStep[(size_t) next])
                window.pop_back();
            window.push_back (next);
        }
        // The window cannot run empty here: the index pushed last is i or later, and it leaves
        // from the back only when a newer one follows.
        while (window.front() < i - reach)
            window.pop_front();
        nearby[(size_t) i] = inputStep[(size_t) window.front()];
    }

    WorstStep worst;
    // Starts one past the latency so that both samples of the step belong to input time 0 or
    // later. The output may be at most latency samples longer than the input, or the index into
    // nearby would run past its end.
    for (int o = latency + 1; o < output.getNumSamples(); ++o)
    {
        const float step = std::abs (output.getSample (0, o) - output.getSample (0, o - 1));
        // The added 1.0e-4 avoids a division by zero in silence and keeps tiny steps there from
        // counting: against a silent input a step of 0.0001 gives a ratio of 1, below the limit of
        // 1.6.
        const double ratio = step / (nearby[(size_t) (o - latency)] + 1.0e-4);
        if (ratio > worst.ratio)
            worst = { ratio, (o - latency) / voice.sampleRate, step };
    }
    return worst;
}
} // namespace

TEST (LiveCorrection, NoClicksOnTheSyntheticSingers)
{
    auto random = seededRandom (2024);
    const SyntheticVoiceSettings singers[] = { SyntheticVoice::lowMale(), SyntheticVoice::tenor(), SyntheticVoice::alto(),
                                               SyntheticVoice::soprano() };
    for (const auto& singer : singers)
    {
        // Rendered once per singer, so both modes are judged on the same phrase. Seed and order of
        // the singers match the measurement test, whose normal pass therefore has the same
        // detunings.
        const auto voice = SyntheticVoice::render (detunedSinger (singer, random));
        for (const bool live : { false, true })
        {
            const auto corrected = correctToCMajor (voice, live);
            const auto worst = worstStepAgainstInput (corrected.output, voice, corrected.latency);
            std::printf ("%-6s voice type %d: worst step %.4f, %.2f x the input's nearby steps, at %.3f s\n",
                         live ? "Live" : "normal", (int) singer.voiceType, worst.step, worst.ratio, worst.seconds);
            EXPECT_LT (worst.ratio, 1.6) << (live ? "Live" : "normal") << ", voice type " << (int) singer.voiceType
                                         << " at " << worst.seconds << " s";
        }
    }
}
