#pragma once

#include "support/FakePlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelmora::test
{
struct OfflineRunOptions
{
    int blockSize = 512;            ///< passed to prepareToPlay; the largest block sent
    bool randomBlockSizes = false;  ///< each block's size drawn from [1, blockSize]
    std::uint32_t seed = 1;         ///< for the random block sizes
    bool nonRealtime = false;
    bool countAllocations = false;  ///< count heap traffic inside processBlock with AllocationGuard
    FakePlayHead* playHead = nullptr; ///< null: a fresh transport playing from 0 at 120 bpm

    /** Called before each block, outside the allocation count: change parameters, add MIDI. */
    std::function<void (int blockIndex, juce::int64 startSample, juce::MidiBuffer& midi)> beforeBlock;
};

struct OfflineRunResult
{
    juce::AudioBuffer<float> output; ///< the processor's output channels, as long as the input
    std::vector<int> blockSizes;
    std::size_t allocations = 0;     ///< heap events inside processBlock (when counted)
    int firstAllocatingBlock = -1;
};

/**
    Runs any juce::AudioProcessor over a whole buffer the way a host would:
    play head attached, setNonRealtime, prepareToPlay once, then processBlock
    block by block under the callback lock. A mono input feeds every input
    channel of the processor; otherwise channels map one to one and missing
    ones are silent. The play head is detached again before returning.
    Test thread; allocates (outside the counted processBlock calls).
*/
class OfflineProcessorRunner
{
public:
    static OfflineRunResult run (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                 double sampleRate, const OfflineRunOptions& options = {});
};
} // namespace kelmora::test
