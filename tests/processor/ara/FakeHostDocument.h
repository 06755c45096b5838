#pragma once

#include "manual/render/RenderSnapshot.h"
#include "processor/ara/AudioSource.h"
#include "processor/ara/DocumentController.h"
#include "processor/ara/PlaybackRegion.h"
#include "processor/ProcessorFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelmora::test
{
/**
    A host audio source over samples held in memory. Counts the readers made
    and every block read, can make its reads slow or fail, and records the
    analysis progress the controller reports. The format it reports may differ
    from the samples it holds (to declare sources the reading must refuse).
    Readers check the source's life token before every read and count reads
    that would have reached a destroyed source.
*/
class FakeAudioSource final : public ara::AudioSource
{
public:
    FakeAudioSource (juce::String id, juce::String name, double rate, juce::AudioBuffer<float> audio)
        : persistentId (std::move (id)), sourceName (std::move (name)), sampleRate (rate),
          channels (audio.getNumChannels()), length (audio.getNumSamples()), samples (std::move (audio))
    {
    }

    ~FakeAudioSource() override { alive->store (false); }

    /** Reports another format than the samples it holds. */
    void declare (int channelCount, std::int64_t sampleCount, double rate)
    {
        channels = channelCount;
        length = sampleCount;
        sampleRate = rate;
    }

    juce::String getPersistentId() const override { return persistentId; }
    juce::String getName() const override { return sourceName; }
    double getSampleRate() const override { return sampleRate; }
    int getChannelCount() const override { return channels; }
    std::int64_t getSampleCount() const override { return length; }
    bool isSampleAccessEnabled() const override { return accessEnabled; }

    std::unique_ptr<juce::AudioFormatReader> createReader() override
    {
        ++readersMade;
        return std::make_unique<Reader> (*this);
    }

    void analysisProgressStarted() override { ++started; }
    void analysisProgressUpdated (float progress) override { updates.push_back (progress); }
    void analysisProgressCompleted() override { ++completed; }

    const juce::AudioBuffer<float>& getSamples() const { return samples; }

    bool accessEnabled = true;
    std::atomic<int> readersMade { 0 };
    std::atomic<int> millisecondsPerRead { 0 };
    std::atomic<int> failingRead { -1 }; ///< index of the read that fails; -1: none

    // Reads as (start, count), in order; and reads made after the source was gone.
    std::mutex readsLock;
    std::vector<std::pair<std::int64_t, int>> reads;
    std::shared_ptr<std::atomic<int>> readsAfterDestruction = std::make_shared<std::atomic<int>> (0);

    // Progress as the controller reported it (message thread).
    int started = 0, completed = 0;
    std::vector<float> updates;

private:
    class Reader final : public juce::AudioFormatReader
    {
    public:
        explicit Reader (FakeAudioSource& s)
            : juce::AudioFormatReader (nullptr, "fake host source"), source (s), alive (s.alive),
              lateReads (s.readsAfterDestruction)
        {
            sampleRate = s.sampleRate;
            numChannels = (unsigned int) std::max (1, s.samples.getNumChannels());
            lengthInSamples = s.samples.getNumSamples();
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            if (! alive->load())
            {
                ++*lateReads;
                return false;
            }
            if (const int ms = source.millisecondsPerRead.load(); ms > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (ms));

            int index = 0;
            {
                const std::lock_guard<std::mutex> lock (source.readsLock);
                index = (int) source.reads.size();
                source.reads.emplace_back (startSampleInFile, numSamples);
            }
            if (index == source.failingRead.load())
                return false;

            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
                const int from = std::min (c, source.samples.getNumChannels() - 1);
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto at = startSampleInFile + i;
                    out[i] = at >= 0 && at < source.samples.getNumSamples() ? source.samples.getSample (from, (int) at) : 0.0f;
                }
            }
            return true;
        }

    private:
        FakeAudioSource& source;
        std::shared_ptr<std::atomic<bool>> alive;
        std::shared_ptr<std::atomic<int>> lateReads;
    };

    juce::String persistentId, sourceName;
    double sampleRate;
    int channels;
    std::int64_t length;
    juce::AudioBuffer<float> samples;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};

/** A host playback region with fixed times. */
class FakePlaybackRegion final : public ara::PlaybackRegion
{
public:
    FakePlaybackRegion (ara::AudioModification& m, double startSeconds, double offsetSeconds, double durationSeconds)
        : modification (m), start (startSeconds), offset (offsetSeconds), duration (durationSeconds)
    {
    }

    double getStartInPlaybackTime() const override { return start; }
    double getDurationInPlaybackTime() const override { return duration; }
    double getStartInAudioModificationTime() const override { return offset; }
    ara::AudioModification& getAudioModification() const override { return modification; }

private:
    ara::AudioModification& modification;
    double start, offset, duration;
};

/** A snapshot that plays the given audio unedited at the rate. */
inline std::shared_ptr<const manual::RenderSnapshot> snapshotOf (juce::AudioBuffer<float> audio, double rate)
{
    auto snapshot = std::make_shared<manual::RenderSnapshot>();
    snapshot->base = std::make_shared<const juce::AudioBuffer<float>> (std::move (audio));
    snapshot->sampleRate = rate;
    return snapshot;
}
} // namespace kelmora::test
