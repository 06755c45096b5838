/*
 * Holds the property and type names under which note data, time handles and region edits are
 * stored in the document's trees, shared so that reading and writing code use the same text. The
 * text is the stored key: changing one makes trees written with the old text look as if the
 * property were absent. Some texts differ from their constant, such as gainDb for idGain.
 */
#pragma once

#include <juce_core/juce_core.h>

/*
    Property and type names of the document's trees. Private to the document's
    own source files (the class is split over several), which is why they live
    in a header rather than in one file's anonymous namespace.
*/
namespace kelmora::manual::documentIds
{
inline const juce::Identifier idNote { "NOTE" };
inline const juce::Identifier idId { "id" };
inline const juce::Identifier idStart { "start" };
inline const juce::Identifier idEnd { "end" };
inline const juce::Identifier idCentre { "centre" };
inline const juce::Identifier idConfidence { "confidence" };
inline const juce::Identifier idTranspose { "transpose" };
inline const juce::Identifier idVibrato { "vibrato" };
inline const juce::Identifier idDrift { "drift" };
inline const juce::Identifier idFormant { "formant" };
inline const juce::Identifier idGlide { "glide" };
inline const juce::Identifier idGain { "gainDb" };
inline const juce::Identifier idTimeOffset { "timeOffset" };
inline const juce::Identifier idDurationScale { "durationScale" };
inline const juce::Identifier idFadeIn { "fadeInSeconds" };
inline const juce::Identifier idFadeOut { "fadeOutSeconds" };
inline const juce::Identifier idFadeCurve { "fadeCurve" };
inline const juce::Identifier idAttack { "attackSpeed" };
inline const juce::Identifier idSibilant { "sibilantDb" };
inline const juce::Identifier idBreath { "breathDb" };
inline const juce::Identifier idOctaveFix { "octaveFix" };
// The pitch edits set and remove the centre and target together, as the amount means nothing
// without its target; the drift amount stands by itself.
inline const juce::Identifier idMacroCentre { "macroCentre" };
inline const juce::Identifier idMacroTarget { "macroTarget" };
inline const juce::Identifier idMacroDrift { "macroDrift" };
inline const juce::Identifier idLevelTransition { "levelTransition" };
// Levelling writes or removes these three as a group, and a missing delta means the note is not
// levelled.
inline const juce::Identifier idLevelDelta { "levelDelta" };
inline const juce::Identifier idLevelLift { "levelLift" };
inline const juce::Identifier idLevelReduce { "levelReduce" };
// Present only while on; switching it off removes the property.
inline const juce::Identifier idHardStart { "hardStart" };

inline const juce::Identifier idNotes { "NOTES" };
inline const juce::Identifier idTimeHandle { "TIME_HANDLE" };
inline const juce::Identifier idHandleSource { "source" };
inline const juce::Identifier idHandlePlayback { "playback" };

inline const juce::Identifier idRegionEdits { "REGION_EDITS" };
inline const juce::Identifier idRegion { "REGION" };
inline const juce::Identifier idKind { "kind" };
inline const juce::Identifier idEnabled { "enabled" };
inline const juce::Identifier idVocal { "vocal" };
} // namespace kelmora::manual::documentIds
