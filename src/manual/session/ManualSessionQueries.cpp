// The session's read-only questions about its take: the tempo warp and the unvoiced regions.

#include "manual/session/ManualSession.h"

#include "manual/render/EffectiveUnvoiced.h"
#include "manual/render/StretchAlong.h"

#include <cmath>

namespace kelmora::manual
{
namespace
{
/** A tempo map that belongs to the take named by key and has a tempo; else null. */
const TempoMap* mapOfTake (const TempoMap& map, const juce::String& source, const juce::String& key)
{
    return map.points.size() >= 2 && source.isNotEmpty() && source == key ? &map : nullptr;
}

/** Hosts without a tempo report 0: the vocal cannot follow such a map. */
const juce::String unfollowableTempo ("The vocal cannot follow a tempo that is not above 0 beats per minute; "
                                      "choose another tempo");

/** Every value is finite and the points rise in time and in beat. */
bool risesAboveZeroBpm (const TempoMap& map)
{
    for (size_t i = 0; i < map.points.size(); ++i)
    {
        const auto& p = map.points[i];
        if (! std::isfinite (p.time) || ! std::isfinite (p.beat))
            return false;
        if (i > 0 && ! (p.time > map.points[i - 1].time && p.beat > map.points[i - 1].beat))
            return false;
    }
    return true;
}

/** Every value is finite and warped time rises with recorded time. */
bool warpRises (const TempoWarp& warp)
{
    if (! std::isfinite (warp.start) || warp.map.size() < 2)
        return false;
    for (size_t i = 0; i < warp.map.size(); ++i)
    {
        const auto& [warped, recorded] = warp.map[i];
        if (! std::isfinite (warped) || ! std::isfinite (recorded) || (i > 0 && ! (warped > warp.map[i - 1].first)))
            return false;
    }
    return true;
}
} // namespace

std::optional<TempoWarp> ManualSession::getTempoWarp() const
{
    const auto key = takeKey();
    const auto* choice = mapOfTake (tempoChoice, tempoChoiceSource, key);
    const auto* take = mapOfTake (takeTempo, takeTempoSource, key);
    const double duration = takeDuration.load();

    if (hostRegionMode || choice == nullptr || ! tempoChoiceStretch || take == nullptr || ! (duration > 0.0))
        return std::nullopt;
    return tempoWarpBetween (*take, *choice, timelineStart.load(), duration);
}

juce::String ManualSession::tempoChoiceRefusal (const TempoMap& chosen, bool stretch) const
{
    if (chosen.points.size() >= 2 && ! risesAboveZeroBpm (chosen))
        return unfollowableTempo + ".";

    const auto* take = mapOfTake (takeTempo, takeTempoSource, takeKey());
    const double duration = takeDuration.load();
    if (! stretch || hostRegionMode || take == nullptr || chosen.points.size() < 2 || ! (duration > 0.0))
        return {};

    const auto warp = tempoWarpBetween (*take, chosen, timelineStart.load(), duration);
    const auto refusal = warp.has_value() ? warpRefusal (*warp) : juce::String();
    return refusal.isEmpty() ? refusal : refusal + ".";
}

juce::String ManualSession::warpRefusal (const TempoWarp& warp) const
{
    // The take as rendered: at the processing rate once bound, else as recorded.
    const bool bound = sourceAudio.audio != nullptr;
    const int channels = bound ? sourceAudio.audio->getNumChannels() : document.source.channels;
    const double rate = bound ? sourceAudio.sampleRate : document.source.sampleRate;
    if (! warpRises (warp))
        return unfollowableTempo;

    const double seconds = warp.map.back().first;
    if (warpedTakeFits (channels, rate, seconds, machineMemory))
        return {};

    return "At this tempo the vocal would last " + juce::String (seconds / 60.0, 1)
           + " minutes, too long to fit in memory; choose a tempo closer to the recorded one";
}

std::shared_ptr<const UnvoicedAnalysis> ManualSession::getUnvoiced() const
{
    if (! algorithmInfo (appliedAlgorithm()).capabilities.unvoicedHandling)
        return nullptr;

    auto edits = document.getRegionEdits();
    const bool vocal = document.getVocalHandling();

    auto& cache = unvoicedCache;
    if (cache.valid && cache.source == unvoicedAnalysis && cache.edits == edits && cache.vocal == vocal)
        return cache.result;

    cache.result = effectiveUnvoiced (unvoicedAnalysis.get(), edits, vocal);
    cache.source = unvoicedAnalysis;
    cache.edits = std::move (edits);
    cache.vocal = vocal;
    cache.valid = true;
    return cache.result;
}
} // namespace kelmora::manual
