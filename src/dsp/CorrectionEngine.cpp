/*
 * Turns each detector frame into a pitch ratio that moves the input towards a chosen note.
 * `process` sorts out bypass and unvoiced frames first, then `followInput` updates a slow average
 * of the pitch, and one of two paths picks the note and eases the ratio towards it. Both paths
 * share the held note, the average and the current ratio, so each frame builds on the one before
 * and frames must arrive in order. `setParams` drops whatever part of that state a changed setting
 * makes stale.
 */
#include "dsp/CorrectionEngine.h"

#include "dsp/ScaleQuantizer.h"

#include <algorithm>
#include <cmath>

namespace kelmora::dsp
{
namespace
{
constexpr float kBypassAmount = 0.001f;

// Twelve semitones double the frequency: 81 gives 880 Hz at the default reference. Callers whose
// note number is already counted from 440 Hz leave `a4` out.
double hzFromMidi (double midi, double a4 = 440.0)
{
    return a4 * std::pow (2.0, (midi - 69.0) / 12.0);
}

float centsOf (float ratio)
{
    return 1200.0f * std::log2 (std::max (ratio, 1.0e-6f));
}

// The finite test has to come first, because `std::clamp` hands a NaN straight back.
float limitRatio (double ratio)
{
    if (! std::isfinite (ratio))
        return 1.0f;
    return std::clamp (static_cast<float> (ratio), kMinPitchRatio, kMaxPitchRatio);
}

/** 1 − e^(−dt/τ) for a time constant in milliseconds; 1 when τ is not positive. */
float followCoefficient (double dt, double tauMs)
{
    // `dt` is in seconds and `tauMs` in milliseconds, hence the 1000. A 10 ms frame with a 120 ms
    // constant gives about 0.08, so 8 % of the remaining distance is covered per frame.
    return tauMs > 0.0 ? static_cast<float> (1.0 - std::exp (-1000.0 * dt / tauMs)) : 1.0f;
}

Correction uncorrected (float hz, float midi, int note)
{
    return { hz, hz > 0.0f ? midi : 0.0f, 1.0f, 0.0f, hz, false, false, note };
}
} // namespace

CorrectionEngine::CorrectionEngine()
{
    reset();
}

// A note of -1 means none is held, which makes the next voiced frame start afresh. `timeSinceTurn`
// starts beyond the 0.25 s limit in `followInput`, so no wobble is reported at first. Parameters
// and note masks are left alone.
void CorrectionEngine::reset()
{
    resetGlide();
    currentRatio = 1.0f;
    currentNote = -1;
    pendingNote = -1;
    pendingCount = 0;
    holdCounter = 0;
    extensionFramesLeft = 0;
    smoothedNote = 0.0f;
    noteHistory.fill (0.0f);
    historyCount = historyWrite = 0;
    turnCounter = lastDirection = 0;
    smootherNote = -1;
    smootherFramesLeft = 0;
    smootherStage1 = smootherStage2 = 0.0f;
    timeSinceTurn = 1.0f;
    clarityWeight = 0.0f;
}

void CorrectionEngine::resetGlide()
{
    glidedRatio = 1.0;
    glideCoefficient = 0.0;
    tickRemainder = 0.0;
    // `glide` works with times of zero or more, so -1 cannot match and its next gliding call has
    // to build a new coefficient.
    glideT1Ms = glideT2Ms = -1.0;
    glideNote = -1;
    rampStepsLeft = 0;
    coefficientMadeThisFrame = true;
}

// Ends the held note but leaves the pitch history in place; `detectVibrato` ignores that history
// while no note is held.
void CorrectionEngine::releaseNote()
{
    currentRatio = 1.0f;
    currentNote = -1;
    resetGlide();
}

void CorrectionEngine::setParams (const CorrectionParams& p)
{
    // The two paths use the shared state differently, so nothing is carried over from one to the
    // other.
    if (p.reconstructed != params.reconstructed)
        reset();

    if (p.key != params.key || p.scaleType != params.scaleType || p.customMask != params.customMask)
    {
        // The second modulo wraps negative keys: -1 becomes 11.
        rotatedKey = ((p.key % 12) + 12) % 12;
        scaleType = p.scaleType;
        customMask = static_cast<std::uint16_t> (p.customMask & 0x0FFF);
        absoluteMask = ScaleQuantizer::absoluteMask (rotatedKey, scaleType, customMask);
        // Without this the stickiness towards the held note could keep a note that the new scale
        // does not contain. The ratio itself stays, so the sound need not jump.
        currentNote = -1;
    }
    // Stored last, since the tests above compare the new values with the old ones.
    params = p;
}

// Stretches the time constant of the note path's gradual retune; the period path does not use it.
// In mode 2 a constant of 80 ms becomes 9.6 ms.
float CorrectionEngine::timeScale() const noexcept
{
    switch (params.mode)
    {
        case 0: return 1.6f;
        case 2: return 0.12f;
        default: return 1.0f;
    }
}

// Scales the humanize setting for both paths: 40 % in mode 1 gives 0.28, while mode 2 gives 0 and
// so aims the raw pitch at the note.
float CorrectionEngine::humanizeScale() const noexcept
{
    switch (params.mode)
    {
        case 0: return 1.0f;
        case 2: return 0.0f;
        default: return 0.7f;
    }
}

bool CorrectionEngine::isAllowed (int note) const noexcept
{
    // Bit 0 stands for C. The double modulo keeps the shift within 0..11 for negative notes too.
    return (absoluteMask >> (((note % 12) + 12) % 12)) & 1;
}

Correction CorrectionEngine::process (const PitchFrame& frame)
{
    const float f = frame.frequency;
    const float n = frame.midiNote;

    if (params.correctionAmount <= kBypassAmount)
    {
        releaseNote();
        pendingNote = -1;
        pendingCount = 0;
        holdCounter = 0;
        return uncorrected (f, n, -1);
    }

    // Negating the whole condition sends a NaN frequency or clarity down the unvoiced branch as
    // well.
    if (! (frame.voiced && f > 0.0f && frame.clarity > minClarity))
    {
        pendingNote = -1;
        pendingCount = 0;
        // Bridge short dropouts with the last ratio rather than jumping back to 1.
        if (std::abs (currentRatio - 1.0f) > 0.0001f && holdCounter < holdFrames)
        {
            // `currentNote` survives the hold, so a voice that returns in time continues its note.
            // With `holdFrames` at 2 the third unvoiced frame releases it; a voiced frame sets the
            // counter back to 0.
            ++holdCounter;
            return { f, f > 0.0f ? n : 0.0f, currentRatio, centsOf (currentRatio),
                     f > 0.0f ? f * currentRatio : 0.0f, true, true, -1 };
        }
        releaseNote();
        return uncorrected (std::max (f, 0.0f), n, -1);
    }

    if (! params.reconstructed)
        return processNoteDomain (frame, followInput (n));
    // The period path derives its note number from the frequency, counted from 440 Hz whatever
    // `a4Hz` says.
    return processPeriodDomain (frame, followInput (12.0f * std::log2 (f / 440.0f) + 69.0f));
}

// Updates the average and counts changes of direction around it. It must run once per frame and
// before the chosen path, because it reads `currentNote` as the previous frame left it.
CorrectionEngine::PathInput CorrectionEngine::followInput (float x)
{
    const double dt = frameSeconds;
    // A new note or a jump of more than 0.75 semitones restarts the average at the input;
    // otherwise it would trail behind and look like a deviation.
    if (currentNote < 0 || std::abs (x - smoothedNote) > 0.75f)
    {
        smoothedNote = x;
        turnCounter = 0;
        lastDirection = 0;
    }
    else
        smoothedNote += followCoefficient (dt, 120.0) * (x - smoothedNote);

    const float deviation = x - smoothedNote;
    const int direction = deviation > 0.02f ? 1 : (deviation < -0.02f ? -1 : 0);
    timeSinceTurn += static_cast<float> (dt);
    if (direction != 0 && lastDirection != 0 && direction != lastDirection)
    {
        // Turns less than 0.2 s apart add up, to at most 4; a slower one starts again at 1. A 6 Hz
        // vibrato turns about every 83 ms, so its second turn already counts as wobbling.
        turnCounter = timeSinceTurn < 0.2f ? std::min (turnCounter, 3) + 1 : 1;
        timeSinceTurn = 0.0f;
    }
    // Small deviations leave the last direction in place, so a swing that passes slowly through
    // the middle still registers as a turn.
    if (direction != 0)
        lastDirection = direction;
    if (timeSinceTurn > 0.25f)
        turnCounter = 0;

    PathInput in;
    in.x = x;
    in.wobbles = timeSinceTurn <= 0.25f && turnCounter >= 2;
    in.hs = humanizeScale() * std::clamp (params.humanize / 100.0f, 0.0f, 1.0f);
    return in;
}

// Note domain -------------------------------------------------------------------

Correction CorrectionEngine::processNoteDomain (const PitchFrame& frame, const PathInput& in)
{
    // Works in note numbers: choose the note, let flex tune pass near pitches, weigh the amount by
    // clarity, then ease the ratio.
    const double dt = frameSeconds;
    const float f = frame.frequency;
    const float n = frame.midiNote;
    const float s = smoothedNote;
    const float hs = in.hs;

    const float a4 = std::clamp (params.a4Hz, 400.0f, 480.0f);
    // Shift of the note grid in semitones, about -0.32 for 432 Hz. It is subtracted before the
    // scale lookup and added back to the target.
    const float offset = 12.0f * std::log2 (a4 / 440.0f);
    holdCounter = 0;
    const int oldNote = currentNote;
    const bool hadNote = oldNote >= 0;

    // While the pitch wobbles, the note is chosen from the average, so a vibrato across a boundary
    // does not flip between notes.
    const float centre = in.wobbles ? s : n + hs * (s - n);

    int note = 0;
    float target = 0.0f;
    if (params.forcedNote >= 0.0f && std::isfinite (params.forcedNote))
    {
        // A forced pitch skips the scale, the stickiness and the `a4Hz` shift. It keeps its
        // fraction: 60.5 reports note 61 but aims at 60.5.
        note = static_cast<int> (std::lround (params.forcedNote));
        target = params.forcedNote;
    }
    else
    {
        const float r = centre - offset;
        note = ScaleQuantizer::nearestNote (absoluteMask, r);
        if (hadNote && oldNote != note)
        {
            // Slower retunes stick to the held note a little longer.
            const float margin = 0.03f + std::clamp (params.retuneMs / 30.0f, 0.0f, 1.0f) * (isHard() ? 0.0f : 0.12f);
            // At 80 ms outside mode 2 the margin is 0.15: an input of 60.55 is 0.55 from a held 60
            // and 0.45 from 61, so 60 stays until about 60.58.
            if (std::abs (static_cast<float> (oldNote) - r) <= std::abs (static_cast<float> (note) - r) + margin)
                note = oldNote;
        }
        target = static_cast<float> (note) + offset;
    }
    currentNote = note;

    // The window reaches half a semitone at 100 %. At 40 % it is 0.2, so 60.15 passes unchanged
    // when the target is 60.
    const float flexWindow = std::clamp (params.flexTune / 100.0f, 0.0f, 1.0f) / 2.0f;
    if (flexWindow > 0.0f && std::abs (target - n) <= flexWindow)
    {
        currentRatio = 1.0f;
        smootherNote = note;
        smootherFramesLeft = 0;
        smootherStage1 = smootherStage2 = 0.0f;
        return { f, n, 1.0f, 0.0f, f, false, false, note };
    }

    // Unclear frames are corrected less, except at full amount near 100 %.
    const float q = std::clamp ((params.correctionAmount - 90.0f) / 10.0f, 0.0f, 1.0f);
    // With the default limits a clarity of 0.5 weighs 0.5 up to an amount of 90 %, and 0.8 at 100
    // %. The lower bound prevents a division by zero when both limits are equal.
    const float span = std::max (1.0e-6f, (0.55f - fullClarity) * q + fullClarity - minClarity);
    const float weight = std::clamp ((frame.clarity - minClarity) / span, 0.0f, 1.0f);
    // A new note takes its first weight directly instead of fading in from an older one.
    if (! hadNote)
        clarityWeight = weight;
    clarityWeight += followCoefficient (dt, 20.0) * (weight - clarityWeight);
    const float k = std::clamp (params.correctionAmount / 100.0f * (isHard() ? 1.0f : clarityWeight), 0.0f, 1.0f);

    // At full strength this equals `target + hs * (n - s)`: humanize keeps part of the movement
    // around the average. With n 60.3, s 60.2, target 60 and hs 0.7 the result is 60.07.
    float out = n + k * ((s - n) * (1.0f - hs) + (target - s));
    const float rho = f > 1.0f ? limitRatio (hzFromMidi (out) / f) : 1.0f;

    const float retune = params.retuneMs;
    const float smoothing = params.smoothing;
    if (retune <= 0.5f)
    {
        float cents = 1200.0f * std::log2 (rho);
        if (smoothing <= 0.0f || ! hadNote || smoothing < 1.0f)
        {
            smootherNote = note;
            smootherFramesLeft = 0;
            smootherStage1 = smootherStage2 = cents;
        }
        else
        {
            // A note change is smoothed for 2·smoothing ms, then followed exactly.
            int framesLeft = smootherFramesLeft;
            // A smoothing of 20 ms with 10 ms frames lasts 4 frames. Another note change during
            // that time starts the count again.
            if (smootherNote != note)
                framesLeft = std::max (1, static_cast<int> (std::lround (2.0 * smoothing * 0.001 / dt)));
            smootherNote = note;
            // Keeping both stages at the current value gives the next note change its starting
            // point.
            if (framesLeft == 0)
                smootherStage1 = smootherStage2 = cents;
            else
            {
                --framesLeft;
                const float a = followCoefficient (dt, smoothing / 4.74);
                smootherStage1 += a * (cents - smootherStage1);
                smootherStage2 += a * (smootherStage1 - smootherStage2);
                cents = smootherStage2;
            }
            smootherFramesLeft = framesLeft;
        }
        currentRatio = std::pow (2.0f, cents / 1200.0f);
        // Here the reported note follows the smoothed value; in the gradual branch below it stays
        // the goal while the ratio still lags.
        out = n + cents / 100.0f;
    }
    else
    {
        const float u = std::clamp (retune / 10.0f, 0.0f, 1.0f);
        // Smoothing fades in as the retune time rises to 10 ms. Retune 80, smoothing 0 and hs 0.28
        // in mode 1 give 91.2 ms.
        const double tau = (hs / 2.0 + 1.0) * timeScale() * (u * std::max (smoothing, 0.0f) + retune);
        currentRatio += followCoefficient (dt, tau) * (rho - currentRatio);
    }
    // The ratio feeds back into itself, so a single NaN would otherwise persist.
    if (! std::isfinite (currentRatio))
        currentRatio = 1.0f;
    const float ratio = limitRatio (currentRatio);

    return { static_cast<float> (hzFromMidi (out)), out, ratio, centsOf (ratio), f * ratio, k > 0.001f, false, note };
}

// Period domain -----------------------------------------------------------------

bool CorrectionEngine::detectVibrato (float x, float& centre)
{
    // Looks for a swing in the last 0.3 s or so, before the current frame is stored. `centre` is
    // written only when the input fits the recent range, so the caller must preset it.
    const double dt = frameSeconds;
    const int fps = dt <= 0.0001 ? 10000 : std::max (1, static_cast<int> (std::lround (1.0 / dt)));
    const int span = std::min (63, static_cast<int> (0.3 * fps));
    // At 10 ms per frame the window runs from 30 frames back to 4; the newest entries are left
    // out.
    const int guard = fps / 25;
    const int count = currentNote >= 0 ? historyCount : 0;
    const int size = static_cast<int> (noteHistory.size());

    bool vibrato = false;
    bool restart = false;
    if (count > span / 2)
    {
        const int m = std::min (span, count - 1);
        if (m < guard)
            restart = true;
        else
        {
            auto entry = [&] (int back) { return noteHistory[static_cast<size_t> (((historyWrite - 1 - back) % size + size) % size)]; };
            float hi = entry (m), lo = hi;
            for (int back = m; back >= guard; --back)
            {
                hi = std::max (hi, entry (back));
                lo = std::min (lo, entry (back));
            }
            const float mid = (hi + lo) / 2.0f;
            int changes = 0, sign = 0;
            for (int back = m; back >= guard; --back)
            {
                const float d = entry (back) - mid;
                if (std::abs (d) <= 0.1f)
                    continue; // near the middle: keeps the previous sign
                const int s = d > 0.0f ? 1 : -1;
                if (sign != 0 && s != sign)
                    ++changes;
                sign = s;
            }

            // Leaving the recent range by more than 0.4 semitones counts as moving to another
            // pitch, so the history restarts from this frame.
            if (x > hi + 0.4f || x < lo - 0.4f)
                restart = true;
            else
            {
                const float width = hi - lo;
                // A swing from 59.7 to 60.3 is 0.6 wide and qualifies if it crossed the middle at
                // least twice and the input lies within 59.6..60.4.
                vibrato = changes >= 2 && x >= lo - 0.1f && x <= hi + 0.1f && width >= 0.25f && width <= 1.4f;
                centre = mid;
            }
        }
    }

    noteHistory[static_cast<size_t> (historyWrite)] = x;
    historyWrite = (historyWrite + 1) % size;
    historyCount = restart ? 1 : std::min (count, size - 1) + 1;
    return vibrato;
}

Correction CorrectionEngine::processPeriodDomain (const PitchFrame& frame, const PathInput& in)
{
    const double dt = frameSeconds;
    const float f = frame.frequency;
    const float x = in.x;
    const float s = smoothedNote;
    const float hs = in.hs;

    float vibratoCentre = x;
    const bool vibrato = detectVibrato (x, vibratoCentre);

    float centre;
    if (vibrato && ! isHard() && hs <= 0.0f)
        centre = vibratoCentre;
    else if (in.wobbles && hs > 0.0f)
        centre = s;
    else
        centre = x + hs * (s - x);

    // Flex tune maps the actual input period, so it needs the raw frequency rather than the
    // steadied centre.
    const double reference = params.flexTune > 0.0f ? static_cast<double> (f) : hzFromMidi (centre);
    const double a4 = std::clamp (static_cast<double> (params.a4Hz), 400.0, 480.0);
    const bool forced = params.forcedNote >= 0.0f && std::isfinite (params.forcedNote);

    // Nearest allowed note in the period domain: the boundary between two
    // notes lies where the input period is the mean of their periods.
    int note = -1;
    double targetHz = 0.0;
    bool hasTarget = false;
    const double m = 12.0 * std::log2 (reference / a4) + 69.0;
    if (reference > 0.0 && std::isfinite (reference) && std::isfinite (m) && std::abs (m) <= 10000.0)
    {
        const int lo = static_cast<int> (std::floor (m));
        // Each search covers all twelve pitch classes, so the octave defaults apply only when the
        // mask is empty.
        int below = lo - 12;
        for (int i = lo; i >= lo - 11; --i)
            if (isAllowed (i)) { below = i; break; }
        int above = lo + 13;
        for (int i = lo + 1; i <= lo + 12; ++i)
            if (isAllowed (i)) { above = i; break; }

        const double tb = 1.0 / hzFromMidi (below, a4);
        const double ta = 1.0 / hzFromMidi (above, a4);
        // Between 440 and 466.16 Hz the boundary is about 452.70 Hz; an input exactly on it goes
        // to the upper note.
        const double tm = (ta + tb) / 2.0;
        const double tin = 1.0 / reference;
        note = tin <= tm ? above : below;

        const double v = std::min (static_cast<double> (params.flexTune) / 100.0, 1.0);
        double period = note == above ? ta : tb;
        // At 100 % the period equals the input's. At 50 % the distance from the boundary doubles,
        // so inputs from halfway to the note onwards land on it.
        if (v > 0.0)
            period = std::clamp (tm + (tin - tm) / v, ta, tb); // small flex values pull towards a note
        targetHz = 1.0 / period;
        hasTarget = true;
    }
    if (forced)
    {
        note = static_cast<int> (std::lround (params.forcedNote));
        targetHz = hzFromMidi (params.forcedNote);
        hasTarget = true;
    }
    if (! hasTarget)
    {
        reset();
        return { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, false, false, -1 };
    }

    const bool freeNote = ! forced && params.flexTune <= 0.0f && currentNote >= 0;
    const double currentHz = currentNote >= 0 ? hzFromMidi (currentNote, a4) : 0.0;
    if (freeNote && note != currentNote)
    {
        // The frequency whose period is the mean of both notes' periods. The input must pass it by
        // more than 1.5 cents to leave the held note: from 440 Hz upwards, at about 453.1 Hz.
        const double meanPeriodHz = 2.0 * currentHz * targetHz / (currentHz + targetHz);
        const double d = 1200.0 * std::log2 (reference / meanPeriodHz);
        if ((note > currentNote && d <= 1.5) || (note < currentNote && d >= -1.5))
        {
            note = currentNote;
            targetHz = currentHz;
        }
    }

    // The two requests must come in consecutive frames, as a frame that stays on the held note
    // clears the pending one. Wider steps pass at once.
    if (params.ultraFraction >= 0.5f && freeNote && std::abs (note - currentNote) >= 1 && std::abs (note - currentNote) <= 2)
    {
        // At ultra speed a one- or two-semitone step must be asked for twice.
        if (pendingNote == note && pendingCount >= 1)
        {
            pendingNote = -1;
            pendingCount = 0;
        }
        else
        {
            pendingNote = note;
            pendingCount = 1;
            note = currentNote;
            targetHz = currentHz;
        }
    }
    else
    {
        pendingNote = -1;
        pendingCount = 0;
    }

    const double retune = params.retuneMs;
    const double smoothing = params.smoothing;
    // Must run before `currentNote` is overwritten. A smoothing of 25 ms with 10 ms frames
    // lengthens the glide for 3 frames.
    if (currentNote >= 0 && note != currentNote && retune > 0.0)
        extensionFramesLeft = std::max (0, static_cast<int> (std::ceil (smoothing * 0.001 / dt)));
    double extension = 0.0;
    if (retune > 0.0 && extensionFramesLeft > 0)
    {
        extension = std::max (smoothing, 0.0);
        --extensionFramesLeft;
    }
    if (retune <= 0.0)
        extensionFramesLeft = 0;

    currentNote = note;
    holdCounter = 0;

    const double amount = std::clamp (params.correctionAmount / 100.0, 0.0, 1.0);
    const double targetMidi = targetHz > 0.0 ? 12.0 * std::log2 (targetHz / 440.0) + 69.0 : 0.0;
    // With target 60, x 60.4, s 60.3 and hs 0.5 the shift is -0.35, which keeps half of the 0.1 of
    // movement around the average.
    const double shift = params.flexTune < 100.0f ? (targetMidi - x) + hs * (x - s) : 0.0;
    const double rho = limitRatio (std::pow (2.0, amount * shift / 12.0));

    const float ratio = limitRatio (glide (rho, note, retune, extension, hs));
    currentRatio = ratio;
    const float out = f * ratio;
    return { out, out > 0.0f ? 12.0f * std::log2 (out / 440.0f) + 69.0f : 0.0f, ratio, centsOf (ratio), out,
             amount > 0.001 && params.flexTune < 100.0f, false, note };
}

// Moves `glidedRatio` exponentially towards the target, in ticks finer than a frame, and returns
// it. An unusable target or sample rate resets the glide and yields 1.
double CorrectionEngine::glide (double target, int note, double retuneMs, double extensionMs, float hs)
{
    if (! (target > 0.0 && std::isfinite (target)) || ! (sampleRate >= 1000.0 && std::isfinite (sampleRate)))
    {
        resetGlide();
        return 1.0;
    }

    const double t1 = std::clamp (std::max (retuneMs, 0.0) + extensionMs, 0.0, 10000.0);
    const double t2 = std::clamp (static_cast<double> (hs) * 100.0, 0.0, 10000.0);
    if (t1 <= 0.0)
    {
        resetGlide();
        // Set after the reset, which puts the ratio back to 1, so that a later glide starts from
        // here.
        glidedRatio = target;
        return glidedRatio;
    }

    // One tick per 5 samples. t1 is the half-life of the remaining distance; it
    // lengthens towards t1 + t2 over 0.4 s so that humanize lets the note settle late.
    const double controlRate = sampleRate / 5.0;
    const double a1 = std::pow (2.0, -1.0 / (t1 * 0.001 * controlRate));
    const double a2 = std::pow (2.0, -1.0 / ((t1 + t2) * 0.001 * controlRate));
    const int steps = std::max (1, static_cast<int> (0.4 * controlRate));
    // A new note or changed times restart the ramp at the fast coefficient; a target that merely
    // drifts within the same note does not.
    if (note != glideNote || std::abs (t1 - glideT1Ms) > 1.0e-9 || std::abs (t2 - glideT2Ms) > 1.0e-9)
    {
        glideCoefficient = a1;
        rampStepsLeft = steps;
        glideNote = note;
        glideT1Ms = t1;
        glideT2Ms = t2;
        coefficientMadeThisFrame = true;
    }

    const long samples = std::lround (frameSeconds * sampleRate);
    // At 44100 Hz a 10 ms frame holds 441 samples, or 88.2 ticks: 88 run now and 0.2 carries over,
    // so the glide speed does not depend on rounding.
    const double ticks = static_cast<double> (std::max (samples, 0L)) / 5.0 + tickRemainder;
    const int k = static_cast<int> (ticks);
    tickRemainder = ticks - k;
    if (k < 1)
        return glidedRatio;

    double g = 1.0;
    for (int i = 0; i < k; ++i)
    {
        // The first tick after a restart uses the coefficient as set; the ramp begins with the one
        // after it.
        if (rampStepsLeft > 0 && ! coefficientMadeThisFrame)
        {
            glideCoefficient += (a2 - a1) / steps;
            --rampStepsLeft;
        }
        coefficientMadeThisFrame = false;
        g *= std::clamp (glideCoefficient, 0.0, 1.0);
    }
    // The target is constant within the frame, so the ticks' factors can be multiplied first and
    // applied once: from 1.0 towards 1.06 with g 0.5 gives 1.03.
    glidedRatio = target + (glidedRatio - target) * g;
    return glidedRatio;
}
} // namespace kelmora::dsp
