#pragma once

#include "ui/roll/ManualRoll.h"

#include <functional>
#include <vector>

namespace kelmora::ui
{
/**
    The functions a radial model stores to reach its roll. Each holds a weak reference to the
    roll and does nothing (returns false) once the roll is gone; each reads the roll's selection
    and the document when it runs, not when it was made. Message thread.
*/
using RollReference = juce::WeakReference<ManualRoll>;

/** One change of the listed notes; whether anything changed. */
using DocumentEdit = std::function<bool (manual::ManualDocument& document, const std::vector<juce::int64>& ids)>;

/** A change of one note in a preview. */
using NoteEdit = std::function<void (manual::ManualDocument::Note& note)>;

/** Runs effect on the roll while it exists. */
std::function<void()> onRoll (RollReference roll, std::function<void (ManualRoll&)> effect);

/** The edit sequence: the selected ids in ascending order, the edit, then the roll's edit tail
    (the session told only when something changed, the selection pruned and announced, a repaint). */
std::function<void()> editOf (RollReference roll, DocumentEdit edit);

/** Shows on the roll the document's notes with edit applied to every selected note. */
std::function<void()> previewOf (RollReference roll, NoteEdit edit);

/** Shows on the roll a note list planned when the function was made. */
std::function<void()> plannedPreviewOf (RollReference roll, std::vector<manual::ManualDocument::Note> planned);

/** A wheel step: operation runs with the document's mergeEdits set to the repeated flag (so a
    continued burst joins the previous undo step of its name), followed by the roll's edit tail;
    returns the operation's result. */
std::function<bool (int steps, bool repeated)> stepOf (RollReference roll, std::function<bool (ManualRoll&, int steps)> operation);

/** Stores a preview on the roll (replacing any), advances its serial and repaints. */
void showRadialPreview (ManualRoll& roll, std::vector<manual::ManualDocument::Note> notes);
} // namespace kelmora::ui
