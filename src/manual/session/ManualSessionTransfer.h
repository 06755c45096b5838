#pragma once

#include "manual/session/ManualSession.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/** The values of ManualSession::scanState and of a recorder's state. */
enum ScanState : int
{
    scanIdle = 0,
    scanArmed = 1,     // recorder running, waiting for the host to play
    scanScanning = 2,  // capturing
    scanAnalysing = 3, // recording closed, analysis job running
    scanPartial = 4,   // analysed; usable when scanUsable
    scanFailed = 6,    // nothing usable was captured, or the analysis failed
    scanCancelled = 7
};

/** Why a capture ended; a recorder keeps the first reason set. */
enum ScanStopReason : int
{
    stopNone = 0,
    stopFinished = 1,
    stopTimelineJump = 3,
    stopSampleRateChanged = 4,
    stopFifoOverflow = 5,
    stopCaptureLimit = 6,
    stopNoTimeline = 7,
    stopOfflineRender = 8,
    stopInputUnavailable = 9,
    stopWriteFailed = 10,
    stopNoAudio = 11
};

/** Where track-scan recordings are written (~/.config/Orvane Audio/Tallowmere/Scans
    on Linux). Does not create it. Any thread. */
juce::File scanRecordingFolder();

/**
    The track-scan recorder: the audio thread pushes whole blocks of two
    channels into a lock-free ring of 131072 frames (one always stays free),
    and the recorder thread "Tallowmere transfer" writes the ring to a 32-bit
    float WAV file.

    Threads: push() and addPeaks() on the audio thread only (they never lock,
    allocate or wait); run() on the recorder thread; everything else on the
    message thread. The destructor drains the ring into the file, then closes
    it and checks that the whole recording reached the disk: a failed final
    write sets writeError like any other.
*/
struct ManualSession::Transfer : private juce::Thread
{
    static constexpr int ringFrames = 131072;
    static constexpr int writeFrames = 16384;

    /** Opens `file` for writing; check isOpen() before start(). */
    Transfer (const juce::File& file, double rate);

    /** Writes the recording of `file` through `output` (tests hand in failing streams);
        a null stream leaves the recorder closed. */
    Transfer (const juce::File& file, double rate, std::unique_ptr<juce::OutputStream> output);

    /** Drains the ring, stops the thread, then completes and checks the file. */
    ~Transfer() override;

    /** The writer could be made on the file. */
    bool isOpen() const { return writer != nullptr; }

    /** Starts the recorder thread at low priority; false when it does not start. */
    bool start();

    /** Copies frames startOffset.. of both channels into the ring, all or
        nothing; false when the block does not fit or a write failed. Audio thread. */
    bool push (const float* const* channels, int numSamples, int startOffset) noexcept;

    /** Feeds the same frames into the display peaks. Audio thread. */
    void addPeaks (const float* const* channels, int numSamples, int startOffset) noexcept;

    /** Stops the thread and completes the file, as the destructor does; false
        when any write failed (writeError is then set). Message thread. */
    bool close();

    juce::String path;
    double sampleRate = 0.0;
    juce::AbstractFifo fifo { ringFrames };
    juce::AudioBuffer<float> ring { 2, ringFrames };
    std::unique_ptr<juce::AudioFormatWriter> writer;

    std::atomic<std::int64_t> framesCaptured { 0 };
    std::atomic<std::int64_t> startSample { 0 };
    std::atomic<bool> writeError { false };
    bool stopRequested = false;      // cancelled: the recording is discarded (message thread)
    std::int64_t nextPosition = 0;   // host sample expected next (audio thread)
    std::atomic<int> state { scanArmed };
    std::atomic<int> stopReason { stopNone };

    std::vector<float> peaks; // sized for 30 minutes at construction
    int samplesPerPeak = 1;
    int peakCounter = 0;   // audio thread
    float peakMax = 0.0f;  // audio thread
    std::atomic<int> peakCount { 0 };

    /** Sets the stop reason unless one is set already. Any thread. */
    void stopWith (int reason) noexcept
    {
        int expected = stopNone;
        stopReason.compare_exchange_strong (expected, reason);
    }

private:
    void run() override;

    /** Writes the ready frames (at most writeFrames); returns how many were taken. */
    int drainOnce();

    juce::OutputStream* stream = nullptr; // owned by the writer
    bool closed = false;
};
} // namespace kelmora::manual
