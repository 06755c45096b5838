/*
 * Builds the playable snapshot of a take from its note edits. The edits become per-frame curves,
 * frames with an active curve are grouped into segments, and each segment becomes an audio tile,
 * either reused from the previous snapshot by key or rendered through a fresh pitch shifter and
 * then levelled. Note timing is applied after the pitch tiles exist, and peaks are measured last.
 * Progress callbacks run through the long stages, and a false answer from one makes the build
 * return null instead of a partial snapshot.
 */
#include "manual/render/SoloMelodyRenderer.h"

#include "dsp/TdPsolaPitchShifter.h"
#include "manual/analysis/WorkMeter.h"
#include "manual/render/Fnv1a.h"
#include "manual/render/NotePlayback.h"
#include "manual/render/ShapeCurves.h"
#include "manual/render/ShiftLimits.h"
#include "manual/render/SoloMelodyTimePass.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
    using Note = ManualDocument::Note;

    constexpr int kBlock = 256;
    // A cancel is offered once per 64 blocks of 256 samples, that is every 16384 samples fed to
    // the shifter.
    constexpr int kCancelEveryBlocks = 64;
    constexpr float kMaxFrequency = 1400.0f;
    constexpr double kPreRollSeconds = 0.2;
    constexpr double kTileMarginSeconds = 0.01;
    // One threshold serves both units: semitones for the pitch and formant curves, dB for the gain
    // curve. Values at or below it count as no edit.
    constexpr float kActivity = 1.0e-4f;
    constexpr float kWeakClarity = 0.4f;
    constexpr double kBridgeJumpLimit = 3.0;
    constexpr float kPeriodBlend = 5.0f;
    constexpr double kLoudnessClampDb = 6.0;
    constexpr double kTuningJumpLimit = 3.0;

    // Converts semitones to a frequency ratio, so 12 gives 2.0 and -12 is first clamped to
    // kMinShift, giving about 0.588. Clamping here keeps every ratio sent to the shifter within
    // the limits, whatever the curve holds.
    float shiftRatio (float semitones)
    {
        return std::exp2 (std::clamp (semitones, kMinShift, kMaxShift) / 12.0f);
    }

    /** A run of analysis frames [first, end) that the pitch pass renders as one tile. */
    struct Segment
    {
        std::size_t first = 0, end = 0;
    };

    /** Read-only view of one render's inputs and the numbers derived from them. */
    struct PitchPass
    {
        // The references are borrowed from the caller of buildSnapshot and from its local curves,
        // so a pass must not outlive that call.
        const SourceAudio& audio;
        const std::vector<AnalysisFrame>& frames;
        const ShapeCurves& curves;
        double sr = 0.0;
        double hop = 0.0;
        std::int64_t length = 0; // N
        int channels = 0;        // C
        // Most weak frames that may lie between two voiced ones and still be bridged; at least 1.
        // With a hop of 0.005 s it is 8.
        int bridgeReach = 1;     // K
        // Frames by which pushCommand reads pitch and period ahead; 1 with a hop of 0.005 s.
        int lookAhead = 0;       // L

        double time (std::size_t k) const { return frames[k].time; }
        // Index of the first frame at or after t, or frames.size() when all are earlier. The
        // binary search needs the frames in ascending time order.
        std::size_t firstFrameFrom (double t) const
        {
            return (std::size_t) (std::partition_point (frames.begin(), frames.end(),
                                                        [t] (const AnalysisFrame& f) { return f.time < t; })
                                  - frames.begin());
        }

        bool isWeak (std::size_t k) const { return frames[k].voicing == 1 && frames[k].clarity >= kWeakClarity; }
        bool hasOwnPitch (std::size_t k) const { return frames[k].isVoiced() && frames[k].f0Hz > 0.0f; }

        /** The frame's f0, bridging a weak frame between two voiced frames close in time and
            pitch by geometric interpolation; 0 when it has none. */
        double frameF0 (std::size_t i) const
        {
            if (hasOwnPitch (i))
                return frames[i].f0Hz;
            if (! isWeak (i))
                return 0.0;

            // Walk outwards on both sides until a frame is no longer weak, stopping at the ends of
            // the take or after bridgeReach + 1 steps. The step limit keeps the cost bounded in a
            // long weak stretch.
            auto a = i;
            for (int steps = 0; a > 0 && isWeak (a) && steps < bridgeReach + 1; ++steps)
                --a;
            auto b = i;
            for (int steps = 0; b + 1 < frames.size() && isWeak (b) && steps < bridgeReach + 1; ++steps)
                ++b;

            // Both ends must carry their own pitch, the gap must fit bridgeReach and the jump must
            // stay within three semitones; otherwise the frame counts as unpitched. Frame i has no
            // pitch of its own here, so a < i < b and the division below cannot be by zero.
            if (! hasOwnPitch (a) || ! hasOwnPitch (b) || (std::int64_t) b - (std::int64_t) a - 1 > bridgeReach
                || std::abs (frames[b].midi - frames[a].midi) > kBridgeJumpLimit)
                return 0.0;

            // Interpolating the ratio makes the glide even in semitones. With 200 Hz at frame 10
            // and 220 Hz at frame 14, frame 12 has fraction 0.5 and gets 200 * 1.1^0.5, about
            // 209.8 Hz.
            const double fraction = (double) (i - a) / (double) (b - a);
            return frames[a].f0Hz * std::pow ((double) frames[b].f0Hz / frames[a].f0Hz, fraction);
        }

        // True when pitch or formant changes at this frame. Gain is left out on purpose of the
        // test: a frame with only a gain edit needs no shifting and gets its level in applyLevels.
        bool needsProcessing (std::size_t k) const
        {
            return std::abs (std::clamp (curves.pitch[k], kMinShift, kMaxShift)) > kActivity
                   || std::abs (curves.formant[k]) > kActivity;
        }

        // Identifies a tile for reuse by findKeyedTile. The frame range is part of the key, so the
        // same edit at another place in the take gets another key, and so does a changed curve
        // value or f0 inside the range.
        std::uint64_t tileKey (const Segment& segment) const
        {
            Fnv1a hash (kPitchTileKeyStart);
            hash.add (sr);
            // The take's content hash: the same bytes for the same audio, whatever file it came from.
            const auto content = audio.hash.toStdString();
            hash.addBytes (content.data(), content.size());
            hash.add ((std::uint64_t) segment.first);
            hash.add ((std::uint64_t) segment.end);
            for (const auto* curve : { &curves.pitch, &curves.formant, &curves.gainDb })
                for (auto k = segment.first; k < segment.end; ++k)
                    hash.add ((*curve)[k]);
            for (auto k = segment.first; k < segment.end; ++k)
                hash.add (frames[k].f0Hz);
            return hash.value();
        }
    };

    // Counts notes whose own step lies beyond the shift limits. The small tolerance keeps a note
    // set exactly to a limit out of the count: 24 is not counted, 25 is. Vibrato, drift and
    // auto-tune play no part, since only noteStep is tested.
    int countClampedNotes (const std::vector<Note>& notes)
    {
        return (int) std::count_if (notes.begin(), notes.end(), [] (const Note& note)
                                    {
                                        const auto step = noteStep (note);
                                        return step < kMinShift - 1.0e-5 || step > kMaxShift + 1.0e-5;
                                    });
    }

    /** Source time s of a note as heard on the take's timeline. */
    double takeTimeOf (const Note& note, const std::vector<ManualDocument::TimeHandle>& map, double s)
    {
        return note.start + note.timeOffset + playbackElapsed (note, map, s);
    }

    /** Appends the tuning frames note by note; false when keepGoing asked to stop (asked every
        16384 frames: a long take's frames fill many fresh pages). */
    bool writeTuningFrames (const Analysis& analysis, const std::vector<Note>& notes, const ShapeCurves& curves,
                            RenderSnapshot& snapshot, const std::function<bool()>& keepGoing)
    {
        const double hop = analysis.hopSeconds;
        std::size_t count = 0;
        // This first pass only sizes the reserve. The count is an upper bound, because unvoiced
        // frames and whole notes can be skipped below.
        for (const auto& note : notes)
        {
            const auto [a, b] = analysis.framesIn (note.start, note.end);
            count += b - a;
        }
        snapshot.frames.reserve (count);

        const WorkCount work;
        for (const auto& note : notes)
        {
            // Notes with scaled vibrato or drift contribute no tuning frames at all.
            if (std::abs (note.vibrato - 1.0) > 1.0e-9 || std::abs (note.drift - 1.0) > 1.0e-9)
                continue;

            const double shift = noteStep (note);
            const bool pitched = std::abs (shift) > 1.0e-6 || note.macroCentre > 0.0 || note.macroDrift > 0.0;
            // A macro edit or a transpose more than 0.005 away from a whole semitone keeps its
            // exact target; other pitched notes aim at the nearest semitone. Centre 60.3 with
            // transpose 2 gives 62, while transpose 2.5 gives 62.8. A target of -1 marks a note
            // without a pitch edit.
            const bool offGrid = note.macroCentre > 0.0 || note.macroDrift > 0.0
                                 || std::abs (note.transpose - std::round (note.transpose)) > 0.005;
            float target = -1.0f;
            if (pitched)
                target = offGrid ? (float) (note.centre + shift) : (float) std::round (note.centre + shift);

            const auto map = note.internalMap();
            const auto [a, b] = analysis.framesIn (note.start, note.end);
            float previousPitch = target;
            for (auto k = a; k < b; ++k)
            {
                const auto& frame = analysis.frames[k];
                if (! frame.isVoiced() || frame.f0Hz <= 0.0f)
                    continue;
                // The test comes after the voicing check, so each pass through it is followed by
                // an append and the question is asked once per 16384 stored frames, not repeatedly
                // at the same count.
                if (snapshot.frames.size() % 16384 == 16383 && keepGoing && ! keepGoing())
                    return false;

                const float p = frame.midi + curves.pitch[k];
                // A frame more than three semitones from the target repeats the last accepted
                // pitch, starting from the target itself. With target 62, an octave slip to 74 is
                // replaced instead of being stored. Notes without a target keep every value.
                const float pitch = target < 0.0f || std::abs (p - target) <= kTuningJumpLimit ? p : previousPitch;
                previousPitch = pitch;

                // Each frame covers half a hop on either side of its time, cut to the note so that
                // its first and last frames do not reach past the note's edges.
                const double from = std::max (frame.time - hop / 2.0, note.start);
                const double to = std::min (frame.time + hop / 2.0, note.end);
                snapshot.frames.push_back ({ takeTimeOf (note, map, from), takeTimeOf (note, map, to), pitch, target,
                                             frame.clarity });
                work.frames (1);
            }
        }
        return true;
    }

    // Groups frames with an active pitch, formant or gain into runs, joining runs whose idle gap
    // is at most 30 ms. With a hop of 0.005 s that is 6 frames: after a run ending at 13, activity
    // at 19 extends it and activity at 20 starts a new one. Empty curves give no segments.
    std::vector<Segment> activeSegments (const ShapeCurves& curves, double hop)
    {
        const auto bridgedGap = (std::size_t) std::lround (0.03 / hop);
        std::vector<Segment> segments;
        for (std::size_t k = 0; k < curves.pitch.size(); ++k)
        {
            if (! (std::abs (curves.pitch[k]) > kActivity || std::abs (curves.formant[k]) > kActivity
                   || std::abs (curves.gainDb[k]) > kActivity))
                continue;
            if (! segments.empty() && k - segments.back().end <= bridgedGap)
                segments.back().end = k + 1;
            else
                segments.push_back ({ k, k + 1 });
        }
        return segments;
    }

    // Returns null without a previous snapshot or a matching key. The tile is shared rather than
    // copied, so both snapshots hold the same audio.
    std::shared_ptr<const RenderTile> findKeyedTile (const RenderSnapshot* previous, std::uint64_t key)
    {
        std::shared_ptr<const RenderTile> found;
        if (previous != nullptr)
            for (const auto& tile : previous->keyedTiles)
                if (tile != nullptr && tile->key == key)
                    found = tile; // the last match wins
        return found;
    }

    /** Loudness compensation and gain over a finished tile. */
    void applyLevels (const PitchPass& pass, const Segment& segment, bool gainActive, RenderTile& tile)
    {
        const auto tileStart = tile.start;
        const auto tileEnd = tile.end();
        const auto count = segment.end - segment.first;
        // Levels are compared over 10 ms on each side of the frame's centre, cut to the tile. All
        // measuring is done before the final loop scales the tile, since that loop overwrites the
        // audio being measured.
        const auto window = (std::int64_t) std::lround (0.01 * pass.sr);
        const auto& source = *pass.audio.audio;

        std::vector<double> compensation (count, 0.0);
        std::vector<bool> marked (count, false);
        for (auto k = segment.first; k < segment.end; ++k)
        {
            if (pass.frameF0 (k) <= 0.0 || ! pass.needsProcessing (k))
                continue;
            marked[k - segment.first] = true;

            const auto centre = (std::int64_t) std::llround (pass.time (k) * pass.sr);
            const auto from = std::max (tileStart, centre - window);
            const auto to = std::min (tileEnd, centre + window);
            double rendered = 0.0, original = 0.0;
            for (int c = 0; c < pass.channels; ++c)
                for (auto x = from; x < to; ++x)
                {
                    const double r = tile.audio.getSample (c, (int) (x - tileStart));
                    const double o = x < source.getNumSamples() ? source.getSample (c, (int) x) : 0.0;
                    rendered += r * r;
                    original += o * o;
                }
            // Near-silent windows keep a compensation of 0, which also avoids a division by zero
            // or the log of zero. Half the original energy gives about +3 dB; a tenth would give
            // +10 and is clamped to +6.
            if (rendered > 1.0e-10 && original > 1.0e-10)
                compensation[k - segment.first] = std::clamp (10.0 * std::log10 (original / rendered),
                                                              -kLoudnessClampDb, kLoudnessClampDb);
        }

        std::vector<double> smoothed (count, 0.0);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (! marked[i])
                continue;
            double sum = 0.0;
            int used = 0;
            // Averages up to five frames around i, using only marked ones so that unshifted
            // neighbours do not pull the value towards 0. Frame i is itself marked, so used is at
            // least 1. The i >= 2 test prevents unsigned wrap-around at the start.
            for (auto j = i >= 2 ? i - 2 : 0; j <= std::min (count - 1, i + 2); ++j)
                if (marked[j])
                {
                    sum += compensation[j];
                    ++used;
                }
            smoothed[i] = sum / used;
        }

        // Compensation is 0 outside the segment, so it fades over one hop into the tile's margins
        // instead of stopping abruptly.
        const auto compensationAt = [&] (std::size_t j)
        { return j >= segment.first && j < segment.end ? smoothed[j - segment.first] : 0.0; };

        const auto n = pass.frames.size();
        std::size_t j = pass.firstFrameFrom ((double) tileStart / pass.sr);
        for (auto x = tileStart; x < tileEnd; ++x)
        {
            const double seconds = (double) x / pass.sr;
            // j is the first frame at or after this sample. It only moves forward, as the samples
            // do, so the whole tile needs one sweep over the frames.
            while (j < n && pass.time (j) < seconds)
                ++j;
            if (j >= n)
                continue; // past the last frame: unchanged

            double total = compensationAt (j);
            double gain = pass.curves.gainDb[j];
            if (j > 0)
            {
                // Blends linearly from frame j - 1 to frame j. One sample 0.002 s after frame j -
                // 1 with a hop of 0.005 s has w = 0.4, so 3 dB and 5 dB blend to 3.8 dB. Before
                // the first frame of the take, that frame's values are used as they are.
                const double w = std::clamp ((seconds - pass.time (j - 1)) / pass.hop, 0.0, 1.0);
                total = total * w + compensationAt (j - 1) * (1.0 - w);
                gain = gain * w + pass.curves.gainDb[j - 1] * (1.0 - w);
            }
            if (gainActive)
                total += gain;

            if (std::abs (total) < 1.0e-6)
                continue;
            // A total of -1000 dB or less becomes exact silence; 6 dB becomes a factor of about 2.
            const auto factor = total <= -1000.0 ? 0.0f : (float) std::pow (10.0, total / 20.0);
            for (int c = 0; c < pass.channels; ++c)
                tile.audio.getWritePointer (c)[x - tileStart] *= factor;
        }
    }

    /** Renders one segment through a fresh shifter; null when cancelled. */
    std::shared_ptr<RenderTile> renderSegment (const PitchPass& pass, const Segment& segment, std::uint64_t key,
                                               const std::function<bool (float)>& progress, float fraction)
    {
        // The tile reaches half a hop plus 10 ms beyond its first and last frame, limited to the
        // take. At 44100 Hz with a hop of 0.005 s, a first frame at 1.0 s starts the tile at
        // sample 43549.
        const auto tileStart = std::max<std::int64_t> (
            0, std::llround ((pass.time (segment.first) - pass.hop / 2.0 - kTileMarginSeconds) * pass.sr));
        const auto tileEnd = std::min<std::int64_t> (
            pass.length, std::llround ((pass.time (segment.end - 1) + pass.hop / 2.0 + kTileMarginSeconds) * pass.sr));

        auto tile = std::make_shared<RenderTile>();
        tile->key = key;
        tile->start = tileStart;
        tile->audio.setSize (pass.channels, (int) std::max<std::int64_t> (0, tileEnd - tileStart));
        tile->audio.clear();

        const int shifterChannels = std::min (2, pass.channels);
        dsp::TdPsolaPitchShifter shifter;
        shifter.prepare (pass.sr, kBlock, shifterChannels, kMaxFrequency);
        float formantShift = 0.0f;
        const auto latency = (std::int64_t) shifter.latency;
        // The shifter starts up to 0.2 s before the tile, less near the start of the take, so that
        // it is already running when the first kept sample comes out. The pre-roll output is
        // discarded in the copy step.
        const auto preStart = std::max<std::int64_t> (0, tileStart - std::llround (kPreRollSeconds * pass.sr));

        bool gainActive = false;
        for (auto k = segment.first; k < segment.end; ++k)
            gainActive = gainActive || std::abs (pass.curves.gainDb[k]) > kActivity;

        const auto n = pass.frames.size();
        auto cursor = pass.firstFrameFrom ((double) preStart / pass.sr + pass.hop / 2.0);
        // Period used until a frame with a pitch is met, equal to 200 Hz. Afterwards it holds the
        // last period sent, which unpitched frames go on using.
        float period = (float) (pass.sr / 200.0);

        const auto& source = *pass.audio.audio;
        const auto& mono = *pass.audio.mono;
        juce::AudioBuffer<float> block (shifterChannels, kBlock);
        std::vector<float> detector (kBlock);

        // Sends the settings of frame i to the shifter. Command times count from preStart, the
        // first sample the shifter receives, not from the start of the take.
        auto pushCommand = [&] (std::size_t i, std::int64_t frameStart)
        {
            const auto time = std::max<std::int64_t> (0, frameStart - preStart);
            const double f0 = pass.frameF0 (i);
            if (f0 <= 0.0)
            {
                shifter.pushCommand (time, period, shiftRatio (pass.curves.pitch[i]), false, kPeriodBlend, false, 0.0f, -1);
                return;
            }

            // Pitch and period are read lookAhead frames later when that frame has a pitch, and
            // from frame i otherwise. Shift and period come from the same frame so that they
            // belong together, while whether to process is still decided by frame i. The min keeps
            // j valid at the end of the take.
            const auto j = std::min (n - 1, i + (std::size_t) pass.lookAhead);
            const double aheadF0 = pass.frameF0 (j);
            const auto shift = aheadF0 > 0.0 ? pass.curves.pitch[j] : pass.curves.pitch[i];
            period = (float) (pass.sr / (aheadF0 > 0.0 ? aheadF0 : f0));
            shifter.pushCommand (time, period, shiftRatio (shift), pass.needsProcessing (i), kPeriodBlend, false, 0.0f, -1);
        };

        const WorkCount work;
        int blockIndex = 0;
        // Input runs past tileEnd by the latency, because the last samples of the tile leave the
        // shifter that much later.
        for (auto pos = preStart; pos < tileEnd + latency; pos += kBlock, ++blockIndex)
        {
            if (blockIndex % kCancelEveryBlocks == kCancelEveryBlocks - 1 && progress && ! progress (fraction))
                return nullptr;

            const auto len = (int) std::min<std::int64_t> (kBlock, tileEnd + latency - pos);
            for (int q = 0; q < len; ++q)
                detector[(size_t) q] = pos + q < (std::int64_t) mono.size() ? mono[(size_t) (pos + q)] : 0.0f;
            // The block is refilled each time because process works in place and leaves its output
            // there. Positions past the end of the source are fed as silence.
            for (int c = 0; c < shifterChannels; ++c)
                for (int q = 0; q < len; ++q)
                    block.setSample (c, q, pos + q < source.getNumSamples() ? source.getSample (c, (int) (pos + q)) : 0.0f);

            // Commands for frames that begin inside this block must be pushed before process
            // consumes it. The cursor stays on the first later frame, so each frame is sent once.
            for (; cursor < n; ++cursor)
            {
                const auto frameStart = std::llround ((pass.time (cursor) - pass.hop / 2.0) * pass.sr);
                if (frameStart >= pos + len)
                    break;
                pushCommand (cursor, frameStart);
            }

            // The formant setting takes effect on the audio now coming out, so it is looked up at
            // the centre of the output block, which lies the latency behind the input. Non-finite
            // values become 0 and the rest stay within an octave either way.
            const auto centreFrame = pass.firstFrameFrom ((double) (pos - latency + len / 2) / pass.sr);
            float formant = centreFrame < n ? pass.curves.formant[centreFrame] : 0.0f;
            formant = std::isfinite (formant) ? std::clamp (formant, -12.0f, 12.0f) : 0.0f;
            if (std::abs (formant - formantShift) >= 1.0e-7f)
            {
                formantShift = formant;
                shifter.setFormantShift (formant);
            }

            shifter.process (block.getArrayOfWritePointers(), shifterChannels, len, detector.data());
            work.samples (len);

            // This block's output belongs to positions starting at pos - latency, and only the
            // part inside the tile is kept. With latency 1000, pos 10752 and tileStart 10000, the
            // 256 samples cover 9752 to 10008, so the last 8 are copied to the start of the tile.
            const auto from = std::max (tileStart, pos - latency);
            const auto to = std::min (tileEnd, pos - latency + len);
            for (int c = 0; c < pass.channels && from < to; ++c)
                tile->audio.copyFrom (c, (int) (from - tileStart), block, std::min (c, shifterChannels - 1),
                                      (int) (from - (pos - latency)), (int) (to - from));
        }

        // Must follow the loop, as compensation compares the finished tile with the source.
        applyLevels (pass, segment, gainActive, *tile);
        return tile;
    }
} // namespace

// True when any note is moved, stretched or has an inner handle whose playback position differs
// from its source position. The tolerance of 1e-8 keeps rounding noise from starting the time
// pass.
bool hasTimingEdits (const std::vector<Note>& notes)
{
    return std::any_of (notes.begin(), notes.end(), [] (const Note& note)
                        {
                            if (std::abs (note.timeOffset) > 1.0e-8 || std::abs (note.durationScale - 1.0) > 1.0e-8)
                                return true;
                            const auto map = note.internalMap();
                            return std::any_of (map.begin(), map.end(), [] (const auto& handle)
                                                { return std::abs (handle.source - handle.playback) > 1.0e-8; });
                        });
}

// Returns null only when a callback stopped the work; with nothing to render it still returns a
// snapshot. previous is used as a source of reusable results and may be null.
std::shared_ptr<RenderSnapshot> buildSnapshot (const SourceAudio& audio,
                                               const Analysis& analysis,
                                               const std::vector<Note>& notes,
                                               const RenderSnapshot* previous,
                                               const std::function<bool (float)>& progress,
                                               const ManualDocument::AutoTune& autoTune,
                                               const UnvoicedAnalysis* unvoiced)
{
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = audio.audio;
    snapshot->sampleRate = audio.sampleRate;
    snapshot->clampedNotes = countClampedNotes (notes);

    // Nothing to render from: the snapshot plays the unedited take (an analysis without a hop
    // cannot place its frames either).
    if (audio.audio == nullptr || audio.mono == nullptr || analysis.frames.empty() || ! (analysis.hopSeconds > 0.0))
        return snapshot;

    // Auto-tune over a long take takes a while: the progress function may stop it too.
    bool stopped = false;
    std::function<bool()> keepGoing;
    // Records the refusal in stopped as well as returning it. A cancelled shapeCurves gives empty
    // curves, and the flag lets the build leave before writeTuningFrames would index into them.
    if (progress)
        keepGoing = [&] { return ! (stopped = ! progress (0.0f)); };
    const auto curves = shapeCurves (analysis, notes, autoTune, unvoiced, keepGoing);
    if (stopped)
        return nullptr;
    const auto segments = activeSegments (curves, analysis.hopSeconds);
    const bool timing = hasTimingEdits (notes);

    // The curves and tuning frames of a long take take a while: let a cancel in before and
    // during the tuning frames when there is work ahead (a render without any never asks).
    const bool work = ! segments.empty() || timing;
    if (work && progress && ! progress (0.0f))
        return nullptr;
    if (! writeTuningFrames (analysis, notes, curves, *snapshot, work ? keepGoing : std::function<bool()> {}))
        return nullptr;

    PitchPass pass { audio, analysis.frames, curves };
    pass.sr = audio.sampleRate;
    pass.hop = analysis.hopSeconds;
    pass.length = audio.audio->getNumSamples();
    pass.channels = audio.audio->getNumChannels();
    // The hop was checked to be above zero earlier, so these divisions are valid. With a hop of
    // 0.01 s the reach is 4 frames and the look-ahead 1.
    pass.bridgeReach = std::max (1, (int) std::lround (0.04 / pass.hop));
    pass.lookAhead = (int) std::lround (0.005 / pass.hop);

    for (std::size_t s = 0; s < segments.size(); ++s)
    {
        // Progress is the share of segments already finished, so the third of four reports 0.5.
        // renderSegment repeats the same value while it works on that segment.
        const auto fraction = (float) s / (float) segments.size();
        if (progress && ! progress (fraction))
            return nullptr;

        const auto key = pass.tileKey (segments[s]);
        std::shared_ptr<const RenderTile> tile = findKeyedTile (previous, key);
        if (tile != nullptr)
            ++snapshot->reusedPitchTiles;
        else
        {
            tile = renderSegment (pass, segments[s], key, progress, fraction);
            if (tile == nullptr)
                return nullptr;
            ++snapshot->renderedTiles;
        }

        // A segment whose range falls outside the audio gives an empty tile, which is left out of
        // the snapshot.
        if (tile->audio.getNumSamples() > 0)
            snapshot->tiles.push_back (tile);
    }
    // Taken before the time pass, so this list holds the pitch tiles exactly as made above. The
    // next build searches it by key through findKeyedTile.
    snapshot->keyedTiles = snapshot->tiles;

    if (timing && ! runTimePass (*snapshot, audio, notes, unvoiced, previous, progress))
        return nullptr;

    // Peaks come after the time pass so that they are measured on the snapshot with its timing
    // edits applied.
    measurePeaks (*snapshot, audio);
    snapshot->renderMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    return snapshot;
}
} // namespace kelmora::manual
