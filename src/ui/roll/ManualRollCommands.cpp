/*
 * Carries out the roll's editing commands on the selected notes: pasting copied edits, resetting,
 * quantizing, removing, transposing, shaping, joining and stepping through undo history. A command
 * checks the selected ids against the document, then changes it through the document's own methods
 * or by writing note properties inside one named undo transaction. The commands report through
 * edited(), passing true after a write and false when they refuse. Paste, reset, quantize and
 * remove do all their refusing before the first write, so a stale selection cannot leave half an
 * edit behind.
 */
#include "ui/roll/ManualRoll.h"

#include "manual/document/ManualDocumentIds.h"
#include "manual/document/ManualDocumentLimits.h"
#include "ui/radial/RadialNoteMenu.h"
#include "ui/theme/Popups.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
namespace ids = manual::documentIds;
namespace limits = manual::documentLimits;
using Document = manual::ManualDocument;
using Shape = Document::Shape;

/** The NOTE child with that id; an invalid tree when there is none. */
juce::ValueTree noteTreeOf (const Document& document, juce::int64 id)
{
    for (const auto& child : document.notes)
        if (child.hasType (ids::idNote) && (juce::int64) child[ids::idId] == id)
            return child;
    return {};
}

// The leveling part is scaled by levelLift when it raises the note and by levelReduce otherwise,
// and only the sum is clamped. With gainDb 20, levelDelta 10 and levelLift 0.8 the sum is 28,
// which is held to 24.
double effectiveGain (const Document::Note& note)
{
    const auto level = note.levelDelta * (note.levelDelta > 0.0 ? note.levelLift : note.levelReduce);
    return std::clamp (note.gainDb + level, -60.0, 24.0);
}

// Compares what the edits amount to, not how they are stored: gainDb 2 without leveling equals
// gainDb 0 with levelDelta 4 and levelLift 0.5. Timing, attack and glide are not compared, so a
// difference there does not count.
bool editsDiffer (const Document::Note& a, const Document::Note& b)
{
    constexpr double tolerance = 1e-6;
    const auto differs = [] (double x, double y) { return std::abs (x - y) > tolerance; };
    return differs (manual::noteStep (a), manual::noteStep (b)) || differs (effectiveGain (a), effectiveGain (b))
           || differs (a.formant, b.formant) || differs (a.vibrato, b.vibrato) || differs (a.drift, b.drift);
}
} // namespace

std::vector<juce::int64> ManualRoll::selectedIds() const
{
    return { selection.begin(), selection.end() };
}

// The new note replaces the selection. When addNote() returns nothing, the selection stays as it
// was and edited() is not called.
void ManualRoll::addMissedNote (std::pair<double, double> span)
{
    if (const auto added = session.document.addNote (span.first, span.second))
    {
        selection = { *added };
        edited (true);
    }
}

// Also true for an empty selection, which is why callers test for emptiness first.
bool ManualRoll::selectionExists() const
{
    for (const auto id : selection)
        if (! noteTreeOf (session.document, id).isValid())
            return false;
    return true;
}

// Order is decided by playStart(), so timing edits count. Ids without a note are skipped, and the
// result is empty when none is left.
std::optional<ManualRoll::Note> ManualRoll::earliestSelected() const
{
    std::optional<Note> earliest;
    for (const auto id : selection)
        if (auto note = session.document.findNote (id))
            if (! earliest || manual::ViewCanvas::playStart (*note) < manual::ViewCanvas::playStart (*earliest))
                earliest = std::move (note);
    return earliest;
}

// Intersects the room each selected note has left, starting from plus and minus unbounded. If the
// limits were -24 and 24, notes already shifted by 10 and -5 would allow -19 to 14: the first note
// sets the upper bound, the second the lower.
std::pair<double, double> ManualRoll::transposeLimits (double unbounded) const
{
    auto lower = -unbounded, upper = unbounded;
    for (const auto id : selection)
        if (const auto note = session.document.findNote (id))
        {
            const auto shift = manual::noteStep (*note);
            upper = std::min (upper, limits::maxTranspose - shift);
            lower = std::max (lower, limits::minTranspose - shift);
        }
    return { lower, upper };
}

// With nothing to copy, the note copied earlier is kept.
void ManualRoll::copyEdits()
{
    if (auto earliest = earliestSelected())
        copiedNote = std::move (earliest);
}

// Gives every selected note the copied transpose, shape values and attack; time offset and
// duration scale are left alone. A transpose or shape value that is not finite refuses the whole
// paste before the transaction starts.
void ManualRoll::pasteEdits()
{
    if (! copiedNote)
        return;
    const auto& copied = *copiedNote;
    if (selection.empty() || ! std::isfinite (copied.transpose) || ! selectionExists())
        return edited (false);
    for (const auto shape : Document::allShapes)
        if (! std::isfinite (Document::shapeValue (copied, shape)))
            return edited (false);

    // Unlike the values above, a non-finite attack does not refuse the paste but counts as 1.0.
    // Finite values are held to 0.5 to 2.0, so 3.0 is pasted as 2.0.
    const auto attack = std::isfinite (copied.attackSpeed) ? std::clamp (copied.attackSpeed, 0.5, 2.0) : 1.0;
    auto& document = session.document;
    auto* undo = &document.undoManager;
    undo->beginNewTransaction ("Paste note edits");
    for (const auto id : selection)
    {
        auto tree = noteTreeOf (document, id);
        tree.setProperty (ids::idTranspose, std::clamp (copied.transpose, limits::minTranspose, limits::maxTranspose), undo);
        // These belong to the target's earlier pitch edit and would otherwise linger beside a
        // transpose taken from another note.
        for (const auto& property : { ids::idMacroCentre, ids::idMacroTarget, ids::idMacroDrift })
            tree.removeProperty (property, undo);
        for (const auto shape : Document::allShapes)
        {
            const auto [low, high] = Document::shapeRange (shape);
            tree.setProperty (Document::shapeProperty (shape), std::clamp (Document::shapeValue (copied, shape), low, high), undo);
        }
        // A note with time handles keeps its own attack; its pitch and shape have already been
        // pasted by now.
        if (tree.getChildWithName (ids::idTimeHandle).isValid())
            continue;
        // An attack of 1.0 is stored as a missing property.
        if (attack != 1.0)
            tree.setProperty (ids::idAttack, attack, undo);
        else
            tree.removeProperty (ids::idAttack, undo);
    }
    edited (true);
}

// Returning a note to its original time can collide with neighbours. The plain reset is tried on a
// copy first; if its timing is not valid, planTiming() must find an arrangement, and if it cannot,
// nothing is changed.
void ManualRoll::resetSelection()
{
    auto& document = session.document;
    if (selection.empty() || ! selectionExists())
        return edited (false);

    // Builds the notes as they would be after the reset without touching the document. Handles and
    // attack are cleared in both modes, so the check and the plan work on the same reset notes;
    // only the time offset and scale depend on the flag.
    const auto asReset = [this] (bool clearTiming)
    {
        auto notes = session.document.getNotes();
        for (auto& note : notes)
            if (selection.count (note.id) != 0)
            {
                if (clearTiming)
                {
                    note.timeOffset = 0.0;
                    note.durationScale = 1.0;
                }
                note.handles.clear();
                note.attackSpeed = 1.0;
            }
        return notes;
    };

    std::optional<std::vector<Note>> plan;
    if (! document.timingIsValid (asReset (true)))
    {
        Document::TimingTargets targets;
        // The targets are the notes' own start and end, the place they have with offset 0 and
        // scale 1.
        for (const auto id : selection)
            if (const auto note = document.findNote (id))
                targets[id] = { note->start, note->end };
        plan = document.planTiming (asReset (false), targets, false);
        if (! plan)
            return edited (false);
    }

    auto* undo = &document.undoManager;
    undo->beginNewTransaction ("Reset edits");
    if (plan)
        for (const auto& planned : *plan)
        {
            // The plan is used for the neighbours only; selected notes get exact default values
            // below.
            if (selection.count (planned.id) != 0)
                continue;
            // Neighbours the plan did not move are skipped, which keeps empty changes out of the
            // undo step.
            const auto current = document.findNote (planned.id);
            if (! current
                || (std::abs (current->timeOffset - planned.timeOffset) <= 1e-12
                    && std::abs (current->durationScale - planned.durationScale) <= 1e-12))
                continue;
            auto tree = noteTreeOf (document, planned.id);
            tree.setProperty (ids::idTimeOffset, planned.timeOffset, undo);
            tree.setProperty (ids::idDurationScale, planned.durationScale, undo);
        }

    for (const auto id : selection)
    {
        auto tree = noteTreeOf (document, id);
        tree.setProperty (ids::idTranspose, 0.0, undo);
        tree.setProperty (ids::idTimeOffset, 0.0, undo);
        tree.setProperty (ids::idDurationScale, 1.0, undo);
        for (const auto& property : { ids::idAttack, ids::idMacroCentre, ids::idMacroTarget, ids::idMacroDrift,
                                      ids::idLevelDelta, ids::idLevelLift, ids::idLevelReduce, ids::idHardStart })
            tree.removeProperty (property, undo);
        // Runs from the last child to the first, because removing one shifts the index of those
        // after it.
        for (auto i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i).hasType (ids::idTimeHandle))
                tree.removeChild (i, undo);
        // A default-constructed Note supplies the default of each shape value.
        const Note defaults;
        for (const auto shape : Document::allShapes)
            tree.setProperty (Document::shapeProperty (shape), Document::shapeValue (defaults, shape), undo);
    }
    edited (true);
}

// Plans note by note on a working copy, each plan building on the one before, and writes the
// document once at the end.
void ManualRoll::quantizeSelection()
{
    if (! canQuantize())
        return;
    if (selection.empty() || ! std::isfinite (quantizeStrength) || quantizeStrength < 0.0 || quantizeStrength > 1.0
        || ! selectionExists())
        return edited (false);

    auto& document = session.document;
    auto current = document.getNotes();
    // The loop needs its own copy because current is replaced inside it, which would invalidate
    // the iteration. Ids link the two lists.
    const auto order = current;
    for (const auto& original : order)
    {
        if (selection.count (original.id) == 0)
            continue;
        const auto found = std::find_if (current.begin(), current.end(), [&] (const Note& n) { return n.id == original.id; });
        if (found == current.end())
            continue;
        const auto start = manual::ViewCanvas::playStart (*found);
        const auto line = gridLine (start);
        // One missing grid line abandons the command. Earlier plans exist only in current, so
        // there is nothing to roll back.
        if (! line || ! std::isfinite (*line))
            return edited (false);
        // Strength is the share of the distance covered: a start of 1.10 with its line at 1.00 and
        // strength 0.5 moves by -0.05 to 1.05.
        const auto delta = (*line - start) * quantizeStrength;
        if (std::abs (delta) < 1e-12)
            continue;
        // The played length is the source length times durationScale. Both ends then shift by the
        // same delta, so quantizing asks for no stretch of this note.
        const auto end = start + (found->end - found->start) * found->durationScale;
        // A note without a valid plan stays where it is and the others carry on.
        if (auto plan = document.planTiming (current, { { original.id, { start + delta, end + delta } } }, true))
            current = std::move (*plan);
    }
    const auto changed = document.writeTimingOf (current, "Quantize timing");
    edited (changed);
}

void ManualRoll::removeSelection()
{
    if (selection.empty())
        return;
    if (! selectionExists())
        return edited (false);
    auto& document = session.document;
    document.undoManager.beginNewTransaction ("Remove notes");
    for (const auto id : selection)
        document.notes.removeChild (noteTreeOf (document, id), &document.undoManager);
    edited (true);
}

// All selected notes move by one shared amount, limited by the note with the least room, so the
// intervals between them survive. The 1e9 stands in for no limit.
void ManualRoll::moveSelection (double semitones)
{
    if (selection.empty() || ! capabilities().pitchEdit)
        return;
    const auto [lower, upper] = transposeLimits (1e9);
    // The bounds can cross when the selected shifts lie further apart than the whole allowed
    // range; std::clamp would be undefined there.
    const auto clamped = semitones < lower ? lower : std::min (upper, semitones);
    edited (session.document.transpose (selectedIds(), clamped));
}

void ManualRoll::shapeSelection (Shape shape, double value)
{
    if (selection.empty())
        return;
    edited (session.document.setShape (selectedIds(), shape, value));
}

// Compares each run of adjacent selected notes with the run's first note; an unselected note ends
// the run. With A, B and D selected out of A, B, C, D, only A and B are compared.
bool ManualRoll::joinNeedsQuestion() const
{
    std::optional<Note> reference;
    for (const auto& note : session.document.getNotes())
    {
        if (selection.count (note.id) == 0)
            reference.reset();
        else if (! reference)
            reference = note;
        else if (editsDiffer (*reference, note))
            return true;
    }
    return false;
}

void ManualRoll::joinSelection()
{
    if (! joinNeedsQuestion())
        return edited (session.document.joinNeighbours (selectedIds()));

    // The answer may arrive after the roll is gone, when this pointer reads as null. The ids are
    // captured too, so the join applies to the notes the question was about, even if the selection
    // has changed since.
    juce::Component::SafePointer<ManualRoll> self (this);
    const auto asked = selectedIds();
    askToJoin ([self, asked] (int result)
               {
                   if (result != 1 || self == nullptr)
                       return;
                   self->edited (self->session.document.joinNeighbours (asked));
               });
}

void ManualRoll::askToJoinInDialog (std::function<void (int)> answer)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Join these notes?")
                       .withMessage ("The joined note keeps the first note's edits. The others' own pitch, gain or "
                                     "shape changes are dropped (Undo brings them back).")
                       .withButton ("Join")
                       .withButton ("Cancel");
    showAlertFor (*this, options, [answer = std::move (answer)] (int result) { answer (result); });
}

void ManualRoll::undo()
{
    stepHistory (true);
}

void ManualRoll::redo()
{
    stepHistory (false);
}

// History stays put while an analysis runs. The result of undo() or redo() tells edited() whether
// there was a step to take, and an open radial menu is refreshed because its values may have
// changed.
void ManualRoll::stepHistory (bool backwards)
{
    if (analysing())
        return;
    auto& history = session.document.undoManager;
    edited (backwards ? history.undo() : history.redo());
    if (radialMenu != nullptr)
        radialMenu->refresh();
}
} // namespace kelmora::ui
