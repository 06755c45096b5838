/*
 * Settles which engine a take is edited with. chooseAlgorithm fills in the classification it is
 * given, testing first whether the detected kind is built, then its confidence, and only then
 * stepping to a safer kind. engineFor weighs such a choice against a forced kind and the requested
 * one.
 */
#include "manual/session/EngineChoice.h"

namespace kelmora::manual
{
namespace
{
juce::String nameOf (AlgorithmKind kind)
{
    return juce::String::fromUTF8 (algorithmInfo (kind).name);
}

/** The engine a guess falls back to when the detection is unsure. */
AlgorithmKind safeFallback (AlgorithmKind detected, const SourceClassification& c)
{
    auto kind = detected;
    // One step at most: tuned rhythm stops at rhythmic, while a rhythmic guess becomes general and
    // can still end as solo melody below.
    if (kind == AlgorithmKind::rhythmic)
        kind = AlgorithmKind::general;
    else if (kind == AlgorithmKind::tunedRhythm)
        kind = AlgorithmKind::rhythmic;

    const bool oneCleanVoice = c.voicedShare >= 0.6f && c.tonalShare >= 0.9f && c.polyShare <= 0.05f
                               && c.medianFlatness < 0.05f;
    if (kind == AlgorithmKind::general && oneCleanVoice)
        kind = AlgorithmKind::soloMelody;
    return kind;
}

juce::String unsureNote (const SourceClassification& c)
{
    if (c.reasons.contains ("Mostly silence: nothing to judge", false) || c.voicedShare < 0.02f)
        return "No pitched audio found";

    const auto detail = c.choice == c.kind
                            ? "edited as " + nameOf (c.choice)
                            : "likely " + nameOf (c.kind) + ", edited as " + nameOf (c.choice) + " to be safe";
    return "Not sure (" + pc (c.confidence) + "): " + detail + "; review the algorithm";
}
} // namespace

void chooseAlgorithm (SourceClassification& c)
{
    if (! algorithmInfo (c.kind).built)
    {
        // Experimental engines are used only when the user asks for one.
        c.choice = AlgorithmKind::general;
        c.review = true;
        c.note = "Detected " + nameOf (c.kind) + ", whose per-note editing is not built: edited as General regions";
        return;
    }

    // A confidence of exactly 0.6 passes; review and note then stay as the caller passed them.
    if (c.confidence >= confidentClassification)
    {
        c.choice = c.kind;
        return;
    }

    c.choice = safeFallback (c.kind, c);
    c.review = true;
    // The note names c.choice, so the fallback must be stored first.
    c.note = unsureNote (c);
}

AlgorithmKind engineFor (AlgorithmKind requested, std::optional<AlgorithmKind> forced, AlgorithmKind chosen)
{
    // Returned without usableAlgorithm, which only an explicit request goes through.
    if (forced.has_value())
        return *forced;
    return requested == AlgorithmKind::automatic ? chosen : usableAlgorithm (requested);
}
} // namespace kelmora::manual
