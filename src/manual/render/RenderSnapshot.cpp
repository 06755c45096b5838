/*
 * Mixes a block of playback audio from a snapshot and measures the peaks of a finished one.
 * RenderSnapshot::read writes silence first, copies the part of base that falls inside the
 * requested window over it, then lets the overlapping tiles overwrite the result, so the later
 * layer wins. measurePeaks walks the same tiles after rendering and stores its results in the
 * snapshot, so it has to run before the snapshot is shared as const. Both map channels through
 * sourceChannelFor.
 */
#include "manual/render/RenderSnapshot.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
    int sourceChannelFor (int destChannel, int sourceChannels)
    {
        // A mono source serves destination channels 0 and 1 alike, since min(1, 0) is 0. With no
        // source channels the result would be -1, so callers check the count first.
        return std::min (destChannel, sourceChannels - 1);
    }
} // namespace

void RenderSnapshot::read (float* const* dest, int numChannels, int destStart, std::int64_t position,
                           int numSamples, bool withTiles) const
{
    if (numSamples < 1 || base == nullptr)
        return;

    // Clearing comes before the channel check and the copies because those cover just the overlap;
    // the rest of the block must not keep old samples.
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::clear (dest[c] + destStart, numSamples);

    const auto windowEnd = position + numSamples;
    const auto baseChannels = base->getNumChannels();
    if (baseChannels < 1)
        return;

    const auto from = std::max<std::int64_t> (position, 0);
    const auto to = std::min<std::int64_t> (windowEnd, base->getNumSamples());
    if (from < to)
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::copy (dest[c] + destStart + (from - position),
                                               base->getReadPointer (sourceChannelFor (c, baseChannels),
                                                                     static_cast<int> (from)),
                                               static_cast<int> (to - from));

    if (! withTiles)
        return;

    // A binary search for the first tile that ends after position. It relies on the tiles being
    // sorted and non-overlapping, which makes their ends ascend too.
    auto tile = std::partition_point (tiles.begin(), tiles.end(),
                                      [position] (const auto& t) { return t->end() <= position; });

    for (; tile != tiles.end() && (*tile)->start < windowEnd; ++tile)
    {
        const auto& t = **tile;
        // For position 1000, 512 samples and a tile over 1200 to 2000, the overlap is 1200 to
        // 1512: 312 samples go from the tile's sample 0 to offset 200 of the block.
        const auto overlapStart = std::max (t.start, position);
        const auto overlapEnd = std::min (t.end(), windowEnd);
        if (overlapStart >= overlapEnd)
            continue;

        const auto tileChannels = t.audio.getNumChannels();
        if (tileChannels < 1)
            continue;

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::copy (dest[c] + destStart + (overlapStart - position),
                                               t.audio.getReadPointer (sourceChannelFor (c, tileChannels),
                                                                       static_cast<int> (overlapStart - t.start)),
                                               static_cast<int> (overlapEnd - overlapStart));
    }
}

void measurePeaks (RenderSnapshot& snapshot, const SourceAudio& source)
{
    const auto baseLength = snapshot.base != nullptr ? static_cast<std::int64_t> (snapshot.base->getNumSamples()) : 0;
    const auto* sourceAudio = source.audio.get();

    for (const auto& tilePointer : snapshot.tiles)
    {
        const auto& tile = *tilePointer;
        const auto length = tile.audio.getNumSamples();

        for (int c = 0; c < tile.audio.getNumChannels(); ++c)
        {
            const auto* samples = tile.audio.getReadPointer (c);
            for (int i = 0; i < length; ++i)
            {
                const auto magnitude = std::abs (samples[i]);
                if (magnitude > snapshot.outputPeak) // strictly: the earliest maximum wins
                {
                    snapshot.outputPeak = magnitude;
                    snapshot.outputPeakTime = static_cast<double> (tile.start + i) / source.sampleRate;
                }
            }

            if (sourceAudio == nullptr || sourceAudio->getNumChannels() < 1 || sourceAudio->hasBeenCleared()
                || tile.start < 0)
                continue;

            // base is the source itself here; the source bound only guards against a mismatched pair
            const auto count = std::min ({ static_cast<std::int64_t> (length), baseLength - tile.start,
                                           sourceAudio->getNumSamples() - tile.start });
            if (count <= 0)
                continue;

            const auto range = sourceAudio->findMinMax (sourceChannelFor (c, sourceAudio->getNumChannels()),
                                                        static_cast<int> (tile.start),
                                                        static_cast<int> (count));
            // The minimum is negated so that a negative swing counts by its size: a range of -0.8
            // to 0.5 gives 0.8.
            snapshot.sourcePeak = std::max ({ snapshot.sourcePeak, -range.getStart(), range.getEnd() });
        }
    }
}
} // namespace kelmora::manual
