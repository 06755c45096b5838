#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/document/ManualDocument.h"

#include <juce_core/juce_core.h>

namespace kelmora::ui
{
/** The catalog name of a kind ("Solo Melody"). */
juce::String algorithmName (manual::AlgorithmKind kind);

/** The kind the notes are edited as: the request, or the classification's choice while automatic, made usable. */
manual::AlgorithmKind editedAs (const manual::ManualDocument::AlgorithmState& state);

/** How the workspace words a classification of the take: the detected kind, how sure
    the classification is, and the kind the notes are edited as. */
juce::String algorithmNote (const manual::ManualDocument::AlgorithmState& state);

/** The Algorithm button's text: the requested kind's name, or "Auto" / "Auto: " + the
    chosen kind (with " ?" when the classification asks for a review). */
juce::String algorithmButtonText (const manual::ManualDocument::AlgorithmState& state);

/** The Algorithm button's tooltip: what the button is for, the classification and, when
    automatic asks for a review, the note and the advice to review. */
juce::String algorithmTooltip (const manual::ManualDocument::AlgorithmState& state);

/** What one event of an algorithm is called in counts: "note", "hit" or "region". */
juce::String eventNoun (const manual::Capabilities& abilities);

/** The read-out of one selected note: corrected name, cents and level of a pitched
    algorithm, else start time, (pitch move,) and level. */
juce::String noteReadout (const manual::ManualDocument::Note& note, const manual::Capabilities& abilities);

/** The read-out's tooltip: the detected pitch and how sure the analysis was of it. */
juce::String noteReadoutTip (const manual::ManualDocument::Note& note);

/** The status line's warning about clipping edits, for a linear peak above 1 at a time. */
juce::String clipText (float clipPeak, double clipPeakTime);

/** The status line's note that the take plays from the copy carried in the project. */
inline constexpr const char* originalMissingText = "Original missing: playing the project's copy";

/** A whole percentage of a 0..1 value, rounded in single precision, ties to even. */
int wholePercent (float fraction);
} // namespace kelmora::ui
