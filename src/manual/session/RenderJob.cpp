#include "manual/session/RenderJob.h"

#include "manual/render/Fnv1a.h"
#include "manual/render/RenderTake.h"
#include "manual/render/StretchAlong.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace kelmora::manual
{
namespace
{
constexpr std::uint64_t kWarpHashStart = 0xb1145704912707ffull;

std::uint64_t warpHash (const RenderSnapshot& snapshot, std::uint64_t baseSerial, const TimeMap& timeMap)
{
    Fnv1a hash (kWarpHashStart);
    hash.add (snapshot.sampleRate);
    hash.add ((std::int64_t) snapshot.base->getNumSamples());
    hash.add (baseSerial);
    for (const auto& [warped, recorded] : timeMap)
    {
        hash.add (warped);
        hash.add (recorded);
    }
    return hash.value();
}

/** A recorded time on the warped timeline: the map read backwards, slope 1 beyond its ends. */
double toWarpedTime (const TimeMap& timeMap, double t)
{
    const auto later = std::find_if (timeMap.begin(), timeMap.end(), [t] (const auto& point) { return point.second > t; });
    if (later == timeMap.begin())
        return t - later->second + later->first;
    if (later == timeMap.end())
        return t - timeMap.back().second + timeMap.back().first;

    const auto& a = *(later - 1);
    const auto& b = *later;
    return a.first + (t - a.second) * (b.first - a.first) / std::max (b.second - a.second, 1.0e-12);
}

// A span of the take as played is spliced into the warped base inside unedited audio, where
// the take as played and as recorded agree: far enough from the edits that the stretcher's
// window (half of its 60 ms block) sees none of them while it cross-fades, and at the quietest
// place within reach, since the two stretches agree in level but not in phase (each splice
// also moves the span to where it lines up with the base).
constexpr double kSpliceFade = 0.02;    // source seconds of each cross-fade
constexpr double kNearestSplice = 0.07; // source seconds between an edit and the nearest splice sample
constexpr double kFarthestSplice = 0.3; // source seconds from an edit within which the quietest place is sought

using SampleSpan = std::pair<std::int64_t, std::int64_t>;

/** Energy of all channels of base over [start, start + count). */
double energyOf (const juce::AudioBuffer<float>& base, std::int64_t start, int count)
{
    double sum = 0.0;
    for (int c = 0; c < base.getNumChannels(); ++c)
    {
        const float* samples = base.getReadPointer (c, (int) start);
        for (int i = 0; i < count; ++i)
            sum += (double) samples[i] * samples[i];
    }
    return sum;
}

/** The start in [first, last] of the quietest `count` samples of base (first when none fits). */
std::int64_t quietestStart (const juce::AudioBuffer<float>& base, std::int64_t first, std::int64_t last, int count)
{
    const auto length = (std::int64_t) base.getNumSamples();
    first = std::clamp<std::int64_t> (first, 0, std::max<std::int64_t> (0, length - count));
    last = std::clamp<std::int64_t> (last, first, std::max<std::int64_t> (0, length - count));

    // Candidates every millisecond or so: a splice needs no finer place.
    const auto step = std::max<std::int64_t> (1, count / 20);
    auto best = first;
    auto bestEnergy = std::numeric_limits<double>::max();
    for (auto at = first; at <= last; at += step)
        if (const auto energy = energyOf (base, at, count); energy < bestEnergy)
        {
            bestEnergy = energy;
            best = at;
        }
    return best;
}

/** The source spans to stretch as played: the tiles' spans, merged where their splices could
    meet, each widened to its quietest splice places (the take's ends need none). */
std::vector<SampleSpan> editedSpans (const RenderSnapshot& snapshot)
{
    const double rate = snapshot.sampleRate;
    const auto& base = *snapshot.base;
    const auto length = (std::int64_t) base.getNumSamples();
    const auto nearest = (std::int64_t) std::llround (kNearestSplice * rate);
    const auto farthest = (std::int64_t) std::llround (kFarthestSplice * rate);
    const auto fade = (int) std::max<std::int64_t> (1, std::llround (kSpliceFade * rate));

    std::vector<SampleSpan> tiles;
    for (const auto& tile : snapshot.tiles)
        if (tile != nullptr && tile->audio.getNumSamples() > 0 && tile->start < length && tile->end() > 0)
            tiles.emplace_back (std::max<std::int64_t> (0, tile->start), std::min (length, tile->end()));
    std::sort (tiles.begin(), tiles.end());

    std::vector<SampleSpan> merged;
    for (const auto& tile : tiles)
        if (! merged.empty() && tile.first <= merged.back().second + 2 * (farthest + fade))
            merged.back().second = std::max (merged.back().second, tile.second);
        else
            merged.push_back (tile);

    for (auto& [start, end] : merged)
    {
        start = start - nearest - fade <= 0 ? 0 : quietestStart (base, start - farthest - fade, start - nearest - fade, fade);
        end = end + nearest + fade >= length ? length
                                             : quietestStart (base, end + nearest, end + farthest, fade) + fade;
    }
    return merged;
}

/** Fades audio[first, first + count) from the warped base under it to itself (fadeIn), or back. */
void crossFadeWithBase (juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>& base, std::int64_t audioStart,
                        int first, int count, bool fadeIn)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        float* samples = audio.getWritePointer (c, first);
        const float* under = base.getReadPointer (std::min (c, base.getNumChannels() - 1), (int) audioStart + first);
        for (int i = 0; i < count; ++i)
        {
            const float edited = ((float) i + 0.5f) / (float) count;
            const float g = fadeIn ? edited : 1.0f - edited;
            samples[i] = under[i] + g * (samples[i] - under[i]);
        }
    }
}

/** Warped seconds a stretched span may be moved by to line up with the warped base at a splice:
    half the period of the lowest voice, so that any partial can be brought into phase. */
constexpr double kLargestSpliceLag = 0.008;

/** The lag in [-range, range] by which `span` (standing for positions from spanStart on) lines up
    best with `base` over [at, at + count): of the peaks of correlation within 10 % of the best, the
    one nearest `preferred`, so that the lags of a span's two splices differ as little as can be. */
int spliceLag (const juce::AudioBuffer<float>& span, std::int64_t spanStart, const juce::AudioBuffer<float>& base,
               std::int64_t at, int count, int range, int preferred)
{
    std::vector<double> scores;
    double best = 0.0;
    for (int lag = -range; lag <= range; ++lag)
    {
        double product = 0.0, energy = 0.0;
        for (int c = 0; c < span.getNumChannels(); ++c)
        {
            const float* s = span.getReadPointer (c);
            const float* b = base.getReadPointer (std::min (c, base.getNumChannels() - 1));
            for (int i = 0; i < count; ++i)
            {
                const auto x = at + i + lag - spanStart;
                const float v = x >= 0 && x < span.getNumSamples() ? s[x] : 0.0f;
                product += (double) v * b[at + i];
                energy += (double) v * v;
            }
        }
        scores.push_back (energy > 0.0 ? product / std::sqrt (energy) : 0.0);
        best = std::max (best, scores.back());
    }

    // Peaks only: a lag beside a peak would line up the partials only roughly.
    int chosen = preferred;
    bool found = false;
    for (int lag = -range; lag <= range; ++lag)
    {
        const auto k = (size_t) (lag + range);
        const bool peak = (k == 0 || scores[k] >= scores[k - 1]) && (k + 1 == scores.size() || scores[k] >= scores[k + 1]);
        if (best > 0.0 && peak && scores[k] >= 0.9 * best && (! found || std::abs (lag - preferred) < std::abs (chosen - preferred)))
        {
            chosen = lag;
            found = true;
        }
    }
    return chosen;
}

/** `length` samples from span (standing for positions from spanStart on) where sample x (position
    from + x) plays the span `lag` later: lagIn up to inEnd, lagOut from outStart, moving linearly
    between them (a fraction of a per cent of speed, inside the edit). */
juce::AudioBuffer<float> linedUpSpan (const juce::AudioBuffer<float>& span, std::int64_t spanStart, std::int64_t from,
                                      int length, int lagIn, int inEnd, int lagOut, int outStart)
{
    juce::AudioBuffer<float> out (span.getNumChannels(), length);
    const int last = span.getNumSamples() - 1;
    for (int x = 0; x < length; ++x)
    {
        const double lag = x <= inEnd || outStart <= inEnd ? lagIn
                           : x >= outStart               ? lagOut
                                                         : lagIn + (lagOut - lagIn) * (double) (x - inEnd) / (outStart - inEnd);
        const double position = (double) (from - spanStart + x) + lag;
        const int i = std::clamp ((int) std::floor (position), 0, last);
        const int j = std::min (i + 1, last);
        const auto t = (float) std::clamp (position - std::floor (position), 0.0, 1.0);
        for (int c = 0; c < span.getNumChannels(); ++c)
        {
            const float* s = span.getReadPointer (c);
            out.setSample (c, x, s[i] + t * (s[j] - s[i]));
        }
    }
    return out;
}

/**
    The edited spans of the take as played, each stretched on its own and spliced into the
    warped base with a short cross-fade at quiet, unedited places: the rest of the take
    sounds as its warped base, so only what the tiles cover is stretched a second time.
    Tiles in warped time; nothing when stopped.
*/
std::optional<RenderSnapshot::TileList> warpedTiles (const RenderSnapshot& snapshot,
                                                     const juce::AudioBuffer<float>& warpedBase,
                                                     const TimeMap& timeMap,
                                                     const std::function<bool (float)>& progress)
{
    const double rate = snapshot.sampleRate;
    const auto warpedLength = (std::int64_t) warpedBase.getNumSamples();
    const auto fade = std::max<std::int64_t> (1, std::llround (kSpliceFade * rate));
    const auto maxLag = (int) std::lround (kLargestSpliceLag * rate);
    const auto warpedSample = [&] (std::int64_t sourceSample)
    {
        const auto at = std::llround (toWarpedTime (timeMap, (double) sourceSample / rate) * rate);
        return std::clamp<std::int64_t> (at, 0, warpedLength);
    };

    RenderSnapshot::TileList tiles;
    for (const auto& [sourceStart, sourceEnd] : editedSpans (snapshot))
    {
        const auto from = warpedSample (sourceStart);
        const auto to = warpedSample (sourceEnd);
        if (to <= from)
            continue;

        // A span's stream does not continue the base's phases: stretched a little wider, it is
        // moved at each splice to where it lines up with the base, so that the fade neither dips nor smears.
        const auto wideFrom = std::max<std::int64_t> (0, from - maxLag);
        const auto wideTo = std::min (warpedLength, to + maxLag);
        const auto span = stretchSpanAlong (snapshot, true, timeMap, wideFrom, wideTo, progress);
        if (! span.has_value())
            return std::nullopt;

        // Where a span starts or ends inside the take, it fades from and back to the warped base.
        const auto length = (int) (to - from);
        const auto inCount = (int) std::clamp<std::int64_t> (warpedSample (sourceStart + fade) - from, 1, length);
        const auto outCount = (int) std::clamp<std::int64_t> (to - warpedSample (sourceEnd - fade), 1, length);
        const int lagIn = from > 0 ? spliceLag (*span, wideFrom, warpedBase, from, inCount, maxLag, 0) : 0;
        const int lagOut = to < warpedLength ? spliceLag (*span, wideFrom, warpedBase, to - outCount, outCount, maxLag, lagIn)
                                             : lagIn;
        auto audio = linedUpSpan (*span, wideFrom, from, length, lagIn, inCount, lagOut, length - outCount);
        if (from > 0)
            crossFadeWithBase (audio, warpedBase, from, 0, inCount, true);
        if (to < warpedLength)
            crossFadeWithBase (audio, warpedBase, from, length - outCount, outCount, false);

        auto tile = std::make_shared<RenderTile>();
        tile->start = from;
        tile->audio = std::move (audio);
        tiles.push_back (std::move (tile));
    }
    return tiles;
}
} // namespace

std::shared_ptr<const RenderSnapshot> previousForRender (const std::shared_ptr<const RenderSnapshot>& current,
                                                         double sourceRate,
                                                         AlgorithmKind kind,
                                                         AlgorithmKind lastKind)
{
    return current != nullptr && current->sampleRate == sourceRate && kind == lastKind ? current : nullptr;
}

std::shared_ptr<const RenderSnapshot> warpSnapshot (const std::shared_ptr<const RenderSnapshot>& snapshot,
                                                    std::uint64_t baseSerial,
                                                    const RenderSnapshot* previous,
                                                    const TimeMap& timeMap,
                                                    const std::function<bool (float)>& progress)
{
    if (snapshot == nullptr || snapshot->base == nullptr || timeMap.size() < 2)
        return snapshot;

    const auto hash = warpHash (*snapshot, baseSerial, timeMap);
    auto warped = std::make_shared<RenderSnapshot> (*snapshot);
    warped->timeMapHash = hash;

    if (previous != nullptr && previous->timeMapHash == hash && previous->base != nullptr)
    {
        warped->base = previous->base;
    }
    else
    {
        auto base = stretchAlong (*snapshot->base, snapshot->sampleRate, timeMap, progress);
        if (! base.has_value())
            return nullptr;
        warped->base = std::make_shared<const juce::AudioBuffer<float>> (std::move (*base));
    }

    warped->tiles.clear();
    if (! snapshot->tiles.empty())
    {
        auto tiles = warpedTiles (*snapshot, *warped->base, timeMap, progress);
        if (! tiles.has_value())
            return nullptr;
        warped->tiles = std::move (*tiles);
    }

    for (auto& frame : warped->frames)
    {
        frame.start = toWarpedTime (timeMap, frame.start);
        frame.end = toWarpedTime (timeMap, frame.end);
    }
    return warped;
}

RenderJob::RenderJob (SourceAudio source,
                      std::shared_ptr<const Analysis> analysis,
                      std::vector<ManualDocument::Note> notes,
                      std::shared_ptr<const RenderSnapshot> previous,
                      ManualDocument::AutoTune autoTune,
                      std::shared_ptr<const UnvoicedAnalysis> unvoiced,
                      AlgorithmKind kind,
                      TimeMap timeMap)
    : RenderJob (std::make_shared<std::atomic<int>> ((int) Failure::none), std::move (source), std::move (analysis),
                 std::move (notes), std::move (previous), autoTune, std::move (unvoiced), kind, std::move (timeMap))
{
}

RenderJob::RenderJob (FailureSlot slot,
                      SourceAudio source,
                      std::shared_ptr<const Analysis> analysis,
                      std::vector<ManualDocument::Note> notes,
                      std::shared_ptr<const RenderSnapshot> previous,
                      ManualDocument::AutoTune autoTune,
                      std::shared_ptr<const UnvoicedAnalysis> unvoiced,
                      AlgorithmKind kind,
                      TimeMap timeMap)
    : BackgroundJob<RenderSnapshot> (
          "Kelmora render",
          [slot, source = std::move (source), analysis = std::move (analysis), notes = std::move (notes),
           previous = std::move (previous), autoTune, unvoiced = std::move (unvoiced), kind,
           timeMap = std::move (timeMap)] (const ProgressCallback& progress) -> std::shared_ptr<const RenderSnapshot>
          {
              const auto render = [&]() -> std::shared_ptr<const RenderSnapshot>
              {
                  if (analysis == nullptr || source.audio == nullptr)
                      return nullptr;

                  auto snapshot = renderTake (kind, source, *analysis, notes, previous.get(), progress, autoTune,
                                              unvoiced.get());
                  if (timeMap.empty() || snapshot == nullptr)
                      return snapshot;

                  // The engines play the source buffer as their base; anything else gets a name of its own.
                  const auto baseSerial = snapshot->base == source.audio && source.serial != 0 ? source.serial
                                                                                                : nextAudioSerial();
                  return warpSnapshot (snapshot, baseSerial, previous.get(), timeMap, progress);
              };

              // The owner tells the user why a render gave nothing, so the reason is kept here.
              try
              {
                  auto snapshot = render();
                  if (snapshot == nullptr)
                      slot->store ((int) Failure::noResult);
                  return snapshot;
              }
              catch (const std::bad_alloc&)
              {
                  slot->store ((int) Failure::outOfMemory);
              }
              catch (...)
              {
                  slot->store ((int) Failure::error);
              }
              return nullptr;
          }),
      failure (std::move (slot))
{
}
} // namespace kelmora::manual
