/*
 * Stores the host's controller and renderers once, then passes prepare and release calls on to
 * whichever renderers exist.
 */
#include "processor/ara/AudioProcessorExtension.h"

namespace kelmora::ara
{
void AudioProcessorExtension::bindToDocument (DocumentController& controller, PlaybackRenderer* playback,
                                              Renderer* editor)
{
    if (isBoundToARA())
        return;
    playbackRenderer.store (playback);
    editorRenderer.store (editor);
    // Stored last because isBoundToARA looks at this pointer alone: a thread that sees the
    // processor bound also finds the renderers already in place.
    documentController.store (&controller);
    didBindToARA();
}

void AudioProcessorExtension::prepareToPlayForARA (double sampleRate, int maximumBlockSize, int numChannels,
                                                   juce::AudioProcessor::ProcessingPrecision precision)
{
    // The cast gives both list entries the type Renderer*, which the braced list needs.
    for (auto* renderer : { static_cast<Renderer*> (getPlaybackRenderer()), getEditorRenderer() })
        if (renderer != nullptr)
            renderer->prepareToPlay (sampleRate, maximumBlockSize, numChannels, precision, false);
}

void AudioProcessorExtension::releaseResourcesForARA()
{
    for (auto* renderer : { static_cast<Renderer*> (getPlaybackRenderer()), getEditorRenderer() })
        if (renderer != nullptr)
            renderer->releaseResources();
}
} // namespace kelmora::ara
