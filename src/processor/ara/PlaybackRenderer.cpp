/*
 * Keeps the regions one renderer plays and a refinement for each, built for the current rate. A
 * region added between prepareToPlay and releaseResources gets its refinement at once; one added
 * outside that span waits for the next preparation. The region's address identifies it in both the
 * list and the map, so removal clears both.
 */
#include "processor/ara/PlaybackRenderer.h"

#include "processor/ara/DocumentController.h"

#include <algorithm>

namespace kelmora::ara
{
PlaybackRenderer::PlaybackRenderer (DocumentController& documentController) : controller (documentController) {}

void PlaybackRenderer::addPlaybackRegion (PlaybackRegion& region)
{
    if (std::find (regions.begin(), regions.end(), &region) != regions.end())
        return;
    regions.push_back (&region);
    if (prepared)
        makeRefinement (region);
}

void PlaybackRenderer::removePlaybackRegion (PlaybackRegion& region)
{
    std::erase (regions, &region);
    refinements.erase (&region);
}

manual::ManualPlayback::Refinement* PlaybackRenderer::findRefinement (const PlaybackRegion& region) const noexcept
{
    const auto found = refinements.find (&region);
    return found != refinements.end() ? found->second.get() : nullptr;
}

void PlaybackRenderer::prepareToPlay (double newSampleRate, int maximumBlockSize, int numChannels,
                                      juce::AudioProcessor::ProcessingPrecision, bool)
{
    sampleRate = newSampleRate;
    // A request for 6 channels gets 2, and negative sizes become 0.
    renderBuffer.setSize (std::clamp (numChannels, 0, 2), std::max (0, maximumBlockSize));
    renderBuffer.clear();
    prepared = true;

    // Refinements are made for one rate, so each preparation rebuilds them, after sampleRate is
    // set because makeRefinement reads it.
    refinements.clear();
    for (const auto* region : regions)
        makeRefinement (*region);

    controller.setProcessingRate (newSampleRate);
}

void PlaybackRenderer::releaseResources()
{
    prepared = false;
    refinements.clear();
    renderBuffer.setSize (0, 0);
}

void PlaybackRenderer::makeRefinement (const PlaybackRegion& region)
{
    refinements[&region] = manual::ManualPlayback::makeRefinement (sampleRate);
}
} // namespace kelmora::ara
