#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kelmora::test
{
/** What a host's transport reports; FakePlayHead derives musical positions from it. */
struct TransportState
{
    juce::int64 timeInSamples = 0;
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    bool playing = true;
    bool recording = false;
    std::optional<juce::AudioPlayHead::LoopPoints> loop; ///< reported as looping while set
};

/**
    A scriptable host transport for offline runs. The owner calls beginBlock()
    before each processBlock and endBlock() after it; the position then moves
    on by the block length while playing (a stopped transport stands still).
    Scripted changes (jumps, loops back, start/stop, tempo) take effect at the
    start of the block they name, before the processor reads the position.

    The ppq position accumulates block by block, so tempo changes bend it as a
    host's would; a jump recomputes it from the new sample time at the tempo
    then current. getPosition() does not allocate; the scripting calls do.
    One thread at a time.
*/
class FakePlayHead : public juce::AudioPlayHead
{
public:
    explicit FakePlayHead (double sampleRate = 44100.0, TransportState start = {});

    void setSampleRate (double newSampleRate) { sampleRate = newSampleRate; }

    /** Runs `change` on the transport at the start of block blockIndex (0-based). */
    void changeAt (int blockIndex, std::function<void (TransportState&)> change);
    void jumpAt (int blockIndex, juce::int64 timeInSamples); ///< a locate or a loop back
    void setPlayingAt (int blockIndex, bool playing);
    void setBpmAt (int blockIndex, double bpm);

    void beginBlock();
    void endBlock (int numSamples);

    juce::Optional<PositionInfo> getPosition() const override;

    const TransportState& state() const { return transport; }
    double ppqPosition() const { return ppq; }
    int blockIndex() const { return currentBlock; }

private:
    double ppqAt (juce::int64 samples) const;

    double sampleRate;
    TransportState transport;
    double ppq = 0.0;
    int currentBlock = 0;
    std::multimap<int, std::function<void (TransportState&)>> script;
};
} // namespace kelmora::test
