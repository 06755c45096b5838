#pragma once

#include <juce_events/juce_events.h>

#include <optional>

namespace kelmora::manual
{
/**
    Holds JUCE's message thread between two messages for as long as it lives,
    so that no timer callback and no posted call is running, or starts,
    meanwhile.

    Hosts create, prepare and delete plug-ins on threads of their own while the
    message thread runs. Whatever owns a timer or posts calls to the message
    thread takes one of these while it stops them and withdraws what they
    reach: a callback that is running is waited for, and none starts before
    the pause ends.

    On the message thread itself, or when no message manager exists, it holds
    nothing: no callback can be running then. Elsewhere it waits until the
    message thread has finished its current message, so the message thread
    must be dispatching and the caller must hold no lock that a message-thread
    callback could be waiting for. Nested pauses on one thread cost nothing.
    Once the message manager has begun to shut down it cannot hold it either.
*/
class MessageThreadPause
{
public:
    MessageThreadPause();

    /** True when this pause is what keeps the message thread waiting. */
    bool isHolding() const noexcept { return lock.has_value() && lock->lockWasGained(); }

    MessageThreadPause (const MessageThreadPause&) = delete;
    MessageThreadPause& operator= (const MessageThreadPause&) = delete;

private:
    std::optional<juce::MessageManagerLock> lock;
};
} // namespace kelmora::manual
