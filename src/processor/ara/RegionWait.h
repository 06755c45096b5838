#pragma once

#include "processor/ara/PlaybackRenderer.h"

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
} // namespace kelmora::ara
