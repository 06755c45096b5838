/*
 * Checks how a snapshot's base audio and its tiles combine into one output, how peaks are measured
 * over the tiles, and the limits for shifts. The helpers give every sample a value built from its
 * channel, position and source, so an exact comparison exposes a wrong offset, channel or layer.
 * The parameterised test runs read() over windows at awkward places and compares it with
 * expectedSample(), a slow model that works from the value formulas instead of the buffers. The
 * peak test sets its few samples by hand.
 */
#include "manual/render/RenderSnapshot.h"
#include "manual/render/ShiftLimits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

using kelmora::manual::RenderSnapshot;
using kelmora::manual::RenderTile;
using kelmora::manual::SourceAudio;

namespace
{
// Base sample i of channel c is 1000 c + i + 1, tile samples are negative with
// their own tile offset, so every copied sample names where it came from.
float baseValue (int channel, std::int64_t index) { return 1000.0f * channel + static_cast<float> (index) + 1.0f; }
// Channel 1, tile start 20 and offset 3 give -(1000 + 200 + 3 + 1) = -1204. The values are small
// whole numbers that a float holds exactly, so the read test can compare with ASSERT_EQ.
float tileValue (int channel, std::int64_t tileStart, int offset)
{
    return -(1000.0f * channel + static_cast<float> (tileStart) * 10.0f + static_cast<float> (offset) + 1.0f);
}

std::shared_ptr<const juce::AudioBuffer<float>> makeBase (int channels, int length)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer->setSample (c, i, baseValue (c, i));
    return buffer;
}

std::shared_ptr<const RenderTile> makeTile (int channels, std::int64_t start, int length)
{
    auto tile = std::make_shared<RenderTile>();
    tile->start = start;
    tile->audio.setSize (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            tile->audio.setSample (c, i, tileValue (c, start, i));
    return tile;
}

// Each span is a start and a length, not a start and an end: { 60, 30 } covers samples 60 to 89.
RenderSnapshot makeSnapshot (int channels, int length, std::vector<std::pair<std::int64_t, int>> tileSpans)
{
    RenderSnapshot snapshot;
    snapshot.base = makeBase (channels, length);
    snapshot.sampleRate = 48000.0;
    for (auto [start, tileLength] : tileSpans)
        snapshot.tiles.push_back (makeTile (channels, start, tileLength));
    return snapshot;
}

/** What read() must produce, sample by sample, written out the slow way. */
float expectedSample (const RenderSnapshot& s, int destChannel, std::int64_t position, bool withTiles)
{
    const auto channels = s.base->getNumChannels();
    // A destination channel past the base's last one repeats that last channel, so a mono base
    // fills both stereo outputs. A mono destination gets channel 0 alone; nothing is mixed down.
    const auto c = std::min (destChannel, channels - 1);
    float value = 0.0f;
    // Positions outside the base are expected to be silence, not left untouched.
    if (position >= 0 && position < s.base->getNumSamples())
        value = baseValue (c, position);
    // A tile replaces the base sample rather than adding to it, and its end is exclusive: with the
    // tile over 20 to 39, position 39 of channel 0 gives -220 and position 40 gives the base value
    // 41.
    if (withTiles)
        for (const auto& tile : s.tiles)
            if (position >= tile->start && position < tile->end())
                value = tileValue (c, tile->start, static_cast<int> (position - tile->start));
    return value;
}

struct ReadCase
{
    const char* name;
    int baseChannels;
    int destChannels;
    // Counted in base samples; it may be negative or lie past the end of the base.
    std::int64_t position;
    int numSamples;
    bool withTiles;
};

class SnapshotRead : public testing::TestWithParam<ReadCase>
{
};
} // namespace

TEST_P (SnapshotRead, MatchesSampleBySampleReference)
{
    const auto& param = GetParam();
    // Tiles: one that ends exactly at 40, one across 60..90, one short one at 100.
    const auto snapshot = makeSnapshot (param.baseChannels, 120, { { 20, 20 }, { 60, 30 }, { 100, 5 } });

    // The window starts inside the buffer and three spare samples follow it, so a write on either
    // side of it overwrites a sentinel and fails.
    constexpr int destStart = 7;
    constexpr float untouched = 12345.0f;
    std::vector<std::vector<float>> dest (param.destChannels,
                                          std::vector<float> (destStart + param.numSamples + 3, untouched));
    std::vector<float*> pointers;
    for (auto& channel : dest)
        pointers.push_back (channel.data());

    snapshot.read (pointers.data(), param.destChannels, destStart, param.position, param.numSamples, param.withTiles);

    for (int c = 0; c < param.destChannels; ++c)
        for (int i = 0; i < static_cast<int> (dest[c].size()); ++i)
        {
            // Index 7 corresponds to param.position. For position -15, indices 7 to 21 must be
            // silent and the first base sample, value 1, is due at index 22.
            const auto inWindow = i >= destStart && i < destStart + param.numSamples;
            const auto expected =
                inWindow ? expectedSample (snapshot, c, param.position + i - destStart, param.withTiles) : untouched;
            ASSERT_EQ (dest[c][i], expected) << param.name << " channel " << c << " index " << i;
        }
}

INSTANTIATE_TEST_SUITE_P (
    Windows, SnapshotRead,
    testing::Values (ReadCase { "before start", 2, 2, -15, 30, true },
                     ReadCase { "past end", 2, 2, 100, 40, true },
                     ReadCase { "wholly outside", 2, 2, 500, 16, true },
                     ReadCase { "tile ends at window start", 2, 2, 40, 10, true },
                     ReadCase { "tile starts before window", 2, 2, 70, 10, true },
                     ReadCase { "spans several tiles", 2, 2, 0, 120, true },
                     ReadCase { "without tiles", 2, 2, 0, 120, false },
                     ReadCase { "mono base into stereo", 1, 2, 10, 100, true },
                     ReadCase { "stereo base into mono", 2, 1, 10, 100, true }),
    [] (const auto& info)
    {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so the
        // spaces have to go.
        std::string name = info.param.name;
        std::replace (name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST (SnapshotRead, NothingToReadLeavesTheDestination)
{
    float data[8];
    std::fill (std::begin (data), std::end (data), 3.0f);
    float* dest[] = { data };

    // No base has been set, so the eight samples asked for must stay as they are instead of being
    // cleared. The two reads after it have a base but a count of zero and a negative one.
    RenderSnapshot empty;
    empty.read (dest, 1, 0, 0, 8, true);
    auto snapshot = makeSnapshot (1, 16, {});
    snapshot.read (dest, 1, 0, 0, 0, true);
    snapshot.read (dest, 1, 0, 0, -4, true);

    for (auto v : data)
        EXPECT_EQ (v, 3.0f);
}

TEST (MeasurePeaks, EarliestLargestTileSampleAndSourceUnderTheTiles)
{
    auto source = std::make_shared<juce::AudioBuffer<float>> (2, 100);
    source->clear();
    source->setSample (0, 15, 0.25f);  // under the first tile
    source->setSample (1, 55, -0.75f); // under the second tile
    source->setSample (0, 90, 0.95f);  // outside every tile: ignored

    RenderSnapshot snapshot;
    snapshot.base = source;
    snapshot.sampleRate = 1000.0;
    auto first = std::make_shared<RenderTile>();
    first->start = 10;
    first->audio.setSize (2, 10);
    first->audio.clear();
    first->audio.setSample (1, 3, -1.5f); // the peak, first occurrence at sample 13
    first->audio.setSample (0, 4, 1.0f);
    auto second = std::make_shared<RenderTile>();
    second->start = 50;
    second->audio.setSize (2, 10);
    second->audio.clear();
    second->audio.setSample (0, 2, 1.5f); // equal peak later: must not win
    snapshot.tiles = { first, second };

    const SourceAudio sourceAudio { source, nullptr, 1000.0, "0123456789abcdef" };
    kelmora::manual::measurePeaks (snapshot, sourceAudio);

    // Peaks are magnitudes: the sample of -1.5 counts as 1.5.
    EXPECT_FLOAT_EQ (snapshot.outputPeak, 1.5f);
    // Tile start 10 plus index 3 is take sample 13, or 0.013 s at 1000 Hz. If the later equal peak
    // won, this would be 0.052 s.
    EXPECT_DOUBLE_EQ (snapshot.outputPeakTime, 13.0 / 1000.0);
    // Only source samples 10 to 19 and 50 to 59 count, over both channels, so the larger of 0.25
    // and 0.75 is reported.
    EXPECT_FLOAT_EQ (snapshot.sourcePeak, 0.75f);

    RenderSnapshot withoutTiles;
    withoutTiles.base = source;
    kelmora::manual::measurePeaks (withoutTiles, sourceAudio);
    // Without tiles both peaks are zero, although the source itself reaches 0.95.
    EXPECT_EQ (withoutTiles.outputPeak, 0.0f);
    EXPECT_EQ (withoutTiles.sourcePeak, 0.0f);
}

TEST (ShiftLimits, MinimumShiftIsTheSinglePrecisionValue)
{
    // Comparing the bit pattern makes a difference in the last place fail, which a tolerance would
    // let through.
    EXPECT_EQ (std::bit_cast<std::uint32_t> (kelmora::manual::kMinShift), 0xc112fb91u);
    // Working the ratio out in double and narrowing it afterwards lands on a different float, so
    // this formula cannot stand in for the constant.
    EXPECT_NE (kelmora::manual::kMinShift, static_cast<float> (12.0 * std::log2 (1.0 / 1.7)));
    EXPECT_EQ (kelmora::manual::kMaxShift, 24.0f);
}
