#pragma once

#include "manual/render/ManualPlayback.h"
#include "processor/ara/PlaybackRegion.h"
#include "processor/ara/Renderer.h"

#include <map>
#include <memory>
#include <vector>

namespace kelmora::ara
{
class DocumentController;

/**
    The host playback regions that one plug-in instance plays, with what the
    audio callback needs to play them: a two-channel render buffer as long as
    the largest block, the rate they play at, and a live-refinement state per
    region so that each region's correction runs on a signal of its own.

    Threads: the host binding adds and removes regions inside the document
    controller's editing (sessionLock held for writing), and prepares and
    releases while no audio runs; those calls allocate. The audio thread reads
    the regions, the refinements and the buffer only while it holds
    sessionLock for reading.
*/
class PlaybackRenderer : public Renderer
{
public:
    explicit PlaybackRenderer (DocumentController& controller);

    DocumentController& getDocumentController() const noexcept { return controller; }

    /** Adds a region (which must outlive its membership), with a refinement
        when the renderer is prepared. */
    void addPlaybackRegion (PlaybackRegion& region);
    void removePlaybackRegion (PlaybackRegion& region);

    /** The regions in the order they were added. */
    const std::vector<PlaybackRegion*>& getPlaybackRegions() const noexcept { return regions; }

    /** The region's live-refinement state; null when it has none. Audio thread, no allocation. */
    virtual manual::ManualPlayback::Refinement* findRefinement (const PlaybackRegion& region) const noexcept;

    /** Scratch for one region's chunk: 0 to 2 channels of the largest block. Audio thread. */
    juce::AudioBuffer<float>& getRenderBuffer() noexcept { return renderBuffer; }

    /** The rate of the last preparation; 0 before. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** Sizes the render buffer, makes a refinement for every region and hands
        the rate to the document's sessions. */
    void prepareToPlay (double newSampleRate, int maximumBlockSize, int numChannels,
                        juce::AudioProcessor::ProcessingPrecision precision, bool alwaysNonRealtime) override;

    /** Frees the render buffer and the refinements. */
    void releaseResources() override;

private:
    void makeRefinement (const PlaybackRegion& region);

    DocumentController& controller;
    std::vector<PlaybackRegion*> regions;
    std::map<const PlaybackRegion*, std::unique_ptr<manual::ManualPlayback::Refinement>> refinements;
    juce::AudioBuffer<float> renderBuffer;
    double sampleRate = 0.0;
    bool prepared = false;
};
} // namespace kelmora::ara
