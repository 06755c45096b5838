#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace kelmora::ara
{
/**
    A host's audio source as the document controller sees it: its identity,
    its format, whether the host currently lets the plug-in read its samples,
    a reader over them, and the channel through which the plug-in tells the
    host how far its analysis of the source has come.

    The host binding implements it (over an ARA audio source); tests use fakes.
    Every call is made on the message thread, except that a reader, once
    created, is used on one worker thread of its own.
*/
class AudioSource
{
public:
    virtual ~AudioSource() = default;

    /** The host's persistent id of the source; becomes the take's id. */
    virtual juce::String getPersistentId() const = 0;

    /** The host's name of the source; may be empty. */
    virtual juce::String getName() const = 0;

    virtual double getSampleRate() const = 0;
    virtual int getChannelCount() const = 0;
    virtual std::int64_t getSampleCount() const = 0;

    /** The host allows reading the samples now. */
    virtual bool isSampleAccessEnabled() const = 0;

    /** A new reader over the whole source, to be used on one other thread.
        Its reads fail (return false) once the host withdraws access. */
    virtual std::unique_ptr<juce::AudioFormatReader> createReader() = 0;

    // Analysis progress, passed on to the host.
    virtual void analysisProgressStarted() = 0;
    virtual void analysisProgressUpdated (float progress) = 0; ///< 0 .. 1
    virtual void analysisProgressCompleted() = 0;
};
} // namespace kelmora::ara
