/*
 * Turns a take's notes into per-frame curves of pitch shift, formant and gain. shapeCurves first
 * paints constant note values, then smooths the pitch steps into glides, adds vibrato and drift
 * changes, runs the optional auto-tune on the resulting pitch and clamps it. Gain follows its own
 * path: unvoiced regions inherit their note's level, steps are smoothed, then fades and region
 * levels are added. The helpers share one Working object, which applyNotes must fill before the
 * others read it. The order matters because the smoothing steps find their places by looking for
 * changes in the curve itself.
 */
#include "manual/render/ShapeCurves.h"

#include "dsp/CorrectionEngine.h"
#include "manual/analysis/WorkMeter.h"
#include "manual/render/NoteTerms.h"
#include "manual/render/NotePlayback.h"
#include "manual/render/RegionOwner.h"
#include "manual/render/ShiftLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace kelmora::manual
{
namespace
{
    using Note = ManualDocument::Note;

    constexpr double kDefaultGlideSeconds = 0.04;
    constexpr double kDefaultLevelTransitionSeconds = 0.02;
    constexpr double kDefaultVibratoPeriod = 0.15;
    constexpr double kRegionRampSeconds = 0.01;
    constexpr std::size_t kFramesPerCancelCheck = 8192; // about 40 ms of take at a 5 ms hop
    constexpr std::uint8_t kAmbiguous = (std::uint8_t) UnvoicedKind::ambiguous;
    constexpr std::uint8_t kBreath = (std::uint8_t) UnvoicedKind::breath;

    double clamp01 (double x) { return std::clamp (x, 0.0, 1.0); }

    using FrameRange = std::pair<std::size_t, std::size_t>;

    /**
        What one call keeps besides the curves, which hold the note steps and gains until the
        glides and level transitions are written over them in place. Kept lean: a long take's
        first render pays for every page it touches.
    */
    struct Working
    {
        explicit Working (std::size_t n) : owner (n, -1), covered (n, false) {}

        std::vector<float> fade;         // dB per frame; empty while no note fades
        std::vector<float> vibratoDrift; // semitones per frame; empty while no note scales them
        // Index of the note that sets a frame's level, or -1 for none. Unvoiced frames outside the
        // notes can get an owner too, so this is not the same as covered.
        std::vector<std::int32_t> owner;
        // True for frames inside a note's own range. extendGainOverRegions leaves it false for the
        // region frames it fills.
        std::vector<bool> covered;
        // Frame range of a note, end exclusive, at the same index as the note in the input list.
        std::vector<FrameRange> ranges;
        std::vector<std::pair<std::size_t, double>> glides; // (frame boundary, seconds); the last write wins

        float fadeAt (std::size_t k) const { return fade.empty() ? 0.0f : fade[k]; }

        /** Glide of a frame boundary: the last one written there, else 40 ms. Call after sortGlides. */
        double glideAt (std::size_t boundary) const
        {
            // The search lands just past the entries for this boundary, so the one before it is
            // the latest written. If one note ends at frame 200 with 0.04 s and the next starts
            // there with 0.1 s, the result is 0.1 s.
            const auto after = std::upper_bound (glides.begin(), glides.end(), boundary,
                                                 [] (std::size_t b, const auto& entry) { return b < entry.first; });
            return after != glides.begin() && (after - 1)->first == boundary ? (after - 1)->second : kDefaultGlideSeconds;
        }

        void sortGlides()
        {
            // The sort must be stable: entries for the same boundary have to keep the order in
            // which they were written, or glideAt could pick the wrong note's glide.
            std::stable_sort (glides.begin(), glides.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        }
    };

    bool hasFade (const Note& note) { return note.fadeInSeconds > 0.0 || note.fadeOutSeconds > 0.0; }

    bool scalesVibratoOrDrift (const Note& note)
    {
        // Drift is judged by the combined factor: a macroDrift of 0.5 with a drift of 2 gives 1,
        // which changes nothing.
        return std::abs (note.vibrato - 1.0) > 1.0e-6 || std::abs ((1.0 - note.macroDrift) * note.drift - 1.0) > 1.0e-6;
    }

    float noteGain (const Note& note) { return static_cast<float> (noteGainDb (note)); }

    bool isVoicedPitch (const AnalysisFrame& frame) { return frame.isVoiced() && frame.midi > 0.0f; }

    /** 0..1 on a raised cosine: sample k (-H..H-1) of a 2H-frame transition. */
    float raisedCosine (int k, int halfLength)
    {
        // The half-frame offset makes the curve symmetric about the boundary. For a half-length of
        // 2 the values are about 0.04, 0.31, 0.69 and 0.96. A half-length of 0 would divide by
        // zero, but the callers' loops do not run then.
        const auto phase = static_cast<float> ((k + halfLength + 0.5) * juce::MathConstants<double>::pi / (2.0 * halfLength));
        return 0.5f - 0.5f * std::cos (phase);
    }

    /** Indices c in 1..n-1 where the series steps (a NaN on either side counts as a step). */
    std::vector<int> changePoints (const std::vector<float>& series)
    {
        std::vector<int> points;
        // The series 0, 0, 2, 2, 1 yields the points 2 and 4, the first frames of the new values.
        for (std::size_t c = 1; c < series.size(); ++c)
            if (! (series[c - 1] == series[c]))
                points.push_back (static_cast<int> (c));
        return points;
    }

    /** Half-length of the transition at points[index], kept within half the distance to its neighbours. */
    int transitionHalfLength (double seconds, double hop, const std::vector<int>& points, std::size_t index)
    {
        // A 40 ms transition at a 5 ms hop is 8 frames, so half is 4. A neighbour 6 frames away
        // limits it to 3, which lets the two transitions meet without overlapping. With a
        // neighbour 1 frame away it becomes 0 and the step stays hard.
        auto half = static_cast<int> (std::lround (seconds / hop * 0.5));
        const auto c = points[index];
        if (index > 0)
            half = std::min (half, (c - points[index - 1]) / 2);
        if (index + 1 < points.size())
            half = std::min (half, (points[index + 1] - c) / 2);
        return half;
    }

    void writeFade (const Note& note, const std::vector<AnalysisFrame>& frames, FrameRange range, Working& w)
    {
        // Fades run in playback time, so a stretched note is measured by its stretched length.
        const double playbackLength = (note.end - note.start) * note.durationScale;
        const auto map = note.internalMap();

        for (auto k = range.first; k < range.second; ++k)
        {
            const double elapsed = playbackElapsed (note, map, frames[k].time);
            double factor = 1.0;
            if (note.fadeInSeconds > 0.0)
                factor = std::pow (clamp01 (elapsed / std::min (note.fadeInSeconds, playbackLength)), note.fadeCurve);
            if (note.fadeOutSeconds > 0.0)
                factor *= std::pow (clamp01 ((playbackLength - elapsed) / std::min (note.fadeOutSeconds, playbackLength)),
                                    note.fadeCurve);
            // Never below -120 dB: a fade to zero must stay a finite gain.
            w.fade[k] = static_cast<float> (20.0 * std::log10 (std::max (factor, 1.0e-6)));
        }
    }

    /** Normalised correlation of x with itself shifted by lag frames; 0 where undefined. */
    double lagCorrelation (const std::vector<double>& x, int lag)
    {
        const auto m = static_cast<int> (x.size());
        if (lag < 0 || lag >= m)
            return 0.0;

        double cross = 0.0, energyA = 0.0, energyB = 0.0;
        for (int i = 0; i < m - lag; ++i)
        {
            cross += x[(size_t) i] * x[(size_t) (i + lag)];
            energyA += x[(size_t) i] * x[(size_t) i];
            energyB += x[(size_t) (i + lag)] * x[(size_t) (i + lag)];
        }
        // A stretch of zeros, such as unvoiced frames in the detrended pitch, has no energy and
        // would otherwise divide by zero.
        if (energyA <= 0.0 || energyB <= 0.0)
            return 0.0;
        return cross / std::sqrt (energyA * energyB);
    }

    /** Pitch around its local mean over ±0.2 s, for the voiced frames of the range; 0 elsewhere. */
    std::vector<double> detrendedPitch (const std::vector<AnalysisFrame>& frames, FrameRange range, double hop)
    {
        const auto [a, b] = range;
        // At a 5 ms hop this is 40 frames on either side, cut off at the ends of the range.
        const auto reach = std::max<std::size_t> (1, (std::size_t) std::lround (0.2 / hop));
        std::vector<double> x (b - a, 0.0);

        for (auto l = a; l < b; ++l)
        {
            if (! isVoicedPitch (frames[l]))
                continue;
            double sum = 0.0;
            int count = 0;
            // The test before the subtraction keeps the unsigned index from wrapping below zero
            // near the start of the take.
            for (auto j = std::max (a, l >= reach ? l - reach : 0); j < std::min (b, l + reach + 1); ++j)
                if (isVoicedPitch (frames[j]))
                {
                    sum += frames[j].midi;
                    ++count;
                }
            // count is at least 1, because frame l is voiced and lies in its own window. Unvoiced
            // frames keep their 0, which preserves the frame spacing that the lag search depends
            // on.
            x[l - a] = frames[l].midi - sum / count;
        }
        return x;
    }

    /** Period of the note's vibrato in seconds, from the autocorrelation of its detrended pitch. */
    double vibratoPeriod (const std::vector<double>& x, double hop)
    {
        const auto m = static_cast<int> (x.size());
        // The lags span periods from 1/9 s to 2/7 s, that is 9 down to 3.5 cycles per second. At a
        // 5 ms hop they run from 22 to 58 frames, and a note under 116 frames gets the default
        // period.
        const auto shortest = static_cast<int> (std::floor ((1.0 / 9.0) / hop));
        const auto longest = static_cast<int> (std::ceil ((2.0 / 7.0) / hop));
        if (m < 2 * longest || shortest > longest)
            return kDefaultVibratoPeriod;

        // r[i] holds the correlation at lag shortest - 1 + i.
        std::vector<double> r;
        // One extra lag on each side gives the first and last candidates neighbours to be compared
        // with.
        for (int lag = shortest - 1; lag <= longest + 1; ++lag)
            r.push_back (lagCorrelation (x, lag));

        for (int lag = shortest; lag <= longest; ++lag)
        {
            const auto i = static_cast<std::size_t> (lag - shortest + 1);
            const double before = r[i - 1], after = r[i + 1];
            // The first local peak above 0.3 wins, not the highest one, so a multiple of the
            // period is not preferred over the period itself. Written as a negation, the test also
            // turns down NaN.
            if (! (r[i] > 0.3 && r[i] >= before && r[i] >= after))
                continue;
            // With a very long hop the search can start at lag 0, where a signal simply matches
            // itself and no period can be read.
            if (lag == 0)
                return kDefaultVibratoPeriod;

            // A parabola through the peak and its neighbours refines the lag. Values of 0.5, 0.8
            // and 0.6 give a curvature of -0.5 and an offset of 0.1, so lag 36 at a 5 ms hop
            // becomes 0.1805 s.
            const double curvature = before - 2.0 * r[i] + after;
            const double offset = std::abs (curvature) > 1.0e-12
                                      ? std::clamp ((before - after) * 0.5 / curvature, -0.5, 0.5)
                                      : 0.0;
            return (lag + offset) * hop;
        }
        return kDefaultVibratoPeriod;
    }

    void writeVibratoAndDrift (const Note& note, const std::vector<AnalysisFrame>& frames, FrameRange range, double hop,
                               Working& w)
    {
        const double driftFactor = (1.0 - note.macroDrift) * note.drift;
        const auto [a, b] = range;
        if (! scalesVibratoOrDrift (note) || a >= b)
            return;

        const double period = vibratoPeriod (detrendedPitch (frames, range, hop), hop);

        // Smooth over one vibrato period: D full frames either side and a partial edge frame.
        const double q = period / hop - 1.0;
        const auto reach = std::max (0.0, std::floor (q / 2.0));
        const double edgeWeight = clamp01 ((q - 2.0 * reach) / 2.0);
        const auto d = static_cast<std::int64_t> (reach);
        const double ramp = static_cast<double> (std::max<long> (1, std::lround (0.02 / hop)));

        for (auto l = a; l < b; ++l)
        {
            if (! frames[l].isVoiced())
                continue;

            double weighted = 0.0, weights = 0.0;
            // Signed arithmetic is needed here, since the window may start before frame 0.
            const auto from = std::max<std::int64_t> ((std::int64_t) a, (std::int64_t) l - d - 1);
            const auto to = std::min<std::int64_t> ((std::int64_t) b - 1, (std::int64_t) l + d + 1);
            for (auto j = from; j <= to; ++j)
            {
                if (! frames[(size_t) j].isVoiced())
                    continue;
                const double weight = std::abs (j - (std::int64_t) l) <= d ? 1.0 : edgeWeight;
                weighted += weight * frames[(size_t) j].midi;
                weights += weight;
            }

            // weights cannot be zero, as frame l is voiced and counts with weight 1.
            const double centre = weighted / weights;
            // Pitch is split into the fast movement around the local mean and the slow distance of
            // that mean from the note's centre. The limits of 2 and 3 semitones keep outliers in
            // the pitch data from causing large corrections.
            const double vibratoPart = std::clamp (frames[l].midi - centre, -2.0, 2.0);
            const double driftPart = std::clamp (centre - note.centre, -3.0, 3.0);
            // The correction eases in and out at the note's edges to avoid a jump. At a 5 ms hop
            // ramp is 4, so the first frames get 0.125, 0.375, 0.625 and 0.875.
            const double fadeInOut = std::min (((double) b - (double) l - 0.5) / ramp,
                                               std::min (1.0, ((double) l - (double) a + 0.5) / ramp));
            // The curve holds the difference from the recorded pitch, hence the factors minus 1. A
            // vibrato of 0 with a vibratoPart of 0.3 adds -0.3 and flattens the movement; a factor
            // of 1 adds nothing.
            w.vibratoDrift[l] = static_cast<float> (
                ((note.vibrato - 1.0) * vibratoPart + (driftFactor - 1.0) * driftPart) * fadeInOut);
        }
    }

    /** Writes each note's step, formant and gain into the curves, and its fade, glides and
        vibrato-and-drift correction into the working state. */
    void applyNotes (const Analysis& analysis, const std::vector<Note>& notes, double hop, Working& w,
                     ShapeCurves& curves)
    {
        const auto n = analysis.frames.size();
        // Filling these vectors up front matters: writeFade and writeVibratoAndDrift index into
        // them without resizing, and shapeCurves takes an empty vector to mean there is nothing to
        // add.
        if (std::any_of (notes.begin(), notes.end(), hasFade))
            w.fade.assign (n, 0.0f);
        if (std::any_of (notes.begin(), notes.end(), scalesVibratoOrDrift))
            w.vibratoDrift.assign (n, 0.0f);

        const auto& frames = analysis.frames;
        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            const auto& note = notes[i];
            const auto range = analysis.framesIn (note.start, note.end);
            w.ranges.push_back (range);

            const auto step = static_cast<float> (noteStep (note));
            const auto formant = static_cast<float> (note.formant);
            const auto gain = noteGain (note);
            // Where note ranges share frames, the note later in the list overwrites the earlier
            // one, in the curves and in owner alike.
            for (auto k = range.first; k < range.second; ++k)
            {
                curves.pitch[k] = step;
                curves.formant[k] = formant;
                curves.gainDb[k] = gain;
                w.covered[k] = true;
                w.owner[k] = static_cast<std::int32_t> (i);
            }

            if (hasFade (note)) // without one the fade stays at 0 dB
                writeFade (note, frames, range, w);
            w.glides.emplace_back (range.second, note.glide);
            writeVibratoAndDrift (note, frames, range, hop, w);
        }

        // A boundary glides as the note starting there asks, over the one ending there.
        for (std::size_t i = 0; i < notes.size(); ++i)
            w.glides.emplace_back (w.ranges[i].first, notes[i].glide);
        w.sortGlides();
    }

    /**
        Raised-cosine glides, written over the note steps in `pitch`, at the step changes that have
        voiced frames on both sides. Each glide reaches at most halfway to its neighbours, so the
        steps either side of a change are still unsmoothed when its own glide reads them.
    */
    void writeGlides (const std::vector<AnalysisFrame>& frames, double hop, const Working& w, std::vector<float>& pitch)
    {
        const auto n = static_cast<int> (frames.size());
        if (n < 2)
            return;

        // Voicing is looked for within 15 ms of the step, which is 3 frames at a 5 ms hop and not
        // less than 1. A step next to a longer unvoiced gap is left hard.
        const auto reach = std::max (1, (int) std::lround (0.015 / hop));
        auto voicedIn = [&] (int from, int to) // inclusive, clipped to the frames
        {
            for (int k = std::max (0, from); k <= std::min (n - 1, to); ++k)
                if (frames[(size_t) k].isVoiced())
                    return true;
            return false;
        };

        // Steps are filtered before the half-lengths are worked out, so a step that gets no glide
        // does not shorten its neighbours' glides.
        std::vector<int> points;
        for (const auto c : changePoints (pitch))
            if (voicedIn (c - reach, c - 1) && voicedIn (c, c + reach - 1))
                points.push_back (c);

        for (std::size_t index = 0; index < points.size(); ++index)
        {
            const auto c = points[index];
            const auto half = transitionHalfLength (w.glideAt ((size_t) c), hop, points, index);
            // Both end values are read before the loop overwrites them. From 0 to 2 with a
            // half-length of 2, the frames become about 0.08, 0.62, 1.38 and 1.92.
            const auto from = pitch[(size_t) c - 1];
            const auto to = pitch[(size_t) c];
            for (int k = -half; k < half; ++k)
                if (c + k >= 0 && c + k < n && frames[(size_t) (c + k)].isVoiced())
                    pitch[(size_t) (c + k)] = from + (to - from) * raisedCosine (k, half);
        }
    }

    /** Runs the live correction engine over the frames; false when keepGoing asked to stop. */
    bool applyAutoTune (const Analysis& analysis, const ManualDocument::AutoTune& autoTune, double hop,
                        const Working& w, std::vector<float>& pitch, const std::function<bool()>& keepGoing)
    {
        dsp::CorrectionParams params;
        params.key = autoTune.key;
        params.scaleType = autoTune.scale;
        params.customMask = static_cast<std::uint16_t> (autoTune.mask);
        params.retuneMs = static_cast<float> (autoTune.retuneMs);
        params.smoothing = 0.0f;
        params.humanize = static_cast<float> (autoTune.humanize);
        params.correctionAmount = static_cast<float> (autoTune.amount);
        params.mode = 1;
        params.a4Hz = 440.0f;
        params.flexTune = 0.0f;
        params.reconstructed = false;
        params.ultraFraction = 0.0f;
        params.forcedNote = -1.0f;

        dsp::CorrectionEngine engine;
        engine.sampleRate = analysis.sampleRate > 0.0 ? analysis.sampleRate : 44100.0;
        // The hop is rounded to whole samples before it is turned back into seconds: 5 ms at 48000
        // Hz is 240 samples, so frameSeconds is 0.005 and holdFrames 4. Without a usable rate the
        // frame length falls back to 0.01 s.
        const auto hopSamples = std::lround (hop * analysis.sampleRate);
        engine.frameSeconds = hopSamples > 0 ? (double) hopSamples / engine.sampleRate : 0.01;
        engine.holdFrames = std::max (2, (int) std::lround (0.02 / engine.frameSeconds));
        engine.setParams (params);

        const WorkCount work;
        for (std::size_t k = 0; k < analysis.frames.size(); ++k)
        {
            // The first question comes at frame 8191, so a shorter take is processed without
            // asking.
            if (k % kFramesPerCancelCheck == kFramesPerCancelCheck - 1 && keepGoing && ! keepGoing())
                return false;

            const auto& frame = analysis.frames[k];
            // Frames that are uncovered or unvoiced are passed on as a default input rather than
            // skipped, so the engine is stepped once per frame and its timing follows the take.
            dsp::PitchFrame input;
            if (w.covered[k] && frame.isVoiced() && frame.f0Hz > 0.0f)
            {
                // The engine hears the pitch after the note edits, glides and vibrato changes, so
                // it corrects the edited melody and not the recorded one.
                const float p = frame.midi + pitch[k];
                input.frequency = 440.0f * std::pow (2.0f, (p - 69.0f) / 12.0f);
                input.midiNote = p;
                // A pitch of 60.3 gives 30 cents, and 60.5 rounds up to 61 and gives -50.
                input.cents = (p - std::round (p)) * 100.0f; // std::round: halves away from zero
                input.clarity = frame.clarity;
                input.voiced = true;
            }

            const auto correction = engine.process (input);
            if (w.covered[k])
                pitch[k] += correction.cents * 0.01f;
            work.frames (1);
        }
        return true;
    }

    /** A sibilant, fricative, breath or plosive region with the note it belongs to. */
    struct OwnedRegion
    {
        // Refers to an entry of the unvoiced analysis, which must outlive the list.
        const UnvoicedRegion& region;
        int owner;
    };

    /** The regions that belong to a note; ambiguous ones never change anything. */
    std::vector<OwnedRegion> ownedRegions (const std::vector<Note>& notes, const UnvoicedAnalysis& unvoiced)
    {
        std::vector<OwnedRegion> owned;
        for (const auto& region : unvoiced.regions)
            if (region.kind != kAmbiguous)
                if (const auto owner = regionOwner (notes, region.start, region.end); owner >= 0)
                    owned.push_back ({ region, owner });
        return owned;
    }

    /** Unvoiced frames between notes take the level and fade of the note they belong to. */
    void extendGainOverRegions (const Analysis& analysis, const std::vector<Note>& notes,
                                const std::vector<OwnedRegion>& regions, Working& w, std::vector<float>& gainDb)
    {
        for (const auto& [region, owner] : regions)
        {
            const auto [a, b] = w.ranges[(size_t) owner];
            // An owner without frames has no fade value to lend; reading index b - 1 would not
            // belong to it.
            if (a >= b)
                continue;

            const auto gain = noteGain (notes[(size_t) owner]);
            const auto regionFrames = analysis.framesIn (region.start, region.end);
            for (auto c = regionFrames.first; c < regionFrames.second; ++c)
            {
                if (w.covered[c])
                    continue;
                gainDb[c] = gain;
                if (! w.fade.empty())
                    w.fade[c] = c < a ? w.fade[a] : w.fade[b - 1];
                // Recording the owner lets writeLevelTransitions use this note's transition time
                // at the region's outer edge.
                w.owner[c] = owner;
            }
        }
    }

    /** Raised-cosine level transitions written over the per-frame gains in place (see writeGlides). */
    void writeLevelTransitions (const std::vector<Note>& notes, double hop, const Working& w, std::vector<float>& gainDb)
    {
        const auto n = static_cast<int> (gainDb.size());
        if (n < 2)
            return;

        const auto points = changePoints (gainDb);
        for (std::size_t index = 0; index < points.size(); ++index)
        {
            const auto c = points[index];
            // The note after the step decides the transition time; where no note owns that frame,
            // the one before it does. Change points start at 1, so c - 1 is a valid index.
            const auto owner = w.owner[(size_t) c] >= 0 ? w.owner[(size_t) c] : w.owner[(size_t) c - 1];
            const double seconds = owner >= 0 ? notes[(size_t) owner].levelTransition : kDefaultLevelTransitionSeconds;
            const auto half = transitionHalfLength (seconds, hop, points, index);
            const auto from = gainDb[(size_t) c - 1];
            const auto to = gainDb[(size_t) c];
            // Unlike in writeGlides, voicing plays no part, because level changes are heard in
            // unvoiced sound as well.
            for (int k = -half; k < half; ++k)
                if (c + k >= 0 && c + k < n)
                    gainDb[(size_t) (c + k)] = from + (to - from) * raisedCosine (k, half);
        }
    }

    void addRegionLevels (const Analysis& analysis, const std::vector<Note>& notes,
                          const std::vector<OwnedRegion>& regions, std::vector<float>& gainDb)
    {
        for (const auto& [region, owner] : regions)
        {
            const auto& note = notes[(size_t) owner];
            // Breaths have their own level; the other kinds in the list share sibilantDb.
            const double level = region.kind == kBreath ? note.breathDb : note.sibilantDb;
            if (std::abs (level) <= 1.0e-9)
                continue;

            const auto frames = analysis.framesIn (region.start, region.end);
            for (auto k = frames.first; k < frames.second; ++k)
            {
                if (analysis.frames[k].isVoiced())
                    continue;
                const double t = analysis.frames[k].time;
                // The level rises and falls over 10 ms inside the region. With -6 dB, a frame 5 ms
                // after the start gets -3 dB. A region shorter than 20 ms does not reach the full
                // level, and frame times outside it are held at 0.
                const double ramp = std::max (0.0, std::min ((region.end - t) / kRegionRampSeconds,
                                                             std::min ((t - region.start) / kRegionRampSeconds, 1.0)));
                gainDb[k] += static_cast<float> (ramp * level);
            }
        }
    }
} // namespace

// Shift of a note in semitones, moved from the plain transposition towards macroTarget by the
// share macroCentre; a macroTarget of 0 or less means none is set. With centre 60.3, transpose 2,
// macroTarget 62 and macroCentre 0.5 the step is 2 - 0.15 = 1.85. At a share of 1 the
// transposition cancels out and the centre lands on the target.
double noteStep (const Note& note)
{
    double step = note.transpose;
    if (note.macroTarget > 0.0)
        step += (note.macroTarget - note.centre - note.transpose) * note.macroCentre;
    return step;
}

ShapeCurves shapeCurves (const Analysis& analysis,
                         const std::vector<Note>& notes,
                         const ManualDocument::AutoTune& autoTune,
                         const UnvoicedAnalysis* unvoiced,
                         const std::function<bool()>& keepGoing)
{
    const auto n = analysis.frames.size();
    // The lower bound keeps the many divisions by hop finite when the analysis reports 0.
    const double hop = std::max (1.0e-4, analysis.hopSeconds);

    ShapeCurves curves;
    curves.pitch.assign (n, 0.0f);
    curves.formant.assign (n, 0.0f);
    curves.gainDb.assign (n, 0.0f);

    Working w (n);
    applyNotes (analysis, notes, hop, w, curves);
    writeGlides (analysis.frames, hop, w, curves.pitch);
    // Added after the glides, since writeGlides finds its steps by comparing neighbouring frames
    // and would take this movement for a series of steps.
    if (! w.vibratoDrift.empty())
        for (std::size_t k = 0; k < n; ++k)
            curves.pitch[k] += w.vibratoDrift[k];

    // A stop request yields empty curves, which differ from a finished result by their size,
    // because n is above 0 here.
    if (n > 0 && autoTune.amount > 0.0 && ! applyAutoTune (analysis, autoTune, hop, w, curves.pitch, keepGoing))
        return {};

    // Clamping comes after the additions, as vibrato, drift and auto-tune can each push a
    // permitted note step past the limits.
    for (auto& value : curves.pitch)
        value = std::clamp (value, kMinShift, kMaxShift);

    // Without an unvoiced analysis the list is empty and both region steps below do nothing.
    const auto regions = unvoiced != nullptr ? ownedRegions (notes, *unvoiced) : std::vector<OwnedRegion> {};
    // This has to precede the level transitions: it moves the gain step from the note's edge to
    // the region's edge, where the transition then belongs.
    extendGainOverRegions (analysis, notes, regions, w, curves.gainDb);

    writeLevelTransitions (notes, hop, w, curves.gainDb);
    // Fades join after the transitions, because a fade differs from frame to frame and
    // changePoints would treat it as a row of steps.
    if (! w.fade.empty())
        for (std::size_t k = 0; k < n; ++k)
            curves.gainDb[k] += w.fade[k];

    // Region levels come last, with their own ramps, so the level transitions do not smooth them
    // again.
    addRegionLevels (analysis, notes, regions, curves.gainDb);
    return curves;
}
} // namespace kelmora::manual
