/*
 * Turns a take's mono signal into the events that the algorithms other than solo melody edit.
 * analyseForEngine chooses the path: sounding regions from a 10 ms level envelope, hits from
 * spectral flux, or the separate chord analysis. Hits pass through three steps: coarse flux frames
 * propose onsets, a 1 ms envelope places them exactly, and the same envelope finds where each one
 * ends; tuned hits then get a pitch from their autocorrelation. The long steps ask keepGoing
 * between stretches of work, and a false or empty optional result means abandoned, while an empty
 * list means that nothing was found.
 */
#include "manual/analysis/EngineEventAnalysis.h"

#include "manual/analysis/AnalysisStatistics.h"
#include "manual/analysis/PolyphonicAnalysis.h"
#include "manual/analysis/WorkMeter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelmora::manual
{
namespace
{
    constexpr float neutralPitch = 60.0f;          // the pitch of events that carry none
    constexpr int regionQuietFrames = 30;          // 300 ms of quiet ends a region
    constexpr double regionPadSeconds = 0.02;
    constexpr double shortestRegionSeconds = 0.1;
    constexpr double shortestHitSeconds = 0.03;
    constexpr double closestHitsSeconds = 0.05;
    constexpr int hitQuietBlocks = 30;             // 30 ms under the floor ends a hit
    constexpr int framesPerCheck = 128;            // hit frames between questions to keepGoing (~2 ms of work)
    constexpr std::size_t hitsPerCheck = 16;       // pitch measurements between questions
    constexpr std::int64_t samplesPerQuestion = 1 << 16; // as many as the import reads at a time

    // An empty function means the caller cannot cancel, so the work is never abandoned.
    bool abandoned (const std::function<bool()>& keepGoing) { return keepGoing && ! keepGoing(); }

    /** The hit detector's frame series: novelty, level and centre time per frame. */
    struct HitFrames
    {
        std::vector<float> novelty, levelDb;
        std::vector<double> time;
        int size = 0; // N, the transform size
    };

    /** Spectral flux frames of 43 ms every 10 ms; false when abandoned. */
    bool measureHitFrames (const float* mono, std::int64_t count, double sampleRate,
                           const std::function<bool()>& keepGoing, HitFrames& out)
    {
        // Rounding up to a power of two makes the real window length depend on the rate: 0.043 s
        // is 1896 samples at 44100 Hz and gives 2048 (46 ms), but 2064 samples at 48000 Hz and
        // gives 4096 (85 ms).
        const int n = stats::powerOfTwoSize (0.043, sampleRate, 256, 16384);
        const auto hop = (std::int64_t) std::max (1L, std::lround (0.01 * sampleRate));
        out.size = n;
        // A take no longer than one window yields no frames. That counts as success, and findHits
        // then reports no hits.
        if ((std::int64_t) n >= count)
            return true;

        const auto window = stats::periodicHann (n);
        juce::dsp::FFT fft (stats::fftOrder (n));
        // JUCE's real-only transform works in place and needs twice the transform size; the
        // spectrum comes back as interleaved real and imaginary parts.
        std::vector<float> buffer ((std::size_t) (2 * n));
        // Starting from zeros makes the whole spectrum of the first frame count as a rise.
        // hitOnsets never takes frame 0 as an onset, but does compare frame 1 with it.
        std::vector<float> previous ((std::size_t) (n / 2 + 1), 0.0f);
        const auto frames = (std::size_t) ((count - n) / hop) + 1; // centres c = n/2 + k·hop with c + n/2 < count
        out.novelty.reserve (frames);
        out.levelDb.reserve (frames);
        out.time.reserve (frames);

        for (std::int64_t first = 0; first + n < count; first += hop)
        {
            if (out.time.size() % framesPerCheck == 0 && abandoned (keepGoing))
                return false;

            const double energy = stats::windowFrame (mono + first, window, buffer);
            fft.performRealOnlyForwardTransform (buffer.data(), true);

            float flux = 0.0f;
            double total = 0.0;
            for (int k = 1; k <= n / 2; ++k)
            {
                const float a = std::hypot (buffer[(std::size_t) (2 * k)], buffer[(std::size_t) (2 * k + 1)]);
                auto& p = previous[(std::size_t) k];
                // Only bins that grew add to the flux, so a decaying sound gives little novelty.
                if (a > p)
                    flux += a - p;
                p = a;
                total += (double) a * a;
            }
            // Dividing by the root of the total power makes novelty independent of the take's
            // gain; the tiny offset keeps digital silence at 0 instead of dividing by zero.
            out.novelty.push_back ((float) (flux / std::sqrt (total + 1e-20)));
            out.levelDb.push_back (stats::meanPowerDb (energy, n));
            out.time.push_back ((double) (first + n / 2) / sampleRate);
        }
        return true;
    }

    /** Onsets of the hits in ascending time. */
    std::vector<double> hitOnsets (const HitFrames& frames, const std::vector<float>& env1, int ms, double sampleRate, float gate)
    {
        std::vector<double> onsets;
        const auto frameCount = frames.novelty.size();
        const auto blocks = (std::int64_t) env1.size();
        if (frameCount < 3 || blocks == 0)
            return onsets;

        std::vector<float> active;
        for (std::size_t i = 0; i < frameCount; ++i)
            if (frames.levelDb[i] >= gate)
                active.push_back (frames.novelty[i]);
        // If no frame reaches the gate, the median of -120 puts the threshold below any novelty,
        // and the level, peak and rise tests decide alone.
        float median = -120.0f, deviation = 0.0f;
        if (! active.empty())
        {
            // percentile selects on its own copy, so `active` still holds the novelties when the
            // loop turns them into distances from the median.
            median = stats::percentile (active, 0.5);
            for (auto& value : active)
                value = std::abs (value - median);
            deviation = stats::percentile (active, 0.5);
        }
        // Median and median deviation are hardly moved by the few high values of the hits
        // themselves. A median of 0.5 with a deviation of 0.1 gives 0.9; the 0.001 minimum keeps a
        // margin when the novelty is almost constant.
        const float onsetThreshold = median + 4.0f * std::max (deviation, 0.001f);
        const double halfFrame = 0.5 * frames.size / sampleRate;
        const auto blockAt = [&] (double seconds) { return envelopeBlockAt (seconds, sampleRate, ms, blocks); };
        const auto& nov = frames.novelty;

        for (std::size_t i = 1; i + 1 < frameCount; ++i)
        {
            // The unequal comparisons make a plateau count once, at its last frame: of 0.8, 0.9,
            // 0.9, 0.7 only the second 0.9 passes.
            if (! (frames.levelDb[i] >= gate - 6.0f && nov[i] > onsetThreshold && nov[i] >= nov[i - 1] && nov[i] > nov[i + 1]))
                continue;

            // The flux peak only says that the hit lies somewhere in this window. The steepest
            // step between neighbouring envelope blocks inside it gives the finer position, the
            // earliest one on a tie; block 0 has no predecessor and counts as no rise.
            const auto lo = blockAt (frames.time[i] - halfFrame);
            const auto hi = blockAt (frames.time[i] + halfFrame);
            const auto rise = [&] (std::int64_t j) { return env1[(std::size_t) j] - env1[(std::size_t) std::max (j - 1, (std::int64_t) 0)]; };
            auto best = lo;
            for (auto j = lo + 1; j <= hi; ++j)
                if (rise (j) > rise (best))
                    best = j;

            // From the steepest step, walk back over the foot of the attack while the block before
            // is within 20 dB of the peak. With a peak of -10 dB it stops at the first block at or
            // below -30 dB, or at the window's start.
            const auto peak = *std::max_element (env1.begin() + best, env1.begin() + std::min (best + 10, blocks - 1) + 1);
            auto o = best;
            while (o > lo && env1[(std::size_t) (o - 1)] > peak - 20.0f)
                --o;

            // Mean amplitude of the 20 ms before the onset (fewer blocks still divide by 20).
            double sum = 0.0;
            for (auto j = std::max (o - 20, (std::int64_t) 0); j < o; ++j)
                if (env1[(std::size_t) j] > -100.0f)
                    sum += std::pow (10.0, env1[(std::size_t) j] / 20.0) / 20.0;
            const double preDb = sum > 0.0 ? std::max (20.0 * std::log10 (sum), -120.0) : -120.0;
            // The peak must stand 9 dB above what came before: a peak of -10 dB needs a level of
            // -19 dB or lower. A change of timbre inside a steady sound raises the flux but fails
            // here.
            if (peak - preDb < 9.0)
                continue;

            // The onset is moved 2 ms early so that the start of the attack falls inside the hit.
            const double onset = std::max (0.0, (double) (o * ms) / sampleRate - 0.002);
            // Compared with the last onset kept, not the last one found: 1.00, 1.03 and 1.06 s
            // leave 1.00 and 1.06. An onset refined to before the last one fails as well, which
            // keeps the list ascending.
            if (! onsets.empty() && onset - onsets.back() < closestHitsSeconds)
                continue;
            onsets.push_back (onset);
        }
        return onsets;
    }

    /** McLeod's normalised square difference of x for lags 0 .. maxLag + 1, from the autocorrelation r. */
    std::vector<double> normalisedDifference (const float* x, int length, const float* r, int maxLag)
    {
        // One entry beyond maxLag lets the caller read the right-hand neighbour of a peak at
        // maxLag.
        std::vector<double> n ((std::size_t) maxLag + 2, 0.0);
        double s = 0.0;
        for (int j = 0; j < length; ++j)
            s += 2.0 * (double) x[j] * x[j];
        n[0] = s > 1e-12 ? 2.0 * r[0] / s : 0.0;
        for (int tau = 1; tau <= maxLag + 1 && tau < length; ++tau)
        {
            // Each further lag drops one sample at either end from the energy sum, so it is
            // updated rather than summed again. For x = 1, 2, 3 the sum starts at 28 and at lag 1
            // becomes 28 - 1 - 9 = 18; r[1] is 8, so n[1] = 16 / 18.
            s -= (double) x[tau - 1] * x[tau - 1] + (double) x[length - tau] * x[length - tau];
            n[(std::size_t) tau] = s > 1e-12 ? 2.0 * r[tau] / s : 0.0;
        }
        return n;
    }

    /** The lag of the pitch in n (searched from minLag to maxLag), or -1. */
    int pitchLag (const std::vector<double>& n, int minLag, int maxLag)
    {
        // Skips the lobe around lag 0, where any signal resembles itself. If the curve never falls
        // to zero before maxLag there is no pitch to find.
        int tau = minLag;
        while (tau < maxLag && n[(std::size_t) tau] > 0.0)
            ++tau;
        if (tau >= maxLag)
            return -1;

        // Holds the highest lag of each positive run; a run still open at maxLag is added after
        // the loop.
        std::vector<int> keyMaxima;
        int runBest = -1;
        for (; tau <= maxLag; ++tau)
        {
            if (n[(std::size_t) tau] > 0.0)
            {
                if (runBest < 0 || n[(std::size_t) tau] > n[(std::size_t) runBest])
                    runBest = tau;
            }
            else if (runBest >= 0)
            {
                keyMaxima.push_back (runBest);
                runBest = -1;
            }
        }
        if (runBest >= 0)
            keyMaxima.push_back (runBest);
        if (keyMaxima.empty())
            return -1;

        double highest = n[(std::size_t) keyMaxima.front()];
        for (auto k : keyMaxima)
            highest = std::max (highest, n[(std::size_t) k]);
        // Multiples of the period score about as high as the period, so the first maximum within
        // 90 % of the highest wins. With 0.93 at lag 100 and 0.97 at lag 200 the limit is 0.873
        // and lag 100 is taken, not the octave below.
        for (auto k : keyMaxima)
            if (n[(std::size_t) k] >= 0.9 * highest)
                return k;
        return -1;
    }

    /** Transforms by size, made on first use within one call. */
    class TransformCache
    {
    public:
        juce::dsp::FFT& ofOrder (int order)
        {
            // The map makes an empty slot for a new order. The transform lives on the heap, so the
            // returned reference holds as long as the cache does.
            auto& slot = transforms[order];
            if (slot == nullptr)
                slot = std::make_unique<juce::dsp::FFT> (order);
            return *slot;
        }

    private:
        std::map<int, std::unique_ptr<juce::dsp::FFT>> transforms;
    };

    // Changes only the centre and confidence of the hit. Both are set to the unpitched values
    // first, so each early return leaves pitch 60 with confidence 0.
    void measurePitch (DetectedNote& hit, const float* mono, std::int64_t count, double sampleRate, TransformCache& transforms)
    {
        hit.centre = neutralPitch;
        hit.confidence = 0.0f;

        // Leaves out the first 30 ms, where the attack is least periodic, and reads at most 250
        // ms: a hit from 1.0 to 1.5 s is measured from 1.03 to 1.28 s.
        const auto a = (std::int64_t) std::llround ((hit.start + 0.03) * sampleRate);
        const auto b = std::min ({ (std::int64_t) std::llround (hit.end * sampleRate), count, a + (std::int64_t) std::llround (0.25 * sampleRate) });
        const auto length = b - a;
        // The lags span 1500 Hz down to 28 Hz, at 44100 Hz from 29 to 1575 samples. The minimum of
        // 2 keeps a left-hand neighbour for the peak fit.
        const int minLag = std::max (2, (int) std::floor (sampleRate / 1500.0));
        const int lagCap = (int) std::ceil (sampleRate / 28.0);
        if (a < 0 || length < 2 * minLag + 16)
            return;

        // At least as many zeros as samples are needed, or the circular correlation would wrap the
        // end of the hit onto its start. 11025 samples need 22050 and get 32768.
        int order = 1;
        while ((std::int64_t) 1 << order < 2 * length)
            ++order;
        const int size = 1 << order;
        auto& fft = transforms.ofOrder (order);
        std::vector<float> buffer ((std::size_t) (2 * size), 0.0f);
        std::copy (mono + a, mono + b, buffer.begin());
        fft.performRealOnlyForwardTransform (buffer.data(), false);
        for (int k = 0; k < size; ++k)
        {
            auto& re = buffer[(std::size_t) (2 * k)];
            auto& im = buffer[(std::size_t) (2 * k + 1)];
            // The inverse transform of the power spectrum is the autocorrelation, found this way
            // without a product sum for every lag.
            re = re * re + im * im;
            im = 0.0f;
        }
        fft.performRealOnlyInverseTransform (buffer.data());

        // At least half of the stretch must overlap its shifted copy, so short hits lose low
        // pitches: 1000 samples at 44100 Hz reach lag 500, about 88 Hz.
        const int maxLag = std::min ((int) (length / 2), lagCap);
        const auto n = normalisedDifference (mono + a, (int) length, buffer.data(), maxLag);
        const int tau = pitchLag (n, minLag, maxLag);
        if (tau < 0)
            return;

        const double y0 = n[(std::size_t) (tau - 1)], y1 = n[(std::size_t) tau], y2 = n[(std::size_t) (tau + 1)];
        const double den = y0 - 2.0 * y1 + y2;
        // Vertex of the parabola through the peak and its neighbours, for a lag finer than one
        // sample. Values 0.8, 0.9, 0.86 give 0.5 * -0.06 / -0.14 = 0.21, so lag 100 becomes
        // 100.21. A flat top keeps the whole lag.
        const double delta = std::abs (den) > 1e-12 ? std::clamp (0.5 * (y0 - y2) / den, -0.5, 0.5) : 0.0;
        const double frequency = sampleRate / (tau + delta);
        const double pitch = 12.0 * std::log2 (frequency / 440.0) + 69.0;
        hit.centre = (float) std::clamp (pitch, 12.0, 108.0);
        hit.confidence = (float) std::clamp (y1, 0.0, 1.0);
    }

    /** Hits (and for tuned hits their pitches); false when abandoned. */
    bool findHits (bool tuned, const float* mono, std::int64_t count, double sampleRate,
                   const std::function<bool()>& keepGoing, std::vector<DetectedNote>& hits)
    {
        HitFrames frames;
        if (! measureHitFrames (mono, count, sampleRate, keepGoing, frames))
            return false;
        // An onset needs a neighbour on both sides, so fewer than three frames hold none.
        if (frames.novelty.size() < 3)
            return true;

        const float gate = activeThreshold (frames.levelDb);
        // `ms` is the length of a one-millisecond block in samples, 44 at 44100 Hz, not a time.
        // Block indices turn into seconds through ms / sampleRate.
        const int ms = (int) std::max (1L, std::lround (0.001 * sampleRate));
        const auto env1 = envelopeDb (mono, count, ms, keepGoing);
        if (! env1 || abandoned (keepGoing))
            return false;

        const auto onsets = hitOnsets (frames, *env1, ms, sampleRate, gate);
        hits = events::hitsOf (onsets, *env1, ms, sampleRate, (double) count / sampleRate, gate);
        if (! tuned)
            return true;

        TransformCache transforms;
        for (std::size_t i = 0; i < hits.size(); ++i)
        {
            if (i % hitsPerCheck == 0 && abandoned (keepGoing))
                return false;
            measurePitch (hits[i], mono, count, sampleRate, transforms);
        }
        return true;
    }
} // namespace

std::vector<float> envelopeDb (const float* x, std::int64_t count, int frameLength)
{
    // Without a keepGoing the other overload cannot be abandoned, so the optional holds a value.
    return *envelopeDb (x, count, frameLength, {});
}

std::optional<std::vector<float>> envelopeDb (const float* x, std::int64_t count, int frameLength,
                                              const std::function<bool()>& keepGoing)
{
    // Unusable input gives an empty envelope, not nullopt, which is kept for abandoned work.
    std::vector<float> envelope;
    if (x == nullptr || frameLength < 1 || count < frameLength)
        return envelope;

    // Samples after the last whole frame are left out.
    const auto frames = count / frameLength;
    const auto framesPerQuestion = std::max ((std::int64_t) 1, samplesPerQuestion / frameLength);
    // Filled as it goes, not cleared first: fresh memory is touched between the questions.
    envelope.reserve ((std::size_t) frames);
    const WorkCount work;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (i % framesPerQuestion == 0 && i > 0 && abandoned (keepGoing))
            return std::nullopt;

        double sum = 0.0;
        const float* frame = x + i * frameLength;
        for (int j = 0; j < frameLength; ++j)
            sum += (double) frame[j] * frame[j];
        envelope.push_back (stats::meanPowerDb (sum, frameLength));
        work.samples (frameLength);
    }
    return envelope;
}

std::int64_t envelopeBlockAt (double seconds, double sampleRate, int frameLength, std::int64_t blocks)
{
    // With no blocks this still returns 0, so callers must rule out an empty envelope before
    // indexing.
    return std::clamp ((std::int64_t) std::floor (seconds * sampleRate / frameLength), (std::int64_t) 0,
                       std::max (blocks - 1, (std::int64_t) 0));
}

float activeThreshold (const std::vector<float>& levelsDb)
{
    if (levelsDb.empty())
        return -65.0f;
    const float p10 = stats::percentile (levelsDb, 0.1);
    const float p98 = stats::percentile (levelsDb, 0.98);
    // A quiet background well below the loud parts raises the threshold to 12 dB above it.
    // Percentiles of -60 and -10 dB give -48; with -25 and -10 the spread is under 20 dB, the
    // background is ignored and -10 - 45 = -55 holds. The result never drops below -65.
    const float background = p10 < p98 - 20.0f ? p10 + 12.0f : -120.0f;
    return std::max (-65.0f, std::max (p98 - 45.0f, background));
}

namespace events
{
    std::vector<DetectedNote> regionsOf (const std::vector<float>& env, double frameSeconds, double duration)
    {
        std::vector<DetectedNote> regions;
        if (env.empty())
            return regions;

        const float threshold = activeThreshold (env);
        const auto m = env.size();
        std::size_t i = 0;
        while (i < m)
        {
            if (env[i] < threshold)
            {
                ++i;
                continue;
            }
            const auto s = i;
            auto e = s + 1;
            int quiet = 0;
            // c is one past the frame being read, so e ends just after the last loud frame, and
            // shorter quiet gaps are bridged. c may equal m so that the last frame is read too.
            for (auto c = s + 1; c <= m && quiet < regionQuietFrames; ++c)
            {
                if (env[c - 1] < threshold)
                    ++quiet;
                else
                {
                    quiet = 0;
                    e = c;
                }
            }

            // Loud frames 100 to 149 of 10 ms give s = 100 and e = 150, padded to 0.98 to 1.52 s.
            // The length test below counts the padding.
            double start = (double) s * frameSeconds - regionPadSeconds;
            double end = (double) e * frameSeconds + regionPadSeconds;
            if (start <= 0.0)
                start = 0.0;
            if (end > duration)
                end = duration;
            if (end - start >= shortestRegionSeconds)
            {
                // Padding can make neighbours overlap only when 30 quiet frames last less than
                // 0.04 s; merging keeps the regions apart in time.
                if (! regions.empty() && regions.back().end > start)
                    regions.back().end = end;
                else
                    regions.push_back ({ start, end, neutralPitch, 1.0f });
            }
            // Frame e is known to be quiet, or is the end of the envelope, so the search resumes
            // after it.
            i = e + 1;
        }
        return regions;
    }

    std::vector<DetectedNote> hitsOf (const std::vector<double>& onsets, const std::vector<float>& env1,
                                      int ms, double sampleRate, double duration, float gateDb)
    {
        std::vector<DetectedNote> hits;
        const auto blocks = (std::int64_t) env1.size();
        if (blocks == 0)
            return hits;
        const auto blockAt = [&] (double seconds) { return envelopeBlockAt (seconds, sampleRate, ms, blocks); };

        for (std::size_t k = 0; k < onsets.size(); ++k)
        {
            const double h = onsets[k];
            const double next = k + 1 < onsets.size() ? onsets[k + 1] : duration;
            const auto a = blockAt (h);
            const auto b = blockAt (next);

            float peak = -120.0f;
            for (auto j = a; j <= std::min (a + 30, b); ++j)
                peak = std::max (peak, env1[(std::size_t) j]);

            auto endIndex = b;
            // The first 10 blocks are not tested for quiet, because the onset lies slightly ahead
            // of the attack. A hit shorter than that runs to the next onset.
            if (a + 10 < b)
            {
                // The floor follows the hit's own peak when it is loud: a gate of -50 and a peak
                // of -5 dB give the higher of -56 and -55.
                const float floorDb = std::max (gateDb - 6.0f, peak - 50.0f);
                int quiet = 0;
                for (auto j = a + 10; j < b; ++j)
                {
                    quiet = env1[(std::size_t) j] < floorDb ? quiet + 1 : 0;
                    if (quiet == hitQuietBlocks)
                    {
                        // j is the last block of the quiet run; going back 29 blocks ends the hit
                        // where the quiet began.
                        endIndex = j - (hitQuietBlocks - 1);
                        break;
                    }
                }
            }
            const double end = std::min ((double) (endIndex * ms) / sampleRate, next);
            if (end - h >= shortestHitSeconds)
                hits.push_back ({ h, end, neutralPitch, 1.0f });
        }
        return hits;
    }

    void measureHitPitch (DetectedNote& hit, const float* mono, std::int64_t count, double sampleRate)
    {
        TransformCache transforms;
        measurePitch (hit, mono, count, sampleRate, transforms);
    }
} // namespace events

std::shared_ptr<const Analysis> analyseForEngine (AlgorithmKind kind,
                                                  const float* mono,
                                                  std::int64_t count,
                                                  double sampleRate,
                                                  std::shared_ptr<const Analysis> analysis,
                                                  const std::function<bool()>& keepGoing)
{
    if (abandoned (keepGoing))
        return nullptr;
    // Solo melody keeps the notes already segmented, so the given analysis is passed on as it is,
    // without a copy.
    if (kind == AlgorithmKind::soloMelody || count < 1 || mono == nullptr || analysis == nullptr)
        return analysis;
    // Without a usable rate no event has a time; the chord analysis makes the same choice.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        return analysis;
    if (kind == AlgorithmKind::polySustain || kind == AlgorithmKind::polyAttack)
        return analysePoly (mono, count, sampleRate, analysis, kind == AlgorithmKind::polyAttack, keepGoing);

    // The given analysis is shared and const, so the events go into a copy that keeps its frames
    // and timing and replaces only the notes.
    auto result = std::make_shared<Analysis> (*analysis);
    result->notes.clear();
    if (kind == AlgorithmKind::general)
    {
        const int frameLength = (int) std::max (1L, std::lround (0.01 * sampleRate));
        const auto envelope = envelopeDb (mono, count, frameLength, keepGoing);
        if (! envelope)
            return nullptr;
        // Passing the rounded frame length in seconds keeps long takes in time: at 22050 Hz a
        // frame is 221 samples, not exactly 10 ms.
        result->notes = events::regionsOf (*envelope, frameLength / sampleRate, (double) count / sampleRate);
    }
    else if (! findHits (kind == AlgorithmKind::tunedRhythm, mono, count, sampleRate, keepGoing, result->notes))
        return nullptr;
    return result;
}
} // namespace kelmora::manual
