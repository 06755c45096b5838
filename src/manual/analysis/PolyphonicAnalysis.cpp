/*
 * Turns a mono signal into the notes of a chord by tracking harmonic series through overlapping
 * spectrum frames. Each frame becomes a list of peaks, from which fundamentals are taken greedily:
 * the best series wins, its peaks are marked as claimed, and the search runs again on what is
 * left. The resulting candidates extend open tracks or start new ones, so frames must be handled
 * in ascending order. A track that goes unmatched for several frames is closed and kept only if it
 * is long and strong enough. The kept tracks are then sorted, turned into timed notes and stored
 * beside them in a copy of the incoming analysis.
 */
#include "manual/analysis/PolyphonicAnalysis.h"

#include "manual/analysis/AnalysisStatistics.h"
#include "manual/analysis/EngineEventAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelmora::manual
{
namespace
{
    constexpr int lowestNote = 28;  // E1
    constexpr int highestNote = 96; // C7
    // Limits the search rounds of findCandidates only; addContinuations can push a frame's list
    // beyond this number.
    constexpr int maxCandidates = 6;
    constexpr int maxHarmonics = 12;
    // A track last matched in frame 10 can still be resumed in frame 14, bridging 11 to 13; if
    // frame 14 misses it too, it is closed at the end of that frame.
    constexpr int missedFramesToFinish = 4;
    // Just over half a semitone, a frequency ratio of about 1.035: from 440 Hz a track may step up
    // to about 455.5 Hz between matches.
    constexpr float matchSemitones = 0.6f;

    /** A spectral peak of one frame. */
    struct Peak
    {
        float frequency = 0.0f; // Hz
        float amplitude = 0.0f; // linear
        // Claimed peaks cannot refine or serve as a fundamental, but still count at half weight as
        // overtones of another series.
        bool claimed = false;   // taken by a series found earlier in the same frame
    };

    /** One fundamental found in a frame. */
    struct Candidate
    {
        float midi = 0.0f;
        float frequency = 0.0f;
        // Score relative to the strongest series of the same frame, so the first candidate has
        // exactly 1 and values from different frames say nothing about absolute level.
        float salience = 0.0f;
        float amplitudeSum = 0.0f;
        float inharmonicity = 0.0f;
    };

    /** How well a fundamental explains the peaks. */
    struct HarmonicSeries
    {
        double f0 = 0.0;
        double score = 0.0;
        double amplitudeSum = 0.0;
        double inharmonicity = 0.0;
        // Only the first harmonicCount entries are meaningful; the rest stay 0, which would
        // otherwise read as a valid peak index.
        std::array<int, maxHarmonics> harmonics {}; // peak index per harmonic number from 1, or -1
        int harmonicCount = 0;
    };

    // Needs hz above 0, since the logarithm has no finite value there. 440 Hz gives 69 and 220 Hz
    // gives 57.
    float midiOf (double hz) { return (float) (12.0 * std::log2 (hz / 440.0) + 69.0); }

    /** Index of the peak within [target − tolerance, target + tolerance] closest to
        target (the higher one of equal distances), or -1. Peaks ascend in frequency. */
    int closestPeak (const std::vector<Peak>& peaks, double target, double tolerance, bool unclaimedOnly)
    {
        const auto low = target - tolerance;
        // The binary search relies on findPeaks having pushed the peaks in ascending frequency,
        // and so does ending the loop at the first peak above the window.
        auto it = std::lower_bound (peaks.begin(), peaks.end(), low,
                                    [] (const Peak& peak, double f) { return (double) peak.frequency < f; });
        int best = -1;
        double bestDistance = 0.0;
        for (; it != peaks.end() && (double) it->frequency <= target + tolerance; ++it)
        {
            if (unclaimedOnly && it->claimed)
                continue;
            const double distance = std::abs ((double) it->frequency - target);
            if (best < 0 || distance <= bestDistance)
            {
                best = (int) (it - peaks.begin());
                bestDistance = distance;
            }
        }
        return best;
    }

    // Scores how well one fundamental explains the peaks. f0 is only a starting guess: it is first
    // refined from nearby peaks, then overtones are collected one by one while the stretch
    // estimate grows with them. The score stays 0 when nothing usable is found, which callers
    // treat as no series. The peaks are not changed; the caller decides whether to claim them.
    HarmonicSeries series (const std::vector<Peak>& peaks, double f0, double binHz, double maxFrequency)
    {
        HarmonicSeries result;
        if (maxFrequency <= f0 || peaks.empty())
            return result;

        // Refine the fundamental from the first four harmonics that are still free.
        double numerator = 0.0, denominator = 0.0;
        for (int k = 1; k <= 4 && k * f0 < maxFrequency; ++k)
        {
            // The 3 percent window is about half a semitone either way, so the windows of
            // neighbouring semitone guesses meet and no pitch falls between them.
            const int index = closestPeak (peaks, k * f0, 0.03 * k * f0, true);
            if (index < 0)
                continue;
            const auto& peak = peaks[(std::size_t) index];
            // Each harmonic votes for the fundamental with its frequency divided by k, weighted by
            // amplitude. With a guess of 110 Hz, peaks at 111 Hz (amplitude 1) and 221 Hz (0.5)
            // give (111 + 55.25) / 1.5, about 110.8 Hz.
            numerator += ((double) peak.frequency / k) * peak.amplitude;
            denominator += peak.amplitude;
        }
        if (! (denominator > 0.0))
            return result;
        result.f0 = numerator / denominator;

        double bSum = 0.0, wSum = 0.0, fundamentalWeight = 0.0, largestWeight = 0.0;
        for (int i = 1; i <= maxHarmonics && i * result.f0 < maxFrequency; ++i)
        {
            // Uses the overtones matched so far, so the prediction follows a stiff string upwards;
            // it is 0 until a harmonic from the third on has matched.
            const double stretch = wSum > 0.0 ? bSum / wSum : 0.0;
            const double expected = i * result.f0 * std::sqrt (1.0 + stretch * i * i);
            // The relative part grows with frequency, while the 0.6 bin part keeps the window
            // usable for low harmonics, where 0.6 percent is far less than one bin.
            const double tolerance = 0.006 * expected + 0.6 * binHz;
            // The fundamental must be a free peak, so a later round cannot find the same note
            // again on the same peak. Higher harmonics may reuse claimed ones.
            const int index = closestPeak (peaks, expected, tolerance, i == 1);
            // Misses are stored as well, which keeps slot h tied to harmonic h + 1.
            result.harmonics[(std::size_t) result.harmonicCount++] = index;
            if (index < 0)
                continue;

            const auto& peak = peaks[(std::size_t) index];
            // Half weight lets notes share overtones. After a 110 Hz series has claimed 330 Hz as
            // its third harmonic, a 165 Hz note can still use that peak as its second, but gains
            // less from it.
            const double weight = peak.amplitude * (peak.claimed ? 0.5 : 1.0);
            if (i == 1)
                fundamentalWeight = weight;
            // Higher harmonics count less: the fourth adds half its weight, the ninth a third.
            result.score += weight / std::sqrt ((double) i);
            result.amplitudeSum += weight;
            largestWeight = std::max (largestWeight, weight);
            // The first two harmonics are left out because dividing by a small i * i would turn
            // slight frequency errors into large stretch values.
            if (i >= 3)
            {
                const double ratio = peak.frequency / (i * result.f0);
                // Solves the stretch formula above for its coefficient. With f0 at 100 Hz, a
                // fourth harmonic at 401.6 Hz has ratio 1.004 and gives 0.008 / 16 = 0.0005; if it
                // is the first to contribute, the fifth is then expected near 503.1 Hz. The clamp
                // keeps a stray peak from bending the prediction downwards or too far up.
                bSum += std::clamp ((ratio * ratio - 1.0) / (i * i), 0.0, 0.002) * weight;
                wSum += weight;
            }
        }
        result.inharmonicity = wSum > 0.0 ? bSum / wSum : 0.0;
        // A 55 Hz guess on a 110 Hz note matches at its even harmonics but has no peak at 55 Hz,
        // so fundamentalWeight stays 0 and the series is rejected.
        if (fundamentalWeight < 0.1 * largestWeight)
            result.score = 0.0; // a series without its own fundamental is a sub-harmonic
        return result;
    }

    void claim (std::vector<Peak>& peaks, const HarmonicSeries& found)
    {
        for (int h = 0; h < found.harmonicCount; ++h)
            if (found.harmonics[(std::size_t) h] >= 0)
                peaks[(std::size_t) found.harmonics[(std::size_t) h]].claimed = true;
    }

    /** A track being built. */
    struct Open
    {
        // Pitch of the first frame until finishTrack replaces it with the median; matching uses
        // the last frequency instead, so a track can drift.
        float midi = 0.0f;
        float inharmonicity = 0.0f;
        std::int64_t firstFrame = 0;
        std::vector<float> frequencies;
        std::vector<float> salience;
        std::int32_t lastFrame = 0;
        float peakAmplitude = 0.0f;
        float floorAmplitude = 0.0f; // lowest amplitude sum since the last peak
        // One value per matched frame only, so bridged frames do not affect the median; it can
        // therefore be shorter than frequencies.
        std::vector<float> inharmonicities;
    };

    Open openTrack (const Candidate& c, std::int32_t frame)
    {
        Open track;
        track.midi = c.midi;
        track.firstFrame = frame;
        track.frequencies = { c.frequency };
        track.salience = { c.salience };
        track.lastFrame = frame;
        track.peakAmplitude = track.floorAmplitude = c.amplitudeSum;
        track.inharmonicities = { c.inharmonicity };
        return track;
    }

    /** Everything that stays fixed during one call. */
    struct PolyphonicFraming
    {
        int size = 0, hop = 0, minBin = 0, maxBin = 0;
        double binHz = 0.0, maxFrequency = 0.0, minTrackSeconds = 0.0;
    };

    /** Peaks of one frame's spectrum in dB (bins 1 .. size/2 − 1), ascending in frequency. */
    void findPeaks (const std::vector<float>& db, float frameMax, const PolyphonicFraming& framing, std::vector<Peak>& peaks)
    {
        peaks.clear();
        // A frame whose loudest bin is under -60 dB yields no peaks and hence no candidates, so it
        // counts as a missed frame for every open track.
        if (frameMax < -60.0f)
            return;
        for (int k = framing.minBin; k < framing.maxBin; ++k)
        {
            const float y0 = db[(std::size_t) k - 1], y1 = db[(std::size_t) k], y2 = db[(std::size_t) k + 1];
            // The strict test on the left and the loose one on the right report two equal
            // neighbouring bins once, at the first of them. Peaks more than 60 dB below the
            // frame's loudest bin are ignored.
            if (! (y0 < y1 && y2 <= y1 && y1 >= frameMax - 60.0f))
                continue;
            const float den = y0 - 2.0f * y1 + y2;
            // Fits a parabola through three dB values to place the peak between bins. Levels -20,
            // -10 and -14 give p = 0.5 * -6 / -14, about 0.21 bin upwards, and a height of about
            // -9.7 dB.
            const float p = std::abs (den) > 1e-6f ? std::clamp (0.5f * (y0 - y2) / den, -0.5f, 0.5f) : 0.0f;
            peaks.push_back ({ (float) ((k + p) * framing.binHz), std::pow (10.0f, (y1 - 0.25f * (y0 - y2) * p) / 20.0f), false });
        }
    }

    /** Up to six fundamentals, strongest first; returns the first one's score (0 when none). */
    float findCandidates (std::vector<Peak>& peaks, const PolyphonicFraming& framing, std::vector<Candidate>& candidates)
    {
        candidates.clear();
        double reference = 0.0;
        for (int round = 0; round < maxCandidates; ++round)
        {
            HarmonicSeries best;
            for (int m = lowestNote; m <= highestNote; ++m)
            {
                // Every semitone is tried as a guess, and series moves it to the pitch actually
                // present, so detuned notes keep their true frequency.
                auto s = series (peaks, 440.0 * std::exp2 ((m - 69) / 12.0), framing.binHz, framing.maxFrequency);
                if (s.score > best.score)
                    best = s;
            }
            // The first round accepts any positive score; later rounds stop once the best
            // remaining series falls below 15 percent of the first.
            if (! (best.score > 0.0) || (round > 0 && best.score < 0.15 * reference))
                break;
            if (round == 0)
                reference = best.score;
            candidates.push_back ({ midiOf (best.f0), (float) best.f0, (float) (best.score / reference),
                                    (float) best.amplitudeSum, (float) best.inharmonicity });
            // Must follow each accepted series, or the next round would find the same one again.
            claim (peaks, best);
        }
        return (float) reference;
    }

    /** Struck sounds: keeps a decaying note of the previous frame tracked when no
        candidate of this frame continues it. */
    void addContinuations (std::vector<Peak>& peaks, const std::vector<Open>& open, std::int32_t t, double reference,
                           const PolyphonicFraming& framing, std::vector<Candidate>& candidates)
    {
        for (const auto& track : open)
        {
            // Only tracks matched in the directly preceding frame are carried on; one already in a
            // gap has to be found again by the normal search.
            if (track.lastFrame != t - 1)
                continue;
            const double lastFrequency = track.frequencies.back();
            const float mLast = midiOf (lastFrequency);
            const bool continued = std::any_of (candidates.begin(), candidates.end(),
                                                [&] (const Candidate& c) { return std::abs (c.midi - mLast) <= matchSemitones; });
            if (continued)
                continue;
            // Starts from the track's own last frequency and looks at the peaks the candidates
            // left free, so a note too weak for the 15 percent limit can still be followed.
            const auto s = series (peaks, lastFrequency, framing.binHz, framing.maxFrequency);
            if (! (s.score > 0.0 && s.amplitudeSum >= 0.001 && std::abs (midiOf (s.f0) - mLast) <= matchSemitones))
                continue;
            // The floor of 0.2 equals the mean salience finishTrack demands, so a long quiet decay
            // does not by itself get the track dropped. The division needs a reference above 0,
            // which the caller checks.
            candidates.push_back ({ midiOf (s.f0), (float) s.f0, (float) std::max (s.score / reference, 0.2),
                                    (float) s.amplitudeSum, (float) s.inharmonicity });
            claim (peaks, s);
        }
    }

    /** The open track not yet taken, seen within the last four frames, nearest in pitch within 0.6 semitone
        (the later one of equal distances), or -1. */
    int matchTrack (const std::vector<Open>& open, const std::vector<bool>& taken, const Candidate& c, std::int32_t t)
    {
        int best = -1;
        float bestDistance = 0.0f;
        for (std::size_t i = 0; i < open.size(); ++i)
        {
            if (taken[i] || open[i].lastFrame < t - missedFramesToFinish)
                continue;
            const float distance = std::abs (midiOf (open[i].frequencies.back()) - c.midi);
            if (distance <= matchSemitones && (best < 0 || distance <= bestDistance))
            {
                best = (int) i;
                bestDistance = distance;
            }
        }
        return best;
    }

    // Appends one matched frame and keeps frequencies and salience gapless, so index i always
    // belongs to firstFrame + i.
    void extend (Open& track, const Candidate& c, std::int32_t t)
    {
        const float last = track.frequencies.back();
        for (auto frame = track.lastFrame + 1; frame < t; ++frame)
        {
            track.frequencies.push_back (last); // bridge a short gap
            track.salience.push_back (0.0f);
        }
        track.frequencies.push_back (c.frequency);
        track.salience.push_back (c.salience);
        track.inharmonicities.push_back (c.inharmonicity);
        track.lastFrame = t;
        // A new peak also resets the floor, so the floor describes only the decay since that peak.
        // The new-strike test in analysePoly depends on this pair.
        if (c.amplitudeSum > track.peakAmplitude)
            track.peakAmplitude = track.floorAmplitude = c.amplitudeSum;
        else
            track.floorAmplitude = std::min (track.floorAmplitude, c.amplitudeSum);
    }

    /** The track as kept, or nothing when it is too short or too weak. */
    void finishTrack (Open& track, const PolyphonicFraming& framing, double sampleRate, std::vector<PolyTrack>& tracks)
    {
        const auto n = track.frequencies.size();
        // Bridged frames count towards the length. With a hop of 512 at 44100 Hz, the 0.12 s
        // minimum needs 11 frames and the 0.06 s one for struck sounds needs 6.
        if ((double) framing.hop * (double) n / sampleRate < framing.minTrackSeconds)
            return;
        double salienceSum = 0.0;
        for (auto s : track.salience)
            salienceSum += s;
        // Bridged frames add 0 to the sum but still count in n, so a track full of gaps fails here
        // more easily.
        if (salienceSum / (double) n < 0.2)
            return;

        std::vector<float> pitches;
        for (auto f : track.frequencies)
            if (f > 0.0f)
                pitches.push_back (midiOf (f));
        if (! pitches.empty())
            track.midi = stats::upperMedian (pitches);
        if (! track.inharmonicities.empty())
            track.inharmonicity = stats::upperMedian (track.inharmonicities);
        // Moves the frame data out, so the caller must replace or erase the open track afterwards
        // and not read it again.
        tracks.push_back ({ track.midi, track.inharmonicity, track.firstFrame, std::move (track.frequencies), std::move (track.salience) });
    }

    /** Notes of the tracks; with `attack` their starts are sharpened on env1, the 1 ms envelope of `ms`-sample blocks. */
    std::vector<DetectedNote> notesOf (const std::vector<PolyTrack>& tracks, const std::vector<float>& env1, int ms,
                                       std::int64_t count, double sampleRate, bool attack, const PolyphonicFraming& framing)
    {
        const int f = framing.size, h = framing.hop;
        const auto blocks = (std::int64_t) env1.size();
        const double duration = (double) count / sampleRate;

        std::vector<DetectedNote> notes;
        for (const auto& track : tracks)
        {
            const auto n = (std::int64_t) track.frequencies.size();
            // A frame stands for the hop in the middle of its window. With size 4096 and hop 512,
            // a track of 20 frames from frame 10 runs from sample 6912 to 17152, exactly 20 hops.
            double start = ((double) track.firstFrame * h + (f - h) / 2) / sampleRate;
            if (attack && blocks >= 3)
            {
                // A sharper start: the steepest rise of the 1 ms level near the frame start.
                auto lo = (std::int64_t) std::floor ((start - 0.01) * sampleRate / ms);
                // Block 0 is excluded because each rise is measured against the block before it.
                lo = lo < 1 ? 1 : std::min (lo, blocks - 1);
                // The search reaches from 10 ms before the frame-based start to half a window
                // after it, since a window can pick up a strike well before its middle.
                auto hi = (std::int64_t) std::floor ((start + f / 2 / sampleRate) * sampleRate / ms);
                hi = std::max (std::min (hi, blocks - 1), lo);
                auto best = lo;
                for (auto j = lo + 1; j <= hi; ++j)
                    if (env1[(std::size_t) j] - env1[(std::size_t) j - 1] > env1[(std::size_t) best] - env1[(std::size_t) best - 1])
                        best = j;
                // Without a rise of at least 6 dB between neighbouring blocks the frame-based
                // start stays. Otherwise the note begins 2 ms ahead of the block, but not before
                // 0.
                if (env1[(std::size_t) best] - env1[(std::size_t) best - 1] >= 6.0f)
                    start = std::max (0.0, (double) (best * ms) / sampleRate - 0.002);
            }
            double end = ((double) (track.firstFrame + n - 1) * h + (f + h) / 2) / sampleRate;

            double salienceSum = 0.0;
            for (auto s : track.salience)
                salienceSum += s;
            // Kept tracks have a mean salience of at least 0.2, so confidence runs from about 0.6
            // to 1; the 0.7 limit below corresponds to a mean of 0.3.
            const float confidence = (float) std::clamp (salienceSum / (double) n + 0.4, 0.0, 1.0);
            if (attack && end - start < 0.1 && confidence < 0.7f)
                continue; // a short, weak strike stays a track for the renderer but is no note

            // Clamping comes after the length test, so that test sees the unclipped note.
            start = std::max (start, 0.0);
            end = std::min (end, duration);
            notes.push_back ({ start, end, track.midi, confidence });
        }
        return notes;
    }
} // namespace

std::shared_ptr<const Analysis> analysePoly (const float* mono,
                                             std::int64_t count,
                                             double sampleRate,
                                             std::shared_ptr<const Analysis> analysis,
                                             bool attack,
                                             const std::function<bool()>& keepGoing)
{
    if (keepGoing && ! keepGoing())
        return nullptr;
    // Written as a negation so that a NaN rate also leaves here.
    if (! (sampleRate > 0.0))
        return analysis;

    PolyphonicFraming framing;
    framing.size = stats::powerOfTwoSize (0.085, sampleRate, 1024, 32768);
    framing.hop = framing.size / 8;
    framing.minTrackSeconds = attack ? 0.06 : 0.12;
    framing.maxFrequency = std::min (0.45 * sampleRate, 8000.0);
    framing.binHz = sampleRate / framing.size;
    // At least 2, because findPeaks reads the bin below and bin 0 is never filled with a level.
    framing.minBin = std::max (2, (int) (28.0 / framing.binHz));
    // The upper limit is exclusive in findPeaks, so reading the bin above stays inside db, which
    // has size / 2 entries.
    framing.maxBin = std::min (framing.size / 2 - 1, (int) (framing.maxFrequency / framing.binHz));

    const int f = framing.size;
    const auto window = stats::periodicHann (f);
    juce::dsp::FFT fft (stats::fftOrder (f));
    // The JUCE real-only transform works in place and needs room for twice the transform size.
    std::vector<float> buffer ((std::size_t) (2 * f));
    std::vector<float> db ((std::size_t) (f / 2), -200.0f);
    std::vector<Peak> peaks;
    std::vector<Candidate> candidates;
    std::vector<Open> open;
    std::vector<bool> taken;
    std::vector<PolyTrack> tracks;

    // Only whole windows are analysed: 44100 samples with size 4096 and hop 512 give 79 frames. A
    // take shorter than one window gives none and ends with no tracks and no notes.
    const auto frameCount = count < f ? (std::int64_t) 0 : (count - f) / framing.hop + 1;
    for (std::int64_t frame = 0; frame < frameCount; ++frame)
    {
        if (keepGoing && ! keepGoing())
            return nullptr;
        const auto t = (std::int32_t) frame;

        stats::windowFrame (mono + frame * framing.hop, window, buffer);
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        float frameMax = -200.0f;
        for (int k = 1; k < f / 2; ++k)
        {
            const float magnitude = std::hypot (buffer[(std::size_t) (2 * k)], buffer[(std::size_t) (2 * k + 1)]);
            // A full-scale sine under a Hann window reaches a magnitude of size / 4, so it reads
            // as about 0 dB; the small offset keeps silence at -180 dB instead of minus infinity.
            db[(std::size_t) k] = 20.0f * std::log10 (magnitude / ((float) f / 4.0f) + 1e-9f);
            frameMax = std::max (frameMax, db[(std::size_t) k]);
        }

        findPeaks (db, frameMax, framing, peaks);
        const float reference = findCandidates (peaks, framing, candidates);
        if (attack && reference > 0.0f)
            addContinuations (peaks, open, t, reference, framing, candidates);

        // Runs parallel to open, so every push to one needs a push to the other. It stops two
        // candidates of one frame from extending the same track.
        taken.assign (open.size(), false);
        // Candidates come strongest first, with continuations last, so the strongest get first
        // choice of the open tracks.
        for (const auto& c : candidates)
        {
            const int match = matchTrack (open, taken, c, t);
            if (match >= 0)
            {
                auto& track = open[(std::size_t) match];
                // The note must have dropped below 90 percent of its peak and then risen about 3
                // dB above its lowest point. With peak 0.5 and floor 0.2, an amplitude sum of 0.3
                // exceeds 0.282 and counts as a new strike.
                if (attack && track.floorAmplitude < 0.9f * track.peakAmplitude && c.amplitudeSum > 1.41f * track.floorAmplitude)
                {
                    // A new strike of a note that had decayed starts a new track.
                    finishTrack (track, framing, sampleRate, tracks);
                    track = openTrack (c, t);
                }
                else
                    extend (track, c, t);
                taken[(std::size_t) match] = true;
            }
            else
            {
                open.push_back (openTrack (c, t));
                taken.push_back (true);
            }
        }

        for (auto& track : open)
            if (track.lastFrame <= t - missedFramesToFinish)
                finishTrack (track, framing, sampleRate, tracks);
        // Uses the same condition as the loop above, so exactly the tracks just finished, whose
        // data may have been moved out, are removed.
        open.erase (std::remove_if (open.begin(), open.end(),
                                    [t] (const Open& track) { return track.lastFrame <= t - missedFramesToFinish; }),
                    open.end());
    }
    for (auto& track : open)
        finishTrack (track, framing, sampleRate, tracks);

    // Tracks arrive in the order they ended, so they are sorted into the order PolyAnalysis
    // promises; the notes are built in this order too.
    std::stable_sort (tracks.begin(), tracks.end(), [] (const PolyTrack& a, const PolyTrack& b) {
        return a.firstFrame < b.firstFrame || (a.firstFrame == b.firstFrame && a.midi < b.midi);
    });

    // At least one sample per block, even where a very low rate would round to 0.
    const int ms = (int) std::max (1L, std::lround (0.001 * sampleRate));
    std::vector<float> env1;
    // Without attack, or when the take is shorter than one block, env1 stays empty and notesOf
    // keeps the frame-based starts.
    if (attack && ms <= count)
    {
        auto envelope = envelopeDb (mono, count, ms, keepGoing);
        if (! envelope)
            return nullptr;
        env1 = std::move (*envelope);
    }

    // Works on a copy, so the caller's shared analysis stays as it was; its other fields carry
    // over, and only notes and poly are replaced.
    auto result = std::make_shared<Analysis> (*analysis);
    result->notes = notesOf (tracks, env1, ms, count, sampleRate, attack, framing);
    auto poly = std::make_shared<PolyAnalysis>();
    poly->sampleRate = sampleRate;
    poly->fftSize = framing.size;
    poly->hopSize = framing.hop;
    // Must come after notesOf, which still reads the tracks.
    poly->tracks = std::move (tracks);
    result->poly = std::move (poly);
    return result;
}
} // namespace kelmora::manual
