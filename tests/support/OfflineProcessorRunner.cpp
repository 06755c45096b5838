/*
 * Plays a whole buffer through a processor as a host would, without an audio device. After
 * preparing the processor it goes block by block: copy the input in, apply scripted transport
 * changes, call processBlock under the callback lock, copy the output out and advance the play
 * head. The block index and start sample move on in step with the play head.
 */
#include "support/OfflineProcessorRunner.h"

#include "support/AllocationGuard.h"

#include <algorithm>
#include <random>

namespace kelmora::test
{
namespace
{
// A single input channel feeds every processor input; otherwise channels match by index, and
// inputs without a counterpart stay silent.
void fillBlockInput (juce::AudioBuffer<float>& block, int numInputs, const juce::AudioBuffer<float>& input, int start)
{
    block.clear();
    if (input.getNumChannels() == 0)
        return;
    for (int c = 0; c < numInputs; ++c)
    {
        const int source = input.getNumChannels() == 1 ? 0 : c;
        if (source < input.getNumChannels())
            block.copyFrom (c, 0, input, source, start, block.getNumSamples());
    }
}
} // namespace

OfflineRunResult OfflineProcessorRunner::run (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                              double sampleRate, const OfflineRunOptions& options)
{
    const int maxBlock = std::max (1, options.blockSize);
    const int numInputs = processor.getTotalNumInputChannels();
    const int numOutputs = processor.getTotalNumOutputChannels();
    // processBlock works in place, so the buffer must hold the larger of the two channel counts.
    const int numChannels = std::max ({ numInputs, numOutputs, 1 });
    const int length = input.getNumSamples();

    FakePlayHead ownPlayHead (sampleRate);
    FakePlayHead& playHead = options.playHead != nullptr ? *options.playHead : ownPlayHead;
    playHead.setSampleRate (sampleRate);

    processor.setPlayHead (&playHead);
    processor.setNonRealtime (options.nonRealtime);
    processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
    processor.prepareToPlay (sampleRate, maxBlock);

    OfflineRunResult result;
    result.output.setSize (numOutputs, length);
    result.output.clear();

    juce::AudioBuffer<float> work (numChannels, maxBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    std::mt19937 random (options.seed);

    for (int start = 0, blockIndex = 0; start < length; ++blockIndex)
    {
        const int wanted = options.randomBlockSizes ? 1 + (int) (random() % (std::uint32_t) maxBlock) : maxBlock;
        // The last block takes what is left: 1000 samples in fixed blocks of 512 give 512 and 488.
        const int size = std::min (wanted, length - start);
        result.blockSizes.push_back (size);

        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), numChannels, size);
        fillBlockInput (block, numInputs, input, start);
        midi.clear();
        playHead.beginBlock();
        // Runs after midi.clear() and the scripted changes, so the events it adds reach this block
        // and it sees this block's transport.
        if (options.beforeBlock)
            options.beforeBlock (blockIndex, start, midi);

        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            if (options.countAllocations)
            {
                AllocationGuard guard;
                processor.processBlock (block, midi);
                if (guard.count() > 0 && result.firstAllocatingBlock < 0)
                    result.firstAllocatingBlock = blockIndex;
                result.allocations += guard.count();
            }
            else
            {
                processor.processBlock (block, midi);
            }
        }

        for (int c = 0; c < numOutputs; ++c)
            result.output.copyFrom (c, start, block, c, 0, size);
        playHead.endBlock (size);
        start += size;
    }

    // ownPlayHead ends with this call, so the processor must not keep a pointer to it.
    processor.setPlayHead (nullptr);
    return result;
}
} // namespace kelmora::test
