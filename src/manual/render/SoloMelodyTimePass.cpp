/*
 * Warps a take in time wherever the notes' time map moves it, working on a snapshot the pitch pass
 * has already filled. The map is turned into sample positions, its moved segments into widened and
 * merged ranges, and each range is either copied from an equal time tile of the previous snapshot
 * or stretched afresh. Both paths write into separate copies of the take, cut over the ranges and
 * the pitch tiles they overlap, and these copies become tiles at the end. The snapshot's own tiles
 * must stay in place until the last range is done, because key hashing and stretcher input both
 * read the take through them.
 */
#include "manual/render/SoloMelodyTimePass.h"

#include "manual/analysis/WorkMeter.h"
#include "manual/render/AudioFeed.h"
#include "manual/render/Fnv1a.h"
#include "manual/render/SoloMelodyRenderer.h"
#include "manual/render/TakeTimeMap.h"
#include "stretch/TimeStretcher.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
    // Output samples per stretcher call, and so also the spacing of the progress questions while a
    // range is warped.
    constexpr int kOutputBlock = 256;
    constexpr double kIdentityTolerance = 0.5; // samples

    // A half-open stretch of take samples, [start, end): two spans touch when the end of one
    // equals the start of the other.
    struct Span
    {
        std::int64_t start = 0, end = 0;
        std::int64_t length() const { return end - start; }
    };

    // Take positions between which the source position stands still, kept fractional because they
    // come unrounded from the map.
    struct HoldSpan
    {
        double start = 0.0, end = 0.0;
    };

    /** The pass's fixed inputs: the take with its pitch tiles, the map in samples and what follows from it. */
    struct TimeWarp
    {
        double sr = 0.0;
        std::int64_t length = 0; // N
        int channels = 0;        // C
        TimeMap map;             // (take sample, source sample)
        std::vector<HoldSpan> holds;
        // 0.003 s in samples, 144 at 48 kHz.
        double holdFade = 0.0;  // H
        // 0.01 s in samples, 480 at 48 kHz.
        std::int64_t joinFade = 0; // F
        // 0.1 s in samples, 4800 at 48 kHz, added on both sides of a moved segment. It is longer
        // than joinFade, so the joins are over before the moved segment begins.
        std::int64_t margin = 0;

        /** Source position of take position x: held at the first point before the map, slope 1 after it. */
        double sourcePosition (double x) const
        {
            // Positions past the take's end map to themselves; warpRange and timeTileKey ask for
            // them, as they look up to the output latency beyond a range's end.
            if (x >= (double) length || map.empty())
                return x;
            // Finds the first point strictly after x, so the map must ascend in take position.
            // Between (1000, 1000) and (2000, 1500), x = 1500 gives 1250.
            const auto next = std::upper_bound (map.begin(), map.end(), x,
                                                [] (double t, const auto& point) { return t < point.first; });
            if (next == map.begin())
                return next->second;
            if (next == map.end())
                return x;
            const auto& previous = *(next - 1);
            return previous.second
                   + (x - previous.first) * (next->second - previous.second) / std::max (next->first - previous.first, 1.0e-9);
        }

        std::int64_t sourceSample (double x) const { return std::llround (sourcePosition (x)); }

        /** 0 inside a hold span, rising over H samples on a raised cosine at its edges, 1 elsewhere. */
        double holdFactor (double p) const
        {
            // Holds lie in map order, so the first one not left behind by more than H decides
            // alone. With H = 144, a position 72 samples past a hold's end gets 0.5, and one 144
            // or more past it gets 1.
            for (const auto& hold : holds)
            {
                if (hold.end + holdFade < p)
                    continue;
                const double d = std::max ({ 0.0, p - hold.end, hold.start - p });
                return d < holdFade ? 0.5 - 0.5 * std::cos (d * juce::MathConstants<double>::pi / holdFade) : 1.0;
            }
            return 1.0;
        }

        /** Weight of the warped signal at position p of a range: raised-cosine joins to the unwarped take. */
        double joinFactor (const Span& range, std::int64_t p) const
        {
            const auto ramp = [this] (std::int64_t d)
            { return 0.5 - 0.5 * std::cos ((double) d * juce::MathConstants<double>::pi / (double) joinFade); };
            // The take's own start and end get no ramp, as there is no unwarped neighbour to join
            // there. Where both ramps reach a sample, the smaller weight wins. With F = 480, the
            // range's first sample weighs 0 and the one 240 later 0.5.
            double v = 1.0;
            if (range.start > 0 && p - range.start < joinFade)
                v = ramp (p - range.start);
            if (range.end < length && range.end - 1 - p < joinFade)
                v = std::min (v, ramp (range.end - 1 - p));
            return v;
        }
    };

    // Scales the points of takeTimeMap from seconds to samples. The map must hold at least one
    // point, since the last is overwritten.
    TimeMap sampleMap (const std::vector<ManualDocument::Note>& notes, const UnvoicedAnalysis* unvoiced, double sr,
                       std::int64_t length)
    {
        auto map = takeTimeMap (notes, unvoiced, (double) length / sr);
        for (auto& point : map)
            point = { point.first * sr, point.second * sr };
        // Pins the end exactly, free of rounding from dividing by the rate and multiplying back.
        // timeTileKey counts on this when it leaves the last point out.
        map.back() = { (double) length, (double) length };
        return map;
    }

    // Collects the map segments that advance in the take but not in the source: points (1000, 500)
    // and (1400, 500) give the hold 1000 to 1400. Segments without length in the take are passed
    // over.
    std::vector<HoldSpan> holdSpans (const TimeMap& map)
    {
        std::vector<HoldSpan> holds;
        for (std::size_t k = 1; k < map.size(); ++k)
            if (map[k].first > map[k - 1].first && std::abs (map[k].second - map[k - 1].second) < 1.0e-6)
                holds.push_back ({ map[k - 1].first, map[k].first });
        return holds;
    }

    // A segment counts as unchanged only if both its ends map to themselves within the tolerance;
    // the others are widened and merged into ascending ranges that do not overlap.
    std::vector<Span> changedRanges (const TimeWarp& warp)
    {
        const auto isIdentity = [] (const auto& point) { return std::abs (point.first - point.second) < kIdentityTolerance; };
        std::vector<Span> ranges;
        for (std::size_t k = 1; k < warp.map.size(); ++k)
        {
            const auto& a = warp.map[k - 1];
            const auto& b = warp.map[k];
            if (isIdentity (a) && isIdentity (b))
                continue;

            // At 48 kHz, points (48000, 48000) and (60000, 57600) give 43200 to 64800: the segment
            // plus 4800 samples on each side, clipped to the take.
            const Span range { std::max<std::int64_t> (0, (std::int64_t) std::floor (std::min (a.first, b.first)) - warp.margin),
                               std::min<std::int64_t> (warp.length,
                                                       (std::int64_t) std::ceil (std::max (a.first, b.first)) + warp.margin) };
            // Merging touching ranges means each sample is warped by one range only, so the dry
            // signal it blends with is still unwarped.
            if (! ranges.empty() && range.start <= ranges.back().end)
                ranges.back().end = std::max (ranges.back().end, range.end);
            else if (range.start < range.end)
                ranges.push_back (range);
        }
        return ranges;
    }

    // Hashes what a range's result is computed from: its place, the map and holds that reach it,
    // and the samples read for it. Any new input to warpRange must be added here, or a stale tile
    // would be reused.
    std::uint64_t timeTileKey (const TimeWarp& warp, const Span& range, const RenderSnapshot& preWarp,
                               int inLatency, int outLatency)
    {
        Fnv1a hash (kTimeTileKeyStart);
        hash.add (warp.sr);
        hash.add (range.start);
        hash.add (range.end);
        hash.add (warp.length);
        hash.add ((std::int32_t) warp.channels);

        // The last point is left out because it equals (length, length) and the length is hashed
        // already.
        if (warp.map.size() >= 2)
            for (std::size_t k = 0; k + 1 < warp.map.size(); ++k)
            {
                // A point matters if a segment on either side of it reaches the window from the
                // range's start to its end plus the output latency. Points further away are
                // skipped, so distant edits leave the key alone.
                const bool nextReaches = warp.map[k + 1].first >= (double) range.start;
                const bool previousBefore = k == 0 || warp.map[k - 1].first <= (double) (range.end + outLatency);
                if (nextReaches && previousBefore)
                {
                    hash.add (warp.map[k].first);
                    hash.add (warp.map[k].second);
                }
            }

        for (const auto& hold : warp.holds)
            if (hold.end + warp.holdFade >= (double) range.start && hold.start - warp.holdFade <= (double) range.end)
            {
                hash.add (hold.start);
                hash.add (hold.end);
            }

        // The hashed samples cover both signals of the blend: the range itself (dry) and the
        // source stretch fed to the stretcher, including its input latency (wet).
        const auto s0 = warp.sourceSample ((double) range.start);
        const auto s1 = warp.sourceSample ((double) (range.end + outLatency));
        const auto from = std::max<std::int64_t> (0, std::min (range.start, s0));
        const auto to = std::min<std::int64_t> (warp.length, std::max (range.end, s1 + inLatency + kOutputBlock));
        if (from < to)
        {
            juce::AudioBuffer<float> samples (warp.channels, (int) (to - from));
            preWarp.read (samples.getArrayOfWritePointers(), warp.channels, 0, from, samples.getNumSamples(), true);
            for (int c = 0; c < warp.channels; ++c)
                hash.addSampleWords (samples.getReadPointer (c), (std::size_t) samples.getNumSamples());
        }
        return hash.value();
    }

    // Start and end are compared besides the key because the caller copies range.length() samples
    // from the tile.
    std::shared_ptr<const RenderTile> findTimeTile (const RenderSnapshot* previous, std::uint64_t key, const Span& range)
    {
        std::shared_ptr<const RenderTile> found;
        if (previous != nullptr)
            for (const auto& tile : previous->timeTiles)
                if (tile != nullptr && tile->key == key && tile->start == range.start && tile->end() == range.end)
                    found = tile; // the last match wins
        return found;
    }

    /** A stretch of the warp buffer: the take with its pitch tiles over one composite span, into
        which the ranges inside it are warped. */
    struct WarpSpan
    {
        Span span;
        juce::AudioBuffer<float> audio;

        // Takes a position in the take, not in the buffer: with a span starting at 43200, position
        // 43210 is sample 10. The position must lie inside the span.
        float* at (int channel, std::int64_t position) { return audio.getWritePointer (channel) + (position - span.start); }
    };

    /** Fills a warp span with the take as the pitch pass left it, asking progress between chunks
        (as many samples as the pitch pass renders between two questions) so that a span over a
        long take still cancels promptly; false when cancelled. */
    bool readSpan (const RenderSnapshot& preWarp, WarpSpan& target, const std::function<bool (float)>& progress)
    {
        constexpr int chunk = 1 << 14;
        const auto length = target.audio.getNumSamples();
        const WorkCount work;
        for (int from = 0; from < length; from += chunk)
        {
            // The fraction stays at 0 because no range has been warped yet; the call serves
            // cancelling.
            if (progress && ! progress (0.0f))
                return false;
            const auto count = std::min (chunk, length - from);
            preWarp.read (target.audio.getArrayOfWritePointers(), target.audio.getNumChannels(), from,
                          target.span.start + from, count, true);
            work.samples (count);
        }
        return true;
    }

    /** Stretches one range into its warp span; false when cancelled. */
    bool warpRange (const TimeWarp& warp, const Span& range, stretch::TimeStretcher& stretcher, AudioFeed& feed,
                    juce::AudioBuffer<float>& block, WarpSpan& target, const std::function<bool (float)>& progress,
                    std::int64_t done, std::int64_t total)
    {
        const auto inLatency = stretcher.inputLatency();
        const auto outLatency = stretcher.outputLatency();

        // One stretcher serves all ranges, so what it holds from the previous range must go first.
        stretcher.reset();
        const auto s0 = warp.sourceSample ((double) range.start);
        stretcher.seek (feed.read (s0, inLatency), inLatency, 1.0);
        auto nextInput = s0 + inLatency;

        const WorkCount work;
        // Output lags by the output latency, so the loop runs that much past the range's end to
        // get its last samples out.
        for (auto w = range.start; w < range.end + outLatency; w += kOutputBlock)
        {
            if (progress && ! progress ((float) ((double) (done + w - range.start) / (double) total)))
                return false;

            const auto len = (int) std::min<std::int64_t> (kOutputBlock, range.end + outLatency - w);
            // The map's slope sets how much input each block gets: at slope 0.8, 256 output
            // samples take about 205 input samples, and inside a hold none. The max keeps the
            // input from running backwards.
            const auto inputEnd = std::max (nextInput, warp.sourceSample ((double) (w + len)) + inLatency);
            const auto inputCount = (int) (inputEnd - nextInput);
            stretcher.process (feed.read (nextInput, inputCount), inputCount, block.getArrayOfWritePointers(), len);
            nextInput = inputEnd;
            work.samples (len);

            // Each position is read (still the unwarped take) just before it is overwritten.
            for (int q = 0; q < len; ++q)
            {
                // The take position this output sample stands for. The first outLatency samples
                // fall before the range and are dropped.
                const auto p = w - outLatency + q;
                if (p < range.start || p >= range.end)
                    continue;
                // The hold factor u silences only the warped signal, while v blends it with the
                // take: dry 0.4, wet 0.2, u = 1 and v = 0.5 give 0.3.
                const auto u = warp.holdFactor ((double) p);
                const auto v = warp.joinFactor (range, p);
                for (int c = 0; c < warp.channels; ++c)
                {
                    auto* sample = target.at (c, p);
                    const double dry = *sample;
                    const double wet = block.getSample (c, q);
                    *sample = (float) (dry + v * (wet * u - dry));
                }
            }
        }
        return true;
    }

    /** The pitch tiles outside every changed range, and the spans (ranges and the pitch tiles that
        overlap them, merged) that are played from composite tiles of the warped take instead. */
    struct Assembly
    {
        RenderSnapshot::TileList kept;
        std::vector<Span> composites;
    };

    // Sorts the pitch tiles by whether they overlap a range. An overlapping tile is absorbed
    // whole: range 43200 to 64800 and tile 60000 to 70000 make one composite, 43200 to 70000,
    // whose last 5200 samples stay as the pitch pass left them.
    Assembly planTiles (const RenderSnapshot::TileList& pitchTiles, const std::vector<Span>& ranges)
    {
        Assembly plan;
        std::vector<Span> spans (ranges);
        for (const auto& tile : pitchTiles)
        {
            const bool overlaps = std::any_of (ranges.begin(), ranges.end(), [&] (const Span& range)
                                               { return tile->start < range.end && tile->end() > range.start; });
            if (overlaps)
                spans.push_back ({ tile->start, tile->end() });
            else
                plan.kept.push_back (tile);
        }

        std::sort (spans.begin(), spans.end(), [] (const Span& a, const Span& b)
                   { return a.start != b.start ? a.start < b.start : a.end < b.end; });
        for (const auto& span : spans)
        {
            if (! plan.composites.empty() && span.start <= plan.composites.back().end)
                plan.composites.back().end = std::max (plan.composites.back().end, span.end);
            else
                plan.composites.push_back (span);
        }
        return plan;
    }

    // Turns the warp spans into tiles beside the kept ones, in order of start. It moves the audio
    // out of the spans, so they cannot be read afterwards.
    void assembleTiles (RenderSnapshot& snapshot, RenderSnapshot::TileList kept, std::vector<WarpSpan>& spans)
    {
        for (auto& span : spans)
        {
            auto tile = std::make_shared<RenderTile>();
            tile->start = span.span.start;
            tile->audio = std::move (span.audio);
            kept.push_back (std::move (tile));
            ++snapshot.renderedTiles;
        }
        std::sort (kept.begin(), kept.end(), [] (const auto& a, const auto& b) { return a->start < b->start; });
        snapshot.tiles = std::move (kept);
    }
} // namespace

bool runTimePass (RenderSnapshot& snapshot,
                  const SourceAudio& audio,
                  const std::vector<ManualDocument::Note>& notes,
                  const UnvoicedAnalysis* unvoiced,
                  const RenderSnapshot* previous,
                  const std::function<bool (float)>& progress)
{
    TimeWarp warp;
    warp.sr = audio.sampleRate;
    warp.length = audio.audio->getNumSamples();
    warp.channels = audio.audio->getNumChannels();
    warp.holdFade = 0.003 * warp.sr;
    warp.joinFade = std::lround (0.01 * warp.sr);
    warp.margin = std::lround (0.1 * warp.sr);
    warp.map = sampleMap (notes, unvoiced, warp.sr, warp.length);
    warp.holds = holdSpans (warp.map);

    const auto ranges = changedRanges (warp);
    // With nothing moved, the snapshot keeps its pitch tiles as they are.
    if (ranges.empty())
        return true;

    // The take as the pitch pass left it (base and pitch tiles) is read through the snapshot,
    // which still holds the pitch tiles, and copied only where composite tiles are cut.
    const auto& preWarp = snapshot;
    auto plan = planTiles (snapshot.tiles, ranges);
    std::vector<WarpSpan> spans;
    for (const auto& span : plan.composites)
    {
        spans.push_back ({ span, juce::AudioBuffer<float> (warp.channels, (int) span.length()) });
        if (! readSpan (preWarp, spans.back(), progress))
            return false;
    }
    const auto spanOf = [&spans] (const Span& range) -> WarpSpan&
    {
        // The search always succeeds, because planTiles puts every range into the spans it merges.
        return *std::find_if (spans.begin(), spans.end(), [&] (const WarpSpan& s)
                              { return s.span.start <= range.start && range.end <= s.span.end; });
    };

    stretch::TimeStretcher stretcher;
    stretcher.configure (warp.channels, (int) std::lround (0.06 * warp.sr), (int) std::lround (0.01 * warp.sr), false);
    // Sized after configure, since the input latency that seek asks for in one read depends on it.
    AudioFeed feed (preWarp, warp.channels, true, std::max (4096, stretcher.inputLatency()));
    juce::AudioBuffer<float> block (warp.channels, kOutputBlock);

    std::int64_t total = 0;
    for (const auto& range : ranges)
        total += range.length();
    total = std::max<std::int64_t> (1, total);

    std::vector<std::shared_ptr<const RenderTile>> timeTiles;
    std::int64_t done = 0;
    for (const auto& range : ranges)
    {
        auto& target = spanOf (range);
        const auto key = timeTileKey (warp, range, preWarp, stretcher.inputLatency(), stretcher.outputLatency());
        auto tile = findTimeTile (previous, key, range);
        if (tile != nullptr)
        {
            // The tile holds the finished range, with hold fades and joins already applied, so it
            // is copied without blending.
            for (int c = 0; c < warp.channels; ++c)
                std::copy_n (tile->audio.getReadPointer (c), range.length(), target.at (c, range.start));
            ++snapshot.reusedTiles;
        }
        else
        {
            if (! warpRange (warp, range, stretcher, feed, block, target, progress, done, total))
                return false;
            // The time tile gets its own copy of just the range, because the composite may be
            // wider and gives its audio away in assembleTiles.
            auto fresh = std::make_shared<RenderTile>();
            fresh->key = key;
            fresh->start = range.start;
            fresh->audio.setSize (warp.channels, (int) range.length());
            for (int c = 0; c < warp.channels; ++c)
                fresh->audio.copyFrom (c, 0, target.audio, c, (int) (range.start - target.span.start), (int) range.length());
            tile = std::move (fresh);
            ++snapshot.processedSegments;
        }
        // Reused and fresh tiles are both stored, so the next render can find either.
        timeTiles.push_back (std::move (tile));
        done += range.length();
    }

    // Everything is read from the pitch tiles by now: the time tiles and composites may replace them.
    snapshot.timeTiles = std::move (timeTiles);
    assembleTiles (snapshot, std::move (plan.kept), spans);
    return true;
}
} // namespace kelmora::manual
