/*
 * Builds the callbacks through which a radial menu previews and performs edits on a roll. The void
 * callbacks go through onRoll, which looks up the weak reference at call time; stepOf does its own
 * lookup because it has a result to return. Edits finish in the roll's edited(), while previews
 * change a copy of the notes and hand it to showRadialPreview, leaving the document as it was.
 */
#include "ui/roll/RadialRollFunctions.h"

namespace kelmora::ui
{
std::function<void()> onRoll (RollReference roll, std::function<void (ManualRoll&)> effect)
{
    return [roll, effect = std::move (effect)]
    {
        if (auto* target = roll.get())
            effect (*target);
    };
}

std::function<void()> editOf (RollReference roll, DocumentEdit edit)
{
    return onRoll (std::move (roll), [edit = std::move (edit)] (ManualRoll& target)
    {
        // Copied before the edit runs, so the list stays fixed even if the selection changes
        // during the edit.
        const std::vector<juce::int64> ids (target.selection.begin(), target.selection.end());
        target.edited (edit (target.session.document, ids));
    });
}

void showRadialPreview (ManualRoll& roll, std::vector<manual::ManualDocument::Note> notes)
{
    roll.radialPreview = std::move (notes);
    ++roll.radialPreviewSerial;
    roll.repaint();
}

std::function<void()> previewOf (RollReference roll, NoteEdit edit)
{
    return onRoll (std::move (roll), [edit = std::move (edit)] (ManualRoll& target)
    {
        auto notes = target.session.document.getNotes();
        for (auto& note : notes)
            if (target.selection.count (note.id) > 0)
                edit (note);
        showRadialPreview (target, std::move (notes));
    });
}

std::function<void()> plannedPreviewOf (RollReference roll, std::vector<manual::ManualDocument::Note> planned)
{
    // The captured list is const inside the lambda, so a run copies it and the function can be
    // called again.
    return onRoll (std::move (roll), [planned = std::move (planned)] (ManualRoll& target) { showRadialPreview (target, planned); });
}

std::function<bool (int, bool)> stepOf (RollReference roll, std::function<bool (ManualRoll&, int)> operation)
{
    return [roll, operation = std::move (operation)] (int steps, bool repeated)
    {
        auto* target = roll.get();
        if (target == nullptr)
            return false;
        auto& document = target->session.document;
        const bool merging = document.mergeEdits;
        // Restored only after edited(), so the edit tail still runs under this flag and later
        // edits get the previous setting back.
        document.mergeEdits = repeated;
        const bool changed = operation (*target, steps);
        target->edited (changed);
        document.mergeEdits = merging;
        return changed;
    };
}
} // namespace kelmora::ui
