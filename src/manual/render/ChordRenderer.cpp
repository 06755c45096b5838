/*
 * Rebuilds the changed notes of a chord as tiles laid over the untouched take. Each changed note
 * is paired with a tracked component, the stretches it leaves and lands on are joined into spans,
 * and a span where a paired note starts becomes one tile. Within a span, overlapping windowed
 * frames are filtered by masks that share each frequency bin between the edited components and a
 * residual; the residual fills the tile first and the edited components are then added to it. The
 * mask steps share buffers inside one Resynthesis object, so they must run in a fixed order for
 * each frame.
 */
#include "manual/render/ChordRenderer.h"

#include "manual/analysis/PolyphonicAnalysis.h"
#include "manual/render/NoteTerms.h"
#include "manual/render/SpanRenderers.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr int maxPartials = 12;
    constexpr double combHalfWidth = 2.5; // bins
    constexpr float levelFloor = 0.05f;
    constexpr float chordMatchSemitones = 0.5f;
    constexpr double attackBefore = 0.03, attackAfter = 0.05; // seconds around a note's start
    constexpr double simultaneousOnsets = 0.025;             // seconds
    constexpr double windowSumFloor = 1.0e-6;

    /** A changed note and the component it was matched to. */
    struct Edit
    {
        const ManualDocument::Note* note = nullptr;
        const PolyTrack* track = nullptr;
    };

    /** Where a note sits on the take, in samples. */
    struct NotePlaces
    {
        std::int64_t start = 0, end = 0, destination = 0, destinationEnd = 0;
    };

    NotePlaces placesOf (const ManualDocument::Note& note, double sampleRate, std::int64_t length)
    {
        // The destination end scales the duration before adding the shifted start: a note from 1.0
        // to 2.0 s with offset 0.5 and scale 1.5 lands on 1.5 to 3.0 s.
        return { sampleOfTime (note.start, sampleRate, length), sampleOfTime (note.end, sampleRate, length),
                 sampleOfTime (note.start + note.timeOffset, sampleRate, length),
                 sampleOfTime ((note.end - note.start) * note.durationScale + note.start + note.timeOffset, sampleRate, length) };
    }

    bool isChanged (const ManualDocument::Note& note)
    {
        return std::abs (note.timeOffset) > 1.0e-9 || std::abs (noteGainDb (note)) > 1.0e-6 || note.fadeInSeconds > 0.0
            || note.fadeOutSeconds > 0.0 || std::abs (noteStep (note)) > 1.0e-6;
    }

    /** Seconds a track covers: from its first frame's centre for as many hops as it has frames. */
    std::pair<double, double> trackTimes (const PolyAnalysis& poly, const PolyTrack& track)
    {
        const auto start = ((double) track.firstFrame * poly.hopSize + poly.fftSize / 2.0) / poly.sampleRate;
        return { start, start + (double) track.frequencies.size() * poly.hopSize / poly.sampleRate };
    }

    /** The component a note is matched to: within half a semitone, the longest positive overlap
        in time, the earlier track on a tie; null when none. */
    const PolyTrack* matchTrack (const PolyAnalysis& poly, const ManualDocument::Note& note)
    {
        const PolyTrack* best = nullptr;
        double bestOverlap = 0.0;
        for (const auto& track : poly.tracks)
        {
            if (std::abs (track.midi - note.centre) > chordMatchSemitones)
                continue;
            const auto [from, to] = trackTimes (poly, track);
            const auto overlap = std::min (note.end, to) - std::max (note.start, from);
            if (overlap > bestOverlap)
            {
                bestOverlap = overlap;
                best = &track;
            }
        }
        return best;
    }

    /** The fixed settings and working buffers of the resynthesis. */
    class Resynthesis
    {
    public:
        // The working buffers are shared, so for one frame time call totalCombAt first, then
        // maskAt for an edit, then addAttackShare where needed. The first two overwrite `comb`,
        // while `total` must stay intact until the last mask is done. The analysis is held by
        // reference and must outlive this object.
        Resynthesis (const PolyAnalysis& analysis, double rate)
            : poly (analysis),
              sampleRate (rate),
              fftSize (chordFftSize (rate)),
              hop (fftSize / 4),
              bins (fftSize / 2 + 1),
              binWidth (rate / fftSize),
              highestPartial (std::min (0.45 * rate, 8000.0)),
              fft (juce::roundToInt (std::log2 ((double) fftSize))),
              window ((size_t) fftSize),
              total ((size_t) bins),
              comb ((size_t) bins),
              frame ((size_t) (2 * fftSize))
        {
            // A periodic Hann window, applied before and after filtering; at a hop of a quarter
            // window its squares add up to a constant 1.5 wherever four frames overlap.
            for (int i = 0; i < fftSize; ++i)
                window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / fftSize));
        }

        /** Fills `comb` with the harmonic comb of a track at tc seconds; returns its floored
            level, or 0 when the track is silent there. */
        float combAt (const PolyTrack& track, double tc)
        {
            std::fill (comb.begin(), comb.end(), 0.0f);
            const auto frames = (std::int64_t) track.frequencies.size();
            // Inverts trackTimes with the analysis's own hop and window, which may differ from the
            // ones used here. The result counts frames from the track's first; half a frame beyond
            // either end is still accepted.
            const auto x = (tc * poly.sampleRate - 0.5 * poly.fftSize) / poly.hopSize - (double) track.firstFrame;
            if (frames == 0 || x < -0.5 || x > (double) frames - 0.5)
                return 0.0f;

            // Rounding at the accepted edges can give -1 or the frame count, for example -1 for x
            // = -0.5, so the index is clamped.
            const auto q = (size_t) std::clamp<std::int64_t> (std::llround (x), 0, frames - 1);
            const auto f0 = track.frequencies[q];
            const auto level = std::max (q < track.salience.size() ? track.salience[q] : 0.0f, levelFloor);
            if (! (f0 > 0.0f))
                return 0.0f;

            for (int h = 1; h <= maxPartials && f0 * (float) h < (float) highestPartial; ++h)
            {
                const auto centre = h * (double) f0 * std::sqrt (1.0 + (double) track.inharmonicity * h * h) / binWidth;
                const auto lo = std::max (1, (int) std::floor (centre - combHalfWidth));
                const auto hi = std::min (fftSize / 2, (int) std::ceil (centre + combHalfWidth));
                // Taking the maximum keeps overlapping partials of one track from adding up, so
                // the comb never exceeds `level`. For a centre at 18.8, bin 19 gets the full
                // level, bin 17 gets 0.7 of it and bin 16 none.
                for (int j = lo; j <= hi; ++j)
                    comb[(size_t) j] = std::max (comb[(size_t) j],
                                                 (float) std::clamp (combHalfWidth - std::abs (j - centre), 0.0, 1.0) * level);
            }
            return level;
        }

        /** The sum of every track's comb at tc. */
        void totalCombAt (double tc)
        {
            std::fill (total.begin(), total.end(), 0.0f);
            for (const auto& track : poly.tracks)
                if (combAt (track, tc) > 0.0f)
                    for (int j = 0; j < bins; ++j)
                        total[(size_t) j] += comb[(size_t) j];
        }

        /** Mask of one edit's component at tc, from its comb against the total. */
        void maskAt (const PolyTrack& track, double tc, std::vector<float>& mask)
        {
            std::fill (mask.begin(), mask.end(), 0.0f);
            const auto level = combAt (track, tc);
            if (level <= 0.0f)
                return;
            // The first factor is the comb's shape from 0 to 1, the second this component's share
            // of all combs. Two components of level 0.4 that both cover a bin fully get 1 * 0.4 /
            // 0.8 = 0.5 each.
            for (int j = 0; j < bins; ++j)
                if (const auto c = comb[(size_t) j]; c > 0.0f)
                    mask[(size_t) j] = std::clamp (std::min (c / level, 1.0f) * c / std::max (total[(size_t) j], c), 0.0f, 1.0f);
        }

        /** Near a chord's onset the part of the spectrum no component explains goes to the notes
            starting there, in equal shares. */
        void addAttackShare (std::vector<float>& mask, int onsetCount)
        {
            for (int j = 0; j < bins; ++j)
            {
                // The unexplained share is 0.05 / (total + 0.05): 1 in an empty bin, 0.5 where the
                // combs total 0.05. Two notes starting together then get 0.5 each in an empty bin.
                const auto r = total[(size_t) j] / std::max (total[(size_t) j] + levelFloor, 1.0e-6f);
                mask[(size_t) j] = std::max (mask[(size_t) j], (r < 1.0f ? 1.0f - r : 0.0f) / (float) onsetCount);
            }
        }

        /** Filters the windowed frame of one channel at p with a mask and overlap-adds the result,
            windowed again, into out over [a, a + out length). */
        template <typename Mask>
        void filterFrame (const juce::AudioBuffer<float>& take, int channel, std::int64_t p, std::int64_t a,
                          const Mask& mask, float* out, std::int64_t n)
        {
            const auto length = (std::int64_t) take.getNumSamples();
            const auto* in = take.getReadPointer (channel);
            std::fill (frame.begin(), frame.end(), 0.0f);
            for (int i = 0; i < fftSize; ++i)
                if (const auto s = p + i; s >= 0 && s < length)
                    frame[(size_t) i] = in[s] * window[(size_t) i];

            // Passing false asks for the negative frequencies too, so the loop below handles all
            // fftSize complex bins, held in twice as many floats.
            fft.performRealOnlyForwardTransform (frame.data(), false);
            for (int j = 0; j < fftSize; ++j)
            {
                // Bins above the middle mirror the lower ones, so both need the same factor for
                // the inverse to give a real signal: with fftSize 4096, bin 4095 takes the mask of
                // bin 1.
                const auto factor = mask ((size_t) (j <= fftSize / 2 ? j : fftSize - j));
                frame[(size_t) (2 * j)] *= factor;
                frame[(size_t) (2 * j + 1)] *= factor;
            }
            fft.performRealOnlyInverseTransform (frame.data());

            for (int i = 0; i < fftSize; ++i)
                if (const auto s = p + i - a; s >= 0 && s < n)
                    out[s] += frame[(size_t) i] * window[(size_t) i];
        }

        const PolyAnalysis& poly;
        const double sampleRate;
        const int fftSize, hop, bins;
        const double binWidth, highestPartial;
        juce::dsp::FFT fft;
        std::vector<float> window, total, comb, frame;
    };

    int notesStartingWith (const std::vector<ManualDocument::Note>& notes, const ManualDocument::Note& note)
    {
        // The note counts itself, so a lone onset gives 1. The caller passes all notes, changed or
        // not, so an unchanged partner's share stays in the residual.
        const auto count = std::count_if (notes.begin(), notes.end(), [&note] (const ManualDocument::Note& other)
                                          { return std::abs (other.start - note.start) <= simultaneousOnsets; });
        return std::max (1, (int) count);
    }

    /** Divides by the window sum where it is large enough, silences the rest. */
    void normalise (juce::AudioBuffer<float>& buffer, const std::vector<float>& windowSum)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            for (size_t i = 0; i < windowSum.size(); ++i)
                samples[i] = windowSum[i] > windowSumFloor ? samples[i] / windowSum[i] : 0.0f;
        }
    }
} // namespace

int chordFftSize (double sampleRate)
{
    const auto wanted = std::lround (0.085 * sampleRate);
    int size = 1024;
    while (size < wanted && size < 32768)
        size *= 2;
    return size;
}

std::shared_ptr<const RenderSnapshot> buildPolySnapshot (const SourceAudio& audio,
                                                         const Analysis& analysis,
                                                         const std::vector<ManualDocument::Note>& notes,
                                                         const std::function<bool (float)>& progress,
                                                         bool attack)
{
    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = audio.audio;
    snapshot->sampleRate = audio.sampleRate;
    // Without audio, a rate or a chord analysis the result is a snapshot with no tiles rather than
    // null, which means a cancelled render.
    if (audio.audio == nullptr || ! (audio.sampleRate > 0.0) || analysis.poly == nullptr)
        return snapshot;

    const auto& take = *audio.audio;
    const auto& poly = *analysis.poly;
    const auto sr = audio.sampleRate;
    const auto length = (std::int64_t) take.getNumSamples();
    const auto channels = take.getNumChannels();
    Resynthesis resynthesis (poly, sr);
    const auto fftSize = resynthesis.fftSize;
    const auto hop = resynthesis.hop;

    std::vector<Edit> edits;
    std::vector<RenderSpan> spans;
    for (const auto& note : notes)
    {
        if (! isChanged (note))
            continue;
        const auto* track = matchTrack (poly, note);
        if (track == nullptr)
        {
            ++snapshot->clampedNotes;
            continue;
        }
        edits.push_back ({ &note, track });
        const auto at = placesOf (note, sr, length);
        // The span covers both the place the note leaves and the one it lands on, with a full
        // window on either side, cut to the take.
        spans.emplace_back (std::max<std::int64_t> (std::min (at.start, at.destination) - fftSize, 0),
                            std::min<std::int64_t> (std::max (at.end, at.destinationEnd) + fftSize, length));
    }

    const auto merged = mergeSpans (std::move (spans));
    std::vector<std::vector<float>> masks;

    for (size_t span = 0; span < merged.size(); ++span)
    {
        const auto fraction = (float) ((double) span / (double) merged.size());
        const auto keepGoing = [&progress, fraction] { return ! progress || progress (fraction); };
        if (! keepGoing())
            return {};

        const auto [a, b] = merged[span];
        const auto n = b - a;
        std::vector<const Edit*> spanEdits;
        // An edit belongs to the span that holds its original start, wherever it moves to.
        for (const auto& edit : edits)
            if (const auto s = placesOf (*edit.note, sr, length).start; s >= a && s < b)
                spanEdits.push_back (&edit);
        if (spanEdits.empty() || n <= 0)
            continue;

        masks.assign (spanEdits.size(), std::vector<float> ((size_t) resynthesis.bins, 0.0f));
        juce::AudioBuffer<float> residual (channels, (int) n), component (channels, (int) n);
        std::vector<float> windowSum ((size_t) n);
        auto tile = std::make_shared<RenderTile>();
        tile->key = 0;
        tile->start = a;

        // One component buffer serves the edits in turn, so each pass runs the frames and masks
        // again; the residual, the same for all of them, is built on the first pass only.
        for (size_t k = 0; k < spanEdits.size(); ++k)
        {
            if (! keepGoing())
                return {};

            component.clear();
            std::fill (windowSum.begin(), windowSum.end(), 0.0f);
            if (k == 0)
                residual.clear();

            // The first frame reaches one hop into the span and the last starts before its end, so
            // every sample gets all the frames that overlap it, and the edges are weighted like
            // the middle.
            for (auto p = a - fftSize + hop; p < b; p += hop)
            {
                if (! keepGoing())
                    return {};

                const auto tc = ((double) p + fftSize / 2.0) / sr;
                // Every mask at this time divides by this total, so it comes first. All masks are
                // filled, not just the current edit's, because the residual mask sums them on the
                // first pass.
                resynthesis.totalCombAt (tc);
                for (size_t m = 0; m < spanEdits.size(); ++m)
                {
                    resynthesis.maskAt (*spanEdits[m]->track, tc, masks[m]);
                    const auto& note = *spanEdits[m]->note;
                    if (attack && tc >= note.start - attackBefore && tc <= note.start + attackAfter)
                        resynthesis.addAttackShare (masks[m], notesStartingWith (notes, note));
                }

                for (int i = 0; i < fftSize; ++i)
                    if (const auto s = p + i - a; s >= 0 && s < n)
                        windowSum[(size_t) s] += resynthesis.window[(size_t) i] * resynthesis.window[(size_t) i];

                for (int c = 0; c < channels; ++c)
                {
                    if (k == 0)
                    {
                        const auto residualMask = [&masks] (size_t j)
                        {
                            float sum = 0.0f;
                            for (const auto& mask : masks)
                                sum += mask[j];
                            // An attack share can lift the sum above 1, so the remainder is held
                            // at 0 to keep the residual from being inverted.
                            return std::max (0.0f, 1.0f - sum);
                        };
                        resynthesis.filterFrame (take, c, p, a, residualMask, residual.getWritePointer (c), n);
                    }
                    const auto& own = masks[k];
                    resynthesis.filterFrame (take, c, p, a, [&own] (size_t j) { return own[j]; }, component.getWritePointer (c), n);
                }
            }

            normalise (component, windowSum);
            if (k == 0)
            {
                normalise (residual, windowSum);
                // The tile must have its residual before the range check below can skip this edit,
                // since later edits add into the same buffer.
                tile->audio = residual;
            }

            // The component from a hop before the note to a hop after it, edited.
            const auto& note = *spanEdits[k]->note;
            const auto at = placesOf (note, sr, length);
            // Both limits are relative to the tile and cut to it, so the lead before the onset can
            // be shorter than a hop near the take's start.
            const auto s0 = std::max<std::int64_t> (0, at.start - a - hop);
            const auto e0 = std::min<std::int64_t> (n, at.end - a + hop);
            if (e0 <= s0)
                continue;

            const auto shift = noteStep (note);
            auto speed = 1.0;
            juce::AudioBuffer<float> edited;
            if (std::abs (shift) > 1.0e-6 && attack)
            {
                // Varispeed changes pitch and length together: a shift of +12 gives speed 2 and
                // half the length, so the onset and duration below are divided by `speed`.
                edited = resampledSegment (component, s0, e0, shift, sr);
                speed = std::pow (2.0, shift / 12.0);
            }
            else if (std::abs (shift) > 1.0e-6)
            {
                // The length factor of 1.0 keeps the duration, so `speed` stays 1. A result with
                // no channels is taken as a cancelled stretch and ends the render with null.
                edited = stretchedSegment (component, s0, e0, 1.0, shift, sr, [&keepGoing] { return ! keepGoing(); });
                if (edited.getNumChannels() == 0)
                    return {};
            }
            else
            {
                edited.setSize (channels, (int) (e0 - s0));
                for (int c = 0; c < channels; ++c)
                    edited.copyFrom (c, 0, component, c, (int) s0, (int) (e0 - s0));
            }

            // Place it so that its onset lands on the note's destination.
            const auto onsetOffset = (double) (at.start - a - s0) / speed;
            // Index `lead` of the edited audio falls on the destination: with 1024 samples before
            // the onset and speed 2, the onset sits at index 512.
            const auto lead = std::llround (onsetOffset);
            const auto onsetSeconds = onsetOffset / sr;
            const auto playedSeconds = (note.end - note.start) / speed;
            for (int i = 0; i < edited.getNumSamples(); ++i)
            {
                const auto j = at.destination - a - lead + i;
                if (j < 0 || j >= n)
                    continue;
                // Envelope time is 0 at the onset and negative in the lead before it, so it
                // follows the moved note rather than the slice.
                const auto envelope = (float) noteEnvelope (note, i / sr - onsetSeconds, playedSeconds);
                for (int c = 0; c < channels; ++c)
                    tile->audio.getWritePointer (c)[j] += edited.getSample (c, i) * envelope;
            }
        }

        snapshot->tiles.push_back (std::move (tile));
        ++snapshot->renderedTiles;
    }

    // Peaks are measured last, once all tiles are in place.
    measurePeaks (*snapshot, audio);
    snapshot->renderMs = juce::Time::getMillisecondCounterHiRes() - startedAt;
    return snapshot;
}
} // namespace kelmora::manual
