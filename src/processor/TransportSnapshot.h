#pragma once

#include "processor/SequenceLock.h"

#include <atomic>
#include <optional>

namespace kelmora
{
/**
    The host transport as the audio callback last saw it, for the Manual view's
    playhead: sequence-counted, written by the audio thread once per block and
    copied by the interface with a few retries.

    Threads: publish on the audio thread only (wait-free, no allocation); read
    and isValid on any thread.
*/
class TransportSnapshot
{
public:
    struct Values
    {
        double hostSeconds = 0.0;  ///< host time of the block start
        double wallClockMs = 0.0;  ///< Time::getMillisecondCounterHiRes() at the write
        double blockSeconds = 0.0; ///< block length in seconds, 0 without a usable rate
        bool playing = false;      ///< the host plays or records and the time is current
        bool offline = false;      ///< the host renders offline
        int sequence = 0;          ///< the sequence under which the values were copied
    };

    /** One block's publication. Without a time, a snapshot that was never
        written stays unwritten; a written one keeps its last time and takes the
        other fields. */
    void publish (std::optional<double> hostTime, double wallClock, double blockLength, bool playsOrRecords,
                  bool rendersOffline) noexcept
    {
        if (! hostTime.has_value() && ! isValid())
            return;

        lock.beginWrite();
        if (hostTime.has_value())
            hostSeconds.store (*hostTime, std::memory_order_relaxed);
        wallClockMs.store (wallClock, std::memory_order_relaxed);
        blockSeconds.store (blockLength, std::memory_order_relaxed);
        playing.store (playsOrRecords && hostTime.has_value(), std::memory_order_relaxed);
        offline.store (rendersOffline, std::memory_order_relaxed);
        lock.endWrite();
        valid.store (true, std::memory_order_release);
    }

    /** A consistent copy, or nothing when none was published or four tries met a write. */
    std::optional<Values> read() const noexcept
    {
        Values v;
        v.sequence = lock.read ([&] {
            v.hostSeconds = hostSeconds.load (std::memory_order_relaxed);
            v.wallClockMs = wallClockMs.load (std::memory_order_relaxed);
            v.blockSeconds = blockSeconds.load (std::memory_order_relaxed);
            v.playing = playing.load (std::memory_order_relaxed);
            v.offline = offline.load (std::memory_order_relaxed);
        });
        if (v.sequence == 0)
            return std::nullopt;
        return v;
    }

    bool isValid() const noexcept { return valid.load (std::memory_order_acquire); }

private:
    SequenceLock lock;
    std::atomic<double> hostSeconds { 0.0 };
    std::atomic<double> wallClockMs { 0.0 };
    std::atomic<double> blockSeconds { 0.0 };
    std::atomic<bool> playing { false };
    std::atomic<bool> offline { false };
    std::atomic<bool> valid { false }; // set after the first write, outside the sequence
};
} // namespace kelmora
