#pragma once

#include "manual/document/SourceAsset.h"
#include "processor/ara/DocumentController.h"

#include <functional>
#include <memory>

namespace kelmora::ara
{
/** Share of the progress that the reading takes; the analysis takes the rest. */
inline constexpr float kReadProgressShare = 0.3f;

/** Longest source read, in seconds. */
inline constexpr double kLongestSourceSeconds = 1800.0;

/**
    The read job of one host source, on the job's own thread: checks the
    source's format (1 or 2 channels, 1 to 2^31 - 1 samples, a positive rate,
    at most 30 minutes), reads it whole in blocks of 65536 samples, builds the
    take (analysis signal, overview, content hash) and analyses its pitch.

    identity: the source's id, name, rate, channel count and length; path and hash empty.
    A source that fails the check gives a take with neither audio nor analysis.
    Returns null when the reader is missing or fails, or when progress (which
    sees 0 .. 0.3 while reading, 0.3 .. 1 while analysing) answers false.
    Touches only what it is given.
*/
std::shared_ptr<const DocumentController::Take> readTake (juce::AudioFormatReader* reader,
                                                          const manual::SourceAsset& identity,
                                                          const std::function<bool (float)>& progress);
} // namespace kelmora::ara
