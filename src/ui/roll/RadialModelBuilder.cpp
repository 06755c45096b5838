/*
 * Builds the model of the radial menu for one right-click: eight tools with their actions, values,
 * previews and wheel steps. build() copies the target notes, derives facts from them, fills the
 * tools, and then lets later passes overwrite parts of the result for unpitched material, missing
 * abilities, empty space and the remembered choice. Labels, values and enabled flags are a
 * snapshot of that moment. The callbacks reach the roll through a weak reference when they run, so
 * they hold no pointer to the builder and the model can outlive it.
 */
#include "ui/roll/RadialModelBuilder.h"

#include "manual/document/ManualDocumentIds.h"
#include "manual/render/ShapeCurves.h"
#include "manual/render/TakeTimeMap.h"
#include "ui/roll/RollTexts.h"
#include "ui/theme/KeyNames.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kelmora::ui
{
namespace
{
using Document = manual::ManualDocument;
using Note = Document::Note;
using Shape = Document::Shape;
using Tool = ManualRoll::Tool;
using Ids = std::vector<juce::int64>;

constexpr double tiny = 1.0e-9;
// Stands for no limit in two places: the request to transposeLimits() that returns the whole room,
// and the start of the search for the shortest note.
constexpr double unbounded = 1.0e9;
constexpr double nudgeSeconds = 0.01;
const juce::String modifierName { theme::commandKey() };

// Positions in model.tools. The marks in writeKeysAndMarkers() and the labels in radialMemory are
// matched by the same index, so a change of order has to be made there too.
enum Slot : int
{
    pitchSlot = 0,
    driftSlot,
    vibratoSlot,
    formantSlot,
    gainSlot,
    resetSlot,
    splitJoinSlot,
    timingSlot
};

/** The move a request of x semitones leaves within the room (floor, headroom). */
double roomLimited (std::pair<double, double> room, double x)
{
    // With room (-3, 0.4) a request of 1 gives 0.4 and a request of -1 stays -1. Unlike
    // std::clamp, this is also defined when the floor lies above the headroom.
    return x < room.first ? room.first : std::min (x, room.second);
}

// The sign of levelDelta picks the amount: +4 with levelLift 0.5 contributes +2, and -6 with
// levelReduce 0.5 contributes -3.
double levelShare (const Note& note)
{
    return note.levelDelta * (note.levelDelta > 0.0 ? note.levelLift : note.levelReduce);
}

// Used on the note copies of a preview. Shapes without a case here leave the note as it is, so a
// new shape step needs its own case to be previewed.
void setShapeValue (Note& note, Shape shape, double value)
{
    switch (shape)
    {
        case Shape::vibrato: note.vibrato = value; break;
        case Shape::drift: note.drift = value; break;
        case Shape::formant: note.formant = value; break;
        case Shape::gain: note.gainDb = value; break;
        default: break;
    }
}

// Bounded by the document's own range, so previews and displayed values stop at the limit instead
// of promising more.
double steppedShape (const Note& note, Shape shape, double step)
{
    const auto [low, high] = Document::shapeRange (shape);
    return std::clamp (Document::shapeValue (note, shape) + step, low, high);
}

juce::String secondsText (double seconds)
{
    return juce::String (seconds, 2) + " s";
}

RadialTool makeTool (juce::String name, juce::String hint, RadialIcon icon, std::function<void()> click)
{
    RadialTool tool;
    tool.name = std::move (name);
    tool.hint = std::move (hint);
    tool.icon = icon;
    tool.click = std::move (click);
    return tool;
}

std::function<void()> setToolOn (RollReference roll, Tool tool)
{
    return onRoll (std::move (roll), [tool] (ManualRoll& r) { r.setTool (tool); });
}

std::function<void()> shapeSelectionOn (RollReference roll, Shape shape, double value)
{
    return onRoll (std::move (roll), [shape, value] (ManualRoll& r) { r.shapeSelection (shape, value); });
}

/** Splits one note at a time fixed at build: the edit sequence on that note alone. */
std::function<void()> splitAction (RollReference roll, juce::int64 id, double t)
{
    return onRoll (std::move (roll), [id, t] (ManualRoll& r) { r.edited (r.session.document.split (id, t)); });
}

/** Makes the pair the selection and joins it (the roll asks first when their edits differ). */
std::function<void()> joinPairAction (RollReference roll, juce::int64 a, juce::int64 b)
{
    return onRoll (std::move (roll), [a, b] (ManualRoll& r)
    {
        r.selection = { a, b };
        r.joinSelection();
        // The selection was assigned directly, so its listeners are told here, after the join, and
        // see whatever selection it left.
        if (r.onSelectionChanged)
            r.onSelectionChanged();
    });
}

/** A wheel step of a shape: each step adds stepSize to the selected notes' value. */
std::function<bool (int, bool)> shapeWheel (RollReference roll, Shape shape, double stepSize)
{
    return stepOf (std::move (roll), [shape, stepSize] (ManualRoll& r, int steps)
    { return r.session.document.adjustShape (r.selectedIds(), shape, steps * stepSize); });
}

// The id and hash joined into one string; isValid() compares it to notice that the roll now holds
// another take.
juce::String takeIdentity (const Document& document)
{
    return document.source.id + document.source.hash;
}
} // namespace

RadialModelBuilder::RadialModelBuilder (ManualRoll& rollToUse, juce::Point<float> pointToUse, bool targeted)
    : roll (rollToUse), weakRoll (&rollToUse), point (pointToUse), noteTargeted (targeted),
      abilities (rollToUse.capabilities())
{
}

RadialModel RadialModelBuilder::build()
{
    // The order matters: the facts are read from the targets, the tools read both, and
    // splitJoinTool() also needs the neighbours and split time found just before the tools are
    // made.
    collectTargets();
    computeFacts();
    if (roll.currentScale)
        scale = roll.currentScale();
    writeHeadline();
    findNeighbours();

    model.tools[pitchSlot] = pitchTool();
    model.tools[driftSlot] = driftTool();
    model.tools[vibratoSlot] = vibratoTool();
    model.tools[formantSlot] = formantTool();
    model.tools[gainSlot] = gainTool();
    model.tools[resetSlot] = resetTool();
    model.tools[splitJoinSlot] = splitJoinTool();
    model.tools[timingSlot] = timingTool();

    // Repaints only when there was a preview to remove, so repeated calls cost nothing.
    model.clearPreview = onRoll (weakRoll, [] (ManualRoll& r)
    {
        if (! r.radialPreview)
            return;
        r.radialPreview.reset();
        r.repaint();
    });
    writeKeysAndMarkers();
    appendWheelSentences();
    // Replaces the title and subtitle that writeHeadline() set, because a note name means nothing
    // without a tracked pitch.
    if (! abilities.pitched)
        writeUnpitchedHeadline();
    applyAvailability();
    // Runs after the normal tools are complete, because it disables their actions, rewrites the
    // headline and swaps the actions of the split tool.
    if (! noteTargeted)
        useEmptySpace();
    // Comes after the passes that disable actions: a remembered action is selected again only
    // while it is still enabled.
    preselectRemembered();
    installCallbacks();
    // The model is a member, so a plain return would copy it. The move leaves the builder's model
    // emptied out, so build() should run once per builder.
    return std::move (model);
}

//==============================================================================
void RadialModelBuilder::collectTargets()
{
    const auto& document = roll.session.document;
    allNotes = document.getNotes();
    // Read before the early return because pitchTool() uses it with or without targets.
    pitchRoom = roll.transposeLimits (unbounded);
    if (! noteTargeted)
        return;

    selectionAtBuild = roll.selection;
    // An index for the lookup below. Its pointers lead into allNotes, which must not change while
    // they are in use.
    std::map<juce::int64, const Note*> byId;
    for (const auto& note : allNotes)
        byId.emplace (note.id, &note);
    // Ids without a note in the document are skipped, so there can be fewer targets than selected
    // ids. With no targets, single stays false.
    for (const auto id : roll.selection)
        if (const auto found = byId.find (id); found != byId.end())
            targets.push_back (*found->second);
    single = targets.size() == 1;
}

bool RadialModelBuilder::someTarget (const std::function<bool (const Note&)>& test) const
{
    return std::any_of (targets.begin(), targets.end(), test);
}

void RadialModelBuilder::computeFacts()
{
    facts.pitchEdited = someTarget ([] (const Note& n) { return std::abs (manual::noteStep (n)) > tiny; });
    // The drift heard is drift * (1 - macroDrift), where 1 means as sung: drift 0.8 with
    // macroDrift 0.5 leaves 0.4 and counts as edited.
    facts.driftEdited = someTarget ([] (const Note& n) { return std::abs (n.drift * (1.0 - n.macroDrift) - 1.0) > tiny; });
    // Manual gain and leveling both count, because "Reset gain" clears both.
    facts.gainEdited = someTarget ([] (const Note& n) { return std::abs (n.gainDb) > tiny || std::abs (levelShare (n)) > tiny; });
    facts.timingEdited = someTarget ([] (const Note& n)
    {
        return ! n.handles.empty() || std::abs (n.attackSpeed - 1.0) > tiny || std::abs (n.timeOffset) > 1.0e-12
               || std::abs (n.durationScale - 1.0) > 1.0e-12;
    });
    facts.fadesEdited = someTarget ([] (const Note& n) { return n.fadeInSeconds > 0.0 || n.fadeOutSeconds > 0.0 || n.fadeCurve != 1.0; });
    // Adds the corrections that have no fact of their own. The macro amounts are tested directly,
    // so a macro that happened to move nothing still enables "Reset all". For glide and
    // levelTransition the unedited values are 0.04 and 0.02, not zero.
    facts.anyCorrection = facts.pitchEdited || facts.driftEdited || facts.gainEdited || facts.timingEdited || facts.fadesEdited
                          || someTarget ([] (const Note& n)
                          {
                              return std::abs (n.vibrato - 1.0) >= tiny || std::abs (n.formant) >= tiny || n.macroCentre > 0.0
                                     || n.macroDrift > 0.0 || n.hardStart || std::abs (n.sibilantDb) > tiny
                                     || std::abs (n.breathDb) > tiny || std::abs (n.glide - 0.04) > tiny
                                     || std::abs (n.levelTransition - 0.02) > tiny;
                          });

    // A quarter of the shortest target, at most 0.15 s: a shortest note of 0.4 s gives 0.1 s and
    // one of 1 s gives 0.15 s. All targets get the same length, and a fade in and out together
    // take at most half of the shortest note.
    double shortest = unbounded;
    for (const auto& n : targets)
        shortest = std::min (shortest, n.end - n.start);
    facts.fadeLength = shortest > 0.0 ? std::min (0.15, 0.25 * shortest) : 0.0;
}

void RadialModelBuilder::writeHeadline()
{
    if (! single)
    {
        model.title = juce::String ((int) targets.size()) + " notes";
        model.subtitle = "selected";
        return;
    }
    // The title is the nearest semitone and the subtitle the distance from it in cents: 60.3 shows
    // the name of 60 with 30 cents above, and 59.5 rounds up to 60 with 50 cents below.
    const double pitch = effectivePitch (targets.front());
    const double nearest = std::round (pitch); // halves away from zero
    model.title = noteName (nearest);
    model.subtitle = signedText ((pitch - nearest) * 100.0, 0, " c");
}

void RadialModelBuilder::findNeighbours()
{
    if (! single)
        return;
    const auto id = targets.front().id;
    const auto at = std::find_if (allNotes.begin(), allNotes.end(), [id] (const Note& n) { return n.id == id; });
    if (at == allNotes.end())
        return;
    // Neighbours are taken from the document's order. A hidden one is left out, so the menu does
    // not offer to join a note the user cannot see.
    if (at != allNotes.begin() && ! roll.isHidden (*std::prev (at)))
        previous = *std::prev (at);
    if (std::next (at) != allNotes.end() && ! roll.isHidden (*std::next (at)))
        next = *std::next (at);
    // The split time is fixed here from the click position; the enabled flag and the action of
    // "Split here" both use this one value.
    splitTime = roll.separateAt (id, point.x, false);
}

//==============================================================================
juce::String RadialModelBuilder::sharedValue (const std::function<double (const Note&)>& quantity,
                                              const std::function<juce::String (double)>& text) const
{
    // Every target is compared with the first, with 1e-6 of slack for rounding. One that differs
    // more makes the value "mixed"; no targets give an empty text.
    if (targets.empty())
        return {};
    const double first = quantity (targets.front());
    for (const auto& n : targets)
        if (std::abs (quantity (n) - first) > 1.0e-6)
            return "mixed";
    return text (first);
}

// A step stays enabled while at least one target can still move. A note already at its limit is
// clamped back to its old value and does not count.
bool RadialModelBuilder::stepChangesSome (Shape shape, double step) const
{
    return someTarget ([shape, step] (const Note& n)
    {
        const auto [low, high] = Document::shapeRange (shape);
        const double value = Document::shapeValue (n, shape);
        const double stepped = value + step < low ? low : std::min (high, value + step);
        return std::abs (stepped - value) > tiny;
    });
}

RadialAction RadialModelBuilder::shapeStep (juce::String label, juce::String hint, RadialIcon icon, Shape shape,
                                            double delta, StepForm form, const juce::String& unit,
                                            double macroDriftFactor) const
{
    // The action edits the document with adjustShape(), while the preview repeats the sum on note
    // copies with steppedShape(). The two have to agree, or the preview shows something other than
    // what a click does.
    RadialAction action { std::move (label), std::move (hint), icon, stepChangesSome (shape, delta),
                          editOf (weakRoll, [shape, delta] (Document& d, const Ids& ids) { return d.adjustShape (ids, shape, delta); }) };
    describeStep (form, action, targets, delta, unit, [shape, macroDriftFactor] (const Note& n, double step)
    {
        // A factor of 1, used for drift, turns the stepped value into the drift heard: 1.0 stepped
        // by -0.25 with macroDrift 0.2 gives 0.75 * 0.8 = 0.6. A factor of 0 shows the stepped
        // value itself.
        return steppedShape (n, shape, step) * (1.0 - macroDriftFactor * n.macroDrift);
    });
    if (! targets.empty())
        action.preview = previewOf (weakRoll, [shape, delta] (Note& n) { setShapeValue (n, shape, steppedShape (n, shape, delta)); });
    return action;
}

juce::String RadialModelBuilder::pitchStepValue (double move) const
{
    if (targets.empty())
        return {};
    // A single pitched note shows the name it would land on. Several notes have no common landing
    // pitch and an unpitched one has no name, so those show the size of the move.
    if (single && abilities.pitched)
        return noteName (effectivePitch (targets.front()) + move);
    return (targets.size() > 1 ? "each " : "") + signedText (move, 0, " st");
}

std::function<void()> RadialModelBuilder::inspector (int valueId) const
{
    // The click point is copied into the callback, because the builder's own member may be gone
    // when the action runs.
    return onRoll (weakRoll, [valueId, at = point] (ManualRoll& r)
    {
        if (r.menuLinks.showInspector)
            r.menuLinks.showInspector (valueId, at);
    });
}

//==============================================================================
RadialTool RadialModelBuilder::pitchTool() const
{
    auto tool = makeTool ("Pitch", "Pitch: click for the pitch drag tool: drag a note up or down, Alt for cents. Hover for its options.",
                          RadialIcon::pitch, setToolOn (weakRoll, Tool::pitch));

    // This helper captures the builder but is called only inside this method; the function it
    // returns holds just the semitones and the weak reference.
    const auto moveBy = [this] (double semitones)
    { return onRoll (weakRoll, [semitones] (ManualRoll& r) { r.moveSelection (semitones); }); };
    // Reads the scale again when clicked, so a key changed while the menu is open is followed. The
    // scale found at build time decides only whether the action is enabled.
    const auto snap = onRoll (weakRoll, [] (ManualRoll& r)
    {
        if (const auto now = r.currentScale ? r.currentScale() : std::nullopt)
            r.snapToScale (*now);
    });

    tool.actions = {
        { "Reset pitch", "Back to the sung pitch (manual move and macro)", RadialIcon::restore, facts.pitchEdited,
          editOf (weakRoll, [] (Document& d, const Ids& ids) { return d.restorePitch (ids); }) },
        { "-1 semitone", "Move down one semitone (Down arrow; Alt+Down: 10 cents)", RadialIcon::down, true, moveBy (-1.0) },
        { "Snap to scale", "Each note to the nearest note of the current key and scale", RadialIcon::snapToScale,
          scale.has_value(), snap },
        { "+1 semitone", "Move up one semitone (Up arrow; Alt+Up: 10 cents)", RadialIcon::up, true, moveBy (1.0) },
        { "Fine tune...", "Shift by an exact number of cents, keeping the intervals", RadialIcon::exactValue, true, inspector (301) },
    };
    // Preselects "Snap to scale". The positions in the list above are also used by the loop below
    // (1 and 3) and by applyAvailability() (2), so a reordering must change all of them.
    tool.selected = 2;

    if (single && abilities.pitched)
        tool.value = noteName (effectivePitch (targets.front()));
    for (const auto& [index, request] : { std::pair { 1, -1.0 }, std::pair { 3, 1.0 } })
    {
        auto& action = tool.actions[(size_t) index];
        // Limits the shown value and the preview to the room left: with 0.4 semitones of headroom,
        // the +1 step previews a move of 0.4.
        const double move = roomLimited (pitchRoom, request);
        action.staysOpen = true;
        action.value = pitchStepValue (move);
        if (! targets.empty())
            action.preview = previewOf (weakRoll, [move] (Note& n)
            {
                // The note's whole current step plus the move becomes its manual transpose. The
                // macro fields are cleared with it, or their share would be counted a second time.
                n.transpose = std::clamp (manual::noteStep (n) + move, Document::minTranspose, Document::maxTranspose);
                n.macroCentre = 0.0;
                n.macroTarget = 0.0;
            });
    }

    if (! targets.empty())
        tool.step = stepOf (weakRoll, [] (ManualRoll& r, int steps)
        {
            // The room is asked for again at each wheel step because earlier steps may have used
            // it up. Three steps request 0.3 semitones, and when nothing is left the step returns
            // false without touching the document.
            const double move = roomLimited (r.transposeLimits (unbounded), steps * 0.1);
            if (std::abs (move) <= tiny)
                return false;
            return r.session.document.transpose (r.selectedIds(), move);
        });
    return tool;
}

RadialTool RadialModelBuilder::driftTool() const
{
    auto tool = makeTool ("Drift", "Drift: the slow wander around each note's centre. Click for the drift drag tool.",
                          RadialIcon::drift, setToolOn (weakRoll, Tool::drift));
    tool.actions = {
        { "Remove drift", "Flatten the drift; vibrato is kept", RadialIcon::flatten,
          someTarget ([] (const Note& n) { return std::abs (n.drift) >= tiny; }), shapeSelectionOn (weakRoll, Shape::drift, 0.0),
          "0 %" },
        shapeStep ("Reduce drift", "25 % less of the sung drift (fine-tune with the drift tool, key 3)", RadialIcon::down,
                   Shape::drift, -0.25, StepForm::percent, " %", 1.0),
        shapeStep ("Increase drift", "25 % more, up to as sung", RadialIcon::up, Shape::drift, 0.25, StepForm::percent, " %", 1.0),
        { "Restore drift", "The drift as sung (also undoes the macro's drift)", RadialIcon::restore, facts.driftEdited,
          editOf (weakRoll, [] (Document& d, const Ids& ids) { return d.restoreDrift (ids); }), "100 %" },
    };
    // Shows the drift that is heard, with the macro's share taken off, so it can be below the
    // note's own drift value.
    tool.value = sharedValue ([] (const Note& n) { return n.drift * (1.0 - n.macroDrift); }, percentText);
    if (! targets.empty())
    {
        // Only the first and last actions need a preview here; shapeStep() already gave one to the
        // two in between.
        tool.actions[0].preview = previewOf (weakRoll, [] (Note& n) { n.drift = 0.0; });
        tool.actions[3].preview = previewOf (weakRoll, [] (Note& n)
        {
            // Both fields are set: with drift at 1 but macroDrift still at 0.5, the preview would
            // show half the drift instead of the drift as sung.
            n.drift = 1.0;
            n.macroDrift = 0.0;
        });
        tool.step = shapeWheel (weakRoll, Shape::drift, 0.05);
    }
    return tool;
}

RadialTool RadialModelBuilder::vibratoTool() const
{
    auto tool = makeTool ("Vibrato", "Vibrato: the fast pitch modulation. Click for the vibrato drag tool.", RadialIcon::vibrato,
                          setToolOn (weakRoll, Tool::modulation));
    tool.actions = {
        { "Flatten vibrato", "No vibrato; the drift is kept", RadialIcon::flatten,
          someTarget ([] (const Note& n) { return std::abs (n.vibrato) >= tiny; }), shapeSelectionOn (weakRoll, Shape::vibrato, 0.0),
          "0 %" },
        shapeStep ("Reduce vibrato", "25 % less vibrato (fine-tune with the vibrato tool, key 4)", RadialIcon::down,
                   Shape::vibrato, -0.25, StepForm::percent, " %", 0.0),
        shapeStep ("Increase vibrato", "25 % more vibrato, up to double", RadialIcon::up, Shape::vibrato, 0.25, StepForm::percent,
                   " %", 0.0),
        { "Restore vibrato", "The vibrato as sung", RadialIcon::restore,
          someTarget ([] (const Note& n) { return std::abs (n.vibrato - 1.0) >= tiny; }),
          shapeSelectionOn (weakRoll, Shape::vibrato, 1.0), "100 %" },
    };
    // Vibrato has no macro part, so the stored value is shown directly; the same holds for formant
    // below.
    tool.value = sharedValue ([] (const Note& n) { return n.vibrato; }, percentText);
    if (! targets.empty())
    {
        // Positions 0 and 3 are "Flatten vibrato" and "Restore vibrato" in the list above.
        tool.actions[0].preview = previewOf (weakRoll, [] (Note& n) { n.vibrato = 0.0; });
        tool.actions[3].preview = previewOf (weakRoll, [] (Note& n) { n.vibrato = 1.0; });
        tool.step = shapeWheel (weakRoll, Shape::vibrato, 0.05);
    }
    return tool;
}

RadialTool RadialModelBuilder::formantTool() const
{
    auto tool = makeTool ("Formant", "Formant: the voice's colour, apart from its pitch. Click for the formant drag tool.",
                          RadialIcon::formant, setToolOn (weakRoll, Tool::formant));
    tool.actions = {
        { "Reset formant", "The voice's own colour", RadialIcon::restore,
          someTarget ([] (const Note& n) { return std::abs (n.formant) >= tiny; }), shapeSelectionOn (weakRoll, Shape::formant, 0.0),
          "0.0 st" },
        shapeStep ("Formant down", "One semitone darker", RadialIcon::down, Shape::formant, -1.0, StepForm::semitone, " st", 0.0),
        shapeStep ("Formant up", "One semitone brighter", RadialIcon::up, Shape::formant, 1.0, StepForm::semitone, " st", 0.0),
        { "Formant (st)...", "Set an exact formant shift", RadialIcon::exactValue, true, inspector (304) },
    };
    tool.value = sharedValue ([] (const Note& n) { return n.formant; }, [] (double v) { return signedText (v, 1, " st"); });
    if (! targets.empty())
    {
        // Only the reset is given a preview here, since the two steps bring their own and the
        // exact value is not known until it is entered.
        tool.actions[0].preview = previewOf (weakRoll, [] (Note& n) { n.formant = 0.0; });
        tool.step = shapeWheel (weakRoll, Shape::formant, 0.1);
    }
    return tool;
}

std::function<void()> RadialModelBuilder::fadeAction (bool fadeIn, bool fadeOut) const
{
    return onRoll (weakRoll, [fadeIn, fadeOut, length = facts.fadeLength] (ManualRoll& r)
    {
        auto& document = r.session.document;
        const auto ids = r.selectedIds();
        // Different flags mean a single fade. Equal flags lead to the branch that writes both
        // fades; the callers pass equal flags only as true.
        if (fadeIn != fadeOut)
        {
            if (document.setShape (ids, fadeIn ? Shape::fadeIn : Shape::fadeOut, length))
                r.session.documentChanged();
        }
        else if (! ids.empty() && std::isfinite (length)
                 && std::all_of (ids.begin(), ids.end(), [&] (juce::int64 id) { return document.findNote (id).has_value(); }))
        {
            // Both fades are one undo step.
            document.undoManager.beginNewTransaction ("Shape notes");
            // Set across both calls so they stay in the undo step opened above, and cleared before
            // the session hears of the change.
            document.batchEdit = true;
            // Both results are stored before they are tested. Writing the two calls straight into
            // the condition would skip the fade out whenever the fade in succeeded.
            const bool in = document.setShape (ids, Shape::fadeIn, length);
            const bool out = document.setShape (ids, Shape::fadeOut, length);
            document.batchEdit = false;
            if (in || out)
                r.session.documentChanged();
        }
        r.edited (false);
    });
}

RadialTool RadialModelBuilder::gainTool() const
{
    auto tool = makeTool ("Gain", "Gain: each note's level. Click for the gain drag tool.", RadialIcon::gain,
                          setToolOn (weakRoll, Tool::gain));
    const bool any = ! targets.empty();
    // Takes label, value and preview from shapeStep() but replaces its run function, so that the
    // edit goes through adjustGain(), and its enabled flag, so that the caller's limit test
    // decides. "+1 dB" stays enabled until every target has reached 24 dB, and "-1 dB" until every
    // target has reached -60 dB.
    const auto gainStep = [this] (juce::String label, juce::String hint, RadialIcon icon, double delta, bool enabled)
    {
        auto action = shapeStep (std::move (label), std::move (hint), icon, Shape::gain, delta, StepForm::decibel, " dB", 0.0);
        action.enabled = enabled;
        action.run = editOf (weakRoll, [delta] (Document& d, const Ids& ids) { return d.adjustGain (ids, delta); });
        return action;
    };
    tool.actions = {
        { "Reset gain", "Gain and leveling back to 0 dB", RadialIcon::restore, facts.gainEdited,
          editOf (weakRoll, [] (Document& d, const Ids& ids) { return d.restoreGain (ids); }), "0.0 dB" },
        { "Fade in", "A short fade in (the gain tool, key 9, shows its knob to drag)", RadialIcon::fadeIn, any, fadeAction (true, false) },
        gainStep ("-1 dB", "Lower by 1 dB, keeping the differences", RadialIcon::down, -1.0,
                  someTarget ([] (const Note& n) { return n.gainDb > -60.0 + tiny; })),
        gainStep ("+1 dB", "Raise by 1 dB, keeping the differences", RadialIcon::up, 1.0,
                  someTarget ([] (const Note& n) { return n.gainDb < 24.0 - tiny; })),
        { "Fade out", "A short fade out (the gain tool, key 9, shows its knob to drag)", RadialIcon::fadeOut, any, fadeAction (false, true) },
        { "Fade in + out", "Short fades at both ends", RadialIcon::fades, any, fadeAction (true, true) },
    };
    // Shows the manual gain alone. A note changed only by leveling reads 0.0 dB here and still
    // enables "Reset gain".
    tool.value = sharedValue ([] (const Note& n) { return n.gainDb; }, [] (double v) { return signedText (v, 1, " dB"); });
    if (any)
        tool.step = stepOf (weakRoll, [] (ManualRoll& r, int steps)
        { return r.session.document.adjustGain (r.selectedIds(), steps * 0.5); });
    return tool;
}

RadialTool RadialModelBuilder::resetTool() const
{
    // The click function is left empty because no drag tool belongs to resetting; the work is done
    // by the actions.
    auto tool = makeTool ("Reset",
                          "Reset: restore one kind of correction, or all of them. Copy and paste a note's corrections with "
                              + modifierName + "+C and " + modifierName + "+V.",
                          RadialIcon::reset, {});
    const auto vibratoMoved = someTarget ([] (const Note& n) { return std::abs (n.vibrato - 1.0) >= tiny; });
    const auto formantMoved = someTarget ([] (const Note& n) { return std::abs (n.formant) >= tiny; });
    // The pitch, drift, vibrato and formant resets also need the matching ability, while timing,
    // fades, gain and "Reset all" depend on the notes alone.
    tool.actions = {
        { "Reset timing", "Moves, stretch, handles and attack", RadialIcon::timing, facts.timingEdited,
          editOf (weakRoll, [] (Document& d, const Ids& ids) { return d.restoreTiming (ids); }) },
        { "Reset vibrato", "The vibrato as sung", RadialIcon::vibrato, abilities.pitchShape && vibratoMoved,
          shapeSelectionOn (weakRoll, Shape::vibrato, 1.0) },
        { "Reset drift", "The drift as sung", RadialIcon::drift, abilities.pitchShape && facts.driftEdited,
          editOf (weakRoll, [] (Document& d, const Ids& ids) { return d.restoreDrift (ids); }) },
        { "Reset pitch", "Manual move and macro", RadialIcon::pitch, abilities.pitchEdit && facts.pitchEdited,
          editOf (weakRoll, [] (Document& d, const Ids& ids) { return d.restorePitch (ids); }) },
        { "Reset all", "Every correction of the selected notes (one undo step; key R)", RadialIcon::reset, facts.anyCorrection,
          onRoll (weakRoll, [] (ManualRoll& r) { r.resetSelection(); }) },
        { "Reset formant", "The voice's own colour", RadialIcon::formant, abilities.formantEdit && formantMoved,
          shapeSelectionOn (weakRoll, Shape::formant, 0.0) },
        { "Reset fades", "No fades (in, out and curve)", RadialIcon::fades, facts.fadesEdited,
          editOf (weakRoll, [] (Document& d, const Ids& ids) { return d.restoreFades (ids); }) },
        { "Reset gain", "Gain and leveling", RadialIcon::gain, facts.gainEdited,
          editOf (weakRoll, [] (Document& d, const Ids& ids) { return d.restoreGain (ids); }) },
    };
    // Preselects "Reset all", the fifth action in the list above.
    tool.selected = 4;
    return tool;
}

RadialTool RadialModelBuilder::splitJoinTool() const
{
    auto tool = makeTool ("Split / Join", "Split / Join: cut notes or join neighbours. Click for the split tool.", RadialIcon::join,
                          setToolOn (weakRoll, Tool::separate));
    const auto& document = roll.session.document;
    const juce::String splitLabel ("Split here"), splitHint ("Cut the note where you right-clicked");

    if (targets.size() > 1)
    {
        // Joining needs two selected notes that follow each other in the document. With notes 1 to
        // 4, selecting 1 and 3 does not qualify, while 1, 3 and 4 do because of the last two.
        bool neighboursSelected = false;
        for (size_t i = 1; i < allNotes.size() && ! neighboursSelected; ++i)
            neighboursSelected = roll.selection.count (allNotes[i - 1].id) > 0 && roll.selection.count (allNotes[i].id) > 0;
        const bool joinable = neighboursSelected && document.joinCandidate (roll.selectedIds());
        // Splitting is ambiguous with several targets, so that action is shown disabled and its id
        // and time of zero are only fillers.
        tool.actions = {
            { splitLabel, splitHint, RadialIcon::split, false, splitAction (weakRoll, 0, 0.0) },
            { "Join selected", "Join the selected neighbours into one (keeps the first one's correction; " + modifierName + "+J)",
              RadialIcon::join, joinable, onRoll (weakRoll, [] (ManualRoll& r) { r.joinSelection(); }) },
        };
        return tool;
    }

    // The id 0 is a filler for when there is no single target. The conditions below test single
    // first, so the actions that would carry it are disabled.
    const auto id = single ? targets.front().id : juce::int64 { 0 };
    const auto joinsWith = [&] (const std::optional<Note>& neighbour, bool before)
    {
        // The pair is handed over in time order, with the earlier note first, so the order depends
        // on the side the neighbour is on.
        return single && neighbour
               && document.joinCandidate (before ? Ids { neighbour->id, id } : Ids { id, neighbour->id }).has_value();
    };
    tool.actions = {
        { "Join previous", "Join with the note before", RadialIcon::joinPrevious, joinsWith (previous, true),
          joinPairAction (weakRoll, previous ? previous->id : 0, id) },
        { splitLabel, splitHint, RadialIcon::split, single && document.splitCandidate (id, splitTime).has_value(),
          splitAction (weakRoll, id, splitTime) },
        { "Join next", "Join with the note after", RadialIcon::joinNext, joinsWith (next, false),
          joinPairAction (weakRoll, id, next ? next->id : 0) },
    };
    return tool;
}

RadialAction RadialModelBuilder::timingStep (juce::String label, juce::String hint, RadialIcon icon, double seconds) const
{
    RadialAction action { std::move (label), std::move (hint), icon, true,
                          editOf (weakRoll, [seconds] (Document& d, const Ids& ids) { return d.moveTiming (ids, seconds); }) };
    action.staysOpen = true;
    if (targets.empty())
        return action;

    // Asks the document what the move would do, neighbours included, so that the value and the
    // preview show the planned result and not just the requested shift.
    const auto plan = roll.session.document.planMove (roll.selectedIds(), seconds);
    // A single note shows the offset it ends up with: one already 30 ms late reads 40 ms for the
    // later step. Several notes may have different offsets, so they show the size of the step
    // instead.
    if (single && plan)
    {
        const auto id = targets.front().id;
        const auto planned = std::find_if (plan->begin(), plan->end(), [id] (const Note& n) { return n.id == id; });
        if (planned != plan->end())
            action.value = signedText (planned->timeOffset * 1000.0, 0, " ms");
    }
    else if (! single)
    {
        action.value = "each " + signedText (seconds * 1000.0, 0, " ms");
    }
    // Without a plan the action has no preview but can still be clicked.
    if (plan)
        action.preview = plannedPreviewOf (weakRoll, *plan);
    return action;
}

RadialTool RadialModelBuilder::timingTool() const
{
    auto tool = makeTool ("Timing", "Timing: when notes play and how long. Click for the timing drag tool.", RadialIcon::timing,
                          setToolOn (weakRoll, Tool::timing));
    // Start and end are exact times of one note, so these two are enabled only for a single
    // target; the nudges work for several.
    tool.actions = {
        { "Start (s)...", "Set where the note starts playing", RadialIcon::start, single, inspector (307) },
        timingStep ("Earlier 10 ms", "Move 10 ms earlier (joined neighbours follow). Left arrow does this with the grid off.",
                    RadialIcon::earlier, -nudgeSeconds),
        timingStep ("Later 10 ms", "Move 10 ms later (joined neighbours follow). Right arrow does this with the grid off.",
                    RadialIcon::later, nudgeSeconds),
        { "End (s)...", "Set where the note stops playing", RadialIcon::end, single, inspector (308) },
    };
    tool.value = sharedValue ([] (const Note& n) { return n.timeOffset; }, [] (double v) { return signedText (v * 1000.0, 0, " ms"); });
    if (! targets.empty())
        tool.step = stepOf (weakRoll, [] (ManualRoll& r, int steps)
        { return r.session.document.moveTiming (r.selectedIds(), steps * 0.001); });
    return tool;
}

//==============================================================================
void RadialModelBuilder::writeKeysAndMarkers()
{
    const auto vibratoMoved = someTarget ([] (const Note& n) { return std::abs (n.vibrato - 1.0) >= tiny; });
    const auto formantMoved = someTarget ([] (const Note& n) { return std::abs (n.formant) >= tiny; });
    // Listed in the order of Slot, since the loop below pairs them by index. The gain mark also
    // covers fades, because the fade actions sit in that tool, and splitting has no state to mark.
    const std::array<std::pair<const char*, bool>, RadialModel::toolCount> marks { {
        { "2", facts.pitchEdited },
        { "3", facts.driftEdited },
        { "4", vibratoMoved },
        { "5", formantMoved },
        { "9", facts.gainEdited || facts.fadesEdited },
        { "R", facts.anyCorrection },
        { "7", false },
        { "6", facts.timingEdited },
    } };
    for (size_t i = 0; i < marks.size(); ++i)
    {
        model.tools[i].key = marks[i].first;
        model.tools[i].modified = marks[i].second;
    }
}

void RadialModelBuilder::appendWheelSentences()
{
    // These texts repeat the step sizes set in the tool methods (0.1 semitone, 0.05, 0.1, 0.5 and
    // 0.001 s), so a change there has to be made here too.
    const std::array<std::pair<Slot, const char*>, 6> steps { { { pitchSlot, "10 c" },
                                                                { driftSlot, "5 %" },
                                                                { vibratoSlot, "5 %" },
                                                                { formantSlot, "0.1 st" },
                                                                { gainSlot, "0.5 dB" },
                                                                { timingSlot, "1 ms" } } };
    // Tools get a wheel step only when there are targets, so a click on empty space adds no
    // sentence.
    for (const auto& [slot, text] : steps)
        if (auto& tool = model.tools[(size_t) slot]; tool.step)
            tool.hint << " Scroll over it for " << text << " steps.";
}

void RadialModelBuilder::writeUnpitchedHeadline()
{
    // Unpitched notes whose pitch can still be edited are called regions, and the others hits.
    const bool regions = abilities.pitchEdit;
    if (single)
    {
        const auto& note = targets.front();
        model.title = regions ? "Region" : "Hit";
        // The time at which the note is heard, not sung: a start of 1.5 s with an offset of 0.25 s
        // reads 1.75 s.
        model.subtitle = secondsText (note.start + note.timeOffset);
        return;
    }
    model.title = juce::String ((int) targets.size()) + (regions ? " regions" : " hits");
    model.subtitle = "selected";
}

void RadialModelBuilder::applyAvailability()
{
    const juce::String tail ("a hit's tail is shifted as a whole");
    // Picks the reason by what the material is: pitched notes first, then regions that can be
    // transposed but have no tracked pitch, then hits. Several tools below share it.
    const auto reasonA = abilities.pitched ? tail : abilities.pitchEdit ? juce::String ("regions have no tracked pitch")
                                                                        : juce::String ("hits have no pitch");
    if (! abilities.pitchEdit)
    {
        makeUnavailable (model, pitchSlot, reasonA);
    }
    else if (! abilities.pitched)
    {
        // Regions keep the pitch tool because they can still be moved by semitones. Only the snap
        // is disabled, and since it was the preselected action, the preselection is cleared too.
        auto& pitch = model.tools[pitchSlot];
        pitch.actions[2].enabled = false; // no scale to snap a region to
        pitch.selected = -1;
    }
    if (! abilities.pitchShape)
    {
        makeUnavailable (model, driftSlot, reasonA);
        makeUnavailable (model, vibratoSlot, reasonA);
    }
    if (! abilities.formantEdit)
        makeUnavailable (model, formantSlot,
                         ! abilities.pitchEdit ? reasonA : abilities.pitched ? tail : juce::String ("regions are transposed as a whole"));
    if (! abilities.gainEdit)
        makeUnavailable (model, gainSlot, "this engine");
}

double RadialModelBuilder::timeAtPoint() const
{
    const auto area = roll.geometry().notes;
    // Linear across the note area: with a view of 10..20 s and an area 1000 px wide starting at x
    // = 50, a click at x = 300 gives 12.5 s. The minimum width of 1 px avoids a division by zero.
    return roll.view.start + (roll.view.end - roll.view.start) * (point.x - area.getX()) / std::max (area.getWidth(), 1.0f);
}

void RadialModelBuilder::useEmptySpace()
{
    // The word follows the kind of material and is used in the title, the reason and the action
    // labels, so they agree with each other.
    const juce::String word = ! abilities.engineEvents || abilities.chords ? "note"
                              : abilities.pitched                           ? "hit"
                              : abilities.pitchEdit                         ? "region"
                                                                            : "hit";
    model.title = "No " + word;
    model.unavailableReason = "right-click a " + word + " to use this";

    const auto area = roll.geometry().notes;
    if (abilities.pitched)
    {
        const auto& view = roll.view;
        // Measured from the bottom because y grows downwards: with 48..72 shown over 480 px, a
        // click 120 px above the bottom is 48 + 24 * 120 / 480 = 54.
        const double pitch = view.low + (double) (view.high - view.low) * (area.getBottom() - point.y)
                                            / std::max (area.getHeight(), 1.0f);
        model.subtitle = noteName (std::round (pitch));
    }
    else
    {
        model.subtitle = secondsText (timeAtPoint());
    }

    // Runs before the split tool gets its new actions below, so those keep the enabled flags they
    // are given.
    for (auto& tool : model.tools)
    {
        tool.selected = -1;
        for (auto& action : tool.actions)
            action.enabled = false;
    }

    const auto& document = roll.session.document;
    // The click is in heard time, while missed notes are looked up in source time, so it goes back
    // through the roll's time map first. If nothing is found, the span of zeros is only a filler
    // for an action that stays disabled.
    const auto missed = document.missedNoteAt (manual::mapToSource (roll.timeMap(), timeAtPoint()));
    auto add = onRoll (weakRoll, [span = missed.value_or (std::pair { 0.0, 0.0 })] (ManualRoll& r) { r.addMissedNote (span); });
    model.tools[splitJoinSlot].actions = {
        { "Add " + word + " here", "Add the " + word + " the detection missed where you right-clicked", RadialIcon::addNote,
          missed.has_value(), std::move (add) },
        { "Select all", "Every " + word + ", the hidden ones too (" + modifierName + "+A)", RadialIcon::selectAll,
          roll.canRun (ManualRoll::GraphCommand::selectAll), onRoll (weakRoll, [] (ManualRoll& r) { r.graphCommand (ManualRoll::GraphCommand::selectAll); }) },
    };
}

void RadialModelBuilder::preselectRemembered()
{
    const auto& [labels, lastTool] = roll.radialMemory;
    for (size_t i = 0; i < model.tools.size(); ++i)
    {
        auto& tool = model.tools[i];
        if (labels[i].isEmpty())
            continue;
        // Matched by label and not by position, because the split tool has different actions
        // depending on what was clicked. A label that is missing or disabled leaves the tool's own
        // default selected.
        for (size_t a = 0; a < tool.actions.size(); ++a)
            if (tool.actions[a].enabled && tool.actions[a].label == labels[i])
                tool.selected = (int) a;
    }
    model.lastTool = lastTool;
}

void RadialModelBuilder::installCallbacks()
{
    model.remember = [weak = weakRoll] (int tool, const juce::String& label)
    {
        auto* r = weak.get();
        // The roll may be gone by now, and the index is checked because it addresses the stored
        // labels directly.
        if (r == nullptr || tool < 0 || tool >= RadialModel::toolCount)
            return;
        r->radialMemory.first[(size_t) tool] = label;
        r->radialMemory.second = tool;
    };

    // Says whether the open menu still fits the roll: the roll and its parent are visible, the
    // session is active, the take is the same and each note selected at build time still exists. A
    // changed selection alone does not make it invalid. On empty space there are no ids, so that
    // last test passes.
    model.isValid = [weak = weakRoll, identity = takeIdentity (roll.session.document), ids = selectionAtBuild]
    {
        const auto* r = weak.get();
        if (r == nullptr || ! r->isVisible())
            return false;
        if (const auto* parent = r->getParentComponent(); parent != nullptr && ! parent->isVisible())
            return false;
        const auto& document = r->session.document;
        return r->session.active.load() && takeIdentity (document) == identity
               && std::all_of (ids.begin(), ids.end(), [&] (juce::int64 id) { return document.findNote (id).has_value(); });
    };

    model.showAsList = onRoll (weakRoll, [at = point] (ManualRoll& r)
    {
        if (r.menuLinks.contextMenu)
            r.menuLinks.contextMenu (at);
    });

    // Makes a fresh model for the same point from the roll's present state, so values and enabled
    // flags catch up after an edit. If the roll is gone, the result is an empty model.
    model.rebuild = [weak = weakRoll, at = point, targeted = noteTargeted]
    {
        auto* r = weak.get();
        return r != nullptr ? r->radialModel (at, targeted) : RadialModel {};
    };

    model.onOutsideRightClick = [weak = weakRoll] (juce::Point<float> p)
    {
        auto* r = weak.get();
        if (r == nullptr)
            return false;
        // The point arrives in the parent's coordinates, or in the roll's own when it has no
        // parent, and is converted before the bounds test.
        auto* parent = r->getParentComponent() != nullptr ? r->getParentComponent() : r;
        const auto at = r->getLocalPoint (parent, p);
        // A point exactly on the right or bottom edge counts as outside. Returning false tells the
        // caller that the click was not used here.
        if (at.x < 0.0f || at.y < 0.0f || at.x >= (float) r->getWidth() || at.y >= (float) r->getHeight())
            return false;
        r->popupPress (at, {});
        return true;
    };
}
} // namespace kelmora::ui
