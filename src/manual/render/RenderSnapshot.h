#pragma once

#include "manual/render/RenderTile.h"
#include "manual/render/SourceAudio.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/**
    The complete, immutable result of rendering one take with its edits: the
    base audio, the patches played over it, the tuning frames that live
    refinement follows, the patches kept for reuse by the next render, and the
    statistics the user sees.

    Built on a render worker, then shared as a shared pointer to const and never
    changed again; from then on any thread may read it without locks. Copying
    shares the base and the tiles rather than duplicating them.
*/
struct RenderSnapshot
{
    /** Pitch data of one voiced analysis frame, for live refinement. */
    struct TuningFrame
    {
        double start = 0.0;      // seconds on the snapshot's timeline
        double end = 0.0;        // exclusive
        float pitchMidi = 0.0f;  // pitch of the rendered audio, fractional MIDI note
        float targetNote = 0.0f; // note refinement aims at; -1 for none
        float clarity = 0.0f;    // 0..1
    };

    using TileList = std::vector<std::shared_ptr<const RenderTile>>;

    /** Ordered by start; written only by the solo-melody engine. */
    std::vector<TuningFrame> frames;

    /** The take's audio at sampleRate, 1 or 2 channels; null means nothing to play. */
    std::shared_ptr<const juce::AudioBuffer<float>> base;

    /** Patches played over base: sorted by start, non-overlapping, none empty,
        each with base's channel count. */
    TileList tiles;

    /** Time-pass tiles kept so the next render can reuse one with equal key, start and end. */
    TileList timeTiles;

    /** Tiles as rendered before any time pass, kept for reuse by key. */
    TileList keyedTiles;

    double sampleRate = 0.0;
    std::int32_t renderedTiles = 0;
    std::int32_t reusedPitchTiles = 0;
    std::int32_t clampedNotes = 0;
    std::int32_t processedSegments = 0;
    std::int32_t reusedTiles = 0;
    double renderMs = 0.0;

    /** Largest absolute sample of all tiles (linear) and where it first occurs (seconds). */
    float outputPeak = 0.0f;
    /** Largest absolute sample of the source under the tiles' spans (linear). */
    float sourcePeak = 0.0f;
    double outputPeakTime = 0.0;

    /** Hash of the time map that produced base. */
    std::uint64_t timeMapHash = 0;

    /**
        Fills numChannels destination channels from destStart with numSamples
        samples starting at sample `position` of base's timeline. Samples
        outside base read as silence; a mono base feeds every channel. With
        withTiles the tiles overwrite the base where they lie; without it the
        unedited take is read. Does nothing when numSamples < 1 or base is null.

        Any thread; no lock, no allocation (the audio thread calls it per block).
    */
    void read (float* const* dest, int numChannels, int destStart, std::int64_t position,
               int numSamples, bool withTiles) const;
};

/**
    Fills the snapshot's peak statistics from its tiles and the source audio
    under them. Renderer-internal: every engine calls it once, last, on its
    finished snapshot (whose base is still the source audio). Worker thread.
*/
void measurePeaks (RenderSnapshot& snapshot, const SourceAudio& source);
} // namespace kelmora::manual
