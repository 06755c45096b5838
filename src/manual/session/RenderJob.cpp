#include "manual/session/RenderJob.h"

#include "dsp/MpmPitchDetector.h"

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

/** A stretch of the take to stretch as played: from splice to splice, around the edits it holds. */
struct EditedSpan
{
    SampleSpan splices; // where it leaves and rejoins the base
    SampleSpan edits;   // from the first edited sample to the last
};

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
std::vector<EditedSpan> editedSpans (const RenderSnapshot& snapshot)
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

    std::vector<EditedSpan> merged;
    for (const auto& tile : tiles)
        if (! merged.empty() && tile.first <= merged.back().edits.second + 2 * (farthest + fade))
            merged.back().edits.second = std::max (merged.back().edits.second, tile.second);
        else
            merged.push_back ({ tile, tile });

    for (auto& [splices, edits] : merged)
    {
        const auto [start, end] = edits;
        splices.first = start - nearest - fade <= 0 ? 0 : quietestStart (base, start - farthest - fade, start - nearest - fade, fade);
        splices.second = end + nearest + fade >= length ? length
                                                       : quietestStart (base, end + nearest, end + farthest, fade) + fade;
    }
    return merged;
}

/** The most a fade is raised to make up for what the span and the base cancel of each other. */
constexpr float kLargestFadeLift = 4.0f;

/** Fades audio[first, first + count) from the warped base under it to itself (fadeIn), or back.
    Where the two disagree in phase their sum would dip halfway, so the fade is lifted by what
    their correlation takes away (up to kLargestFadeLift): the level runs from the one's to the
    other's. */
void crossFadeWithBase (juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>& base, std::int64_t audioStart,
                        int first, int count, bool fadeIn)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        float* samples = audio.getWritePointer (c, first);
        const float* under = base.getReadPointer (std::min (c, base.getNumChannels() - 1), (int) audioStart + first);

        double ownPower = 0.0, underPower = 0.0, shared = 0.0;
        for (int i = 0; i < count; ++i)
        {
            ownPower += (double) samples[i] * samples[i];
            underPower += (double) under[i] * under[i];
            shared += (double) samples[i] * under[i];
        }

        for (int i = 0; i < count; ++i)
        {
            const double edited = ((double) i + 0.5) / (double) count;
            const double g = fadeIn ? edited : 1.0 - edited;
            const double wanted = g * ownPower + (1.0 - g) * underPower;
            const double mixed = g * g * ownPower + (1.0 - g) * (1.0 - g) * underPower + 2.0 * g * (1.0 - g) * shared;
            const auto lift = mixed > 0.0 ? (float) std::min ((double) kLargestFadeLift, std::sqrt (wanted / mixed)) : 1.0f;
            samples[i] = lift * (under[i] + (float) g * (samples[i] - under[i]));
        }
    }
}

/** Warped seconds a stretched span may be moved by to line up with the warped base at a splice:
    half the period of the lowest voice, so that any partial can be brought into phase. Also the
    most its edits may be played shorter or longer to meet the base again after them. */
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

/** `length` samples of span (standing for positions from spanStart on) for positions from `from`
    on, played `lag` samples later: the stretcher's own samples, moved whole. */
juce::AudioBuffer<float> spanPlayedLater (const juce::AudioBuffer<float>& span, std::int64_t spanStart, std::int64_t from,
                                         int length, int lag)
{
    juce::AudioBuffer<float> out (span.getNumChannels(), length);
    const auto offset = (int) (from - spanStart) + lag;
    const int first = std::clamp (-offset, 0, length);                                  // before the span: its first sample
    const int last = std::clamp (span.getNumSamples() - offset, first, length);          // past it: its last
    for (int c = 0; c < span.getNumChannels(); ++c)
    {
        const float* s = span.getReadPointer (c);
        float* o = out.getWritePointer (c);
        std::fill (o, o + first, s[0]);
        std::copy (s + offset + first, s + offset + last, o + first);
        std::fill (o + last, o + length, s[span.getNumSamples() - 1]);
    }
    return out;
}

/** The map with everything from warped second `to` on read `shift` seconds later: what lies
    between `from` and `to` plays `shift` seconds shorter (longer when negative). */
TimeMap shiftedFrom (const TimeMap& map, double from, double to, double shift)
{
    const auto shiftAt = [=] (double w) { return w <= from ? 0.0 : w >= to ? shift : shift * (w - from) / (to - from); };

    // The shifted map bends at `from`, at `to` and wherever the map's own points land once shifted.
    const auto landing = [=] (double w)
    { return w <= from ? w : w >= to + shift ? w - shift : from + (w - from) * (to - from) / (to - from + shift); };
    std::vector<double> bends { from, to };
    for (const auto& point : map)
        bends.push_back (landing (point.first));
    std::sort (bends.begin(), bends.end());

    TimeMap shifted;
    for (const double w : bends)
        if (shifted.empty() || w > shifted.back().first + 1.0e-9)
            shifted.emplace_back (w, mapToSource (map, w + shiftAt (w)));
    return shifted;
}

/** How much higher `played` sounds than `base` over [from, to) (channel 0 of each,
    `played` standing for positions from playedStart on): the mean of the ratio of their pitches,
    less 1, over the frames that both voice; 0 when none does. Only what both hold is heard (a
    span moved by its lag may not reach the end of its edits), and a long stretch is heard in
    short pieces spread evenly over it, so that the work does not grow with the take. */
double pitchRiseOver (const juce::AudioBuffer<float>& played, std::int64_t playedStart, const juce::AudioBuffer<float>& base,
                      std::int64_t from, std::int64_t to, double rate)
{
    constexpr double pieceSeconds = 0.1;
    constexpr int mostPieces = 20;

    const auto at = std::max ({ from, playedStart, std::int64_t { 0 } });
    const auto count = (int) (std::min ({ to, playedStart + played.getNumSamples(), (std::int64_t) base.getNumSamples() }) - at);
    if (count <= 0)
        return 0.0;

    dsp::MpmPitchDetector ofPlayed, ofBase;
    ofPlayed.prepare (rate, 0);
    ofBase.prepare (rate, 0);
    const int hop = ofBase.getHopSize();
    const int piece = std::min (count, (int) std::lround (pieceSeconds * rate));
    const int pieces = std::clamp (count / std::max (1, piece), 1, mostPieces);

    double sum = 0.0;
    int frames = 0;
    for (int k = 0; k < pieces && piece >= hop; ++k)
    {
        const auto start = at + (std::int64_t) (count - piece) * k / std::max (1, pieces - 1);
        ofPlayed.reset();
        ofBase.reset();
        for (int done = 0; done + hop <= piece; done += hop)
        {
            ofPlayed.pushSamples (played.getReadPointer (0, (int) (start - playedStart) + done), hop);
            ofBase.pushSamples (base.getReadPointer (0, (int) start + done), hop);
            if (ofPlayed.hasNewFrame && ofBase.hasNewFrame && ofPlayed.frame.voiced && ofBase.frame.voiced)
            {
                sum += (double) ofPlayed.frame.frequency / ofBase.frame.frequency - 1.0;
                ++frames;
            }
            ofPlayed.hasNewFrame = ofBase.hasNewFrame = false;
        }
    }
    return frames > 0 ? sum / frames : 0.0;
}

/**
    Past its edits a span's partials have turned by what the edits played, not by what the
    base played there, so they rarely meet the base's at the far splice. An edit played a little
    shorter or longer turns them by another amount while keeping its pitch (the stretcher
    keeps it): by the change of length times how much higher the edit sounds than the base
    (`pitchRise`, the ratio of their pitches less 1), which brings them round to the base's.
    The change is worked out from that, then refined once from what it did; it stays within
    `longestChange` samples, so an edit that moves the pitch only a little is left as it is.
    Where nothing lines the span up, it keeps what lines up best.

    `miss` gives the lag beyond the span's own by which a stretch meets the base at the far
    splice; `stretchedShorter` stretches the span again with its edits that many samples
    shorter. Gives the miss left, nothing when a stretch was stopped.
*/
template <typename Miss, typename Stretch>
std::optional<int> meetTheBaseAfterTheEdits (juce::AudioBuffer<float>& span, const Miss& miss, const Stretch& stretchedShorter,
                                             double pitchRise, int longestChange)
{
    const int firstMiss = miss (span);
    int bestMiss = firstMiss;

    double change = std::abs (pitchRise) > 1.0e-3 ? firstMiss / pitchRise : 0.0;
    for (int attempt = 0; attempt < 2 && std::abs (bestMiss) > 1; ++attempt)
    {
        const auto samples = (int) std::lround (change);
        if (samples == 0 || std::abs (samples) > longestChange)
            break;

        auto stretched = stretchedShorter (samples);
        if (! stretched.has_value())
            return std::nullopt;

        const int left = miss (*stretched);
        if (std::abs (left) < std::abs (bestMiss))
        {
            span = std::move (*stretched);
            bestMiss = left;
        }
        if (left == firstMiss)
            break;
        change *= (double) firstMiss / (firstMiss - left); // what a straight line through this try says moves all of it
    }
    return bestMiss;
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
    for (const auto& [splices, edits] : editedSpans (snapshot))
    {
        const auto from = warpedSample (splices.first);
        const auto to = warpedSample (splices.second);
        if (to <= from)
            continue;

        // A span's stream does not continue the base's phases: stretched a little wider, it is
        // moved by whole samples to where it lines up with the base at its first splice.
        const auto wideFrom = std::max<std::int64_t> (0, from - maxLag);
        const auto wideTo = std::min (warpedLength, to + maxLag);
        auto span = stretchSpanAlong (snapshot, true, timeMap, wideFrom, wideTo, progress);
        if (! span.has_value())
            return std::nullopt;

        // Where a span starts or ends inside the take, it fades from and back to the warped base.
        const auto length = (int) (to - from);
        const auto inCount = (int) std::clamp<std::int64_t> (warpedSample (splices.first + fade) - from, 1, length);
        const auto outCount = (int) std::clamp<std::int64_t> (to - warpedSample (splices.second - fade), 1, length);
        int lag = from > 0 ? spliceLag (*span, wideFrom, warpedBase, from, inCount, maxLag, 0) : 0;

        if (to < warpedLength)
        {
            const auto missAtTheEnd = [&] (const juce::AudioBuffer<float>& stretched)
            { return spliceLag (stretched, wideFrom, warpedBase, to - outCount, outCount, maxLag, lag) - lag; };
            const auto editFrom = warpedSample (edits.first), editTo = warpedSample (edits.second);
            const auto stretchedWithTheEditsShorter = [&] (int samples)
            {
                const auto shifted = shiftedFrom (timeMap, (double) editFrom / rate, (double) editTo / rate, (double) samples / rate);
                return stretchSpanAlong (snapshot, true, shifted, wideFrom, wideTo, progress);
            };
            const auto rise = pitchRiseOver (*span, wideFrom - lag, warpedBase, editFrom, editTo, rate);
            const auto longestChange = (int) std::min<std::int64_t> (maxLag, (editTo - editFrom) / 4);
            const auto left = meetTheBaseAfterTheEdits (*span, missAtTheEnd, stretchedWithTheEditsShorter, rise, longestChange);
            if (! left.has_value())
                return std::nullopt;

            // What is left is shared with the first splice, so that neither fade meets the base
            // far out of phase, and each fade makes up its share. At the take's start there is
            // no first splice, but the span holds nothing earlier to play either.
            lag += from > 0 ? *left / 2 : std::max (0, *left);
        }

        auto audio = spanPlayedLater (*span, wideFrom, from, length, lag);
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
