#pragma once

#include "manual/session/ManualSession.h"

#include <functional>

namespace kelmora
{
/**
    Holds an offline render until the Manual session has a take ready at
    sampleRate: returns at once when the session expects no take, as soon as
    no work is pending and the playback plays a snapshot at that rate, or when
    takeExpected clears meanwhile. Polls every 2 ms; on the message thread (or
    without a message manager) it runs the session's pending work itself
    between polls. Gives up after timeoutMs, or at once when the last render
    failed and no newer one is owed (waiting cannot help; an edit made since
    is waited for), setting the session's offlineExportTooEarly, and then
    returns false.

    takeFromHost: the processor is bound to a host document, whose takes go to
    the sessions of its regions, never to this one: then only the session's
    pending work is waited for, not a snapshot.

    The caller's thread (the audio callback of an offline render); sleeps.
*/
bool waitForManualSession (manual::ManualSession& session, double sampleRate, double timeoutMs,
                           bool takeFromHost = false);

/** Test hook: called on the waiting thread when a wait first finds the take not ready and
    holds the render. Set it only while no offline render runs. */
extern std::function<void()> onOfflineWaitHolding;

/** No work is pending and the playback plays a snapshot at sampleRate. Any thread. */
bool takeReady (const manual::ManualSession& session, double sampleRate);
} // namespace kelmora
