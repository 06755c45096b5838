/*
 * Simulates a host transport block by block: beginBlock() applies the changes scripted for the
 * current block, getPosition() reports the result, and endBlock() advances samples and ppq
 * together before counting the block. Changes are looked up by block index, so one added after its
 * block has begun is not run.
 */
#include "support/FakePlayHead.h"

#include <cmath>

namespace kelmora::test
{
// ppq is computed from sampleRate and transport, so both must stay declared before it.
FakePlayHead::FakePlayHead (double rate, TransportState start)
    : sampleRate (rate), transport (std::move (start)), ppq (ppqAt (transport.timeInSamples))
{
}

void FakePlayHead::changeAt (int blockIndex, std::function<void (TransportState&)> change)
{
    script.emplace (blockIndex, std::move (change));
}

void FakePlayHead::jumpAt (int blockIndex, juce::int64 timeInSamples)
{
    changeAt (blockIndex, [timeInSamples] (TransportState& t) { t.timeInSamples = timeInSamples; });
}

void FakePlayHead::setPlayingAt (int blockIndex, bool playing)
{
    changeAt (blockIndex, [playing] (TransportState& t) { t.playing = playing; });
}

void FakePlayHead::setBpmAt (int blockIndex, double bpm)
{
    changeAt (blockIndex, [bpm] (TransportState& t) { t.bpm = bpm; });
}

void FakePlayHead::beginBlock()
{
    const auto [first, last] = script.equal_range (currentBlock);
    // Changes for the same block run in the order they were added. A jump added before a tempo
    // change therefore gets its ppq from the old tempo, while a tempo change alone leaves ppq
    // where it is.
    for (auto it = first; it != last; ++it)
    {
        const auto before = transport.timeInSamples;
        it->second (transport);
        if (transport.timeInSamples != before)
            ppq = ppqAt (transport.timeInSamples);
    }
}

void FakePlayHead::endBlock (int numSamples)
{
    if (transport.playing)
    {
        transport.timeInSamples += numSamples;
        // At 44100 Hz and 120 bpm, 22050 samples add 1.0 quarter note.
        ppq += (double) numSamples / sampleRate * transport.bpm / 60.0;
    }
    ++currentBlock;
}

double FakePlayHead::ppqAt (juce::int64 samples) const
{
    return (double) samples / sampleRate * transport.bpm / 60.0;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> FakePlayHead::getPosition() const
{
    // 6/8 gives 6 * 4 / 8 = 3; at ppq 7.5 that is bar 2, which started at 6.
    const double barLength = transport.numerator * 4.0 / transport.denominator; // in quarter notes
    const double bars = std::floor (ppq / barLength + 1.0e-9); // a bar line reached exactly counts as reached

    PositionInfo info;
    info.setTimeInSamples (transport.timeInSamples);
    info.setTimeInSeconds ((double) transport.timeInSamples / sampleRate);
    info.setBpm (transport.bpm);
    info.setTimeSignature (TimeSignature { transport.numerator, transport.denominator });
    info.setPpqPosition (ppq);
    info.setPpqPositionOfLastBarStart (bars * barLength);
    info.setBarCount ((juce::int64) bars);
    info.setIsPlaying (transport.playing);
    info.setIsRecording (transport.recording);
    info.setIsLooping (transport.loop.has_value());
    if (transport.loop)
        info.setLoopPoints (*transport.loop);
    return info;
}
} // namespace kelmora::test
