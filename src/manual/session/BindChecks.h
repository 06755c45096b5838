#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/Analysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/document/SourceAsset.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kelmora::manual
{
/**
    Whether new audio of another identity is still the performance the notes
    were made from (the same vocal re-exported louder or in another format):
    same rate and length, at least 90 % of the pitched notes keep their centre
    within 0.15 semitone in the new analysis, and at least 90 % of the notes
    that begin after a gap still start voicing there. Pure.
*/
bool isSamePerformance (const std::vector<ManualDocument::Note>& notes,
                        const SourceAsset& documentSource,
                        const SourceAsset& importedSource,
                        const Analysis& newAnalysis);

/**
    Whether the bound analysis looks unreliable for a pitched take of the given
    (usable) kind: no notes, mean note confidence below 0.65, or many frames
    sounding without a pitch while almost none is silent. Never for kinds
    whose notes are engine events, nor without frames. Pure.
*/
bool notesLookUnreliable (AlgorithmKind kind, const std::vector<ManualDocument::Note>& notes, const Analysis* analysis);

/** The status line after binding a new take: what happened to the user's edits; "" when nothing did. */
juce::String bindMessage (bool setAsideOld, bool samePerformance, bool userImport);
} // namespace kelmora::manual
