#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/SourceClassification.h"

#include <optional>

namespace kelmora::manual
{
/** Below this confidence the detected kind is only a guess the user should review. */
inline constexpr float confidentClassification = 0.6f;

/**
    Completes a classification with what automatic edits the take as
    (`choice`), whether the user should review it (`review`) and the one line
    that says so (`note`, empty for a confident detection of a built kind).
    Unsure guesses fall back to the safer engine (rhythmic → general,
    tuned rhythm → rhythmic; general → solo melody for one clean voice), and a
    detected kind whose editor is not built is edited as general regions.
    Reads the catalog only; any thread.
*/
void chooseAlgorithm (SourceClassification& classification);

/**
    The kind whose events a take's analysis holds: a forced kind as it is;
    else automatic gives the classification's choice, and any other request
    its usable kind (an unbuilt kind only with the experimental setting on,
    general otherwise). Reads the experimental flag; any thread.
*/
AlgorithmKind engineFor (AlgorithmKind requested, std::optional<AlgorithmKind> forced, AlgorithmKind chosen);
} // namespace kelmora::manual
