#pragma once

#include "processor/ara/DocumentController.h"
#include "processor/ara/PlaybackRenderer.h"
#include "processor/ara/Renderer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace kelmora::ara
{
/**
    What a plug-in processor gains when a host binds it to its audio document:
    the document controller and the renderers the host made for this instance.
    The host binding calls bindToDocument once, on the message thread, before
    the processor is prepared; the controller and the renderers outlive the
    processor. Until then the processor is not bound and has no renderers.
*/
class AudioProcessorExtension
{
public:
    virtual ~AudioProcessorExtension() = default;

    /** Binds the processor to the host's document; either renderer may be null.
        Calls didBindToARA. Later calls are ignored. */
    void bindToDocument (DocumentController& controller, PlaybackRenderer* playbackRenderer, Renderer* editorRenderer);

    bool isBoundToARA() const noexcept { return documentController.load() != nullptr; }
    DocumentController* getDocumentController() const noexcept { return documentController.load(); }

    /** The renderer of the regions this instance plays; null when none. Any thread. */
    PlaybackRenderer* getPlaybackRenderer() const noexcept { return playbackRenderer.load(); }
    Renderer* getEditorRenderer() const noexcept { return editorRenderer.load(); }

protected:
    /** Called once the processor is bound. */
    virtual void didBindToARA() {}

    /** Prepares both renderers, when each exists. */
    void prepareToPlayForARA (double sampleRate, int maximumBlockSize, int numChannels,
                              juce::AudioProcessor::ProcessingPrecision precision);

    /** Releases both renderers, when each exists. */
    void releaseResourcesForARA();

private:
    std::atomic<DocumentController*> documentController { nullptr };
    std::atomic<PlaybackRenderer*> playbackRenderer { nullptr };
    std::atomic<Renderer*> editorRenderer { nullptr };
};
} // namespace kelmora::ara
