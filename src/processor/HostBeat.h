#pragma once

#include "processor/SequenceLock.h"

#include <atomic>
#include <cmath>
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
    The quarter-note position where the bar holding ppq starts: the host's own bar start
    while it lies within that bar, else whole bars of the signature counted from position 0.
    Hosts differ here: JUCE's LV2 wrapper gives no bar start, and a VST3 host may give the
    start of the next bar (its 1-based bar number times four); taken as they come, the
    first would put a bar line wherever playback starts and the second numbers every bar
    one lower than the host does. Any thread; counts of 1 or more.
*/
inline double lastBarStart (double ppq, std::optional<double> hostBarStart, int numerator, int denominator) noexcept
{
    constexpr double tolerance = 1.0e-6; // quarter notes
    const double barLength = numerator * 4.0 / denominator;
    if (hostBarStart.has_value() && std::isfinite (*hostBarStart) && *hostBarStart <= ppq + tolerance
        && ppq - *hostBarStart < barLength - tolerance)
        return *hostBarStart;
    return std::floor ((ppq + tolerance) / barLength) * barLength;
}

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
