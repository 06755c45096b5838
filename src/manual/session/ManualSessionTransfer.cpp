/*
 * Carries a two-channel capture from the audio thread to a WAV file. push() copies blocks into the
 * ring, run() empties it through drainOnce(), and close() ends the thread, drains what is left and
 * checks the file. The threads meet in the fifo's positions and in writeError, which a failed
 * write sets and push() then obeys. addPeaks() builds the display peaks without touching the ring.
 */
#include "manual/session/ManualSessionTransfer.h"

#include "manual/render/WavExport.h"
#include "platform/DataFolders.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
constexpr int streamBufferBytes = 32768;
constexpr int peaksPerSecond = 200;
constexpr double captureLimitSeconds = 1800.0;
} // namespace

juce::File scanRecordingFolder()
{
    return companyDataFolder().getChildFile ("Tallowmere").getChildFile ("Scans");
}

ManualSession::Transfer::Transfer (const juce::File& file, double rate)
    : Transfer (file, rate, openFileOutputStream (file, streamBufferBytes))
{
}

ManualSession::Transfer::Transfer (const juce::File& file, double rate, std::unique_ptr<juce::OutputStream> output)
    : juce::Thread ("Tallowmere transfer"), path (file.getFullPathName()), sampleRate (rate)
{
    // At 48000 Hz a peak covers 240 samples; a very low rate would round to 0, which the division
    // below cannot take.
    samplesPerPeak = std::max (1, (int) std::lround (rate / peaksPerSecond));
    // Full size from the start, since addPeaks() must not allocate: 1800 s at 48000 Hz gives
    // 360000 entries plus 2 spare.
    peaks.assign ((size_t) std::floor (captureLimitSeconds * rate / samplesPerPeak) + 2, 0.0f);
    ring.clear();

    if (output == nullptr)
        return;
    auto* const raw = output.get();
    // If no writer is made, output still owns and deletes the stream.
    writer.reset (juce::WavAudioFormat().createWriterFor (raw, rate, 2, 32, {}, 0));
    if (writer != nullptr)
        stream = output.release(); // the writer owns it now
}

ManualSession::Transfer::~Transfer()
{
    // The thread must end here: ring, fifo and writer are destroyed before the juce::Thread base.
    close();
}

bool ManualSession::Transfer::start()
{
    return startThread (juce::Thread::Priority::low);
}

bool ManualSession::Transfer::push (const float* const* channels, int numSamples, int startOffset) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    // prepareToWrite() offers only what fits and commits nothing, so a refused block leaves the
    // ring unchanged.
    if (size1 + size2 < numSamples || writeError.load())
        return false;

    for (int c = 0; c < 2; ++c)
    {
        // With the write position at 131000, a block of 128 frames puts 72 before the ring's end
        // and 56 at its start.
        ring.copyFrom (c, start1, channels[c] + startOffset, size1);
        if (size2 > 0)
            ring.copyFrom (c, start2, channels[c] + startOffset + size1, size2);
    }
    fifo.finishedWrite (numSamples);
    return true;
}

void ManualSession::Transfer::addPeaks (const float* const* channels, int numSamples, int startOffset) noexcept
{
    const float* left = channels[0] + startOffset;
    const float* right = channels[1] + startOffset;
    for (int i = 0; i < numSamples; ++i)
    {
        peakMax = std::max ({ peakMax, std::abs (left[i]), std::abs (right[i]) });
        if (++peakCounter < samplesPerPeak)
            continue;

        const int count = peakCount.load();
        if (count < (int) peaks.size())
        {
            peaks[(size_t) count] = peakMax;
            peakCount.store (count + 1); // after the entry: readers below the count see final values
        }
        peakCounter = 0;
        peakMax = 0.0f;
    }
}

void ManualSession::Transfer::run()
{
    for (;;)
    {
        if (threadShouldExit() && fifo.getNumReady() == 0)
            return;
        // push() signals nobody, so the thread polls.
        if (drainOnce() == 0)
            juce::Thread::sleep (2);
    }
}

int ManualSession::Transfer::drainOnce()
{
    const int n = std::min (fifo.getNumReady(), writeFrames);
    if (n == 0)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (n, start1, size1, start2, size2);

    const auto writeRegion = [this] (int start, int size)
    {
        const float* region[2] = { ring.getReadPointer (0, start), ring.getReadPointer (1, start) };
        return writer != nullptr && writer->writeFromFloatArrays (region, 2, size);
    };

    bool ok = writeRegion (start1, size1);
    if (ok && size2 > 0)
        ok = writeRegion (start2, size2);
    if (! ok)
        writeError.store (true);

    fifo.finishedRead (n); // also after a failed write: the ring must not stall the audio thread
    // The count comes back even after a failed write, so close()'s drain loop still ends.
    return n;
}

bool ManualSession::Transfer::close()
{
    // The destructor calls this again after an explicit close(); without the flag it would find no
    // writer and return false.
    if (closed)
        return ! writeError.load();
    closed = true;

    signalThreadShouldExit();
    // The fifo allows one reader at a time, so the thread must be gone before this one drains.
    while (isThreadRunning())
        juce::Thread::sleep (2);

    // A recorder whose thread never ran still owes the file what the ring holds.
    while (drainOnce() > 0)
    {
    }

    if (writer == nullptr)
        return false;

    // The recording counts only when every frame reached the disk: the writes
    // succeeded, the stream reports no error after its last flush, and the
    // file is as long as what was written.
    bool written = ! writeError.load() && writer->flush();
    stream->flush();
    // Read before writer.reset(), which deletes the stream.
    const auto expectedSize = stream->getPosition();
    if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream))
        written = written && fileStream->getStatus().wasOk();

    writer.reset(); // completes the header and closes the file
    stream = nullptr;
    written = written && juce::File (path).getSize() == expectedSize;

    if (! written)
        writeError.store (true);
    return written;
}
} // namespace kelmora::manual
