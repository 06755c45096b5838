/*
 * Lays the user's region edits over the analysed regions in a fresh copy, leaving the analysis
 * itself unchanged.
 */
#include "manual/render/EffectiveUnvoiced.h"

#include <algorithm>

namespace kelmora::manual
{
std::shared_ptr<const UnvoicedAnalysis> effectiveUnvoiced (const UnvoicedAnalysis* analysis,
                                                           const std::vector<ManualDocument::RegionEdit>& edits,
                                                           bool vocalHandling)
{
    if (analysis == nullptr || ! vocalHandling)
        return nullptr;

    auto result = std::make_shared<UnvoicedAnalysis>();
    result->sampleRate = analysis->sampleRate;
    result->voiceLevelDb = analysis->voiceLevelDb;
    result->floorLevelDb = analysis->floorLevelDb;

    for (const auto& region : analysis->regions)
    {
        // Touching ends do not overlap, and a region is dropped whole, never trimmed: an edit from
        // 1.9 to 2.1 s removes a region from 1.0 to 2.0 s.
        const bool edited = std::any_of (edits.begin(), edits.end(), [&] (const auto& edit)
                                         { return region.end > edit.start && edit.end > region.start; });
        if (! edited)
            result->regions.push_back (region);
    }

    for (const auto& edit : edits)
    {
        if (! edit.enabled)
            continue;
        UnvoicedRegion region;
        region.start = edit.start;
        region.end = edit.end;
        region.kind = edit.kind;
        // An edit brings only its times and kind, so the measured fields get fixed values and the
        // confidence is full.
        region.confidence = 1.0f;
        region.levelDb = -120.0f;
        region.highShare = 0.0f;
        region.centroidHz = 0.0f;
        region.flatness = 0.0f;
        result->regions.push_back (region);
    }

    // Stable sorting keeps regions with equal starts in insertion order, analysed ones before
    // edits.
    std::stable_sort (result->regions.begin(), result->regions.end(),
                      [] (const auto& a, const auto& b) { return a.start < b.start; });
    return result;
}
} // namespace kelmora::manual
