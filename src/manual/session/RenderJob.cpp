#include "manual/session/RenderJob.h"

#include "manual/render/Fnv1a.h"
#include "manual/render/RenderTake.h"
#include "manual/render/StretchAlong.h"

#include <algorithm>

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

/** The whole take as played (base with its tiles), stretched; nothing when stopped. */
std::shared_ptr<const RenderTile> warpedTiles (const RenderSnapshot& snapshot,
                                               const TimeMap& timeMap,
                                               std::uint64_t key,
                                               const std::function<bool (float)>& progress)
{
    const auto& base = *snapshot.base;
    juce::AudioBuffer<float> played (base.getNumChannels(), base.getNumSamples());
    snapshot.read (played.getArrayOfWritePointers(), played.getNumChannels(), 0, 0, played.getNumSamples(), true);

    auto stretched = stretchAlong (played, snapshot.sampleRate, timeMap, progress);
    if (! stretched.has_value())
        return nullptr;

    auto tile = std::make_shared<RenderTile>();
    tile->key = key;
    tile->start = 0;
    tile->audio = std::move (*stretched);
    return tile;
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
        auto tile = warpedTiles (*snapshot, timeMap, hash, progress);
        if (tile == nullptr)
            return nullptr;
        warped->tiles.push_back (std::move (tile));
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
    : BackgroundJob<RenderSnapshot> (
          "Kelmora render",
          [source = std::move (source), analysis = std::move (analysis), notes = std::move (notes),
           previous = std::move (previous), autoTune, unvoiced = std::move (unvoiced), kind,
           timeMap = std::move (timeMap)] (const ProgressCallback& progress) -> std::shared_ptr<const RenderSnapshot>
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
          })
{
}
} // namespace kelmora::manual
