/*
 * Renders changed notes as separate tiles and assembles them into the patches played over the
 * take. For a changed note, buildSegmentSnapshot derives a span and a key, takes over or renders a
 * tile, and records where it goes in a Placed entry. Once the notes are done, the touched
 * stretches are merged and composeOutputTile builds one patch per stretch by subtracting the old
 * spans and adding the tiles. Position, gain and fades are applied in that second stage, so
 * changing them leaves the keyed tiles reusable.
 */
#include "manual/render/SegmentRenderer.h"

#include "manual/render/NoteTerms.h"
#include "manual/render/SpanRenderers.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace kelmora::manual
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** What a note asks of its span under the take's kind. */
    struct SpanEdit
    {
        double stretch = 1.0;
        double shift = 0.0;
    };

    SpanEdit spanEditFor (AlgorithmKind kind, const ManualDocument::Note& note)
    {
        if (kind == AlgorithmKind::general)
            return { note.durationScale, noteStep (note) };
        // Tuned rhythm keeps the length at 1.0 whatever durationScale says, so a scaled duration
        // has no effect on this kind.
        if (kind == AlgorithmKind::tunedRhythm)
            return { 1.0, noteStep (note) };
        return {}; // rhythmic, and automatic, which behaves like it
    }

    bool isChanged (AlgorithmKind kind, const ManualDocument::Note& note, const SpanEdit& edit)
    {
        // Pitch and duration count as changes just for the kinds that render them. A transposed
        // note in a rhythmic take, with nothing else set, is therefore left as base audio. The
        // small tolerances keep rounding noise in neutral values from causing a render.
        const auto pitched = kind == AlgorithmKind::general || kind == AlgorithmKind::tunedRhythm;
        return std::abs (note.timeOffset) > 1.0e-9 || std::abs (noteGainDb (note)) > 1.0e-6 || note.fadeInSeconds > 0.0
            || note.fadeOutSeconds > 0.0 || (pitched && std::abs (edit.shift) > 1.0e-6)
            || (kind == AlgorithmKind::general && std::abs (note.durationScale - 1.0) > 1.0e-9);
    }

    /** The last of the previous snapshot's keyed tiles with this key and start, if any. */
    std::shared_ptr<const RenderTile> reusableTile (const RenderSnapshot* previous, std::uint64_t key, std::int64_t start)
    {
        std::shared_ptr<const RenderTile> found;
        if (previous != nullptr)
            for (const auto& tile : previous->keyedTiles)
                if (tile != nullptr && tile->key == key && tile->start == start)
                    found = tile;
        return found;
    }

    /** Every channel of the take over [start, end), faded as a segment. */
    juce::AudioBuffer<float> fadedCopy (const juce::AudioBuffer<float>& take, std::int64_t start, std::int64_t end,
                                        double sampleRate)
    {
        const auto n = end - start;
        juce::AudioBuffer<float> copy (take.getNumChannels(), (int) n);
        for (int c = 0; c < take.getNumChannels(); ++c)
        {
            const auto* in = take.getReadPointer (c, (int) start);
            auto* out = copy.getWritePointer (c);
            for (std::int64_t j = 0; j < n; ++j)
                out[j] = in[j] * segmentFade (j, n, sampleRate);
        }
        return copy;
    }

    /** The first 20 ms of a resampled span go back to the unshifted source, crossfaded into the
        resampled sound over the next 10 ms, so a drum keeps its own attack. */
    void keepAttack (juce::AudioBuffer<float>& tile, const juce::AudioBuffer<float>& take, std::int64_t start,
                     std::int64_t end, double sampleRate)
    {
        const auto n = end - start;
        const auto held = std::llround (0.02 * sampleRate);
        const auto blend = std::llround (0.01 * sampleRate);
        // At 48000 Hz held is 960 and blend 480, so up to 1440 samples are touched; a shorter tile
        // ends the loop early.
        const auto count = std::min<std::int64_t> (tile.getNumSamples(), held + blend);

        for (int c = 0; c < tile.getNumChannels(); ++c)
        {
            const auto* in = take.getReadPointer (c);
            auto* out = tile.getWritePointer (c);
            for (std::int64_t k = 0; k < count; ++k)
            {
                // The source weight is 1 up to held, then falls on a half cosine: at 48000 Hz it
                // is 0.5 at k = 1200 and nears 0 towards 1440. The resampled sound gets the
                // complement, so the weights sum to 1.
                const auto w = k < held ? 1.0 : 0.5 + 0.5 * std::cos (pi * (double) (k - held) / (double) blend);
                // Past the span the fade is 0: the source is not read there.
                const auto original = k < n ? in[start + k] * segmentFade (k, n, sampleRate) : 0.0f;
                out[k] = (float) (original * w + out[k] * (1.0 - w));
            }
        }
    }

    /** The output tile over [a, b): the take with every placed note's span removed and its tile
        played at its destination with the note's envelope. */
    std::shared_ptr<const RenderTile> composeOutputTile (const juce::AudioBuffer<float>& take, double sampleRate,
                                                         std::int64_t a, std::int64_t b,
                                                         const std::vector<Placed>& placed,
                                                         const std::vector<ManualDocument::Note>& notes)
    {
        auto tile = std::make_shared<RenderTile>();
        tile->key = 0;
        tile->start = a;
        tile->audio.setSize (take.getNumChannels(), (int) (b - a));
        auto& out = tile->audio;

        for (int c = 0; c < take.getNumChannels(); ++c)
        {
            // setSize does not zero the new samples here, so a silent take has to have its silence
            // written as well.
            if (take.hasBeenCleared())
                out.clear (c, 0, out.getNumSamples());
            else
                out.copyFrom (c, 0, take, c, (int) a, (int) (b - a));
        }

        for (const auto& p : placed)
        {
            // A note belongs to the stretch that holds its span start. Stretches are built from
            // the smaller of start and destination, so neither of the note's two positions lies
            // before a.
            if (p.spanStart < a || p.spanStart >= b)
                continue;

            const auto n = p.spanEnd - p.spanStart;
            for (int c = 0; c < take.getNumChannels(); ++c)
            {
                const auto* in = take.getReadPointer (c);
                auto* dest = out.getWritePointer (c);
                // The source is removed with the same fade that fadedCopy applies. With a sample
                // of 0.8 and a fade of 0.25, 0.6 stays and the copied tile brings back 0.2, so an
                // unmoved copy at unity gain restores the take.
                for (auto j = p.spanStart; j < p.spanEnd; ++j)
                    dest[j - a] -= in[j] * segmentFade (j - p.spanStart, n, sampleRate);
            }

            const auto& note = notes[(size_t) p.noteIndex];
            const auto& rendered = p.tile->audio;
            const auto length = rendered.getNumSamples();
            // The envelope is laid over the tile's full length, even when count below cuts the
            // tail off.
            const auto seconds = (double) length / sampleRate;
            // The take's end limits playback: with b at 100000, a destination of 99000 and a tile
            // of 4000 samples, 1000 are added.
            const auto count = std::clamp<std::int64_t> (b - p.destination, 0, length);
            for (std::int64_t k = 0; k < count; ++k)
            {
                const auto envelope = (float) noteEnvelope (note, (double) k / sampleRate, seconds);
                for (int c = 0; c < take.getNumChannels(); ++c)
                    out.getWritePointer (c)[p.destination + k - a]
                        += rendered.getSample (std::min (c, rendered.getNumChannels() - 1), (int) k) * envelope;
            }
        }
        return tile;
    }
} // namespace

juce::String segmentKeyText (const juce::String& sourceHash, std::int64_t start, std::int64_t end, double stretch, double shift)
{
    char numbers[800]; // room for two doubles of any magnitude written in full
    // A span of 48000 to 96000 with stretch 1.5 and shift -2 appends
    // "|48000|96000|1.500000000|-2.000000000". Edits that print the same nine decimals share a
    // key.
    std::snprintf (numbers, sizeof (numbers), "|%" PRId64 "|%" PRId64 "|%.9f|%.9f", start, end, stretch, shift);
    return sourceHash + juce::String (numbers);
}

std::uint64_t segmentKey (const juce::String& keyText)
{
    // 64-bit FNV-1a over the UTF-8 bytes.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const auto* byte = keyText.toRawUTF8(); *byte != 0; ++byte)
    {
        // The cast keeps bytes above 127 from being sign-extended into the upper bits of the hash
        // where char is signed. The multiplication below wraps modulo 2^64, as unsigned arithmetic
        // does.
        hash ^= (std::uint8_t) *byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::shared_ptr<const RenderSnapshot> buildSegmentSnapshot (const SourceAudio& audio,
                                                            AlgorithmKind kind,
                                                            const std::vector<ManualDocument::Note>& notes,
                                                            const RenderSnapshot* previous,
                                                            const std::function<bool (float)>& progress)
{
    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = audio.audio;
    snapshot->sampleRate = audio.sampleRate;
    // The negated comparison also catches a NaN rate. The caller gets a snapshot without tiles
    // here, not null, because null stands for a cancelled render.
    if (audio.audio == nullptr || ! (audio.sampleRate > 0.0))
        return snapshot;

    const auto& take = *audio.audio;
    const auto sampleRate = audio.sampleRate;
    const auto takeLength = (std::int64_t) take.getNumSamples();
    const auto noteCount = notes.size();

    std::vector<Placed> placed;
    std::vector<RenderSpan> spans;

    for (size_t i = 0; i < noteCount; ++i)
    {
        const auto& note = notes[i];
        const auto edit = spanEditFor (kind, note);
        if (! isChanged (kind, note, edit))
            continue;

        // With four notes the fractions are 0, 0.25, 0.5 and 0.75. Progress is asked just for
        // changed notes, before their rendering starts.
        const auto fraction = (float) ((double) i / (double) noteCount);
        if (progress && ! progress (fraction))
            return {};

        const auto start = sampleOfTime (note.start, sampleRate, takeLength);
        const auto end = sampleOfTime (note.end, sampleRate, takeLength);
        // A span of fewer than two samples is not rendered, and the base plays on there unaltered.
        if (end - start < 2)
            continue;

        const auto key = segmentKey (segmentKeyText (audio.hash, start, end, edit.stretch, edit.shift));
        auto tile = reusableTile (previous, key, start);
        if (tile != nullptr)
        {
            ++snapshot->reusedTiles;
        }
        else
        {
            auto fresh = std::make_shared<RenderTile>();
            fresh->key = key;
            fresh->start = start;

            // Notes that are merely moved, faded or changed in level need no resampling or
            // stretching, so they get a plain copy and are not counted in processedSegments.
            if (std::abs (edit.stretch - 1.0) <= 1.0e-9 && std::abs (edit.shift) <= 1.0e-6)
            {
                fresh->audio = fadedCopy (take, start, end, sampleRate);
            }
            else if (kind == AlgorithmKind::tunedRhythm)
            {
                fresh->audio = resampledSegment (take, start, end, edit.shift, sampleRate);
                keepAttack (fresh->audio, take, start, end, sampleRate);
                ++snapshot->processedSegments;
            }
            else
            {
                // The sense is reversed between the two callbacks: progress answers false to stop,
                // while cancel answers true.
                const auto cancel = [&progress, fraction] { return progress && ! progress (fraction); };
                fresh->audio = stretchedSegment (take, start, end, edit.stretch, edit.shift, sampleRate, cancel);
                // A buffer without channels is taken as the sign of a cancelled stretch, and the
                // whole render is dropped.
                if (fresh->audio.getNumChannels() == 0)
                    return {};
                ++snapshot->processedSegments;
            }
            tile = std::move (fresh);
        }

        // Reused tiles are stored again as well as fresh ones, because the next render looks them
        // up in this snapshot and not in an older one.
        snapshot->keyedTiles.push_back (tile);

        const auto destination = sampleOfTime (note.start + note.timeOffset, sampleRate, takeLength);
        const auto tileLength = (std::int64_t) tile->audio.getNumSamples();
        placed.push_back ({ (std::int64_t) i, start, end, destination, tile });
        // The touched stretch covers both the old and the new place. A span of 1000 to 3000 moved
        // to 2500 with a tile of 2000 samples gives 1000 to 4500, cut at the take's end.
        spans.emplace_back (std::min (start, destination),
                            std::min (std::max (end, destination + tileLength), takeLength));
    }

    for (const auto& [a, b] : mergeSpans (std::move (spans)))
    {
        // Skipping empty stretches keeps the rule that no tile in the snapshot is empty.
        if (b <= a)
            continue;
        snapshot->tiles.push_back (composeOutputTile (take, sampleRate, a, b, placed, notes));
        ++snapshot->renderedTiles;
    }

    // The peaks come from the assembled tiles, so this has to follow the loop above. It also falls
    // inside the measured render time.
    measurePeaks (*snapshot, audio);
    snapshot->renderMs = juce::Time::getMillisecondCounterHiRes() - startedAt;
    return snapshot;
}
} // namespace kelmora::manual
