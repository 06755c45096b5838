/*
 * Builds the user-facing wording for a take's algorithm classification, its selected note and its
 * clipping warning. The functions keep no state of their own: each derives its text from the
 * arguments and the algorithm catalog. The tooltip embeds the longer classification note, which in
 * turn relies on the same resolution of request and choice that decides how notes are edited.
 */
#include "ui/workspace/WorkspaceTexts.h"

#include "manual/render/NoteTerms.h"
#include "ui/roll/RollTexts.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
using manual::AlgorithmKind;

bool inCatalog (AlgorithmKind kind)
{
    return (int) kind >= 0 && (int) kind <= 6;
}
} // namespace

juce::String algorithmName (AlgorithmKind kind)
{
    return juce::String::fromUTF8 (manual::algorithmInfo (kind).name);
}

AlgorithmKind editedAs (const manual::ManualDocument::AlgorithmState& state)
{
    // An explicit request wins over the classification's choice; either one still passes through
    // usableAlgorithm, so the result can differ from what was asked for.
    return manual::usableAlgorithm (state.requested == AlgorithmKind::automatic ? state.choice : state.requested);
}

int wholePercent (float fraction)
{
    // In the default rounding mode 0.125 gives 12.5 and then 12, while 0.375 gives 37.5 and then
    // 38.
    return (int) std::nearbyint (fraction * 100.0f);
}

juce::String algorithmNote (const manual::ManualDocument::AlgorithmState& state)
{
    const auto detected = state.detected;
    const auto effective = editedAs (state);
    // The range check runs first, so the built flag is looked up only for kinds numbered 0 to 6.
    if (inCatalog (detected) && ! manual::algorithmInfo (detected).built)
        return "Detected " + algorithmName (detected) + ", whose per-note editing is not built: edited as "
               + algorithmName (effective) + " regions";

    const auto unsure = "Not sure (" + juce::String (wholePercent (state.confidence)) + " %)";
    if (effective == detected)
        return unsure + ": edited as " + algorithmName (effective);
    return unsure + ": likely " + algorithmName (detected) + ", edited as " + algorithmName (effective) + " to be safe";
}

juce::String algorithmButtonText (const manual::ManualDocument::AlgorithmState& state)
{
    // An explicit request is shown as it stands, without usableAlgorithm, so it can differ from
    // the kind editedAs returns.
    if (state.requested != AlgorithmKind::automatic)
        return algorithmName (state.requested);
    if (! state.classified)
        return "Auto";
    return "Auto: " + algorithmName (manual::usableAlgorithm (state.choice)) + (state.review ? " ?" : "");
}

juce::String algorithmTooltip (const manual::ManualDocument::AlgorithmState& state)
{
    juce::String tip ("Algorithm: how this source is analysed and edited.");
    if (state.classified)
        tip << "\nDetected " << algorithmName (state.detected) << " (" << wholePercent (state.confidence)
            << " %): " << state.reasons.joinIntoString ("; ");
    if (state.requested == AlgorithmKind::automatic && state.review)
        tip << "\n" << algorithmNote (state) << ". Review: pick the algorithm that fits from this menu.";
    return tip;
}

juce::String eventNoun (const manual::Capabilities& abilities)
{
    // Chords are tested before pitched, so an engine with both still counts notes.
    if (! abilities.engineEvents || abilities.chords)
        return "note";
    if (abilities.pitched)
        return "hit";
    return abilities.pitchEdit ? "region" : "hit";
}

juce::String noteReadout (const manual::ManualDocument::Note& note, const manual::Capabilities& abilities)
{
    // The shift is in semitones: 0.25 reads as 25 c for a pitched algorithm, or 0.25 st otherwise.
    const auto shift = manual::noteStep (note);
    const auto level = juce::String (manual::noteGainDb (note), 1) + " dB";
    if (abilities.pitched)
        return noteName (note.centre + shift) + "   " + juce::String (juce::roundToInt (shift * 100.0)) + " c   "
               + level;

    juce::String text = juce::String (note.start + note.timeOffset, 3) + " s   ";
    if (abilities.pitchEdit)
        text << juce::String (shift, 2) << " st   ";
    return text + level;
}

juce::String noteReadoutTip (const manual::ManualDocument::Note& note)
{
    return "Original: " + noteName (note.centre) + "; confidence "
           + juce::String (juce::roundToInt (note.confidence * 100.0f)) + "%";
}

juce::String clipText (float clipPeak, double clipPeakTime)
{
    // A linear peak of 1.25 gives about 1.9 dB; the floor turns the minus infinity of a zero peak
    // into -100.
    const auto db = std::max (20.0 * std::log10 ((double) clipPeak), -100.0);
    return "Edits clip: peak +" + juce::String (db, 1) + " dBFS at " + juce::String (clipPeakTime, 2)
           + " s; lower the gain there";
}
} // namespace kelmora::ui
