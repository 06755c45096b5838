#pragma once

#include "dsp/CorrectionEngine.h"
#include "processor/ara/PlaybackRenderer.h"

#include <cstdint>

namespace kelmora::ara
{
/** One audio block as the region playback sees it. */
struct RegionBlock
{
    float* const* channels = nullptr; // the block's channels, replaced in place
    int numChannels = 0;              // channels played: min(input channels, 2)
    int numSamples = 0;
    bool runningWithPosition = false; // the transport runs and the host position is valid
    std::int64_t hostPosition = 0;    // host timeline sample of the block's start
    bool live = false;                // the Manual view is on: play the rendered edits
    const dsp::CorrectionParams* blockParams = nullptr; // live correction of refined regions; null for none
};

/**
    Replaces the block with the Manual playback of every region of the
    renderer, each at its host position: the played channels are cleared and
    every region's session adds what it renders. Regions with a refinement of
    the renderer are corrected with the block's parameters, the others with
    their own session's live parameters. A stopped transport or an unprepared
    renderer silences the block. When the document's session lock cannot be
    had at once, the block keeps its input.

    Audio thread: only tries the lock; no allocation, no wait.
*/
void playRegions (PlaybackRenderer& renderer, const RegionBlock& block) noexcept;
} // namespace kelmora::ara
