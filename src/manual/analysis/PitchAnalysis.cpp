/*
 * Turns a mono signal into pitch frames and sung notes. analysePitch drives the passes in a fixed
 * order: detection, silence threshold, octave repair against the signal, segmentation, then two
 * folding passes that need the notes' centres. They share the one frame vector inside the Analysis
 * and the repairs change it in place, so later passes build on the corrected pitches. Cancelling
 * through the progress callback gives a null result, while unusable input gives an Analysis
 * without frames or notes.
 */
#include "manual/analysis/PitchAnalysis.h"

#include "dsp/MpmPitchDetector.h"
#include "manual/analysis/NoteSegmentation.h"
#include "manual/analysis/WorkMeter.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
    constexpr float minLevelDb = -120.0f;

    // How many frames the later passes work through between two questions to
    // the progress callback: small enough that a cancel lands within a few ms.
    constexpr std::size_t framesPerProgressCheck = 512;

    // An octave is 12 steps, so 440 Hz gives 69 and 220 Hz gives 57. hz must be above 0, which
    // both callers check first.
    float midiFromHz (float hz) { return 12.0f * std::log2 (hz / 440.0f) + 69.0f; }

    bool isUsableInput (const float* mono, std::int64_t count, double sampleRate)
    {
        return mono != nullptr && count >= 1 && std::isfinite (sampleRate)
               && sampleRate >= 8000.0 && sampleRate <= 384000.0;
    }

    AnalysisFrame makeFrame (double time, const dsp::PitchFrame& detected)
    {
        AnalysisFrame frame;
        frame.time = time;
        frame.clarity = detected.clarity;
        // An rms of 0.1 gives -20 dB. Zero has no logarithm, so it takes the floor directly, and
        // very quiet frames are raised to the same floor.
        frame.levelDb = detected.rms > 0.0f ? std::max (20.0f * std::log10 (detected.rms), minLevelDb) : minLevelDb;
        if (detected.voiced && detected.frequency > 0.0f)
        {
            frame.voicing = 2;
            frame.f0Hz = detected.frequency;
            frame.midi = midiFromHz (frame.f0Hz);
        }
        else
            frame.voicing = 1;
        return frame;
    }

    /** Runs the detector over the signal and a zero tail, one frame per hop.
        False when cancelled. */
    bool detectFrames (Analysis& analysis, const float* mono, std::int64_t count,
                       const AnalysisSettings& settings, const std::function<bool (float)>& progress)
    {
        dsp::MpmPitchDetector detector;
        detector.prepare (analysis.sampleRate, 0);
        detector.gateDb = settings.levelFloorDb;
        detector.maxFrequency = settings.maxFrequency;
        detector.updateSettings();
        detector.setRangeMode (settings.rangeMode);

        // Read once the range mode is set: the padding, the chunk sizes and the frame times below
        // must all match the detector as configured.
        const int hop = detector.getHopSize();
        const std::int64_t half = detector.getMaxPeriod();
        analysis.hopSeconds = hop / analysis.sampleRate;

        // The zero tail lets the last windows reach past the end of the signal.
        const std::int64_t pad = half + hop;
        const std::int64_t total = count + pad;
        const std::vector<float> zeros ((std::size_t) hop, 0.0f);
        analysis.frames.reserve ((std::size_t) (count / hop + 2));
        const WorkCount work;

        for (std::int64_t fed = 0; fed < total;)
        {
            // Chunks end on hop boundaries, so each yields at most one frame.
            const auto chunk = std::min<std::int64_t> (total - fed, hop - detector.getHopCounter());
            // A chunk may straddle the end of the signal: with 100 samples left and a chunk of
            // 256, 100 come from mono and 156 from the zeros. Past the end count - fed is
            // negative, and the clamp to 0 keeps mono from being read there.
            const auto fromSignal = std::max<std::int64_t> (0, std::min (chunk, count - fed));
            if (fromSignal > 0)
                detector.pushSamples (mono + fed, (int) fromSignal);
            if (chunk > fromSignal)
                detector.pushSamples (zeros.data(), (int) (chunk - fromSignal));
            fed += chunk;

            if (detector.hasNewFrame)
            {
                detector.hasNewFrame = false;
                work.frames (1);
                // The centre of the analysed window, one hop earlier.
                const double time = (double) (fed - pad) / analysis.sampleRate;
                // Windows centred before the first sample come out with a negative time and are
                // dropped, as is one centred exactly at the end. With a hop of 256 and a longest
                // period of 1024, pad is 1280, so a frame that appears after 5376 samples belongs
                // to sample 4096.
                if (time >= 0.0 && time < analysis.duration)
                    analysis.frames.push_back (makeFrame (time, detector.frame));
            }

            if (progress && ! progress ((float) fed / (float) total))
                return false;
        }
        return true;
    }

    // True for distances strictly between 10.5 and 13.5 semitones, above or below the centre.
    bool isOctaveOff (float midi, float centre) { return std::abs (std::abs (midi - centre) - 12.0f) < 1.5f; }

    // Moves the frame one octave towards centre. MIDI and Hz change together so that they keep
    // naming the same pitch.
    void foldOnto (AnalysisFrame& frame, float centre)
    {
        if (frame.midi > centre)
        {
            frame.midi -= 12.0f;
            frame.f0Hz *= 0.5f;
        }
        else
        {
            frame.midi += 12.0f;
            frame.f0Hz *= 2.0f;
        }
    }

    // Needed after frames were folded or the note grew, since its stored centre and confidence
    // then describe old data. The pace is told twice the range because both helpers walk it.
    void measureAgain (const std::vector<AnalysisFrame>& frames, DetectedNote& note, WorkPace& pace)
    {
        const auto [first, last] = framesIn (frames, note.start, note.end);
        pace.handled (2 * (std::int64_t) (last - first));
        note.centre = robustCentreMidi (frames, first, last);
        note.confidence = noteConfidence (frames, first, last);
    }

    // Only a short, unclear note gives way to a clearer neighbour: 0.1 s at confidence 0.5 beside
    // a longer note at 0.7 passes, beside one at 0.6 it does not. With equal lengths n counts as
    // the shorter.
    bool shouldMergeOctave (const DetectedNote& k, const DetectedNote& n)
    {
        if (k.end != n.start) // notes of one voiced run share their boundary exactly
            return false;
        const bool kIsShorter = (k.end - k.start) < (n.end - n.start);
        const auto& shorter = kIsShorter ? k : n;
        const auto& longer = kIsShorter ? n : k;
        return shorter.end - shorter.start <= 0.15
               && shorter.confidence < 0.65f
               && longer.confidence >= shorter.confidence + 0.15f
               && isOctaveOff (k.centre, n.centre);
    }
} // namespace

void applySilenceThreshold (std::vector<AnalysisFrame>& frames, const AnalysisSettings& settings)
{
    float peak = minLevelDb;
    for (const auto& frame : frames)
        peak = std::max (peak, frame.levelDb);
    // The peak is taken over all frames, so detection must have finished. With a peak of -10 dB, a
    // range of 40 and a floor of -60, frames below -50 dB are silenced; a quieter peak of -30
    // would give -70, and the floor of -60 wins.
    const float threshold = std::max (peak - settings.dynamicRangeDb, settings.levelFloorDb);
    for (auto& frame : frames)
    {
        if (frame.levelDb < threshold)
        {
            // Silenced frames keep their clarity and level but lose their pitch, so repairOctaveUp
            // skips them.
            frame.voicing = 0;
            frame.f0Hz = 0.0f;
            frame.midi = 0.0f;
        }
    }
}

double periodCorrelation (const float* x, std::int64_t count, std::int64_t centre, std::int64_t length, std::int64_t lag)
{
    if (lag < 1 || length < 1)
        return 0.0;
    // The two stretches, lag apart, span length + lag samples centred on centre. Length 400 and
    // lag 200 start 300 samples before it. A span that leaves the signal scores 0 instead of being
    // shortened.
    const std::int64_t s = centre - (length + lag) / 2;
    if (s < 0 || s + length + lag > count)
        return 0.0;
    double num = 0.0, den = 0.0;
    for (std::int64_t i = 0; i < length; ++i)
    {
        const double a = x[s + i], b = x[s + lag + i];
        num += a * b;
        den += a * a + b * b;
    }
    // Lies in -1..1: equal stretches give 1, and one at half the level of the other gives 0.8. The
    // small limit avoids dividing by zero in silence.
    return den > 1e-12 ? 2.0 * num / den : 0.0;
}

// A tone also repeats at multiples of its period, so a high score at the detected period does not
// rule out a shorter one. The shorter lag must reach 0.9 and come within 0.02 of the detected one.
// Scores of 0.95 at the period, 0.94 at a third and 0.96 at half give 2; with 0.94 at half as
// well, the tie goes to 3.
int octaveUpFactor (double atPeriod, std::optional<double> atThird, std::optional<double> atHalf)
{
    const double base = atPeriod - 0.02;
    double third = 0.0;
    bool tripled = false;
    if (atThird && *atThird > 0.0 && *atThird >= 0.9 && *atThird >= base)
    {
        tripled = true;
        third = *atThird;
    }
    const bool doubled = atHalf && *atHalf >= 0.9 && *atHalf >= base && *atHalf > third;
    return doubled ? 2 : (tripled ? 3 : 1);
}

void repairOctaveUp (AnalysisFrame& frame, const float* mono, std::int64_t count, double sampleRate, float maxFrequency)
{
    if (frame.voicing != 2 || ! (frame.f0Hz > 0.0f))
        return;

    const double period = sampleRate / frame.f0Hz;
    // Two detected periods are compared at every lag. At 44100 Hz and 220.5 Hz the period is 200
    // samples, the length 400, and the lags tried are 200, 100 and 67.
    const std::int64_t length = std::lround (2.0 * period);
    const std::int64_t centre = std::llround (frame.time * sampleRate);
    const auto correlationAt = [&] (double lag) { return periodCorrelation (mono, count, centre, length, std::lround (lag)); };

    std::optional<double> atThird, atHalf;
    // A lag whose pitch would pass maxFrequency stays empty and cannot win: at 200 Hz with a limit
    // of 500, half the period is tried but not a third.
    if (3.0f * frame.f0Hz <= maxFrequency)
        atThird = correlationAt (period / 3.0);
    if (2.0f * frame.f0Hz <= maxFrequency)
        atHalf = correlationAt (period * 0.5);

    const int factor = octaveUpFactor (correlationAt (period), atThird, atHalf);
    if (factor > 1)
    {
        frame.f0Hz *= (float) factor;
        frame.midi = midiFromHz (frame.f0Hz);
    }
}

bool mergeOctaveNotes (std::vector<AnalysisFrame>& frames, std::vector<DetectedNote>& notes,
                       const std::function<bool()>& keepGoing)
{
    WorkPace pace (keepGoing, WorkPace::Unit::frames, (std::int64_t) framesPerProgressCheck);
    for (std::size_t k = 0; k + 1 < notes.size() && pace.handled (1);)
    {
        auto& first = notes[k];
        const auto& second = notes[k + 1];
        if (! shouldMergeOctave (first, second))
        {
            ++k;
            continue;
        }

        // The tie rule must match shouldMergeOctave, so that the note folded here is the one
        // judged unclear there.
        const bool firstIsShorter = (first.end - first.start) < (second.end - second.start);
        const auto& shorter = firstIsShorter ? first : second;
        const float centre = (firstIsShorter ? second : first).centre;
        const auto [from, to] = framesIn (frames, shorter.start, shorter.end);
        pace.handled ((std::int64_t) (to - from));
        // Must run before first.end changes: shorter may be first itself, and its range was taken
        // from the old end.
        for (auto i = from; i < to; ++i)
            if (frames[i].isVoiced() && isOctaveOff (frames[i].midi, centre))
                foldOnto (frames[i], centre);

        first.end = second.end;
        notes.erase (notes.begin() + (std::ptrdiff_t) k + 1);
        // k stays where it is, so the merged note, with its new centre, is compared with the next
        // one too.
        measureAgain (frames, notes[k], pace);
    }
    return pace.finish();
}

bool foldOctaveBlips (std::vector<AnalysisFrame>& frames, std::vector<DetectedNote>& notes,
                      const std::function<bool()>& keepGoing)
{
    constexpr std::size_t longestBlip = 3;
    WorkPace pace (keepGoing, WorkPace::Unit::frames, (std::int64_t) framesPerProgressCheck);
    for (auto& note : notes)
    {
        const auto [first, last] = framesIn (frames, note.start, note.end);
        if (! pace.handled ((std::int64_t) (last - first)))
            break;
        // Every run in the note is judged against the centre it had on entry; it is measured again
        // only after the loop.
        const auto isOff = [&] (std::size_t i) { return frames[i].isVoiced() && isOctaveOff (frames[i].midi, note.centre); };
        for (auto i = first; i < last;)
        {
            if (! isOff (i))
            {
                ++i;
                continue;
            }
            auto runEnd = i;
            while (runEnd < last && isOff (runEnd))
                ++runEnd;
            // A run of up to three frames is folded. A longer one stays as detected, since it may
            // be a real leap.
            if (runEnd - i <= longestBlip)
                for (auto j = i; j < runEnd; ++j)
                    foldOnto (frames[j], note.centre);
            i = runEnd;
        }
        measureAgain (frames, note, pace);
    }
    return pace.finish();
}

std::shared_ptr<const Analysis> analysePitch (const float* mono,
                                              std::int64_t count,
                                              double sampleRate,
                                              const AnalysisSettings& settings,
                                              const std::function<bool (float)>& progress)
{
    auto analysis = std::make_shared<Analysis>();
    analysis->sampleRate = sampleRate;
    analysis->duration = sampleRate > 0.0 ? (double) count / sampleRate : 0.0;
    if (! isUsableInput (mono, count, sampleRate))
        return analysis;

    if (! detectFrames (*analysis, mono, count, settings, progress))
        return nullptr;

    auto& frames = analysis->frames;
    applySilenceThreshold (frames, settings);

    const WorkCount work;
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        if (progress && i % framesPerProgressCheck == 0 && ! progress (1.0f))
            return nullptr;
        repairOctaveUp (frames[i], mono, count, sampleRate, settings.maxFrequency);
        work.frames (1);
    }

    // The later passes go through every frame of a long take too: they ask as they go.
    bool stopped = false;
    const std::function<bool()> keepGoing = [&]
    {
        // segmentNotes returns its notes even when cut short, so this flag is how the caller
        // learns of a cancel. Progress stays at 1 because detection has already reported the full
        // range.
        stopped = progress && ! progress (1.0f);
        return ! stopped;
    };
    analysis->notes = segmentNotes (frames, analysis->hopSeconds, settings, keepGoing);
    if (stopped || ! mergeOctaveNotes (frames, analysis->notes, keepGoing)
        || ! foldOctaveBlips (frames, analysis->notes, keepGoing))
        return nullptr;
    // Note edges lie half a hop outside their frames, so a note whose first frame is at 0 s starts
    // before zero. Clamping comes last, after the passes that look frames up by these times.
    for (auto& note : analysis->notes)
    {
        note.start = std::max (note.start, 0.0);
        note.end = std::min (note.end, analysis->duration);
    }

    if (progress && ! progress (1.0f))
        return nullptr;
    return analysis;
}
} // namespace kelmora::manual
