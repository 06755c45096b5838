/*
 * Turns a take's samples and pitch frames into labelled noise regions in two passes. The first
 * pass measures each pitch frame with one reused transform, filling a feature list that runs index
 * for index with the analysis frames. Two reference levels, for voice and background, are then
 * taken over the whole take, because the loudness gate and the labels depend on them. The second
 * pass grows regions from loud, aperiodic frames, takes medians over each, labels it, and finally
 * joins neighbouring breaths. Null comes back only when the progress callback refuses; unusable
 * input gives an empty result instead.
 */
#include "manual/analysis/UnvoicedAnalysis.h"

#include "manual/analysis/AnalysisStatistics.h"
#include "manual/analysis/WorkMeter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
    constexpr float clearClarity = 0.35f;     // at or above, a voiced frame has a clear pitch
    constexpr float periodicLimit = 0.45f;    // at or above, a frame is too periodic to be noise
    constexpr std::size_t framesPerUnvoicedCheck = 512;

    // A frame without spectral power in the measured bands keeps these zeros for share, centroid
    // and flatness.
    struct FrameFeatures
    {
        float levelDb = -120.0f;
        float highShare = 0.0f;
        float centroidHz = 0.0f;
        float flatness = 0.0f;
        float periodicity = 0.0f;
    };

    // Both conditions count: a frame with voicing 2 but clarity 0.3 is not clearly voiced, so it
    // may still seed or extend a noise region.
    bool isClearlyVoiced (const AnalysisFrame& frame) { return frame.voicing == 2 && frame.clarity >= clearClarity; }

    /** One short spectrum per pitch frame; owns its transform and buffers for all frames. */
    class FeatureMeter
    {
    public:
        FeatureMeter (const float* signal, std::int64_t sampleCount, double rate)
            : mono (signal), count (sampleCount), sampleRate (rate), size (frameSize (rate)),
              fft (stats::fftOrder (size)), buffer ((std::size_t) (2 * size)),
              window (stats::periodicHann<double> (size)), binHz (rate / size)
        {
            // Band edges become bin numbers. At 48 kHz with 1024 samples a bin is 46.875 Hz wide,
            // so low is 2, hi 53, f1 21, f2 256 and top 341. Capping top at size / 2, and f2 at
            // top, keeps every index inside power. At low rates hi or f1 can lie above the top
            // bin, which leaves the share or flatness at 0.
            low = std::max (1, (int) std::ceil (80.0 / binHz));
            top = std::min (size / 2, (int) (std::min (0.5 * rate, 16000.0) / binHz));
            hi = (int) std::lround (2500.0 / binHz);
            f1 = (int) std::lround (1000.0 / binHz);
            f2 = std::min (top, (int) std::lround (12000.0 / binHz));
            // Periods are in samples. Half the frame is the longest lag tried, so 1024 samples at
            // 48 kHz give lags 48 to 512, although 1/60 s would be 800.
            lagMin = std::max (1, (int) (rate / 1000.0));
            lagMax = std::min (size / 2, (int) (rate / 60.0));
            power.resize ((std::size_t) (size / 2 + 1));
        }

        /** About 20 ms, a power of two in 64..16384 (1024 at 44.1 and 48 kHz). */
        static int frameSize (double rate) { return stats::powerOfTwoSize (0.02, rate, 64, 16384); }

        // The frame is centred on the given time. The order of steps matters: power must be filled
        // before periodicity() runs, since that overwrites buffer, and measureSpectrum() then
        // reads only power.
        FrameFeatures measure (double time)
        {
            const auto centre = std::llround (time * sampleRate);
            const auto first = centre - size / 2;
            double energy = 0.0;
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            for (int i = 0; i < size; ++i)
            {
                const auto index = first + i;
                if (index < 0 || index >= count)
                    continue; // zeros outside the signal
                const float x = mono[index];
                // Energy is summed before windowing, so the window does not lower the level. It is
                // later passed on with the full frame size, so the zeros beyond either end of the
                // signal count as silence.
                energy += (double) x * x;
                buffer[(std::size_t) i] = x * window[(std::size_t) i];
            }

            // The real-only transform works in place and needs room for 2 * size floats, hence the
            // buffer's length. Only bins 0 to size / 2 are read afterwards, as the rest mirror
            // them for real input.
            fft.performRealOnlyForwardTransform (buffer.data(), true);
            for (int k = 0; k <= size / 2; ++k)
            {
                const float re = buffer[(std::size_t) (2 * k)], im = buffer[(std::size_t) (2 * k + 1)];
                power[(std::size_t) k] = re * re + im * im;
            }

            FrameFeatures features;
            features.levelDb = stats::meanPowerDb (energy, size);
            features.periodicity = periodicity();
            measureSpectrum (features);
            return features;
        }

    private:
        // Members initialise in declaration order: size must stay above fft, buffer and window,
        // which are built from it.
        const float* mono;
        const std::int64_t count;
        const double sampleRate;
        const int size;
        juce::dsp::FFT fft;
        std::vector<float> buffer, window, power;
        const double binHz;
        int low = 1, top = 0, hi = 0, f1 = 0, f2 = 0, lagMin = 1, lagMax = 0;

        // Circular autocorrelation from the power spectrum, normalised for the
        // shrinking overlap, best over periods of 1 ms up to 1/60 s.
        float periodicity()
        {
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            // The imaginary parts stay zero: a power spectrum carries no phase, and its inverse
            // transform is the autocorrelation.
            for (int k = 0; k <= size / 2; ++k)
                buffer[(std::size_t) (2 * k)] = power[(std::size_t) k];
            fft.performRealOnlyInverseTransform (buffer.data());

            const double r0 = buffer[0];
            // Silence has no energy at lag 0 and would divide by zero, so it counts as not
            // periodic; the negated test also catches NaN.
            if (! (r0 > 0.0) || lagMin > lagMax)
                return 0.0f;
            double best = 0.0;
            // Dividing by r0 removes both the loudness and the transform's scaling. The overlap
            // factor raises long lags: at half the frame the ratio is doubled, which can carry it
            // past 1, so the result is capped below. Negative correlations never beat the starting
            // 0.
            for (int lag = lagMin; lag <= lagMax; ++lag)
                best = std::max (best, buffer[(std::size_t) lag] / (r0 * (1.0 - (double) lag / size)));
            return (float) std::min (best, 1.0);
        }

        void measureSpectrum (FrameFeatures& features) const
        {
            double total = 0.0, high = 0.0, weighted = 0.0;
            for (int k = low; k <= top; ++k)
            {
                const double p = power[(std::size_t) k];
                total += p;
                if (k >= hi)
                    high += p;
                weighted += k * binHz * p;
            }
            if (total > 0.0)
            {
                features.highShare = (float) (high / total);
                features.centroidHz = (float) (weighted / total);
            }

            double logSum = 0.0, sum = 0.0;
            for (int k = f1; k <= f2; ++k)
            {
                const double p = power[(std::size_t) k];
                // Flatness is the geometric mean over the arithmetic mean, with the former
                // computed through logarithms. Powers 1 and 4 give 2 / 2.5 = 0.8; equal powers
                // give 1 and a single strong peak comes near 0. The tiny offset keeps an empty bin
                // from giving log (0).
                logSum += std::log (p + 1e-20);
                sum += p;
            }
            if (sum > 0.0 && f2 >= f1)
            {
                const double bins = f2 - f1 + 1;
                features.flatness = (float) (std::exp (logSum / bins) / (sum / bins));
            }
        }
    };

    /** Scans the frames for regions that are loud, noisy and not clearly sung,
        measures and labels each, then joins breaths that lie close together. */
    class RegionFinder
    {
    public:
        RegionFinder (const Analysis& a, const std::vector<FrameFeatures>& f, float voice, float floor)
            : analysis (a), features (f), voiceDb (voice), floorDb (floor),
              gate (std::max (-70.0f, std::max (voice - 45.0f, floor + 10.0f))),
              hop (a.hopSeconds > 0.0 ? a.hopSeconds : 0.005),
              maxGap ((std::size_t) std::lround (0.03 / hop) + 1)
        {
        }

        std::vector<UnvoicedRegion> find()
        {
            std::vector<UnvoicedRegion> regions;
            const auto& frames = analysis.frames;
            for (std::size_t i = 0; i < frames.size();)
            {
                if (isClearlyVoiced (frames[i]) || ! isActive (i))
                {
                    ++i;
                    continue;
                }
                const auto last = lastActiveFrame (i);
                const auto region = describe (i, last);
                // At a 5 ms hop, one or two frames are too short to keep. The region is still
                // skipped as a whole, because the scan resumes after its last frame either way.
                if (region.end - region.start >= 0.015)
                    regions.push_back (region);
                i = last + 1;
            }
            mergeBreaths (regions);
            return regions;
        }

    private:
        const Analysis& analysis;
        const std::vector<FrameFeatures>& features;
        const float voiceDb, floorDb, gate;
        const double hop;
        const std::size_t maxGap;

        // Loud enough and noisy rather than periodic.
        bool isActive (std::size_t i) const { return features[i].levelDb > gate && features[i].periodicity < periodicLimit; }

        // Follows the region over gaps of up to maxGap frames until a clearly voiced frame.
        std::size_t lastActiveFrame (std::size_t seed) const
        {
            const auto& frames = analysis.frames;
            auto last = seed;
            // The limit moves along with last, so a region can grow without bound while active
            // frames keep coming. With maxGap 7, at most six inactive frames may lie between two
            // active ones. Trailing inactive frames are not included.
            for (auto c = seed + 1; c < frames.size() && c <= last + maxGap; ++c)
            {
                if (isClearlyVoiced (frames[c]))
                    break;
                if (isActive (c))
                    last = c;
            }
            return last;
        }

        // Covers s to last inclusive, so inactive frames bridged inside the region also weigh in
        // the median. The caller guarantees last >= s, so the list is not empty.
        float medianOf (std::size_t s, std::size_t last, float FrameFeatures::*member) const
        {
            std::vector<float> values;
            values.reserve (last - s + 1);
            for (auto k = s; k <= last; ++k)
                values.push_back (features[k].*member);
            return stats::upperMedian (values);
        }

        UnvoicedRegion describe (std::size_t s, std::size_t last) const
        {
            const auto& frames = analysis.frames;
            UnvoicedRegion region;
            region.start = std::max (0.0, frames[s].time - hop / 2.0);
            region.end = frames[last].time + hop / 2.0;
            region.highShare = medianOf (s, last, &FrameFeatures::highShare);
            region.centroidHz = medianOf (s, last, &FrameFeatures::centroidHz);
            region.flatness = medianOf (s, last, &FrameFeatures::flatness);
            region.levelDb = medianOf (s, last, &FrameFeatures::levelDb);

            // Taking the quieter of the two preceding frames keeps an onset that already leaks
            // into the nearer one from hiding the rise. Levels -50 and -42 followed by -38, -25
            // and -30 give a rise of 25 dB. A region at the very start has no such frames and is
            // compared with the floor.
            const float before = s >= 2 ? std::min (features[s - 2].levelDb, features[s - 1].levelDb) : floorDb;
            float peak = features[s].levelDb;
            for (auto k = s + 1; k <= std::min (s + 2, last); ++k)
                peak = std::max (peak, features[k].levelDb);
            labelUnvoicedRegion (region, region.end - region.start, peak - before, voiceDb - region.levelDb);
            return region;
        }

        // A clearly sung, loud frame between two regions keeps them apart.
        bool hasLoudVoiceBetween (double from, double to) const
        {
            const auto [first, last] = analysis.framesIn (from, to);
            for (auto k = first; k < last; ++k)
                if (isClearlyVoiced (analysis.frames[k]) && features[k].levelDb > voiceDb - 15.0f)
                    return true;
            return false;
        }

        // Works in place on regions in ascending time. After a merge p stays put, so the joined
        // region is tested against its next neighbour and a chain of ambiguous, breath, ambiguous
        // ends as one breath. Two ambiguous regions do not join.
        void mergeBreaths (std::vector<UnvoicedRegion>& regions) const
        {
            constexpr auto breath = (std::uint8_t) UnvoicedKind::breath;
            constexpr auto ambiguous = (std::uint8_t) UnvoicedKind::ambiguous;
            for (std::size_t p = 0; p + 1 < regions.size();)
            {
                auto& prev = regions[p];
                const auto& cur = regions[p + 1];
                const bool kindsJoin = (prev.kind == breath && (cur.kind == breath || cur.kind == ambiguous))
                                       || (prev.kind == ambiguous && cur.kind == breath);
                if (! kindsJoin || cur.start - prev.end > 0.06 || hasLoudVoiceBetween (prev.end, cur.start))
                {
                    ++p;
                    continue;
                }
                // Both times are copied first, because prev may be overwritten by cur and the
                // erase shifts the later elements.
                const double start = prev.start, end = cur.end;
                if (prev.kind != breath)
                    prev = cur; // the merged region keeps the breath's label and measurements
                prev.start = start;
                prev.end = end;
                regions.erase (regions.begin() + (std::ptrdiff_t) p + 1);
            }
        }
    };
} // namespace

// Reads flatness, highShare and centroidHz, so these must be set beforehand. The first matching
// rule wins: a region with flatness 0.4, share 0.7 and centroid 5000 Hz becomes a fricative
// although it also meets the sibilant limits on share and centroid.
void labelUnvoicedRegion (UnvoicedRegion& region, double durationSeconds, float riseDb, float belowVoiceDb)
{
    UnvoicedKind kind = UnvoicedKind::ambiguous;
    float confidence = 0.3f;
    if (durationSeconds <= 0.05 && riseDb >= 15.0f)
    {
        kind = UnvoicedKind::plosive;
        // Each fitted rule starts at 0.5 on its threshold, above the 0.3 of an ambiguous region.
        // Here a rise of 15 dB gives 0.5 and 25 dB gives 1; larger values are clamped at the end.
        confidence = (riseDb - 15.0f) / 20.0f + 0.5f;
    }
    else if (region.flatness >= 0.35f && region.highShare >= 0.3f)
    {
        kind = UnvoicedKind::fricative;
        confidence = region.flatness - 0.35f + 0.5f;
    }
    else if (region.highShare >= 0.55f && region.centroidHz >= 3000.0f && belowVoiceDb <= 35.0f)
    {
        kind = UnvoicedKind::sibilant;
        confidence = 2.0f * (region.highShare - 0.55f) + 0.5f;
    }
    else if (belowVoiceDb >= 15.0f && durationSeconds >= 0.1 && region.highShare < 0.6f)
    {
        kind = UnvoicedKind::breath;
        confidence = (belowVoiceDb - 15.0f) / 20.0f + 0.5f;
    }
    region.kind = (std::uint8_t) kind;
    region.confidence = std::clamp (confidence, 0.0f, 1.0f);
}

std::shared_ptr<const UnvoicedAnalysis> analyseUnvoiced (const float* mono,
                                                         std::int64_t count,
                                                         double sampleRate,
                                                         const Analysis& analysis,
                                                         const std::function<bool (float)>& progress)
{
    auto result = std::make_shared<UnvoicedAnalysis>();
    result->sampleRate = sampleRate;
    const auto& frames = analysis.frames;
    if (mono == nullptr || count < 1 || ! (sampleRate > 0.0) || frames.empty())
        return result;

    FeatureMeter meter (mono, count, sampleRate);
    std::vector<FrameFeatures> features (frames.size());
    const WorkCount work;
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        // Asked before the frame is measured, so the first question comes at fraction 0. A refusal
        // discards everything done so far.
        if (progress && i % framesPerUnvoicedCheck == 0 && ! progress ((float) i / (float) frames.size()))
            return nullptr;
        features[i] = meter.measure (frames[i].time);
        work.frames (1);
    }

    std::vector<float> levels, voicedLevels;
    levels.reserve (features.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        levels.push_back (features[i].levelDb);
        if (frames[i].voicing == 2)
            voicedLevels.push_back (features[i].levelDb);
    }
    const float floorDb = stats::percentile (levels, 0.1);
    // The voice reference is the median over voiced frames, whatever their clarity, so pauses do
    // not pull it down. A take without voiced frames falls back to a level near its loudest
    // frames.
    const float voiceDb = voicedLevels.empty() ? stats::percentile (levels, 0.9) : stats::percentile (voicedLevels, 0.5);
    result->voiceLevelDb = voiceDb;
    result->floorLevelDb = floorDb;
    // On a long take the levels and the regions each take tens of milliseconds: ask between them.
    if (progress && ! progress (1.0f))
        return nullptr;
    result->regions = RegionFinder (analysis, features, voiceDb, floorDb).find();
    return result;
}
} // namespace kelmora::manual
