/*
 * Tests scanning a track: audio that the host plays is captured block by block, written to a WAV,
 * analysed and offered as the new take. captureScanBlock stands for the audio thread and puts
 * frames into a ring of the recorder lent through transferSlot; a recorder thread writes them out.
 * pumpScan stands for the message thread's timer, which closes a released recorder, starts the
 * analysis and accepts the result or leaves it waiting. The tests follow this path through stops,
 * full rings, failed writes, cancelling and acceptance over edited notes, checking states, texts
 * and which files remain.
 */
#include "manual/session/ManualSession.h"

#include "manual/document/DocumentFixtures.h"
#include "manual/session/ManualSessionTransfer.h"
#include "manual/session/ImportedSungTake.h"
#include "manual/session/ScanCaptureHost.h"
#include "support/AllocationGuard.h"
#include "support/HomeSandbox.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

namespace kelmora::manual::track_scan_test
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

using Transfer = ManualSession::Transfer;

// A fixed seed makes the same samples on every run, and the channels are filled one after the
// other so that they differ and a swap would show. The values reach up to 0.5, far above what the
// silence test below treats as no audio.
juce::AudioBuffer<float> noise (int channels, int length, std::uint32_t seed)
{
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, sample (random));
    return buffer;
}

using Host = test::ScanCaptureHost;

// The sandbox is declared before the session, so it is destroyed after it: a session may still
// delete its recording while it is being destroyed. The host keeps a reference to the session and
// therefore comes last.
struct TrackScan : ::testing::Test
{
    test::HomeSandbox home;
    ManualSession session;
    Host host { session };

    // Without a processing rate the session counts as not prepared and refuses to start a scan.
    TrackScan() { session.setProcessingRate (kRate); }

    /** Lends a recorder the test made (not started unless asked) to the audio thread. */
    Transfer& lend (std::unique_ptr<Transfer> recorder, bool startThread)
    {
        if (startThread)
            EXPECT_TRUE (recorder->start());
        // The session takes ownership before the raw pointer is published in the slot, since
        // captureScanBlock may use the recorder as soon as it finds it there.
        session.transfer = std::move (recorder);
        session.transferSlot.exchange (session.transfer.get());
        // startTrackScan is bypassed, so the state it would have reached is set by hand for
        // pumpScan and the status text.
        session.scanState = scanArmed;
        return *session.transfer;
    }

    // The thread of this recorder is not started, so captured frames stay in the ring and the
    // tests can count them without a race. The folder is created before the recorder, which opens
    // its file in it.
    std::unique_ptr<Transfer> idleRecorder()
    {
        const auto file = scanRecordingFolder().getChildFile ("idle.wav");
        scanRecordingFolder().createDirectory();
        return std::make_unique<Transfer> (file, kRate);
    }
};

TEST_F (TrackScan, RecordsFromTimelineZeroSampleExactAndTheWavHoldsWhatWasCaptured)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        ManualSession scanSession;
        scanSession.setProcessingRate (kRate);
        Host h { scanSession };
        // 40 blocks of 512 are 20480 frames. The seed depends on the channel count, so the mono
        // and stereo rounds use different audio.
        const auto input = noise (channels, 40 * kBlock, 7u + (std::uint32_t) channels);

        ASSERT_TRUE (scanSession.startTrackScan().wasOk());
        EXPECT_EQ (scanSession.getStatusText(), "Scan armed: press Play in the DAW (Stop finishes the scan)");

        // A block wholly before zero keeps the scan armed; the next one crosses zero.
        h.position = -kBlock - 188;
        // The block covers positions -700 to -188. The next one starts at -188, so its first 188
        // frames are dropped and the remaining 324 are the start of the recording.
        h.block (input, 0);
        EXPECT_EQ (scanSession.transfer->state.load(), scanArmed);
        EXPECT_EQ (scanSession.transfer->framesCaptured.load(), 0);

        // The index into the input is kept apart from the host's position: position 0 corresponds
        // to input frame 512 + 188 = 700.
        int from = kBlock;
        h.block (input, from);
        from += kBlock;
        EXPECT_EQ (scanSession.transfer->framesCaptured.load(), kBlock - 188);
        EXPECT_EQ (scanSession.transfer->startSample.load(), 0);

        // Jitter of up to two samples is absorbed: the audio continues where it was.
        for (const int jitter : { 2, -2, 1, 0 })
        {
            // The offsets add up, so the reported position runs 2, 0, 1 and 1 frames ahead of the
            // audio. Each step stays within the tolerance of two frames.
            h.position += jitter;
            h.block (input, from);
            from += kBlock;
        }
        while (from + kBlock <= input.getNumSamples())
        {
            h.block (input, from);
            from += kBlock;
        }
        ASSERT_EQ (scanSession.transfer->stopReason.load(), stopNone);
        // The audio thread only moves the recorder's own state; the session's scanState follows at
        // the next pump.
        scanSession.pumpScan();
        EXPECT_EQ (scanSession.scanState, scanScanning);
        EXPECT_TRUE (scanSession.getStatusText().startsWith ("Scanning: "));

        // The block that reports the stopped transport ends the capture and is not recorded
        // itself, so the length computed below does not include it.
        h.stop (input);
        EXPECT_EQ (scanSession.transfer->stopReason.load(), stopFinished);
        // An empty slot means the audio thread has let the recorder go, which allows the pump to
        // close and free it.
        EXPECT_EQ (scanSession.transferSlot.load(), nullptr);

        const auto recording = scanSession.scanFile;
        scanSession.pumpScan();
        EXPECT_EQ (scanSession.transfer, nullptr);
        EXPECT_EQ (scanSession.scanState, scanAnalysing);
        EXPECT_EQ (scanSession.scanStart, 0.0);
        // 20480 - 512 - 188 = 19780 frames, about 0.41 s at 48000 Hz.
        const int captured = input.getNumSamples() - kBlock - 188;
        EXPECT_DOUBLE_EQ (scanSession.scanSeconds, captured / kRate);

        juce::AudioBuffer<float> read;
        double rate = 0.0;
        ASSERT_TRUE (test::WavFiles::read (recording, read, rate).wasOk());
        EXPECT_EQ (rate, kRate);
        // The file has two channels even for mono input; the comparison below expects the single
        // channel in both.
        ASSERT_EQ (read.getNumChannels(), 2);
        ASSERT_EQ (read.getNumSamples(), captured);
        // Samples are compared exactly, so neither rounding nor a shift by one frame passes.
        // Counting mismatches gives one failure instead of thousands.
        int mismatches = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < captured; ++i)
                mismatches += read.getSample (c, i) != input.getSample (std::min (c, channels - 1), kBlock + 188 + i);
        EXPECT_EQ (mismatches, 0);

        // Cancelling the analysed or analysing scan discards its recording.
        scanSession.cancelTrackScan();
        EXPECT_FALSE (recording.exists());
        EXPECT_EQ (scanSession.getStatusText(), "Import a vocal recording to edit its notes");
    }
}

TEST_F (TrackScan, EachTransportProblemEndsTheCaptureWithItsReasonAndKeepsThePrefix)
{
    const auto input = noise (2, 4 * kBlock, 3u);
    struct Case
    {
        const char* name;
        std::function<void (ManualSession::ScanCaptureBlock&)> change;
        int reason;
    };
    // The first block ends at 1512, where the next is expected. A start at 1515 or 1509 is one
    // frame past the tolerance of two, and a start 10 below the largest 64-bit value would
    // overflow when the block's 512 frames are added.
    const std::vector<Case> cases {
        { "jump of 3 samples", [] (auto& b) { b.position += 3; }, stopTimelineJump },
        { "jump back", [] (auto& b) { b.position -= 3; }, stopTimelineJump },
        { "negative position", [] (auto& b) { b.position = -10; }, stopTimelineJump },
        { "position overflow", [] (auto& b) { b.position = std::numeric_limits<std::int64_t>::max() - 10; }, stopTimelineJump },
        { "rate change", [] (auto& b) { b.sampleRate = kRate + 0.02; }, stopSampleRateChanged },
        { "rate not finite", [] (auto& b) { b.sampleRate = std::numeric_limits<double>::quiet_NaN(); }, stopSampleRateChanged },
        { "no position", [] (auto& b) { b.positionKnown = false; }, stopNoTimeline },
        { "offline", [] (auto& b) { b.offline = true; }, stopOfflineRender },
        { "no input", [] (auto& b) { b.numInputChannels = 0; }, stopInputUnavailable },
        { "host stopped", [] (auto& b) { b.playing = false; }, stopFinished },
        { "rate within 0.01 Hz", [] (auto& b) { b.sampleRate = kRate + 0.009; }, stopNone },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case needs a new recorder, because a stopped capture has left the slot and cannot
        // be continued.
        auto& t = lend (idleRecorder(), false);
        host.position = 1000;
        host.block (input, 0);
        ASSERT_EQ (t.framesCaptured.load(), kBlock);

        const float* channels[2] = { input.getReadPointer (0, kBlock), input.getReadPointer (1, kBlock) };
        // The block is built directly, since ScanCaptureHost always reports a known position and
        // the real channel count, which some cases have to change.
        ManualSession::ScanCaptureBlock b { channels, kBlock, 2, true, true, 1000 + kBlock, kRate, false };
        c.change (b);
        session.captureScanBlock (b);

        EXPECT_EQ (t.stopReason.load(), c.reason);
        EXPECT_EQ (session.transferSlot.load() == nullptr, c.reason != stopNone);
        // The block that reveals a problem is not recorded: 512 frames remain from the first
        // block. With the rate inside its tolerance the capture goes on to 1024.
        EXPECT_EQ (t.framesCaptured.load(), c.reason == stopNone ? 2 * kBlock : kBlock);
        // transferInUse marks a recorder that the audio thread is working with, so it has to be
        // empty again after the call, whether the capture stopped or not.
        EXPECT_EQ (session.transferInUse.load(), nullptr);
        // In the case without a stop the recorder is still lent. The slot is emptied before the
        // recorder is destroyed, otherwise it would keep a dangling pointer.
        session.transferSlot.exchange (nullptr);
        session.transfer.reset();
    }
}

TEST_F (TrackScan, AFullRingStopsTheScanInsteadOfWaiting)
{
    // The recorder thread does not run here, so nothing drains the ring.
    auto& t = lend (idleRecorder(), false);
    const auto input = noise (2, kBlock, 5u);
    // The ring holds ringFrames - 1 frames, so the division gives the number of whole blocks that
    // fit; the rest is filled with one shorter block.
    const int fitting = (Transfer::ringFrames - 1) / kBlock; // one frame always stays free
    for (int i = 0; i < fitting; ++i)
        host.block (input, 0);
    EXPECT_EQ (t.stopReason.load(), stopNone);

    const int rest = Transfer::ringFrames - 1 - fitting * kBlock;
    host.block (input, 0, rest);
    EXPECT_EQ (t.framesCaptured.load(), Transfer::ringFrames - 1);
    EXPECT_EQ (t.stopReason.load(), stopNone);

    // A single frame is enough to overflow, and it is refused: the captured count stays at
    // ringFrames - 1.
    host.block (input, 0, 1);
    EXPECT_EQ (t.stopReason.load(), stopFifoOverflow);
    EXPECT_EQ (session.transferSlot.load(), nullptr);
    EXPECT_EQ (t.framesCaptured.load(), Transfer::ringFrames - 1);

    // The pump closes it: the file takes everything the ring held.
    session.pumpScan();
    EXPECT_EQ (session.scanState, scanAnalysing);
    // An overflow does not spoil what was captured before it, so the scan still goes to analysis,
    // with the reason kept for the status text.
    EXPECT_EQ (session.scanStopReason, stopFifoOverflow);
    EXPECT_TRUE (session.getStatusText().startsWith ("Analysing scan: 2.73 s captured [0.00, 2.73)"));
}

TEST_F (TrackScan, TheBlockThatWouldPassThirtyMinutesIsNotRecorded)
{
    auto& t = lend (idleRecorder(), false);
    // 1800 s * 48000 Hz = 86400000 frames.
    EXPECT_EQ ((std::int64_t) (t.sampleRate * 1800.0), 86400000);
    const auto input = noise (2, kBlock, 9u);
    host.block (input, 0);
    // One block is left below the limit. The next 512 frames land exactly on it and are accepted;
    // one frame more would pass it and ends the scan.
    t.framesCaptured.store (86400000 - kBlock); // as if a long capture had run
    host.block (input, 0);
    EXPECT_EQ (t.stopReason.load(), stopNone);
    host.block (input, 0, 1);
    EXPECT_EQ (t.stopReason.load(), stopCaptureLimit);
    EXPECT_EQ (t.framesCaptured.load(), 86400000);
}

TEST_F (TrackScan, TheCaptureStepAllocatesNothing)
{
    lend (idleRecorder(), false);
    const auto input = noise (2, kBlock, 11u);
    // The first block runs outside the guard, which thus covers the repeated step of a running
    // capture and, below, the stopping block. The noise is also made beforehand, as its buffer
    // allocates.
    host.block (input, 0);
    EXPECT_NO_ALLOCATION (for (int i = 0; i < 50; ++i) host.block (input, 0));
    EXPECT_NO_ALLOCATION (host.stop (input));
}

/** Lets only the first `limit` bytes reach the file while reporting every write as done. */
struct DiskFillingStream : juce::OutputStream
{
    DiskFillingStream (const juce::File& file, juce::int64 bytes) : inner (file), limit (bytes) {}
    // Example: with a limit of 100 and 80 bytes already in the file, a write of 50 puts 20 bytes
    // into it but moves the reported position to 130. The inner stream is then held at the limit.
    bool write (const void* data, size_t size) override
    {
        const auto pos = inner.getPosition();
        const auto room = std::max<juce::int64> (0, limit - pos);
        inner.write (data, (size_t) std::min<juce::int64> (room, (juce::int64) size));
        position = pos + (juce::int64) size;
        if (room < (juce::int64) size)
            inner.setPosition (std::min (limit, position));
        return true;
    }
    // A WAV writer seeks back to complete its header, so positions below the limit pass through
    // unchanged and those beyond it are capped in the file only.
    bool setPosition (juce::int64 p) override
    {
        position = p;
        return inner.setPosition (std::min (p, limit));
    }
    juce::int64 getPosition() override { return position; }
    void flush() override { inner.flush(); }

    juce::FileOutputStream inner;
    juce::int64 limit;
    juce::int64 position = 0;
};

TEST_F (TrackScan, ARecordingThatDidNotReachTheDiskIsAWriteFailureNotAUsableScan)
{
    const auto file = scanRecordingFolder().getChildFile ("short.wav");
    scanRecordingFolder().createDirectory();
    // The limits cut the file before its first byte, near its beginning and within the audio: even
    // at two bytes a sample, 20 blocks of 512 stereo frames need 40960 bytes.
    for (const juce::int64 limit : { 0, 100, 40000 })
    {
        SCOPED_TRACE (limit);
        // A FileOutputStream continues at the end of an existing file, so bytes left from the
        // previous round would use up the limit.
        file.deleteFile();
        // The recorder thread runs here, because the frames have to travel the real way from the
        // ring to the stream.
        auto& t = lend (std::make_unique<Transfer> (file, kRate, std::make_unique<DiskFillingStream> (file, limit)), true);
        const auto input = noise (2, 20 * kBlock, 13u);
        for (int i = 0; i < 20; ++i)
            host.block (input, i * kBlock);
        EXPECT_GT (t.framesCaptured.load(), 0);
        // Finishes the scan from the message thread, without a stopped block from the host.
        session.finishTrackScan();
        session.pumpScan();

        EXPECT_EQ (session.scanState, scanFailed);
        EXPECT_EQ (session.scanStopReason, stopWriteFailed);
        // The failure is found when the recorder is closed, before an analysis of the damaged file
        // can start.
        EXPECT_EQ (session.scanJob, nullptr);
        EXPECT_EQ (session.getStatusText(), "Scan failed: Cannot write scan audio");
    }

    // The same recording through a stream that keeps every byte is usable.
    file.deleteFile();
    // The same input through the same class with a limit of 1 GiB shows that the failures above
    // come from the missing bytes and not from the wrapper.
    lend (std::make_unique<Transfer> (file, kRate, std::make_unique<DiskFillingStream> (file, 1 << 30)), true);
    const auto input = noise (2, 20 * kBlock, 13u);
    for (int i = 0; i < 20; ++i)
        host.block (input, i * kBlock);
    session.finishTrackScan();
    session.pumpScan();
    EXPECT_EQ (session.scanState, scanAnalysing);
    // Drops the analysis just started, whose result this test does not need.
    session.cancelTrackScan();
}

TEST_F (TrackScan, SilenceEndsWithNoAudioAndDeletesTheRecording)
{
    ASSERT_TRUE (session.startTrackScan().wasOk());
    const auto recording = session.scanFile;
    juce::AudioBuffer<float> quiet (2, kBlock);
    quiet.clear();
    // One sample of 0.0009, about -61 dB, is not digital silence but still counts as no audio.
    quiet.setSample (0, 10, 0.0009f);
    for (int i = 0; i < 20; ++i)
        host.block (quiet, 0);
    host.stop (quiet);
    session.pumpScan();
    EXPECT_EQ (session.scanState, scanFailed);
    EXPECT_EQ (session.scanStopReason, stopNoAudio);
    EXPECT_EQ (session.getStatusText(), "No audio captured; existing notes kept");
    EXPECT_FALSE (recording.exists());
}

TEST_F (TrackScan, CancellingARunningScanDeletesItsRecordingWhenThePumpClosesIt)
{
    ASSERT_TRUE (session.startTrackScan().wasOk());
    const auto recording = session.scanFile;
    const auto input = noise (2, kBlock, 17u);
    host.block (input, 0);
    // Cancelling ends the capture but leaves the recorder and its file open; the file is deleted
    // when the pump closes the recorder.
    session.cancelTrackScan();
    // The cancelled scan no longer has a scan state, but a recorder still exists, so the general
    // transfer text appears. 512 frames are about 0.01 s, shown as 0.0.
    EXPECT_EQ (session.getStatusText(), "Transferring 0.0 s"); // the recorder is not closed yet
    session.pumpScan();
    EXPECT_EQ (session.transfer, nullptr);
    EXPECT_FALSE (recording.exists());
    EXPECT_EQ (session.getStatusText(), "Import a vocal recording to edit its notes");
}

TEST_F (TrackScan, StartNamesTheFileWithABracketedNumberAndRefusesWhatItCannotRecord)
{
    scanRecordingFolder().createDirectory();
    // The first name is taken, so the scan has to choose the next free one instead of overwriting
    // the file.
    scanRecordingFolder().getChildFile ("Vocal scan.wav").create();
    ASSERT_TRUE (session.startTrackScan().wasOk());
    EXPECT_EQ (session.scanFile.getFileName(), "Vocal scan(2).wav");
    EXPECT_EQ (session.startTrackScan().getErrorMessage(), "Accept or cancel the previous scan first");
    // Both calls are needed to end this scan: the first releases the recorder and the second
    // closes it.
    session.cancelTrackScan();
    session.pumpScan();

    for (const double rate : { 0.0, 7999.0, 1193047.0, std::numeric_limits<double>::infinity() })
    {
        ManualSession other;
        other.setProcessingRate (rate);
        EXPECT_EQ (other.startTrackScan().getErrorMessage(),
                   "Choose a new WAV file; transfer requires a prepared, non-ARA instance");
        // A refused start leaves nothing to clean up: no recorder exists and the state is still
        // idle.
        EXPECT_EQ (other.transfer, nullptr);
        EXPECT_EQ (other.scanState, scanIdle);
    }
}

TEST_F (TrackScan, AnUnacceptedRecordingDoesNotOutliveTheSession)
{
    // However the scan was left, nothing of it stays in the Scans folder once the session is gone.
    const struct
    {
        const char* name;
        std::function<void (ManualSession&, Host&)> leave;
    } cases[] = {
        { "still recording", [] (ManualSession&, Host&) {} },
        { "closed, analysis running",
          [] (ManualSession& s, Host& h)
          {
              // The host's stop ends the capture, and the pump then closes the file and starts the
              // analysis, so the session is destroyed while that job belongs to it.
              h.stop (noise (2, kBlock, 23u));
              s.pumpScan();
              ASSERT_EQ (s.scanState, scanAnalysing);
          } },
        { "cancelled, recorder not closed yet", [] (ManualSession& s, Host&) { s.cancelTrackScan(); } },
        { "restored", [] (ManualSession& s, Host&) { s.restore (juce::ValueTree ("KELMORA_MANUAL_SESSION")); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::File recording;
        {
            ManualSession scanSession;
            scanSession.setProcessingRate (kRate);
            ASSERT_TRUE (scanSession.startTrackScan().wasOk());
            // Copied to a variable outside the inner scope, since it is checked after the session
            // is gone.
            recording = scanSession.scanFile;
            Host h { scanSession };
            const auto input = noise (2, kBlock, 19u);
            for (int i = 0; i < 20; ++i)
                h.block (input, 0);
            c.leave (scanSession, h);
            // The file exists in every case just before the session is destroyed, also after a
            // cancel or restore, so it is the destructor that has to remove it.
            EXPECT_TRUE (recording.existsAsFile());
        }
        EXPECT_FALSE (recording.exists());
        // Counting everything in the folder would also reveal a leftover under another name.
        EXPECT_EQ (scanRecordingFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (TrackScan, ARefusedStartKeepsThePreviousRecording)
{
    // A scan that failed keeps its recording until the next one starts.
    ASSERT_TRUE (scanRecordingFolder().createDirectory().wasOk());
    const auto previous = scanRecordingFolder().getChildFile ("Vocal scan.wav");
    ASSERT_TRUE (previous.replaceWithText ("an earlier scan"));
    // Sets up what a failed scan leaves behind, without running one.
    session.scanFile = previous;
    session.scanState = scanFailed;

    const struct
    {
        const char* name;
        std::function<void (ManualSession&)> refuse, allow;
    } refusals[] = {
        { "host region", [] (ManualSession& s) { s.hostRegionMode = true; },
          [] (ManualSession& s) { s.hostRegionMode = false; } },
        { "not prepared", [] (ManualSession& s) { s.setProcessingRate (0.0); },
          [] (ManualSession& s) { s.setProcessingRate (kRate); } },
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.name);
        r.refuse (session);
        EXPECT_EQ (session.startTrackScan().getErrorMessage(),
                   "Choose a new WAV file; transfer requires a prepared, non-ARA instance");
        // A start has to check its conditions before it touches the old recording, or a refused
        // start would lose it for nothing.
        EXPECT_EQ (session.scanFile, previous);
        EXPECT_TRUE (previous.existsAsFile());
        // Undoes the one condition, so that the next row and the start after the loop are judged
        // without it.
        r.allow (session);
    }

    ASSERT_TRUE (session.startTrackScan().wasOk());
    EXPECT_FALSE (previous.exists()) << "it makes way for the recording that started";
    // The old file still held its name when the new one was chosen, hence the number 2; it is
    // deleted once the new scan has started.
    EXPECT_EQ (session.scanFile.getFileName(), "Vocal scan(2).wav");
}

TEST_F (TrackScan, TheMessageThreadFreesARecorderOnlyOnceTheAudioThreadLetItGo)
{
    // An audio thread captures without pause while the message thread starts,
    // finishes or cancels scans and closes them; run under ThreadSanitizer too.
    std::atomic<bool> done { false };
    std::thread audio ([this, &done]
    {
        // Blocks of 64 frames make the audio thread enter and leave the recorder often, giving
        // more chances to meet the message thread at a bad moment.
        const auto input = noise (2, 64, 29u);
        Host h { session };
        while (! done.load())
            h.block (input, 0, 64);
    });

    for (int cycle = 0; cycle < 30; ++cycle)
    {
        ASSERT_TRUE (session.startTrackScan().wasOk()) << cycle;
        // Sleeps 1, 2 or 3 ms in turn so that the end of a scan falls at varying points of the
        // capture. No stop reason is checked, since a thread that feeds without pause may fill the
        // ring first.
        juce::Thread::sleep (1 + cycle % 3);
        if (cycle % 2 == 0)
            session.finishTrackScan();
        else
            session.cancelTrackScan();
        // Pumped in a loop because the audio thread may still be inside a block when the scan
        // ends, and the recorder must not be freed until it has left.
        while (session.transfer != nullptr)
            session.pumpScan();
        // Without this the next start would be refused, as a scan that is still analysing has to
        // be accepted or cancelled first.
        session.cancelTrackScan(); // drops the analysis of a finished scan
    }
    done.store (true);
    audio.join();
    EXPECT_EQ (session.transferInUse.load(), nullptr);
}

TEST_F (TrackScan, ARateChangeEndsTheScanAlsoWhileArmed)
{
    ASSERT_TRUE (session.startTrackScan().wasOk());
    // No block has been captured yet, so the stop comes from setProcessingRate itself and not from
    // a block that reports another rate.
    session.setProcessingRate (44100.0);
    EXPECT_EQ (session.transfer->stopReason.load(), stopSampleRateChanged);
    EXPECT_EQ (session.transferSlot.load(), nullptr);
    session.pumpScan();
    EXPECT_EQ (session.scanState, scanFailed);
    EXPECT_EQ (session.getStatusText(), "Scan failed: Sample rate changed");
}

/** A scan whose analysis just ended with the sung take, recorded from 2.5 s on the host timeline. */
void analysedScan (ManualSession& session, const juce::File& recording)
{
    // The job has already ended with a result, so the next pumpScan handles it at once and no real
    // analysis runs.
    session.scanJob = test::endedWith (test::sungTake().loaded);
    session.scanState = scanAnalysing;
    session.scanStart = 2.5;
    session.scanFile = recording;
}

TEST_F (TrackScan, AFinishedScanIsTakenWithoutAskingUnlessTheNotesHoldManualEdits)
{
    struct Case
    {
        const char* name;
        int notes; // 0: none; 1: as detected; 2: with a manual edit
        bool hostRegion;
        bool accepted;
    };
    const Case cases[] = {
        { "no notes", 0, false, true },
        { "notes as detected", 1, false, true },
        { "notes with manual edits", 2, false, false },
        { "host region", 0, true, false },
    };
    // Every row gets its own session, because an accepted scan changes the document, the timeline
    // start and the running job.
    for (const auto& c : cases)
    {
        ManualSession s;
        s.setProcessingRate (kRate);
        if (c.notes > 0)
        {
            s.document.setSource (test::sungTake().loaded->imported->asset);
            s.document.setAnalysis (test::sungTake().loaded->analysis);
            // Transposing a single note is enough to make the notes count as manually edited.
            if (c.notes == 2)
                ASSERT_TRUE (s.document.transpose ({ s.document.getNote (0).id }, 1.0));
        }
        s.hostRegionMode = c.hostRegion;
        const auto recording = home.home().getChildFile ("Vocal scan.wav");
        ASSERT_TRUE (recording.replaceWithText ("recorded"));
        analysedScan (s, recording);
        s.pumpScan();

        EXPECT_EQ (s.scanAcceptCount, c.accepted ? 1 : 0) << c.name;
        // An accepted scan leaves the scan states at once. Otherwise it stays as a usable partial
        // scan that waits for the user, and the timeline start is not moved.
        EXPECT_EQ (s.scanState, c.accepted ? scanIdle : scanPartial) << c.name;
        EXPECT_EQ (s.scanUsable, ! c.accepted) << c.name;
        EXPECT_EQ (s.analysisJob != nullptr, c.accepted) << c.name << ": the scan is prepared as the take";
        EXPECT_EQ (s.timelineStart.load(), c.accepted ? 2.5 : 0.0) << c.name;
        EXPECT_EQ (s.scanFile == juce::File(), c.accepted) << c.name;
        EXPECT_TRUE (recording.existsAsFile()) << c.name << ": accepted, it is the take's file";
        EXPECT_FALSE (s.replacedEdits.isValid()) << c.name << ": nothing worth keeping was replaced";
        if (c.accepted)
        {
            EXPECT_TRUE (s.replaceDocument) << c.name;
            EXPECT_FALSE (s.keepDocument) << c.name;
            EXPECT_EQ (s.scanResult, nullptr) << c.name;
            EXPECT_TRUE (s.scanPeaks.empty()) << c.name;
        }
        s.cancelTrackScan();
    }
}

TEST_F (TrackScan, AcceptingOverEditsSetsThemAsideAndTheScanBecomesTheTake)
{
    EXPECT_EQ (session.acceptTrackScan().getErrorMessage(), "Wait for a usable scan to finish analysing");

    session.document.setSource (test::tenSecondTake());
    session.document.setAnalysis (test::sungAnalysis());
    ASSERT_TRUE (session.document.transpose ({ 1 }, 2.0));
    // Saved before the scan arrives, to compare with what the session sets aside on acceptance.
    const auto edits = session.document.save();
    const auto recording = home.home().getChildFile ("Vocal scan.wav");
    ASSERT_TRUE (recording.replaceWithText ("recorded"));
    analysedScan (session, recording);
    session.pumpScan();
    ASSERT_EQ (session.scanState, scanPartial) << "asks first";
    EXPECT_TRUE (session.getTrackScanStatusText().endsWith ("; Use Scan replaces your edited notes"));

    // Refusals change nothing.
    session.transfer = idleRecorder();
    EXPECT_EQ (session.acceptTrackScan().getErrorMessage(), "Wait for a usable scan to finish analysing");
    session.transfer.reset();
    session.hostRegionMode = true;
    EXPECT_EQ (session.acceptTrackScan().getErrorMessage(), "Use the host's ARA audio for this session");
    session.hostRegionMode = false;
    EXPECT_EQ (session.scanState, scanPartial);
    EXPECT_FALSE (session.replacedEdits.isValid());

    ASSERT_TRUE (session.acceptTrackScan().wasOk());
    // The edits are set aside during acceptance, before the new take is prepared. The same check
    // after pumping shows that the arriving take does not replace them with something else.
    EXPECT_TRUE (session.replacedEdits.isEquivalentTo (edits));
    test::pumpUntilSettled (session);
    ASSERT_EQ (session.state, ManualSession::State::ready) << session.statusMessage;
    EXPECT_EQ (session.document.source.hash, test::sungTake().loaded->imported->asset.hash);
    EXPECT_FALSE (session.hasManualEdits()) << "fresh notes of the scan";
    EXPECT_TRUE (session.replacedEdits.isEquivalentTo (edits)) << "set aside once";
    EXPECT_EQ (session.timelineStart.load(), 2.5);
    EXPECT_EQ (session.takeDuration.load(), test::sungTake().loaded->imported->asset.durationSeconds());
}

TEST_F (TrackScan, AUsableScanWaitingIsTakenOnceTheNotesAreGone)
{
    session.document.setSource (test::tenSecondTake());
    session.document.setAnalysis (test::sungAnalysis());
    ASSERT_TRUE (session.document.transpose ({ 1 }, 2.0));
    analysedScan (session, home.home().getChildFile ("Vocal scan.wav"));
    session.pumpScan();
    // The second pump shows that waiting is stable: a usable scan is not taken merely because the
    // timer runs again.
    session.pumpScan();
    ASSERT_EQ (session.scanState, scanPartial);

    // An empty source removes the take and with it the edited notes that held the scan back, so
    // the next pump accepts it.
    session.document.setSource (SourceAsset {});
    session.pumpScan();
    EXPECT_EQ (session.scanState, scanIdle);
    EXPECT_EQ (session.scanAcceptCount, 1);
}

TEST_F (TrackScan, StatusTexts)
{
    struct Case
    {
        int state, reason;
        double seconds, start;
        bool usable;
        const char* text;
    };
    // The interval runs from the scan's start to start + seconds: 3.00 + 12.50 gives "[3.00,
    // 15.50)". The hint about Use Scan appears only in the row that is usable, and a failed scan
    // with reason 1, an ordinary finish, blames the analysis.
    const Case cases[] {
        { scanIdle, 0, 0, 0, false, "Import a vocal recording to edit its notes" },
        { scanArmed, 0, 0, 0, false, "Scan armed: press Play in the DAW (Stop finishes the scan)" },
        { scanScanning, 0, 12.5, 3.0, false, "Scanning: 12.50 s captured [3.00, 15.50)" },
        { scanAnalysing, 1, 2.0, 0.25, false, "Analysing scan: 2.00 s captured [0.25, 2.25)" },
        { scanPartial, 1, 2.0, 0.0, true,
          "Partial scan: 2.00 s captured [0.00, 2.00); uncaptured material may remain; DAW track end is unknown; "
          "Use Scan replaces your edited notes" },
        { scanPartial, 3, 2.0, 0.0, false,
          "Partial scan: 2.00 s captured [0.00, 2.00); Timeline seek/loop; only the contiguous captured region is available" },
        { scanFailed, 11, 0, 0, false, "No audio captured; existing notes kept" },
        { scanFailed, 1, 0, 0, false, "Scan failed: audio analysis failed" },
        { scanFailed, 9, 0, 0, false, "Scan failed: Input audio unavailable; captured prefix retained" },
        { scanCancelled, 0, 0, 0, false, "Import a vocal recording to edit its notes" },
    };
    for (const auto& c : cases)
    {
        // All five values are set in each row because the session is shared and a leftover would
        // change the next text.
        session.scanState = c.state;
        session.scanStopReason = c.reason;
        session.scanSeconds = c.seconds;
        session.scanStart = c.start;
        session.scanUsable = c.usable;
        EXPECT_EQ (session.getStatusText(), juce::String (c.text));
    }
    // After a cancel the general status returns to the import prompt, while the scan's own text
    // still tells what happened.
    session.scanState = scanCancelled;
    EXPECT_EQ (session.getTrackScanStatusText(), "Scan cancelled; existing edits retained");
    session.scanState = scanIdle;
    EXPECT_EQ (session.getTrackScanStatusText(), "Scan Track");

    // A recorder outside a scan state shows the transfer text.
    auto& t = lend (idleRecorder(), false);
    // lend leaves the scan armed, which would show the scan text instead.
    session.scanState = scanIdle;
    EXPECT_EQ (session.getStatusText(), "Transfer armed: waiting for DAW playback");
    // 576000 frames / 48000 Hz = 12.0 s.
    t.framesCaptured.store (576000);
    EXPECT_EQ (session.getStatusText(), "Transferring 12.0 s");
    // The slot is cleared and the recorder removed so that the texts below are not hidden by the
    // transfer text.
    session.transferSlot.exchange (nullptr);
    session.transfer.reset();

    session.hostRegionMode = true;
    EXPECT_EQ (session.getStatusText(), "Select a region in your DAW to edit its notes");
    session.hostRegionMode = false;
    session.state = ManualSession::State::analysing;
    // No analysis job is set in this test, and the progress then reads 100 %.
    EXPECT_EQ (session.getStatusText(), "Analysing 100 %");
    session.state = ManualSession::State::rendering;
    EXPECT_EQ (session.getStatusText(), "Rendering edits");
    session.state = ManualSession::State::stoppedEmpty;
    EXPECT_EQ (session.getStatusText(), "");

    session.state = ManualSession::State::ready;
    session.document.source.name = "Lead vox";
    session.document.notes = juce::ValueTree ("NOTES");
    const struct
    {
        AlgorithmKind kind;
        int notes;
        const char* message;
        const char* text;
    } summaries[] {
        { AlgorithmKind::automatic, 0, "", "Lead vox  0 notes" },
        { AlgorithmKind::soloMelody, 1, "", "Lead vox  1 notes" },
        { AlgorithmKind::tunedRhythm, 2, "", "Lead vox  2 hits" },
        { AlgorithmKind::rhythmic, 2, "", "Lead vox  2 hits" },
        { AlgorithmKind::general, 3, "Export again", "Lead vox  3 regions  \xc2\xb7  Export again" },
    };
    // The kind chooses the word: hits for both rhythm kinds, regions for general, notes otherwise.
    // One note still reads "1 notes", and a status message is added after a middle dot.
    for (const auto& s : summaries)
    {
        session.document.algorithmState.requested = s.kind;
        session.document.notes.removeAllChildren (nullptr);
        for (int i = 0; i < s.notes; ++i)
            session.document.notes.appendChild (juce::ValueTree ("NOTE"), nullptr);
        session.statusMessage = s.message;
        // The middle dot is not ASCII, so the expected text has to be decoded as UTF-8 explicitly.
        EXPECT_EQ (session.getStatusText(), juce::String (juce::CharPointer_UTF8 (s.text)));
    }
}
} // namespace
} // namespace kelmora::manual
