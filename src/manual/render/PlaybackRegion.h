#pragma once

#include <juce_core/juce_core.h>

namespace kelmora::manual
{
/** Where a take plays on the host timeline; built by the processor for each playback call. */
struct PlaybackRegion
{
    /** Labels for the host's regions; the playback does not read them. */
    juce::String name, subName;

    /** Start of the region on the host timeline, seconds. */
    double start = 0.0;

    /** Position inside the take heard at `start`, seconds. */
    double offset = 0.0;

    /** Length on the host timeline, seconds. */
    double duration = 0.0;
};
} // namespace kelmora::manual
