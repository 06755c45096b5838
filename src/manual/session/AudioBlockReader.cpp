/*
 * Fills a buffer from a decoder in blocks, asking about a cancel before each block and checking a
 * block's samples once it is complete. A source that can run out is read in smaller steps, so that
 * the buffer can be cut back to the last step that ended before the data did. A failure leaves the
 * blocks read so far in the buffer.
 */
#include "manual/session/AudioBlockReader.h"

#include "manual/analysis/WorkMeter.h"
#include "manual/session/HugePages.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
/** Why a block cannot be a recording: a sample that is not finite or is far too large; ok otherwise. */
juce::Result checkRecordable (const juce::AudioBuffer<float>& audio, int start, int count)
{
    bool tooLarge = false;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const float* samples = audio.getReadPointer (channel, start);
        for (int i = 0; i < count; ++i)
        {
            if (! std::isfinite (samples[i]))
                return juce::Result::fail ("Audio contains non-finite samples");
            // Noted rather than returned at once, so that a non-finite sample later in the block
            // decides the message.
            tooLarge = tooLarge || std::abs (samples[i]) > largestRecordableSample;
        }
    }
    return tooLarge ? juce::Result::fail (unrecordableSamplesMessage) : juce::Result::ok();
}
} // namespace

juce::Result readAudioBlocks (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& audio,
                              const BlockReadOptions& options)
{
    const int length = audio.getNumSamples();
    const int channels = std::min (audio.getNumChannels(), 2);
    for (int channel = 0; channel < channels; ++channel)
        adviseHugePages (audio.getWritePointer (channel), (size_t) length * sizeof (float));

    const WorkCount work;
    for (int position = 0; position < length; position += blockReadSamples)
    {
        if (options.progress && ! options.progress (options.progressShare * (float) position / (float) length))
            return juce::Result::fail ("Import cancelled");

        const int count = std::min (blockReadSamples, length - position);
        float* destinations[2] = { audio.getWritePointer (0, position),
                                   channels > 1 ? audio.getWritePointer (1, position) : nullptr };
        // For 100000 samples the second block has 34464: eight steps of 4096, then one of 1696.
        const int step = options.sourceRanOut ? ranOutStepSamples : count;
        for (int done = 0; done < count; done += step)
        {
            float* stepDestinations[2] = { destinations[0] + done, destinations[1] != nullptr ? destinations[1] + done : nullptr };
            if (! reader.read (stepDestinations, channels, position + done, std::min (step, count - done)))
                return juce::Result::fail ("Could not decode " + options.sourceName);

            if (options.sourceRanOut && options.sourceRanOut())
            {
                // The step just read is dropped whole, since its tail may be filler: running out
                // in the second block's third step keeps 65536 + 8192 = 73728 samples.
                // Reallocation invalidates destinations, so the loop must end here.
                audio.setSize (audio.getNumChannels(), position + done, true, false, false);
                // Earlier blocks have already been checked; only this block's kept samples remain.
                return options.rejectNonFinite ? checkRecordable (audio, position, done) : juce::Result::ok();
            }
        }

        if (options.rejectNonFinite)
            if (const auto recordable = checkRecordable (audio, position, count); recordable.failed())
                return recordable;
        work.samples (count);
    }
    return juce::Result::ok();
}
} // namespace kelmora::manual
