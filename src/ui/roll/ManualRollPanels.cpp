/*
 * Opens the small call-out panels that edit selected notes by number: single values, time handles,
 * the pitch macro and leveling. Each opener reads the selection, works out starting values and
 * ranges in shown units, and builds a callback that the panel uses to apply a value. A panel can
 * outlive the roll, the take or the notes it was opened for, so callbacks hold a weak reference
 * and the take key, and check both before they touch the document. The outcome of an edit goes
 * through edited().
 */
#include "ui/roll/ManualRoll.h"

#include "manual/document/ManualDocumentLimits.h"
#include "ui/roll/NoteLevelingPanel.h"
#include "ui/roll/NoteValueInspector.h"
#include "ui/roll/PitchMacroPanel.h"
#include "ui/roll/RollTexts.h"
#include "ui/theme/RightButtonRule.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
using Document = manual::ManualDocument;
using Shape = Document::Shape;
using Canvas = manual::ViewCanvas;
namespace limits = manual::documentLimits;

// Tolerance in document units for treating the values of several notes as one.
constexpr double commonWithin = 0.005;
// Tolerance for deciding that a note's timing has not changed since its panel was opened; it only
// absorbs rounding.
constexpr double sameWithin = 1e-9;

/** What the inspector shows for one value id and how its value reaches the document. */
struct InspectorValue
{
    juce::String title, unit;
    double value = 0.0, minimum = 0.0, maximum = 0.0, step = 1.0;
    // Applying divides by the same factor: a drift of 0.8 is shown as 80 %, and an entered 50 goes
    // back as 0.5.
    double scale = 1.0; ///< shown units per document unit
    Shape shape = Shape::vibrato;
};

/** Title, unit, scale and shape of the inspector ids that edit one shape value. */
std::optional<InspectorValue> shapeValueOf (int id)
{
    // The four zeros in each entry are value, minimum, maximum and step, which showInspector fills
    // in from the notes and the shape's range. An id without an entry returns nothing and is
    // handled by its own branch there.
    switch (id)
    {
        case 302: return InspectorValue { "Pitch drift", " %", 0, 0, 0, 0, 100.0, Shape::drift };
        case 303: return InspectorValue { "Vibrato / modulation", " %", 0, 0, 0, 0, 100.0, Shape::vibrato };
        case 304: return InspectorValue { "Formant", " st", 0, 0, 0, 0, 1.0, Shape::formant };
        case 305: return InspectorValue { "Gain", " dB", 0, 0, 0, 0, 1.0, Shape::gain };
        case 306: return InspectorValue { "Pitch transition", " ms", 0, 0, 0, 0, 1000.0, Shape::glide };
        case 309: return InspectorValue { "Fade in", " ms", 0, 0, 0, 0, 1000.0, Shape::fadeIn };
        case 310: return InspectorValue { "Fade out", " ms", 0, 0, 0, 0, 1000.0, Shape::fadeOut };
        case 311: return InspectorValue { "Fade curve", "", 0, 0, 0, 0, 1.0, Shape::fadeCurve };
        case 313: return InspectorValue { "Sibilant level", " dB", 0, 0, 0, 0, 1.0, Shape::sibilant };
        case 314: return InspectorValue { "Breath level", " dB", 0, 0, 0, 0, 1.0, Shape::breath };
        case 315: return InspectorValue { "Level transition", " ms", 0, 0, 0, 0, 1000.0, Shape::levelTransition };
        default: return std::nullopt;
    }
}

/** The value the notes share (the first note's, while every other lies within 0.005 of it). */
template <typename Field>
std::optional<double> commonValue (const std::vector<Document::Note>& notes, Field field)
{
    // No notes means no common value, and it also keeps front() from being called on an empty
    // vector.
    if (notes.empty())
        return std::nullopt;
    // Every note is compared with the first one, not with its neighbours, so 1.000, 1.004 and
    // 0.996 count as shared although the last two differ by 0.008.
    const auto first = field (notes.front());
    for (const auto& note : notes)
        if (std::abs (field (note) - first) >= commonWithin)
            return std::nullopt;
    return first;
}

// Ids with a fixed explanation come first, whatever the selection size. The rest depend on the
// count: several notes get a warning that one value replaces all, except for the relative pitch
// shift, and a single note is named by its pitch.
juce::String inspectorHint (int id, size_t count, double pitch)
{
    switch (id)
    {
        case 312: return "Over 100 % the onset plays faster, under 100 % slower; the note keeps its length and handles stay put";
        case 315: return "How long the gain takes to move into the selected notes from what comes before them";
        case 313: return "The s, sh, f and t sounds next to the selected notes; the sung notes keep their level";
        case 314: return "The breaths next to the selected notes; the sung notes keep their level";
        default: break;
    }
    if (count > 1)
        return id == 301 ? "Relative move; preserves pitch intervals" : "Sets the same value on all selected notes";
    return "Selected note: " + noteName (pitch);
}
} // namespace

// Asked by each panel callback at the moment of applying, since an analysis may have started or
// another take been loaded while the panel was open.
bool ManualRoll::panelMayApply (const juce::String& takeKey) const
{
    return ! analysing() && session.takeKey() == takeKey;
}

// The call-out is placed in the top-level component, so the point is converted from roll
// coordinates first. The box takes over the panel and runs on its own after this returns, which is
// why the callbacks may not assume the roll still exists.
void ManualRoll::launchInCallOut (std::unique_ptr<juce::Component> panel, juce::Point<float> at)
{
    auto* parent = getTopLevelComponent();
    const auto point = parent->getLocalPoint (this, at.toInt());
    // The top level may be a window that is not the editor (the standalone app's): the box
    // and its panel take the roll's look, not that window's.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (panel), { point.x, point.y, 1, 1 }, parent);
    box.setLookAndFeel (&getLookAndFeel());
    RightButtonRule::applyTo (box); // outside the editor there, so the editor's rule does not reach it
}

void ManualRoll::snapToScale (const dsp::ScaleQuantizer& scale, double)
{
    if (selection.empty())
        return;
    // The document's answer is passed on as it is, so edited() learns whether the snap changed
    // anything.
    edited (session.document.snapToScale (selectedIds(), scale));
}

// Works in three steps: fill in title, range and starting value for the id, give up if the range
// is empty, then launch a panel whose callback maps the shown number back to a document edit. With
// several notes selected, the first one supplies the starting value, except for the relative
// shift, which starts at 0.
void ManualRoll::showInspector (int id, juce::Point<float> point)
{
    const auto& document = session.document;
    const auto ids = selectedIds();
    if (ids.empty() || id < 300 || id > 315)
        return;
    const auto first = document.findNote (ids.front());
    if (! first)
        return;
    const auto one = ids.size() == 1;
    // A pitch centre and a playback start or end are absolute positions, which make sense for one
    // note only.
    if ((id == 300 || id == 307 || id == 308) && ! one)
        return;

    InspectorValue shown;
    if (const auto shape = shapeValueOf (id))
    {
        shown = *shape;
        const auto [low, high] = Document::shapeRange (shown.shape);
        shown.value = Document::shapeValue (*first, shown.shape) * shown.scale;
        shown.minimum = low * shown.scale;
        shown.maximum = high * shown.scale;
        // Percentages and milliseconds have a scale above 1 and move in whole units; decibels,
        // semitones and the fade curve move in hundredths.
        shown.step = shown.scale > 1.0 ? 1.0 : 0.01;
    }
    else if (id == 300)
        shown = { "Pitch centre", " MIDI", effectivePitch (*first), first->centre + limits::minTranspose,
                  first->centre + limits::maxTranspose, 0.01 };
    else if (id == 301)
    {
        // The limits come in semitones and are shown in cents, so a lower limit of -5 becomes
        // -500.
        const auto [down, up] = transposeLimits (1000.0);
        shown = { "Relative pitch shift", " c", 0.0, 100.0 * down, 100.0 * up, 1.0 };
    }
    else if (id == 312)
    {
        // The range is narrowed to what every selected note permits, starting from 0.5 to 2.
        // Rounding goes inwards, so limits of 0.604 and 1.507 become 61 and 150 % and neither end
        // exceeds what a note allows.
        auto low = 0.5, high = 2.0;
        for (const auto noteId : ids)
            if (const auto note = document.findNote (noteId))
            {
                const auto [noteLow, noteHigh] = Document::attackLimits (*note);
                low = std::max (low, noteLow);
                high = std::min (high, noteHigh);
            }
        shown = { "Attack speed", " %", first->attackSpeed * 100.0, std::ceil (100.0 * low), std::floor (100.0 * high), 1.0,
                  100.0 };
    }
    else
    {
        const auto notes = document.getNotes();
        // The neighbours are taken from this position, so it must point at a real element and the
        // notes must be in time order.
        const auto at = std::find_if (notes.begin(), notes.end(), [&] (const Note& n) { return n.id == first->id; });
        const auto len = first->end - first->start;
        const auto p = Canvas::playStart (*first), q = Canvas::playEnd (*first);
        // A note may play at no less than half its sung length or 30 ms, whichever is longer, and
        // at no more than twice that length. For a sung length of 0.4, an end at 2.0 and a
        // previous note ending at 1.5, the start may lie between 1.5 and 1.8, because the
        // neighbour is stricter than 2.0 - 0.8 = 1.2.
        const auto shortest = std::max (0.5 * len, 0.03);
        if (id == 307)
        {
            const auto previousEnd = at == notes.begin() ? 0.0 : Canvas::playEnd (*std::prev (at));
            shown = { "Playback start", " s", p, std::max (q - 2.0 * len, previousEnd), q - shortest, 0.001 };
        }
        else
        {
            const auto next = std::next (at);
            // The last note has no neighbour to stop it, so the end of the take does; the first
            // note's start is bounded by 0 in the same way.
            const auto limit = next == notes.end() ? takeDuration() : Canvas::playStart (*next);
            shown = { "Playback end", " s", q, p + shortest, std::min (p + 2.0 * len, limit), 0.001 };
        }
    }
    // Nothing is left to choose when the limits meet or cross, for instance when the selected
    // notes share no attack speed. Written as a negation so that a NaN limit is turned away as
    // well.
    if (! (shown.minimum < shown.maximum))
        return;

    const auto apply = [weak = juce::WeakReference<ManualRoll> (this), ids, key = session.takeKey(), id, shown] (double v)
    {
        auto* roll = weak.get();
        if (roll == nullptr || ! roll->panelMayApply (key))
            return;
        auto& doc = roll->session.document;
        // All ids are checked before any edit, so a selection with a deleted note is left whole
        // and not partly changed.
        for (const auto noteId : ids)
            if (! doc.findNote (noteId))
                return;
        // Read again here, so a new pitch centre is turned into a shift from the note's present
        // pitch: 61 entered for a note now at 60.2 transposes by 0.8. The timing edits likewise
        // keep the other edge where it is now.
        const auto note = *doc.findNote (ids.front());
        bool changed = false;
        if (id == 312)
            changed = doc.setAttackSpeed (ids, v / shown.scale);
        else if (id == 301)
        {
            // One shift has to fit all notes, or the intervals between them would change. With a
            // maximum of 24 and notes at steps 3 and 20, a request for 600 c starts as 6, passes
            // the first note and is cut to 4 by the second, so both move by 4.
            auto semitones = v / 100.0;
            for (const auto noteId : ids)
            {
                const auto step = manual::noteStep (*doc.findNote (noteId));
                semitones = std::clamp (semitones, limits::minTranspose - step, limits::maxTranspose - step);
            }
            changed = doc.transpose (ids, semitones);
        }
        else if (id == 300)
            changed = doc.transpose (ids, v - effectivePitch (note));
        else if (id == 307)
            changed = doc.setTiming (note.id, v, Canvas::playEnd (note));
        else if (id == 308)
            changed = doc.setTiming (note.id, Canvas::playStart (note), v);
        else
            changed = doc.setShape (ids, shown.shape, v / shown.scale);
        roll->edited (changed);
    };

    const auto hint = inspectorHint (id, ids.size(), effectivePitch (*first));
    launchPanel (std::make_unique<NoteValueInspector> (shown.title, hint, shown.minimum, shown.maximum, shown.step,
                                                       shown.value, shown.unit, apply),
                 point);
}

// Edits the playback position of one handle in milliseconds from the note's start. A handle index
// only has meaning within one note, so exactly one must be selected.
void ManualRoll::showTimeHandle (std::size_t index, juce::Point<float> point)
{
    if (selection.size() != 1)
        return;
    const auto note = session.document.findNote (*selection.begin());
    if (! note || index >= note->handles.size())
        return;
    const auto [lo, hi] = Document::handleRange (*note, index);
    // A handle with no room between its bounds gets no panel.
    if (lo == hi)
        return;

    // Handles are stored as fractions of the played length: in a note playing for 800 ms, a
    // playback of 0.25 is shown as 200.
    const auto scale = Canvas::playLength (*note) * 1000.0;
    const auto& handle = note->handles[index];
    const auto hint = "Sung at " + juce::String (handle.source * scale, 1) + " ms from the note start; other handles stay anchored";
    // The scale and the range belong to the note as it was when the panel opened, so a copy of it
    // travels along. If its timing, handle count or any handle has changed since, the entered
    // milliseconds would mean something else and the value is dropped.
    const auto apply = [weak = juce::WeakReference<ManualRoll> (this), key = session.takeKey(), opened = *note, index, scale] (double v)
    {
        auto* roll = weak.get();
        if (roll == nullptr || ! roll->panelMayApply (key))
            return;
        auto& doc = roll->session.document;
        const auto now = doc.findNote (opened.id);
        if (! now || now->handles.size() != opened.handles.size()
            || std::abs (Canvas::playStart (*now) - Canvas::playStart (opened)) > sameWithin
            || std::abs (Canvas::playEnd (*now) - Canvas::playEnd (opened)) > sameWithin)
            return;
        for (size_t i = 0; i < opened.handles.size(); ++i)
            if (std::abs (now->handles[i].source - opened.handles[i].source) > sameWithin
                || std::abs (now->handles[i].playback - opened.handles[i].playback) > sameWithin)
                return;
        // The handles are set as a whole list, so the current ones are copied and only the chosen
        // entry is replaced.
        auto handles = now->handles;
        handles[index].playback = v / scale;
        roll->edited (doc.setTimeHandles (opened.id, handles));
    };
    launchPanel (std::make_unique<NoteValueInspector> ("Time handle " + juce::String ((int) index + 1), hint, lo * scale,
                                                       hi * scale, 0.01, handle.playback * scale, " ms", apply),
                 point);
}

// Offers centre and drift correction for the whole selection. A field on which the notes disagree
// is handed to the panel without a value.
void ManualRoll::showPitchMacro (juce::Point<float> point)
{
    const auto ids = selectedIds();
    if (ids.empty())
        return;
    std::vector<Note> notes;
    for (const auto id : ids)
        if (auto note = session.document.findNote (id))
            notes.push_back (std::move (*note));
    // Looked up once on opening and copied into the callback, so a scale changed later does not
    // affect this panel. The provider may be unset, which counts as having no scale.
    const auto scale = currentScale ? currentScale() : std::nullopt;

    const auto apply = [weak = juce::WeakReference<ManualRoll> (this), ids, key = session.takeKey(), scale] (
                           double centre, double drift, bool targetKey, bool includeMoved)
    {
        auto* roll = weak.get();
        if (roll == nullptr || ! roll->panelMayApply (key))
            return;
        // Points at the callback's own copy of the scale and is null unless the user asked for the
        // key and a scale exists.
        const auto* target = targetKey && scale ? &*scale : nullptr;
        roll->edited (roll->session.document.applyPitchMacro (ids, centre, drift, target, includeMoved));
    };
    launchPanel (std::make_unique<PitchMacroPanel> (commonValue (notes, [] (const Note& n) { return n.macroCentre; }),
                                                    commonValue (notes, [] (const Note& n) { return n.macroDrift; }),
                                                    scale.has_value(), apply),
                 point);
}

// Leveling works on notes relative to each other, so fewer than two selected notes open nothing.
void ManualRoll::showLeveling (juce::Point<float> point)
{
    const auto ids = selectedIds();
    if (ids.size() < 2)
        return;
    std::vector<Note> notes;
    for (const auto id : ids)
        if (auto note = session.document.findNote (id))
            notes.push_back (std::move (*note));

    // The ids are fixed when the panel opens, so it keeps working on those notes even if the
    // selection changes meanwhile.
    const auto apply = [weak = juce::WeakReference<ManualRoll> (this), ids, key = session.takeKey()] (double lift, double reduce)
    {
        auto* roll = weak.get();
        if (roll == nullptr || ! roll->panelMayApply (key))
            return;
        roll->edited (roll->session.document.levelNotes (ids, lift, reduce));
    };
    launchPanel (std::make_unique<NoteLevelingPanel> (commonValue (notes, [] (const Note& n) { return n.levelLift; }),
                                                      commonValue (notes, [] (const Note& n) { return n.levelReduce; }),
                                                      apply),
                 point);
}
} // namespace kelmora::ui
