/*
 * Measures a mono take and hands the measures to a rule set that proposes an editing algorithm for
 * it. classifyFeatures slides a window over the samples to get one record per hop, derives a level
 * gate from those records, then fills the result in two steps: shares over the active frames, and
 * measures around the detected onsets. The onset step also reads a finer level envelope, because a
 * spectrum window is far longer than the 10 ms that count as a fast attack. The decision comes
 * last, since it reads the finished measures. When progress asks to stop, the result is null; a
 * take that cannot be judged still gives a result with a reason.
 */
#include "manual/analysis/SourceClassification.h"

#include "manual/analysis/AnalysisStatistics.h"
#include "manual/analysis/EngineEventAnalysis.h"
#include "manual/analysis/SourceClassificationRules.h"
#include "manual/analysis/WorkMeter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
    constexpr int framesPerClassificationCheck = 16; // a frame costs tens of microseconds
    constexpr float confidentClarity = 0.5f;
    constexpr double confidentPitchWindow = 0.006; // seconds either side of a frame centre

    /** One spectrum frame of the classification. */
    struct Frame
    {
        double time = 0.0;          // centre of the window, seconds
        float levelDb = 0.0f;
        float flux = 0.0f;
        float flatness = 0.0f;
        // Stays at 1 when no confident pitch lies near; measureActivity reads it only together
        // with hasPitch.
        float inharmonicity = 1.0f;
        float secondPitch = -1.0f;  // MIDI of a second simultaneous pitch, or -1
        float highRatio = 0.0f;     // power at or above 5 kHz / total power
        bool hasPitch = false;      // a confident analysis pitch within 6 ms
        bool tonal = false;
        bool heldSecondPitch = false;
    };

    /** Transform size, hop and bin limits of one call. */
    struct Framing
    {
        int size = 0, hop = 0, lowBin = 0, bin80 = 0, topBin = 0, bin5k = 0, envelopeBlock = 0;
        double binHz = 0.0, harmonicCeiling = 0.0;

        // Bin numbers are frequencies divided by binHz. With a size of 2048 at 48 kHz a bin is
        // 23.4 Hz wide, which gives lowBin 1, bin80 3, bin5k 213 and topBin 341, with a hop of 480
        // samples and envelope blocks of 48 samples (1 ms).
        explicit Framing (double sampleRate)
        {
            size = stats::powerOfTwoSize (0.043, sampleRate, 256, 16384);
            hop = (int) std::max (1L, std::lround (0.01 * sampleRate));
            binHz = sampleRate / size;
            lowBin = (int) std::max (1L, std::lround (35.0 / binHz));
            bin80 = (int) std::max (1L, std::lround (80.0 / binHz));
            // The cap at size / 2 keeps indices inside the size / 2 + 1 bins of a spectrum. Below
            // a sample rate of about 11.1 kHz the 0.45 limit puts topBin under bin5k, and
            // highRatio is then 0.
            topBin = (int) std::min ((long) size / 2, std::lround (std::min (0.45 * sampleRate, 8000.0) / binHz));
            bin5k = (int) std::lround (5000.0 / binHz);
            harmonicCeiling = std::min (0.45 * sampleRate, 5000.0);
            envelopeBlock = (int) std::max (1L, std::lround (0.001 * sampleRate));
        }
    };

    /** Largest magnitude around frequency g: in [max(lowBin, c − w), min(topBin, c + w)]. */
    float peakAround (const std::vector<float>& magnitudes, double g, const Framing& framing)
    {
        const auto c = std::lround (g / framing.binHz);
        // Three percent is about half a semitone, so a slightly detuned partial still counts for
        // its note. At low frequencies that is less than a bin, hence the minimum of one bin
        // either side.
        const auto w = std::max (1L, std::lround (0.03 * g / framing.binHz));
        const auto from = std::max ((long) framing.lowBin, c - w), to = std::min ((long) framing.topBin, c + w);
        float peak = 0.0f;
        for (auto k = from; k <= to; ++k)
            peak = std::max (peak, magnitudes[(std::size_t) k]);
        return peak;
    }

    struct PitchGuess
    {
        float midi = -1.0f;
        float score = 0.0f;
    };

    /** The MIDI note 28..96 whose first ten harmonics are strongest in the magnitudes
        (the lower note of equal scores); a fundamental under a tenth of the largest
        magnitude is no candidate. */
    PitchGuess harmonicPitch (const std::vector<float>& magnitudes, const Framing& framing)
    {
        // The reference for the fundamental test is the largest magnitude of the spectrum passed
        // in. In the second search of measureFrames that is what remains after the first pitch was
        // removed, so a quieter note can still qualify.
        float largest = 0.0f;
        for (int k = framing.lowBin; k <= framing.topBin; ++k)
            largest = std::max (largest, magnitudes[(std::size_t) k]);
        const float floorMagnitude = 0.1f * largest;
        const double lowest = framing.lowBin * framing.binHz, top = framing.topBin * framing.binHz;

        PitchGuess best;
        for (int m = 28; m <= 96; ++m)
        {
            const double f = 440.0 * std::exp2 ((m - 69) / 12.0);
            if (f < lowest || peakAround (magnitudes, f, framing) < floorMagnitude)
                continue;
            float score = 0.0f;
            // Dividing by the square root of h makes high harmonics count less: the fourth has
            // half the weight of the fundamental. Without it, a note an octave too low could gain
            // as much from its upper harmonics as the real one does from its own.
            for (int h = 1; h <= 10 && h * f < top; ++h)
                score += peakAround (magnitudes, h * f, framing) / std::sqrt ((float) h);
            // A candidate needs a score: an all-zero spectrum holds no pitch.
            if (score > best.score)
                best = { (float) m, score };
        }
        return best;
    }

    /** The first analysis frame with a confident pitch in [time − 6 ms, time + 6 ms), or null. */
    const AnalysisFrame* confidentPitchNear (const Analysis& analysis, double time)
    {
        // Takes the earliest match in the range, not the one nearest to the frame centre.
        const auto [first, last] = analysis.framesIn (time - confidentPitchWindow, time + confidentPitchWindow);
        for (auto i = first; i < last; ++i)
        {
            const auto& frame = analysis.frames[i];
            if (frame.voicing == 2 && frame.f0Hz > 0.0f && frame.clarity >= confidentClarity)
                return &frame;
        }
        return nullptr;
    }

    /** 1 − power near the harmonics of f0 / power from 80 Hz to 5 kHz, in 0..1. */
    float inharmonicityOf (const std::vector<float>& power, double f0, const Framing& framing)
    {
        // The power total ends at 5 kHz or topBin, whichever is lower. An empty band or one
        // without power gives 1, the same value as a sound with nothing near its harmonics.
        const int upper = std::min (framing.topBin, framing.bin5k);
        if (framing.bin80 > upper)
            return 1.0f;
        double total = 0.0;
        for (int k = framing.bin80; k <= upper; ++k)
            total += power[(std::size_t) k];
        if (! (total > 0.0))
            return 1.0f;

        // f0 must be above zero or the harmonic loop would not end; confidentPitchNear returns
        // only such frames. A pitch above the ceiling leaves the harmonic sum at 0, so the result
        // is 1.
        double harmonic = 0.0;
        if (f0 <= framing.harmonicCeiling)
            for (int h = 1; h * f0 <= framing.harmonicCeiling; ++h)
            {
                const double c = (double) std::lround (h * f0 / framing.binHz);
                const double w = std::max (1.5, 0.03 * h * f0 / framing.binHz);
                // The conversion to int drops the fraction, so c = 10 with w = 1.5 covers bins 8
                // to 11.
                const int from = std::max (framing.bin80, (int) (c - w)), to = std::min (framing.topBin, (int) (c + w));
                for (int k = from; k <= to; ++k)
                    harmonic += power[(std::size_t) k];
            }
        // Neighbouring harmonic windows can overlap and count a bin twice, and the topmost window
        // can reach past the 5 kHz limit of the total. The quotient can therefore exceed 1, and
        // the clamp brings the result back to 0.
        return (float) std::clamp (1.0 - harmonic / total, 0.0, 1.0);
    }

    /** The spectrum frames of the take; false when cancelled. */
    bool measureFrames (const float* mono, std::int64_t count, double sampleRate, const Analysis& analysis,
                        const Framing& framing, const std::function<bool (float)>& progress, std::vector<Frame>& frames)
    {
        const int n = framing.size;
        const auto window = stats::periodicHann (n);
        juce::dsp::FFT fft (stats::fftOrder (n));
        // The real-only transform works in place and needs room for twice its size, although only
        // n samples go in.
        std::vector<float> buffer ((std::size_t) (2 * n));
        std::vector<float> power ((std::size_t) (n / 2 + 1), 0.0f);
        std::vector<float> magnitudes ((std::size_t) (n / 2 + 1), 0.0f);
        std::vector<float> previous ((std::size_t) (n / 2 + 1), 0.0f);
        // Needs count > n, which classifyFeatures checks first. With n = 2048, hop = 480 and count
        // = 3000 this is 951 / 480 + 1 = 2, matching the windows that start at 0 and 480.
        const auto total = (std::size_t) ((count - n - 1) / framing.hop) + 1; // windows with start + n < count
        frames.reserve (total);
        const WorkCount work;

        for (std::int64_t start = 0; start + n < count; start += framing.hop)
        {
            // The frame pass takes the first 90 percent of the progress range. The check also runs
            // before the first frame, so a job cancelled early does no transform.
            if (progress && frames.size() % framesPerClassificationCheck == 0 && ! progress (0.9f * (float) frames.size() / (float) total))
                return false;

            Frame frame;
            frame.time = (double) (start + n / 2) / sampleRate;
            // The level has to be taken here, while the buffer still holds the windowed samples;
            // the transform below overwrites them with the spectrum.
            frame.levelDb = stats::meanPowerDb (stats::windowFrame (mono + start, window, buffer), n);
            fft.performRealOnlyForwardTransform (buffer.data(), true);
            for (int k = 0; k <= n / 2; ++k)
            {
                // The transform leaves real and imaginary parts in turn, so bin k sits at 2k and
                // 2k + 1.
                const float re = buffer[(std::size_t) (2 * k)], im = buffer[(std::size_t) (2 * k + 1)];
                power[(std::size_t) k] = re * re + im * im;
                magnitudes[(std::size_t) k] = std::sqrt (power[(std::size_t) k]);
            }

            double totalPower = 0.0, logSum = 0.0, highPower = 0.0, flux = 0.0;
            for (int k = framing.bin80; k <= framing.topBin; ++k)
            {
                const double p = power[(std::size_t) k];
                totalPower += p;
                logSum += std::log (p + 1e-20);
                if (k >= framing.bin5k)
                    highPower += p;
                auto& before = previous[(std::size_t) k];
                // Only rising bins add to the flux, so a decaying note gives little. The previous
                // magnitudes must be stored here, before the harmonic removal below writes zeros
                // into the array; otherwise the next frame would see those bins as newly risen.
                flux += std::max (0.0f, magnitudes[(std::size_t) k] - before);
                before = magnitudes[(std::size_t) k];
            }
            const double bins = framing.topBin - framing.bin80 + 1;
            // Dividing by the root of the total power makes the flux independent of loudness:
            // doubling the signal doubles both parts.
            frame.flux = (float) (flux / std::sqrt (totalPower + 1e-20));
            // Geometric mean over arithmetic mean of the bin powers: near 1 for an even spectrum,
            // near 0 when a few bins dominate. Two bins with powers 1 and 9 give 3 / 5 = 0.6. A
            // frame without power gets 1 and so does not count as tonal.
            frame.flatness = totalPower > 0.0 && bins > 0 ? (float) (std::exp (logSum / bins) / (totalPower / bins)) : 1.0f;
            frame.highRatio = totalPower > 0.0 ? (float) (highPower / totalPower) : 0.0f;

            const auto first = harmonicPitch (magnitudes, framing);
            // Candidates start at note 28, so a positive value means that a pitch was found.
            if (first.midi > 0.0f)
            {
                // Silence the first pitch's harmonics and look for a second one.
                const double f0 = 440.0 * std::exp2 ((first.midi - 69.0) / 12.0);
                for (int h = 1; h <= 10 && h * f0 < framing.topBin * framing.binHz; ++h)
                {
                    const auto c = std::lround (h * f0 / framing.binHz);
                    // At least two bins either side are cleared, one more than the search in
                    // peakAround takes, so that the flanks of a removed peak are less likely to
                    // return as a second pitch. Only the magnitudes are cleared; the power stays
                    // whole for inharmonicityOf.
                    const auto w = std::max (2L, std::lround (0.03 * h * f0 / framing.binHz));
                    for (auto k = std::max ((long) framing.lowBin, c - w); k <= std::min ((long) framing.topBin, c + w); ++k)
                        magnitudes[(std::size_t) k] = 0.0f;
                }
                const auto second = harmonicPitch (magnitudes, framing);
                // A second pitch must be at least note 43, score at least 0.33 of the first and
                // lie two semitones or more away. With a first score of 3.0 the second needs 0.99.
                if (second.midi >= 43.0f && second.score >= 0.33f * first.score && std::abs (second.midi - first.midi) >= 2.0f)
                    frame.secondPitch = second.midi;
            }

            if (const auto* pitched = confidentPitchNear (analysis, frame.time))
            {
                frame.hasPitch = true;
                frame.inharmonicity = inharmonicityOf (power, pitched->f0Hz, framing);
            }
            frame.tonal = first.midi > 0.0f && frame.flatness < 0.3f;
            frames.push_back (frame);
            work.frames (1);
        }

        // Pitches here are whole notes, so a difference of at most 0.5 means the same note in two
        // frames running. This drops second pitches that flash up in a single frame. The first
        // frame has no predecessor and is never held.
        for (std::size_t i = 1; i < frames.size(); ++i)
            frames[i].heldSecondPitch = frames[i].tonal && frames[i].secondPitch > 0.0f && frames[i - 1].secondPitch > 0.0f
                                        && std::abs (frames[i].secondPitch - frames[i - 1].secondPitch) <= 0.5f;
        return true;
    }

    /** Shares over the active frames; false when fewer than ten frames are active. */
    bool measureActivity (const std::vector<Frame>& frames, const Analysis& analysis, float gate, const Framing& framing,
                          double sampleRate, SourceClassification& c)
    {
        std::vector<float> flatness, inharmonicity, clarity;
        int active = 0, tonal = 0, held = 0, pitched = 0;
        for (const auto& frame : frames)
        {
            if (frame.levelDb < gate)
                continue;
            ++active;
            flatness.push_back (frame.flatness);
            tonal += frame.tonal ? 1 : 0;
            held += frame.heldSecondPitch ? 1 : 0;
            if (frame.hasPitch)
            {
                ++pitched;
                inharmonicity.push_back (frame.inharmonicity);
            }
        }
        // Clarity comes from the voiced frames of the pitch analysis over the whole take, without
        // the level gate used above.
        for (const auto& frame : analysis.frames)
            if (frame.voicing == 2 && frame.clarity > 0.0f)
                clarity.push_back (frame.clarity);

        // These two are written before the early return, so a mostly silent take still reports how
        // much of it was active. The division needs at least one frame, which the length check in
        // classifyFeatures ensures.
        c.activeShare = (float) active / (float) frames.size();
        c.activeSeconds = (double) active * framing.hop / sampleRate;
        if (active < 10)
            return false;

        c.voicedShare = (float) pitched / (float) active;
        c.medianClarity = stats::upperMedian (clarity);
        c.medianFlatness = stats::upperMedian (flatness);
        c.medianInharmonicity = stats::upperMedian (inharmonicity, 1.0f);
        c.tonalShare = (float) tonal / (float) active;
        // A held frame is also a tonal one by construction, so this share stays within 0..1.
        c.polyShare = tonal > 0 ? (float) held / (float) tonal : 0.0f;
        return true;
    }

    /** The per-onset measures: tail tonality, decay, attack time, tail drop, attack character, tail pitch. */
    void measureOnsets (const std::vector<Frame>& frames, const std::vector<std::size_t>& onsets, const std::vector<float>& envelope,
                        const Analysis& analysis, const Framing& framing, double sampleRate, SourceClassification& c)
    {
        if (onsets.empty())
            return;
        const auto frameCount = frames.size();
        const auto blocks = (std::int64_t) envelope.size();
        // A frame's time is the centre of its window, and the sound that raised its flux can lie
        // anywhere within that window. The envelope is therefore searched half a window to either
        // side.
        const double halfWindow = framing.size / (2.0 * sampleRate);
        const auto blockAt = [&] (double seconds) { return envelopeBlockAt (seconds, sampleRate, framing.envelopeBlock, blocks); };
        const auto tailFrames = (std::size_t) std::lround (0.35 * sampleRate / framing.hop);
        const auto decayFrames = (std::size_t) std::lround (0.25 * sampleRate / framing.hop);
        const auto tailBlocks = (std::int64_t) (0.35 * sampleRate / framing.envelopeBlock);

        int tailTonal = 0, tailTotal = 0, fast = 0, broadband = 0, overPitch = 0;
        std::vector<float> decays, attacks, drops, spreads;
        for (std::size_t k = 0; k < onsets.size(); ++k)
        {
            const auto o = onsets[k];
            const double t = frames[o].time;

            // Skips the onset frame and the one after it, which still contain the attack. The tail
            // is not cut at the next onset, so in dense playing a frame can count for several
            // onsets.
            for (auto i = o + 2; i < std::min (o + tailFrames, frameCount); ++i)
            {
                ++tailTotal;
                tailTonal += frames[i].tonal ? 1 : 0;
            }

            // The level often still rises after the flux peak, so the decay is measured from the
            // loudest of the ten frames starting at the onset.
            auto peak = o;
            for (auto i = o; i < std::min (o + 10, frameCount); ++i)
                if (frames[i].levelDb > frames[peak].levelDb)
                    peak = i;
            // The drop is taken over a quarter of a second, and times four makes it dB per second:
            // 6 dB gives 24 dB/s. The index is held at the last frame so that an onset near the
            // end reads no further.
            decays.push_back ((frames[peak].levelDb - frames[std::min (peak + decayFrames, frameCount - 1)].levelDb) * 4.0f);

            if (blocks > 0)
            {
                const auto from = blockAt (t - halfWindow), to = blockAt (t + halfWindow);
                auto loudest = from;
                for (auto j = from; j <= to; ++j)
                    if (envelope[(std::size_t) j] > envelope[(std::size_t) loudest])
                        loudest = j;
                // Walks back from the loudest block while the block before is less than 20 dB
                // below it. With 1 ms blocks, seven steps give an attack of 7 ms, which counts as
                // fast. The walk stops at the start of the search range, which limits the longest
                // attack.
                auto begin = loudest;
                while (begin > from && envelope[(std::size_t) begin - 1] > envelope[(std::size_t) loudest] - 20.0f)
                    --begin;
                const float attack = (float) ((double) (loudest - begin) * framing.envelopeBlock * 1000.0 / sampleRate);
                attacks.push_back (attack);
                fast += attack <= 10.0f ? 1 : 0;

                // The tail ends after 350 ms, at the end of the envelope or where the next onset's
                // window begins, whichever is first. It keeps at least the loudest block itself:
                // min_element on an empty range would return a position that must not be read.
                // With that single block the drop is 0.
                auto tailEnd = std::min (loudest + tailBlocks, blocks);
                if (k + 1 < onsets.size())
                    tailEnd = std::min (tailEnd, std::max (blockAt (frames[onsets[k + 1]].time - halfWindow), loudest + 1));
                const auto lowest = *std::min_element (envelope.begin() + loudest, envelope.begin() + std::max (tailEnd, loudest + 1));
                drops.push_back (envelope[(std::size_t) loudest] - lowest);
            }

            float attackFlatness = 0.0f, attackHigh = 0.0f;
            for (auto i = o; i < std::min (o + 3, frameCount); ++i)
            {
                attackFlatness = std::max (attackFlatness, frames[i].flatness);
                attackHigh = std::max (attackHigh, frames[i].highRatio);
            }
            broadband += attackFlatness >= 0.15f ? 1 : 0;
            // Counts an onset when pitch sounds both before and at it while the share above 5 kHz
            // jumps. A rise from 0.002 to 0.012 counts, since it passes both 0.01 and four times
            // 0.002.
            overPitch += (o > 0 && frames[o - 1].tonal && frames[o].tonal && attackHigh >= 0.01f
                          && attackHigh >= 4.0f * frames[o - 1].highRatio) ? 1 : 0;

            // Starts 40 ms after the onset to leave out the attack, where the pitch is still
            // settling.
            const auto [first, last] = analysis.framesIn (t + 0.04, t + 0.25);
            float low = 0.0f, high = 0.0f;
            int pitched = 0;
            for (auto i = first; i < last; ++i)
            {
                const auto& frame = analysis.frames[i];
                if (frame.voicing != 2 || frame.clarity < confidentClarity)
                    continue;
                low = pitched == 0 ? frame.midi : std::min (low, frame.midi);
                high = pitched == 0 ? frame.midi : std::max (high, frame.midi);
                ++pitched;
            }
            // At least five confident pitches are needed before their range says anything about
            // the tail; otherwise this onset adds no spread.
            if (pitched > 4)
                spreads.push_back (high - low);
        }

        const auto count = (float) onsets.size();
        c.tailTonalShare = tailTotal > 0 ? (float) tailTonal / (float) tailTotal : 0.0f;
        c.decayDbPerSecond = stats::upperMedian (decays);
        c.attackMs = stats::upperMedian (attacks);
        c.fastAttackShare = (float) fast / count;
        c.tailDropDb = stats::upperMedian (drops);
        c.broadbandShare = (float) broadband / count;
        c.tailSpreadSemitones = stats::upperMedian (spreads, -1.0f);
        c.drumOverPitchShare = (float) overPitch / count;
    }
} // namespace

// Both lists run in step, one entry per frame. The threshold adapts to the take, so a steadily
// noisy recording needs larger peaks than a quiet, even one.
std::vector<std::size_t> classification::onsetFrames (const std::vector<float>& flux, const std::vector<float>& levelDb,
                                                      float gate, double hopSeconds)
{
    std::vector<float> active;
    for (std::size_t i = 0; i < flux.size(); ++i)
        if (levelDb[i] >= gate)
            active.push_back (flux[i]);
    // The same list is reused: first it gives the median, then its values become distances from
    // it, whose median is the deviation.
    const float median = stats::upperMedian (active);
    for (auto& value : active)
        value = std::abs (value - median);
    // The floor matters for very even sound. If the active flux is 0.1 throughout, the deviation
    // is 0 and the threshold becomes 0.104 instead of 0.1, so tiny ripples do not pass.
    const float threshold = median + 4.0f * std::max (stats::upperMedian (active), 0.001f);

    std::vector<std::size_t> onsets;
    // The bounds leave a neighbour on both sides. On a run of equal values the last frame is the
    // peak, and of two peaks closer than 60 ms the earlier stays even if the later is stronger.
    // The 1e-9 keeps a gap of exactly 60 ms from failing through rounding.
    for (std::size_t i = 1; i + 1 < flux.size(); ++i)
        if (levelDb[i] >= gate - 6.0f && flux[i] > threshold && flux[i] >= flux[i - 1] && flux[i] > flux[i + 1]
            && (onsets.empty() || (double) (i - onsets.back()) * hopSeconds >= 0.06 - 1e-9))
            onsets.push_back (i);
    return onsets;
}

std::shared_ptr<const SourceClassification> classifyFeatures (const float* mono,
                                                              std::int64_t count,
                                                              double sampleRate,
                                                              const Analysis& analysis,
                                                              const std::function<bool (float)>& progress)
{
    auto result = std::make_shared<SourceClassification>();
    auto& c = *result;
    // The negated comparison also rejects a sample rate that is not a number.
    if (mono == nullptr || count < 1 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
    {
        c.reasons.add ("No audio to judge");
        return result;
    }

    const Framing framing (sampleRate);
    // Equality counts as too short because measureFrames takes only windows that end before the
    // last sample. Passing this check guarantees at least one frame.
    if ((std::int64_t) framing.size >= count)
    {
        c.reasons.add ("Too short to judge");
        return result;
    }

    std::vector<Frame> frames;
    if (! measureFrames (mono, count, sampleRate, analysis, framing, progress, frames))
        return nullptr;

    // The steps between the frame pass and the envelope each take tens of
    // milliseconds on a half-hour take: ask in between so a cancel stays prompt.
    const auto stopped = [&progress] { return progress && ! progress (0.9f); };

    std::vector<float> levels;
    levels.reserve (frames.size());
    for (const auto& frame : frames)
        levels.push_back (frame.levelDb);
    // The same gate decides which frames are active in measureActivity and in onsetFrames, so both
    // work on the same set.
    const float gate = activeThreshold (levels);
    if (stopped())
        return nullptr;

    if (! measureActivity (frames, analysis, gate, framing, sampleRate, c))
    {
        c.reasons.add ("Mostly silence: nothing to judge");
        c.confidence = 0.2f;
        return progress && ! progress (1.0f) ? nullptr : result;
    }

    if (stopped())
        return nullptr;

    std::vector<float> flux;
    flux.reserve (frames.size());
    for (const auto& frame : frames)
        flux.push_back (frame.flux);
    const auto onsets = classification::onsetFrames (flux, levels, gate, framing.hop / sampleRate);
    if (stopped())
        return nullptr;
    // The half-second minimum keeps a short sound from showing an inflated rate: three onsets in
    // 0.2 s give 6 per second, not 15.
    c.onsetRate = (float) ((double) onsets.size() / std::max (c.activeSeconds, 0.5));
    const auto envelope = envelopeDb (mono, count, framing.envelopeBlock, [&] { return ! progress || progress (0.92f); });
    if (! envelope || (progress && ! progress (0.97f)))
        return nullptr;
    measureOnsets (frames, onsets, *envelope, analysis, framing, sampleRate, c);

    // Must follow both measuring steps and the onset rate, since the rules read all of them.
    classification::decide (c);
    if (progress && ! progress (1.0f))
        return nullptr;
    return result;
}
} // namespace kelmora::manual
