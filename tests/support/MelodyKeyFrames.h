#pragma once

#include "processor/PluginProcessor.h"

#include <cstdint>
#include <vector>

namespace kelmora::test
{
/**
    The key frames the processor would queue while someone sings a melody in
    one key: notes drawn from the key's scale (tonic and fifth more often, each
    phrase ending on the tonic), 0.2 to 0.6 s long, with a short breath after
    each note and a longer one after each phrase; a few cents of wander and
    clarity between 0.75 and 0.95 while voiced. One frame per 5 ms hop.
    key: 0..11 major on that tonic, 12..23 natural minor on key - 12.
    Deterministic for a seed; any thread; allocates.
*/
std::vector<KelmoraAudioProcessor::KeyFrame> melodyKeyFrames (int key, double seconds, std::uint32_t seed);
} // namespace kelmora::test
