/*
 * Turns the finished measures of a take into an algorithm, a confidence and the sentences shown
 * for it. The rules form one if-else chain that reads the record and writes its outcome through a
 * single helper, so a rule's place in the chain is part of its meaning. Small text helpers format
 * the numbers inside the sentences.
 */
#include "manual/analysis/SourceClassificationRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelmora::manual
{
juce::String pc (float share)
{
    // nearbyint rounds halves to even in the default rounding mode: 12.5 gives 12.
    return juce::String ((int) std::nearbyint (share * 100.0f)) + " %";
}

namespace classification
{
    namespace
    {
        juce::String oneDecimal (float value) { return juce::String ((double) value, 1); }

        /** Six significant digits without trailing zeros: 23.4567 stays, 30.0 becomes 30. */
        juce::String shortNumber (float value)
        {
            char text[32];
            std::snprintf (text, sizeof (text), "%g", (double) value);
            return text;
        }

        // Keeps a decided result apart from the lower values used for silent or unjudged takes: a
        // sum of 1.2 becomes 0.97, and one of 0.1 becomes 0.35.
        float limit (float x) { return x < 0.35f ? 0.35f : std::min (x, 0.97f); }

        void set (SourceClassification& c, AlgorithmKind kind, float confidence, juce::StringArray reasons)
        {
            c.kind = kind;
            c.confidence = limit (confidence);
            c.reasons = std::move (reasons);
        }
    } // namespace

    // The order carries meaning. The mix rule for several pitches stands before the polyphonic
    // rule, which has the same limits on p and t; swapped, a band with drums could be taken for
    // one instrument. The last rhythmic rule repeats the first one's limits on r and t without the
    // voicing limit, so it is reached only with v at 0.3 or more. The final branch takes what is
    // left, with a fixed confidence of 0.45.
    void decide (SourceClassification& c)
    {
        const float v = c.voicedShare, r = c.onsetRate, b = c.broadbandShare, t = c.tonalShare, p = c.polyShare,
                    d = c.decayDbPerSecond, ta = c.tailTonalShare, s = c.tailSpreadSemitones,
                    dp = c.drumOverPitchShare, fa = c.fastAttackShare, f = c.medianFlatness;
        const auto repeatedAttacks = "Repeated attacks (" + oneDecimal (r) + " per second)";
        const auto severalPitches = "Several pitches at once in " + pc (p) + " of tonal moments";
        const auto oneClearPitch = "One clear pitch most of the time (" + pc (v) + " of the sound voiced)";
        const auto littlePitch = "Little steady pitch (" + pc (t) + " tonal)";

        // The confidence grows with how far the measures pass their limits. With r = 3.5, t = 0.2
        // and b = 0.5 it is 0.55 + 0.1 + 0.5 × 0.15 = 0.725. The condition ensures that the larger
        // of the two margins is not negative.
        if (r >= 1.5f && v < 0.3f && (b >= 0.4f || t < 0.35f))
            set (c, AlgorithmKind::rhythmic, 0.55f + 0.05f * (r - 1.5f) + 0.5f * std::max (0.35f - t, b - 0.4f),
                 { repeatedAttacks, b >= 0.4f ? "Most of them broadband hits (" + pc (b) + ")" : littlePitch });
        else if (r >= 1.2f && ta >= 0.7f && b < 0.3f && p < 0.15f && d >= 15.0f && (s <= 1.0f || v < 0.3f))
        {
            juce::StringArray reasons { repeatedAttacks, "Pitched tails that die away fast (" + shortNumber (d) + " dB/s)" };
            // A spread of -1 means that no tail had enough pitches to measure. It passes the limit
            // of one semitone in the condition, so the sentence about held pitch has to be left
            // out here.
            if (s >= 0.0f)
                reasons.add ("Each tail holds its pitch (within " + oneDecimal (s) + " st)");
            // With d = 25 and ta = 0.8 this gives 0.65 + 0.1 + 0.03 = 0.78.
            set (c, AlgorithmKind::tunedRhythm, 0.65f + 0.01f * (d - 15.0f) + 0.3f * (ta - 0.7f), reasons);
        }
        else if (p >= 0.35f && t >= 0.3f && (b >= 0.3f || dp >= 0.25f || fa >= 0.5f))
            set (c, AlgorithmKind::general, 0.55f + 0.3f * (p - 0.35f),
                 { severalPitches, "With drum-like hits over them: a mix, not one instrument" });
        else if (v >= 0.3f && dp >= 0.25f && (p >= 0.1f || fa >= 0.5f))
            set (c, AlgorithmKind::general, 0.45f + (dp - 0.25f) + 0.5f * p,
                 { "Drum-like hits over sustained pitch in " + pc (dp) + " of the attacks",
                   "Other pitches alongside at times (" + pc (p) + " of tonal moments): a mix, not one instrument" });
        else if (p >= 0.35f && t >= 0.3f && f < 0.25f)
            set (c, d < 10.0f ? AlgorithmKind::polySustain : AlgorithmKind::polyAttack, 0.55f + 0.6f * (p - 0.35f),
                 { severalPitches, d < 10.0f ? juce::String ("Notes are held") : "Notes are struck and decay (" + shortNumber (d) + " dB/s)" });
        else if (v >= 0.45f && p < 0.25f)
            set (c, AlgorithmKind::soloMelody, 0.55f + 0.6f * (v - 0.45f) + (0.25f - p),
                 { oneClearPitch, "Rarely a second simultaneous pitch (" + pc (p) + " of tonal moments)" });
        else if (v >= 0.6f && p < 0.35f)
            set (c, AlgorithmKind::soloMelody, 0.45f + 0.3f * (v - 0.6f) + 0.5f * (0.35f - p),
                 { oneClearPitch, "Other sounds under it at times (" + pc (p) + " of tonal moments)" });
        else if (r >= 1.5f && t < 0.35f)
            set (c, AlgorithmKind::rhythmic, 0.55f + 0.05f * (r - 1.5f) + (0.35f - t), { repeatedAttacks, littlePitch });
        else
            set (c, AlgorithmKind::general, 0.45f,
                 { "No single clear type: " + pc (v) + " voiced, " + oneDecimal (r) + " attacks/s, " + pc (p) + " with several pitches" });
    }
} // namespace classification
} // namespace kelmora::manual
