#pragma once

#include "manual/analysis/SourceClassification.h"

#include <cstddef>
#include <vector>

// The decision half of the source classification, apart from the measuring
// half so that its rules can be checked on measures alone, and the onset rule
// of the measuring half. Only the classification itself and its tests include
// this header.
namespace kelmora::manual::classification
{
/** Indices of the onset frames among frames 1 .. size − 2: a flux peak (not below
    the frame before, above the frame after) over median + 4 × the median absolute
    deviation (at least 0.001) of the active frames' flux, at a level of at least
    gate − 6 dB, and at least 60 ms after the previous onset. Frames are
    hopSeconds apart; a frame is active at a level of at least gate. */
std::vector<std::size_t> onsetFrames (const std::vector<float>& flux,
                                      const std::vector<float>& levelDb,
                                      float gate,
                                      double hopSeconds);

/** Sets kind, confidence and reasons from the measures already in the record
    (voiced, tonal and poly shares, onset rate, tail and attack measures,
    median flatness): the first of nine rules that holds decides. Pure. */
void decide (SourceClassification& measured);
} // namespace kelmora::manual::classification
