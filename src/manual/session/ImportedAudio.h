#pragma once

#include "manual/document/SourceAsset.h"
#include "manual/session/WaveformOverview.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kelmora::manual
{
/**
    A decoded take: its identity, its samples, the mono signal the analyses
    read and the overview the note roll draws. Built once by the import (or
    the host reader) and then shared read-only through pointers to const, so
    any thread may read it.
*/
struct ImportedAudio
{
    /** id, name, path, rate, channels, length and content hash of the take. */
    SourceAsset asset;

    /** asset.channels channels (1 or 2) of asset.length samples at asset.sampleRate. */
    juce::AudioBuffer<float> audio;

    /** The analysis signal of audio (analysisMono), one value per sample. */
    std::vector<float> mono;

    /** Display overview of mono (makeOverview). */
    WaveformOverview overview;

    /** Set when the file held less than it announced: the sentence that says how much was read. */
    juce::String readWarning;
};
} // namespace kelmora::manual
