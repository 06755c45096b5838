#pragma once

#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"

#include <memory>
#include <vector>

namespace kelmora::manual
{
/**
    The unvoiced regions rendering and display use: the analysed regions that no region
    edit touches (enabled or not), plus one region per enabled edit, sorted by start. Null
    when there is no analysis or vocal handling is off. Pure; any thread.
*/
std::shared_ptr<const UnvoicedAnalysis> effectiveUnvoiced (const UnvoicedAnalysis* analysis,
                                                           const std::vector<ManualDocument::RegionEdit>& edits,
                                                           bool vocalHandling);
} // namespace kelmora::manual
