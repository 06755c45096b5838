#pragma once

#include "processor/ara/PlaybackRenderer.h"

#include <functional>

namespace kelmora::ara
{
/**
    Holds an offline render until the session of every region of the renderer
    is ready at the renderer's rate: one that expects no take is ready, the
    others once no work is pending and a snapshot at that rate plays. Polls
    every 2 ms; on the message thread it also runs the document's reading step
    (unless suspended) and every region session's pump between polls. Tries
    the session lock, never waits for it. Gives up after timeoutMs: every
    region session still expected and not ready gets offlineExportTooEarly,
    and it returns false.

    The caller's thread (the audio callback of an offline render); sleeps.
*/
bool waitForPlaybackRegions (PlaybackRenderer& renderer, double timeoutMs);

/** Test hook: when set, the wait reads the time (milliseconds) from it rather than from
    juce::Time::getMillisecondCounterHiRes(): once for its deadline, then once before every
    look at the regions. Set it only while no offline render runs. */
extern std::function<double()> regionWaitClock;
} // namespace kelmora::ara
