/*
 * Mixes the renderer's regions into the audio block under one read hold of the session lock.
 * playRegions settles whether to play, then cuts the block into chunks that fit the render buffer.
 * For each chunk, playChunk renders one region at a time into that buffer and adds it to the
 * output, so overlapping regions sum.
 */
#include "processor/ara/RegionPlayback.h"

#include "processor/ara/AudioModification.h"
#include "processor/ara/DocumentController.h"

#include <algorithm>

namespace kelmora::ara
{
namespace
{
void clearChannels (const RegionBlock& block)
{
    for (int c = 0; c < block.numChannels; ++c)
        juce::FloatVectorOperations::clear (block.channels[c], block.numSamples);
}

manual::PlaybackRegion timelinePlace (const PlaybackRegion& region)
{
    manual::PlaybackRegion place;
    place.start = region.getStartInPlaybackTime();
    place.offset = region.getStartInAudioModificationTime();
    place.duration = region.getDurationInPlaybackTime();
    return place;
}

void playChunk (PlaybackRenderer& renderer, const RegionBlock& block, int offset, int length)
{
    auto& scratch = renderer.getRenderBuffer();
    for (auto* region : renderer.getPlaybackRegions())
    {
        auto& session = region->getAudioModification().session;
        // The regions share one scratch buffer, so each starts from silence rather than from the
        // previous region's samples.
        for (int c = 0; c < block.numChannels; ++c)
            scratch.clear (c, 0, length);

        auto* refinement = renderer.findRefinement (*region);
        // A refined region takes the block's parameters even when they are null; it does not fall
        // back to its session's live ones.
        const dsp::CorrectionParams* params = refinement != nullptr ? block.blockParams
                                              : session.liveParamsActive ? &session.liveParams
                                                                         : nullptr;
        const bool live = block.live && ! session.hearOriginal.load();
        if (! session.playback.render (scratch.getArrayOfWritePointers(), block.numChannels, length,
                                       block.hostPosition + offset, renderer.getSampleRate(), timelinePlace (*region),
                                       live, params, refinement))
            continue;

        for (int c = 0; c < block.numChannels; ++c)
            juce::FloatVectorOperations::add (block.channels[c] + offset, scratch.getReadPointer (c), length);
    }
}
} // namespace

void playRegions (PlaybackRenderer& renderer, const RegionBlock& block) noexcept
{
    const auto& scratch = renderer.getRenderBuffer();
    // An empty buffer must stop here: with a chunk of 0 the loop below would never advance.
    if (! block.runningWithPosition || scratch.getNumChannels() < block.numChannels || scratch.getNumSamples() == 0)
    {
        clearChannels (block);
        return;
    }

    auto& lock = renderer.getDocumentController().sessionLock;
    if (! lock.tryEnterRead())
        return; // the host is changing the document: this block keeps its input

    // Clearing waits until the lock is held, because a failed try must leave the input untouched.
    clearChannels (block);
    const int chunk = scratch.getNumSamples();
    // With a 512-sample buffer, a block of 1200 plays as 512, 512 and 176 samples at offsets 0,
    // 512 and 1024.
    for (int offset = 0; offset < block.numSamples; offset += chunk)
        playChunk (renderer, block, offset, std::min (chunk, block.numSamples - offset));

    lock.exitRead();
}
} // namespace kelmora::ara
