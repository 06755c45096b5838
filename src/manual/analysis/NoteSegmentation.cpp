#include "manual/analysis/NoteSegmentation.h"

#include "manual/analysis/AnalysisStatistics.h"
#include "manual/analysis/WorkMeter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelmora::manual
{
namespace
{
    // Frames looked at between two questions to keepGoing: a held note of half an hour is one
    // voiced stretch, and each pass over it goes through every frame.
    constexpr std::int64_t framesPerQuestion = 512;
    constexpr std::size_t framesPerBlock = 64; // the tightest loops tell the pace a block at a time

    /** The time settings turned into frame counts for one hop. */
    struct FrameCounts
    {
        long gap = 0;       // unvoiced frames bridged inside a run (not clamped)
        long half = 1;      // half-width of the smoothing window
        long minDev = 1;    // frames a deviation must last
        long minNote = 1;   // shortest segment kept
        long attack = 1;    // onset frames left out of a segment's running mean
        long glideMax = 1;  // longest segment that can be a glide

        FrameCounts (double hop, const AnalysisSettings& settings)
        {
            const auto atLeastOne = [hop] (double seconds) { return std::max (1L, std::lround (seconds / hop)); };
            gap = std::lround (settings.maxGapSeconds / hop);
            half = std::max (1L, std::lround (settings.smoothingSeconds * 0.5 / hop));
            minDev = atLeastOne (settings.minDeviationSeconds);
            minNote = atLeastOne (settings.minNoteSeconds);
            attack = atLeastOne (0.04);
            glideMax = atLeastOne (0.2);
        }
    };

    bool hasPitch (const AnalysisFrame& frame) { return frame.isVoiced() && frame.midi > 0.0f; }

    int sign (double value) { return value > 0.0 ? 1 : (value < 0.0 ? -1 : 0); }

    /** Segments one voiced run [s, e) of the frames; boundaries are absolute frame indices.
        Each pass tells `pace` the frames it looks at and returns once it has stopped. */
    class RunSegmenter
    {
    public:
        RunSegmenter (const std::vector<AnalysisFrame>& f, std::size_t runStart, std::size_t runEnd,
                      double hopSeconds, const FrameCounts& c, const AnalysisSettings& s, WorkPace& p)
            : frames (f), start (runStart), end (runEnd), hop (hopSeconds), counts (c), settings (s), pace (p)
        {
        }

        void appendNotes (std::vector<DetectedNote>& notes)
        {
            splitAtDeviations();
            joinEqualNeighbours();
            giveShortSegmentsAway();
            resolveGlides();
            if (pace.going())
                emit (notes);
        }

    private:
        const std::vector<AnalysisFrame>& frames;
        const std::size_t start, end;
        const double hop;
        const FrameCounts& counts;
        const AnalysisSettings& settings;
        WorkPace& pace;
        std::vector<std::size_t> bounds; // segment i spans [bounds[i], bounds[i+1])
        std::vector<float> scratch;

        std::size_t segmentCount() const { return bounds.size() - 1; }
        std::size_t segmentLength (std::size_t i) const { return bounds[i + 1] - bounds[i]; }
        float centre (std::size_t i)
        {
            pace.handled ((std::int64_t) segmentLength (i));
            return robustCentreMidi (frames, bounds[i], bounds[i + 1]);
        }
        void removeBounds (std::size_t from, std::size_t to) // removes bounds[from .. to], inclusive
        {
            bounds.erase (bounds.begin() + (std::ptrdiff_t) from, bounds.begin() + (std::ptrdiff_t) to + 1);
        }

        float voicedMedian (std::size_t a, std::size_t b)
        {
            pace.handled ((std::int64_t) (b - a));
            scratch.clear();
            for (auto k = a; k < b; ++k)
                if (hasPitch (frames[k]))
                    scratch.push_back (frames[k].midi);
            return stats::upperMedian (scratch);
        }

        // Held pitch: unvoiced frames inside the run keep the pitch before them.
        // Smoothed pitch: mean of the voiced pitches within ±half frames.
        void trackPitch (std::vector<float>& held, std::vector<float>& smoothed)
        {
            const auto n = end - start;
            held.resize (n);
            smoothed.resize (n);
            std::vector<double> sum (n + 1, 0.0);
            std::vector<long> count (n + 1, 0);
            float last = 0.0f;
            forEachFrame (n,
                          [&] (std::size_t k)
                          {
                              const auto& frame = frames[start + k];
                              if (frame.isVoiced())
                                  last = frame.midi;
                              held[k] = last;
                              sum[k + 1] = sum[k] + (frame.isVoiced() ? (double) frame.midi : 0.0);
                              count[k + 1] = count[k] + (frame.isVoiced() ? 1 : 0);
                          });
            const auto half = (std::size_t) counts.half;
            forEachFrame (n,
                          [&] (std::size_t k)
                          {
                              const auto lo = k >= half ? k - half : 0;
                              const auto hi = std::min (n, k + half + 1);
                              const auto voiced = count[hi] - count[lo];
                              smoothed[k] = voiced > 0 ? (float) ((sum[hi] - sum[lo]) / (double) voiced) : held[k];
                          });
        }

        /** Calls body (k) for k in [0, n), telling the pace about the frames a block at a time;
            stops once the pace has. */
        template <typename Body>
        void forEachFrame (std::size_t n, Body&& body)
        {
            for (std::size_t first = 0; first < n; first += framesPerBlock)
            {
                const auto last = std::min (n, first + framesPerBlock);
                if (! pace.handled ((std::int64_t) (last - first)))
                    return;
                for (auto k = first; k < last; ++k)
                    body (k);
            }
        }

        void splitAtDeviations()
        {
            const long n = (long) (end - start);
            std::vector<float> held, smoothed;
            trackPitch (held, smoothed);

            bounds.assign (1, 0);
            long seg = 0, count = 0, dev = -1;
            double sum = 0.0;
            // The pace hears of the frames a block at a time, as k passes each (a cut steps back a little).
            const auto block = (long) framesPerBlock;
            for (long k = 0, told = 0; k < n;)
            {
                if (k >= told)
                {
                    if (! pace.handled (std::min (block, n - k)))
                        break;
                    told = k + block;
                }

                // An onset does not set the note's pitch.
                if (count == 0 && k - seg < counts.attack && n - seg > counts.attack)
                {
                    ++k;
                    continue;
                }

                const double x = smoothed[(std::size_t) k];
                const double mean = count > 0 ? sum / (double) count : x;
                if (std::abs (x - mean) <= settings.toleranceSemitones)
                {
                    sum += x;
                    ++count;
                    dev = -1;
                    ++k;
                    continue;
                }

                if (dev < 0)
                    dev = k;
                if (k + 1 - dev < counts.minDev)
                {
                    ++k;
                    continue;
                }

                const long boundary = std::max (seg + 1, deviationCut (held, k, dev, seg, mean));
                bounds.push_back ((std::size_t) boundary);
                seg = boundary;
                sum = 0.0;
                count = 0;
                dev = -1;
                k = boundary;
            }
            bounds.push_back ((std::size_t) n);
            for (auto& b : bounds)
                b += start;
        }

        // The first frame that has crossed the midpoint between the old mean and
        // the pitch the voice moves to, and is still across it two frames later.
        long deviationCut (const std::vector<float>& held, long k, long dev, long seg, double mean)
        {
            const long n = (long) held.size();
            scratch.assign (held.begin() + k, held.begin() + std::min (k + counts.minDev, n));
            const double target = stats::upperMedian (scratch);
            const double mid = (mean + target) / 2.0;
            const double dir = target > mean ? 1.0 : -1.0;
            const long from = std::max (dev - counts.half, seg + 1);
            pace.handled (std::max (0L, k + 1 - from));
            for (long j = from; j <= k; ++j)
            {
                const double now = held[(std::size_t) j];
                const double later = held[(std::size_t) std::min (j + 2, n - 1)];
                if ((now - mid) * dir > 0.0 && (later - mid) * dir > 0.0)
                    return j;
            }
            return dev;
        }

        void joinEqualNeighbours()
        {
            const float limit = 0.8f * settings.toleranceSemitones;
            for (std::size_t i = 1; i + 1 < bounds.size() && pace.going();)
            {
                if (std::abs (centre (i - 1) - centre (i)) < limit)
                    removeBounds (i, i);
                else
                    ++i;
            }
        }

        void giveShortSegmentsAway()
        {
            // The segments before `from` are long enough: a short one given away makes its
            // neighbour longer, and only a short first segment can leave a short one behind.
            std::size_t from = 0;
            while (segmentCount() > 1 && pace.going())
            {
                std::size_t i = from;
                while (i < segmentCount() && (long) segmentLength (i) >= counts.minNote && pace.handled (1))
                    ++i;
                if (i == segmentCount() || ! pace.going())
                    return;
                from = i > 0 ? i - 1 : 0;

                if (i == 0)
                    removeBounds (1, 1);
                else if (i + 1 == segmentCount())
                    removeBounds (i, i);
                else
                {
                    const float own = centre (i);
                    const bool towardsPrevious = std::abs (own - centre (i - 1)) <= std::abs (own - centre (i + 1));
                    removeBounds (towardsPrevious ? i : i + 1, towardsPrevious ? i : i + 1);
                }
            }
        }

        /** +1 or -1 for a segment that slides fast between pitches, 0 otherwise. */
        int glideDirection (std::size_t i)
        {
            const auto a = bounds[i], b = bounds[i + 1];
            const auto len = (long) (b - a);
            if (len > counts.glideMax)
                return 0;
            const auto e = (std::size_t) std::max (1L, len / 3);
            const float m1 = voicedMedian (a, a + e);
            const float m2 = voicedMedian (b - e, b);
            if (m1 <= 0.0f || m2 <= 0.0f)
                return 0;
            const double d = (double) m2 - (double) m1;
            if (std::abs (d) < 1.0)
                return 0;
            if (std::abs (d) / std::max (hop, (double) (len - (long) e) * hop) < 15.0)
                return 0;

            // A slide moves: fewer than half of its pitches sit near its median.
            const float median = voicedMedian (a, b);
            pace.handled (len);
            std::size_t pitched = 0, near = 0;
            for (auto k = a; k < b; ++k)
            {
                if (! hasPitch (frames[k]))
                    continue;
                ++pitched;
                if (std::abs (frames[k].midi - median) <= 0.5f)
                    ++near;
            }
            if (pitched == 0 || 2 * near >= pitched)
                return 0;
            return sign (d);
        }

        void resolveGlides()
        {
            for (std::size_t i = 0; i < segmentCount() && pace.going();)
            {
                const int dir = glideDirection (i);
                if (dir == 0)
                {
                    ++i;
                    continue;
                }

                auto j = i + 1;
                while (j < segmentCount() && glideDirection (j) == dir)
                    ++j;

                if (j == segmentCount()) // the chain runs to the end of the run
                {
                    if (i == 0)
                    {
                        ++i;
                        continue;
                    }
                    removeBounds (i, j - 1); // the chain joins the note before it
                    return;
                }

                if (i == 0)
                {
                    removeBounds (1, j); // a leading slide belongs to the note it reaches
                    continue;
                }

                const float p = centre (i - 1), q = centre (j);
                if (sign ((double) q - (double) p) == dir && std::abs (q - p) >= settings.toleranceSemitones)
                {
                    const auto cut = std::max (bounds[i - 1] + 1, slideMidpoint (i, j, (p + q) / 2.0f, dir));
                    removeBounds (i, j);
                    bounds.insert (bounds.begin() + (std::ptrdiff_t) i, cut);
                    ++i;
                }
                else
                    i = j;
            }
        }

        // First pitched frame of segments i..j-1 that has reached the midpoint.
        std::size_t slideMidpoint (std::size_t i, std::size_t j, float mid, int dir) const
        {
            for (auto k = bounds[i]; k < bounds[j]; ++k)
                if (hasPitch (frames[k]) && (frames[k].midi - mid) * (float) dir >= 0.0f)
                    return k;
            return bounds[i];
        }

        void emit (std::vector<DetectedNote>& notes)
        {
            for (std::size_t i = 0; i < segmentCount() && pace.going(); ++i)
            {
                const auto a = bounds[i], b = bounds[i + 1];
                if ((long) (b - a) < counts.minNote)
                    continue;
                pace.handled (2 * (std::int64_t) (b - a));
                DetectedNote note;
                note.start = frames[a].time - hop / 2.0;
                note.end = b == end ? frames[b - 1].time + hop / 2.0 : frames[b].time - hop / 2.0;
                note.centre = robustCentreMidi (frames, a, b);
                note.confidence = noteConfidence (frames, a, b);
                if (note.centre > 0.0f)
                    notes.push_back (note);
            }
        }
    };

    /** One past the last voiced frame of the run that starts at the voiced frame s. */
    std::size_t runEnd (const std::vector<AnalysisFrame>& frames, std::size_t s, long gap, WorkPace& pace)
    {
        auto lastVoiced = s;
        long unvoiced = 0;
        for (auto first = s + 1; first < frames.size(); first += framesPerBlock)
        {
            const auto last = std::min (frames.size(), first + framesPerBlock);
            if (! pace.handled ((std::int64_t) (last - first)))
                break;
            for (auto c = first; c < last; ++c)
            {
                if (frames[c].isVoiced())
                {
                    lastVoiced = c;
                    unvoiced = 0;
                }
                else if (unvoiced >= gap)
                    return lastVoiced + 1;
                else
                    ++unvoiced;
            }
        }
        return lastVoiced + 1;
    }
} // namespace

std::vector<DetectedNote> segmentNotes (const std::vector<AnalysisFrame>& frames,
                                        double hopSeconds,
                                        const AnalysisSettings& settings,
                                        const std::function<bool()>& keepGoing)
{
    std::vector<DetectedNote> notes;
    if (! (hopSeconds > 0.0) || frames.empty())
        return notes;

    const FrameCounts counts (hopSeconds, settings);
    WorkPace pace (keepGoing, WorkPace::Unit::frames, framesPerQuestion);
    std::size_t skipped = 0; // unvoiced frames passed over, told to the pace a block at a time
    for (std::size_t s = 0; s < frames.size() && pace.going();)
    {
        if (! frames[s].isVoiced())
        {
            ++s;
            if (++skipped % framesPerBlock == 0)
                pace.handled ((std::int64_t) framesPerBlock);
            continue;
        }
        const auto e = runEnd (frames, s, counts.gap, pace);
        if (! pace.going())
            break;
        RunSegmenter (frames, s, e, hopSeconds, counts, settings, pace).appendNotes (notes);
        s = e;
    }
    pace.handled ((std::int64_t) (skipped % framesPerBlock));
    pace.finish();
    return notes;
}

float robustCentreMidi (const std::vector<AnalysisFrame>& frames, std::size_t first, std::size_t last)
{
    last = std::min (last, frames.size());
    if (first >= last)
        return 0.0f;

    std::vector<std::pair<float, float>> pairs; // (pitch, weight) in time order
    for (auto k = first; k < last; ++k)
        if (hasPitch (frames[k]))
            pairs.emplace_back (frames[k].midi, std::max (frames[k].clarity, 0.05f));
    if (pairs.empty())
        return 0.0f;

    // Leave out the onset and the release, not the extreme pitches.
    if (pairs.size() > 6)
    {
        const auto trim = (std::ptrdiff_t) std::floor ((double) pairs.size() * 0.15);
        pairs.erase (pairs.end() - trim, pairs.end());
        pairs.erase (pairs.begin(), pairs.begin() + trim);
    }

    std::sort (pairs.begin(), pairs.end());
    float total = 0.0f;
    for (const auto& pair : pairs)
        total += pair.second;
    const float half = 0.5f * total;
    float running = 0.0f;
    for (const auto& pair : pairs)
    {
        running += pair.second;
        if (running >= half)
            return pair.first;
    }
    return pairs.back().first;
}

float noteConfidence (const std::vector<AnalysisFrame>& frames, std::size_t first, std::size_t last)
{
    last = std::min (last, frames.size());
    if (first >= last)
        return 0.0f;
    double sum = 0.0;
    for (auto k = first; k < last; ++k)
        if (frames[k].isVoiced())
            sum += frames[k].clarity;
    return (float) (sum / (double) (last - first));
}
} // namespace kelmora::manual
