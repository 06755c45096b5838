// The session's read-only questions about its take: the tempo warp and the unvoiced regions.

#include "manual/session/ManualSession.h"

#include "manual/render/EffectiveUnvoiced.h"

namespace kelmora::manual
{
namespace
{
/** A tempo map that belongs to the take named by key and has a tempo; else null. */
const TempoMap* mapOfTake (const TempoMap& map, const juce::String& source, const juce::String& key)
{
    return map.points.size() >= 2 && source.isNotEmpty() && source == key ? &map : nullptr;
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
