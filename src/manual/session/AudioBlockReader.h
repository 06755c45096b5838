#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace kelmora::manual
{
/** Samples read per block: bounds the time between two questions about a cancel. */
inline constexpr int blockReadSamples = 65536;

/** What readAudioBlocks checks and reports besides reading. */
struct BlockReadOptions
{
    /** Told progressShare × the fraction read before each block; false cancels. May be empty. */
    std::function<bool (float)> progress;
    float progressShare = 1.0f;

    /** Refuse a block holding an infinite or NaN sample. */
    bool rejectNonFinite = false;

    /** The source's name in the failure sentence of a block that cannot be read. */
    juce::String sourceName;

    /** When set, asked after every read of at most ranOutStepSamples: true once the source
        ran out of data, so that the rest of what was read is silence the reader filled in. */
    std::function<bool()> sourceRanOut;
};

/** Samples read at a time while asking whether the source ran out: bounds how much of a
    cut-short take's last read is dropped. */
inline constexpr int ranOutStepSamples = 4096;

/**
    Reads the reader's first audio.getNumSamples() samples of its first
    audio.getNumChannels() channels (1 or 2) into audio, block after block from
    the start. The one read loop of the file import and of the host sources.

    Fails, with the sentence the user sees, when progress answers false
    ("Import cancelled"), a block cannot be read ("Could not decode " + the
    source name) or, when asked, a block holds a sample that is not finite
    ("Audio contains non-finite samples"). When the source runs out (sourceRanOut),
    audio is shortened (and its memory with it) to the samples read before the read that
    ran out, and the result is ok. Any thread; touches only its arguments.
*/
juce::Result readAudioBlocks (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& audio,
                              const BlockReadOptions& options);
} // namespace kelmora::manual
