#pragma once

#include <memory>

namespace kelmora::host
{

/** Milliseconds of a monotonic clock, so that tests can step time by hand.
    Any thread (the bridge reads it on the message and MIDI input threads). */
class BridgeClock
{
public:
    virtual ~BridgeClock() = default;
    virtual double nowMs() const = 0;
};

/** JUCE's high-resolution millisecond counter. */
std::unique_ptr<BridgeClock> makeSystemBridgeClock();

} // namespace kelmora::host
