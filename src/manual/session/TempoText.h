#pragma once

#include "manual/analysis/TempoMap.h"

#include <juce_data_structures/juce_data_structures.h>

namespace kelmora::manual
{
/**
    The text form of a tempo map inside the session archive: "points" holds
    "time,beat" pairs and "signatures" holds "beat,numerator,denominator"
    triples, each entry followed by one space, numbers printed with 17
    significant digits so that they read back to the same doubles.
    Plain functions on values; any thread.
*/

/** Sets "points", then "signatures" on tree. */
void writeTempo (juce::ValueTree& tree, const TempoMap& map);

/**
    Reads "points" and "signatures" of tree. Pieces of the wrong shape are
    skipped, signature numbers are held to 1..32. A map that cannot describe a
    tempo (fewer than two points, a value that is not finite, times or beats
    that do not rise, or a tempo outside 1..1000 bpm) reads as the empty map,
    since later the map sizes the warped take.
*/
TempoMap readTempo (const juce::ValueTree& tree);
} // namespace kelmora::manual
