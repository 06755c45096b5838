#pragma once

#include "processor/SequenceLock.h"

#include <atomic>
#include <optional>

namespace kelmora
{
/** The host's musical position at a block start, as the tempo learner takes it. */
struct HostBeat
{
    double timeSeconds = 0.0;
    double ppqPosition = 0.0;
    double bpm = 0.0;              ///< 0 < bpm < 1000
    double ppqOfLastBarStart = 0.0;
    int numerator = 4, denominator = 4; ///< each 1..32
    int sequence = 0;              ///< the sequence under which the fields were read
};

/**
    The published host beat: sequence-counted, written by the audio callback
    whenever the host gives a tempo and a musical position, read with a few
    retries by the tempo watch and the interface.

    Threads: publish on the audio thread only (wait-free, no allocation); read
    on any thread.
*/
class PublishedHostBeat
{
public:
    void publish (const HostBeat& beat) noexcept
    {
        lock.beginWrite();
        timeSeconds.store (beat.timeSeconds, std::memory_order_relaxed);
        ppqPosition.store (beat.ppqPosition, std::memory_order_relaxed);
        bpm.store (beat.bpm, std::memory_order_relaxed);
        ppqOfLastBarStart.store (beat.ppqOfLastBarStart, std::memory_order_relaxed);
        numerator.store (beat.numerator, std::memory_order_relaxed);
        denominator.store (beat.denominator, std::memory_order_relaxed);
        lock.endWrite();
    }

    /** A consistent copy, or nothing when none was published or four tries met a write. */
    std::optional<HostBeat> read() const noexcept
    {
        HostBeat beat;
        beat.sequence = lock.read ([&] {
            beat.timeSeconds = timeSeconds.load (std::memory_order_relaxed);
            beat.ppqPosition = ppqPosition.load (std::memory_order_relaxed);
            beat.bpm = bpm.load (std::memory_order_relaxed);
            beat.ppqOfLastBarStart = ppqOfLastBarStart.load (std::memory_order_relaxed);
            beat.numerator = numerator.load (std::memory_order_relaxed);
            beat.denominator = denominator.load (std::memory_order_relaxed);
        });
        if (beat.sequence == 0)
            return std::nullopt;
        return beat;
    }

private:
    SequenceLock lock;
    std::atomic<double> timeSeconds { 0.0 };
    std::atomic<double> ppqPosition { 0.0 };
    std::atomic<double> bpm { 0.0 };
    std::atomic<double> ppqOfLastBarStart { 0.0 };
    std::atomic<int> numerator { 4 };
    std::atomic<int> denominator { 4 };
};
} // namespace kelmora
