/*
 * Builds the roll's note menus and carries out the chosen command. contextMenu settles the
 * selection, freezes it with the click point and take key in a MenuRequest, and shows the menu
 * that contextMenuFor assembles. The choice arrives later in menuCommand, which drops it if the
 * take or selection has changed since. Item ids are the one link between the builders and
 * menuCommand, so a new or moved id must be changed on both sides. editsMenu offers two of the
 * submenus elsewhere and attaches the same command path to their items.
 */
#include "ui/roll/ManualRoll.h"

#include "ui/radial/RadialNoteMenu.h"
#include "ui/roll/RollTexts.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
using Document = manual::ManualDocument;
using Shape = Document::Shape;
using Canvas = manual::ViewCanvas;

// The order must match the Tool enum: the index is compared with (int) tool for the tick, and
// menuCommand casts id - 100 back to a Tool. Ten entries fill ids 100 to 109.
constexpr std::array<const char*, 10> toolTexts { "Main", "Pitch",    "Drift", "Modulation", "Formant",
                                                  "Timing", "Separate", "Join", "Gain",      "Transition" };
// Grid steps, strengths and handle positions are doubles, and values such as 1/3 should not depend
// on exact equality.
constexpr double tolerance = 1e-9;
// Tied to the id blocks 400 to 415, 420 to 435 and 440 to 455, which hold 16 handles each. With a
// larger limit, menuCommand would ignore the items of the extra handles.
constexpr size_t maxHandles = 16;

/** The roll's context menu look: the theme's raised panel with a hairline edge and 12 pt text. */
class NoteMenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    NoteMenuLookAndFeel()
    {
        setDefaultSansSerifTypeface (theme::regularTypeface());
        applyPalette();
    }

    // Copies the theme colours into this object, so it has to run again after a theme change;
    // contextMenu calls it before showing a menu.
    void applyPalette()
    {
        setColour (juce::PopupMenu::backgroundColourId, theme::raised);
        setColour (juce::PopupMenu::textColourId, theme::text);
        setColour (juce::PopupMenu::headerTextColourId, theme::textDim);
        setColour (juce::PopupMenu::highlightedBackgroundColourId, theme::accentTint);
        setColour (juce::PopupMenu::highlightedTextColourId, theme::accentText);
    }

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override
    {
        g.fillAll (theme::raised);
        g.setColour (theme::stroke);
        g.drawRect (0, 0, width, height, 1);
    }

    juce::Font getPopupMenuFont() override { return theme::sans (12.0f); }
};

// The menu is shown asynchronously and outlives contextMenu, so its look and feel must outlive
// that call too. One static instance serves every context menu.
NoteMenuLookAndFeel& noteMenuLookAndFeel()
{
    static NoteMenuLookAndFeel lookAndFeel;
    return lookAndFeel;
}

// Rounds to whole percent, so 0.75 reads "75 %" with no stray decimals.
juce::String menuPercentText (double amount)
{
    return juce::String (std::lround (amount * 100.0)) + " %";
}

/** The handles of note with handle index reset to where it was sung, or removed. */
std::vector<Document::TimeHandle> withHandleChanged (std::vector<Document::TimeHandle> handles, size_t index, bool remove)
{
    // An index past the end leaves the list as it was. The list is taken by value, so the caller's
    // handles are not touched either way.
    if (index >= handles.size())
        return handles;
    // Source and playback are both fractions of the note's length, so making them equal puts the
    // handle back at its unmoved place.
    if (remove)
        handles.erase (handles.begin() + (std::ptrdiff_t) index);
    else
        handles[index].playback = handles[index].source;
    return handles;
}

// Tries a handle list on a copy of the note, so the menu can tell whether a reset or delete would
// be accepted before offering it.
bool handlesFit (Document::Note note, std::vector<Document::TimeHandle> handles)
{
    note.handles = std::move (handles);
    return Document::handlesFit (note);
}

void addItem (juce::PopupMenu& menu, int id, const juce::String& text, bool enabled = true, bool ticked = false)
{
    menu.addItem (id, text, enabled, ticked);
}
} // namespace

// A row's index is also its menu id, offset by 500: these 13 rows fill 500 to 512, the range
// menuCommand accepts before indexing. Mode 1 rows need a host tempo and count in quarter notes,
// so an eighth triplet is 1/3; mode 2 steps are in seconds. A change to the number of rows needs
// that range changed as well.
const std::vector<ManualRoll::GridChoice>& ManualRoll::gridChoices()
{
    static const std::vector<GridChoice> rows {
        { 0, 0.0, "Off (free timing)" }, { 1, 0.0, "Bars" },         { 1, 2.0, "1/2" },
        { 1, 1.0, "1/4" },               { 1, 0.5, "1/8" },          { 1, 0.25, "1/16" },
        { 1, 0.125, "1/32" },            { 1, 1.0 / 3.0, "1/8 triplet" }, { 1, 1.0 / 6.0, "1/16 triplet" },
        { 2, 0.01, "10 ms" },            { 2, 0.05, "50 ms" },       { 2, 0.1, "100 ms" },
        { 2, 0.25, "250 ms" },
    };
    return rows;
}

juce::String ManualRoll::gridText() const
{
    for (const auto& row : gridChoices())
        if (row.mode == grid.mode && std::abs (row.step - grid.step) < tolerance)
            return row.text;
    return {};
}

// Freezes what a later command depends on. A missed span is looked up only where no note lies
// under the point, after mapping the playback time back to source time, so its presence also means
// the click was beside the notes.
ManualRoll::MenuRequest ManualRoll::menuRequest (juce::Point<float> point) const
{
    MenuRequest request { point, selection, session.takeKey(), std::nullopt };
    if (! noteAt (point))
        request.missedSpan = session.document.missedNoteAt (manual::mapToSource (timeMap(), timeAtX (point.x)));
    return request;
}

void ManualRoll::contextMenu (juce::Point<float> position)
{
    // A click on an unselected note selects it alone, while a click inside a larger selection
    // keeps it, so the menu can act on the group. This must come before menuRequest, which copies
    // the selection for the later comparison.
    if (const auto hit = noteAt (position); hit && selection.count (*hit) == 0)
        selection = { *hit };
    notifySelectionChanged();

    const auto request = menuRequest (position);
    auto menu = contextMenuFor (request);
    auto& lookAndFeel = noteMenuLookAndFeel();
    lookAndFeel.applyPalette();
    menu.setLookAndFeel (&lookAndFeel);
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withStandardItemHeight (22)
                             .withMaximumNumColumns (1)
                             .withMousePosition();
    // The roll may be deleted while the menu is open, hence the weak reference. Dismissing the
    // menu gives id 0, which matches no command.
    menu.showMenuAsync (options,
                        [weak = juce::WeakReference<ManualRoll> (this), request] (int id)
                        {
                            if (auto* roll = weak.get())
                                roll->menuCommand (request, id);
                        });
}

// Works from the request and changes nothing. A point with no note under it gets a short menu for
// adding a missed note, selecting or deleting all, and undo; otherwise the full menu is built for
// the requested selection.
juce::PopupMenu ManualRoll::contextMenuFor (const MenuRequest& request) const
{
    const auto& document = session.document;
    // Shared by the short and the full menu, so both end with the same items.
    const auto undoItems = [&] (juce::PopupMenu& menu)
    {
        const auto anyNote = document.notes.getNumChildren() > 0;
        addItem (menu, 550, "Select All Notes (including hidden)", anyNote);
        addItem (menu, 551, "Delete All Notes (keep audio)", anyNote);
        menu.addSeparator();
        auto& history = session.document.undoManager;
        addItem (menu, 14, "Undo", history.canUndo());
        addItem (menu, 15, "Redo", history.canRedo());
    };

    juce::PopupMenu menu;
    const auto pointerId = noteAt (request.point);
    const auto pointer = pointerId ? document.findNote (*pointerId) : std::nullopt;
    if (! pointer)
    {
        addItem (menu, 46, "Add a note here (missed detection)", request.missedSpan.has_value());
        menu.addSeparator();
        undoItems (menu);
        return menu;
    }

    const auto& chosen = request.selection;
    // Items that set an absolute value or need a single source note are enabled by this flag;
    // relative changes stay open to larger selections.
    const auto one = chosen.size() == 1;
    const auto t = timeAtX (request.point.x);
    const auto hasAnalysis = document.getAnalysis() != nullptr;

    // A single note is titled by its effective pitch, a larger selection by its size.
    menu.addSectionHeader (one ? noteName (effectivePitch (*pointer)) : juce::String ((int) chosen.size()) + " selected notes");

    juce::PopupMenu tools;
    for (int i = 0; i < (int) toolTexts.size(); ++i)
        addItem (tools, 100 + i, toolTexts[(size_t) i], true, (int) tool == i);
    menu.addSubMenu ("Drag tool", tools);

    juce::PopupMenu pitch;
    addItem (pitch, 300, "Pitch centre (MIDI semitones)...", one);
    addItem (pitch, 301, "Pitch shift (cents, relative)...");
    pitch.addSeparator();
    addItem (pitch, 20, "Up one semitone");
    addItem (pitch, 21, "Down one semitone");
    addItem (pitch, 22, "Up 10 cents");
    addItem (pitch, 23, "Down 10 cents");
    pitch.addSeparator();
    // currentScale is an optional callback that may itself return no scale, so it is tested before
    // it is called.
    addItem (pitch, 24, "Snap each note to current scale", currentScale && currentScale().has_value());
    addItem (pitch, 47, "Correct pitch (macro)...");
    menu.addSubMenu ("Pitch tools", pitch);

    juce::PopupMenu drift;
    addItem (drift, 302, "Pitch drift (%)...");
    addItem (drift, 303, "Vibrato / modulation (%)...");
    addItem (drift, 306, "Pitch transition (ms)...");
    menu.addSubMenu ("Drift / vibrato", drift);

    // Sibilant and breath levels are offered only when the session has its unvoiced data.
    const auto hasRegions = session.getUnvoiced() != nullptr;
    juce::PopupMenu level;
    addItem (level, 304, "Formant (semitones)...");
    addItem (level, 305, "Gain (dB)...");
    addItem (level, 309, "Fade in (ms)...");
    addItem (level, 310, "Fade out (ms)...");
    addItem (level, 311, "Fade curve...");
    addItem (level, 315, "Level transition (ms)...");
    addItem (level, 313, "Sibilant level (dB)...", hasRegions);
    addItem (level, 314, "Breath level (dB)...", hasRegions);
    addItem (level, 31, "Raise selected gains by 1 dB");
    addItem (level, 32, "Lower selected gains by 1 dB");
    // Leveling compares notes with each other, so it needs at least two, and it needs the
    // analysis.
    addItem (level, 33, "Level selected notes...", chosen.size() >= 2 && hasAnalysis);
    menu.addSubMenu ("Formant / gain", level);

    menu.addSubMenu ("Timing / segmentation", timingMenu (request, *pointer, t));
    menu.addSeparator();

    menu.addSubMenu ("Copy / paste corrections", copyMenu (one));
    menu.addSubMenu ("Restore / remove", restoreMenu (pointer->octaveFix != 0));

    menu.addSeparator();
    undoItems (menu);
    return menu;
}

// Copying takes exactly one note as its source. Pasting depends on there being a copied note, not
// on the size of the selection.
juce::PopupMenu ManualRoll::copyMenu (bool one) const
{
    juce::PopupMenu copy;
    addItem (copy, 1, "Copy pitch / shape correction", one);
    addItem (copy, 2, "Paste pitch / shape correction (keep timing)", copiedNote.has_value());
    return copy;
}

juce::PopupMenu ManualRoll::restoreMenu (bool octaveFixed) const
{
    const auto pitched = capabilities().pitched;
    juce::PopupMenu restore;
    addItem (restore, 3, "Reset all selected corrections");
    addItem (restore, 25, "Restore original pitch only (move and macro)");
    addItem (restore, 26, "Restore original drift only");
    addItem (restore, 38, "Restore original timing only (moves, stretch, handles, attack)");
    addItem (restore, 39, "Remove fades only");
    addItem (restore, 27, "Restore original modulation only");
    addItem (restore, 28, "Reset formant only");
    addItem (restore, 29, "Reset gain and leveling only");
    addItem (restore, 30, "Reset transition only");
    addItem (restore, 36, "Reset attack speed only");
    addItem (restore, 37, "Reset sibilant and breath levels");
    restore.addSeparator();
    // Appears only while the session still holds a set of replaced edits; the other items are
    // always listed and at most greyed out.
    if (session.replacedEdits.isValid())
        addItem (restore, 50, "Restore the earlier edits (from before the audio or algorithm changed)");
    addItem (restore, 6, "Remove selected detection (keep audio)");
    restore.addSeparator();
    addItem (restore, 43, "Detected an octave too low: raise the detection", pitched);
    addItem (restore, 44, "Detected an octave too high: lower the detection", pitched);
    addItem (restore, 45, "Restore the detected octave", octaveFixed);
    return restore;
}

// Offers the copy and restore submenus outside the context menu. Both are disabled without a
// selection, and the octave item follows the first selected note, as there is no note under a
// pointer here.
juce::PopupMenu ManualRoll::editsMenu()
{
    const auto ids = selectedIds();
    const auto first = ids.empty() ? std::nullopt : session.document.findNote (ids.front());
    juce::PopupMenu menu;
    menu.addSubMenu ("Copy / paste corrections", copyMenu (ids.size() == 1), ! ids.empty());
    menu.addSubMenu ("Restore / remove", restoreMenu (first && first->octaveFix != 0), ! ids.empty());

    // The point is left at its default and there is no missed span. That is enough because none of
    // the commands in these two submenus reads either.
    const MenuRequest request { {}, selection, session.takeKey(), std::nullopt };
    // The iterator descends into submenus and gives each item with an id its own action, so
    // whoever shows the menu need not route ids. Separators and submenu entries have id 0 and are
    // skipped.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.action = [weak = juce::WeakReference<ManualRoll> (this), request, id = item.itemID]
            {
                if (auto* roll = weak.get())
                    roll->menuCommand (request, id);
            };
    return menu;
}

juce::PopupMenu ManualRoll::timingMenu (const MenuRequest& request, const Note& pointer, double t) const
{
    const auto& document = session.document;
    const auto& chosen = request.selection;
    const auto one = chosen.size() == 1;
    const auto ids = std::vector<juce::int64> (chosen.begin(), chosen.end());
    juce::PopupMenu menu;

    // One selected note with room between its attack limits is enough to enable the item.
    auto attackRange = false;
    for (const auto id : chosen)
        if (const auto note = document.findNote (id))
        {
            const auto [low, high] = Document::attackLimits (*note);
            attackRange = attackRange || low != high;
        }
    addItem (menu, 312, "Attack speed...", attackRange);
    addItem (menu, 307, "Playback start (seconds)...", one);
    addItem (menu, 308, "Playback end (seconds)...", one);

    if (one)
    {
        // Strictly inside, so that a new handle's playback fraction falls between 0 and 1 and
        // never on a note edge.
        const auto inside = Canvas::playStart (pointer) < t && t < Canvas::playEnd (pointer);
        addItem (menu, 34, "Add time handle at cursor", pointer.handles.size() < maxHandles && inside);
        if (! pointer.handles.empty())
        {
            juce::PopupMenu handles;
            const auto cannot = juce::String (" (other handles would stretch past 4x)");
            for (size_t i = 0; i < pointer.handles.size(); ++i)
            {
                const auto name = "Handle " + juce::String ((int) i + 1);
                const auto& handle = pointer.handles[i];
                addItem (handles, 400 + (int) i, name + " position...");
                // Resetting or deleting one handle changes the stretch on both sides of it, so the
                // resulting list is checked first. If it does not fit, the label says why; a reset
                // is also disabled when the handle has not moved.
                const auto resetFits = handlesFit (pointer, withHandleChanged (pointer.handles, i, false));
                addItem (handles, 420 + (int) i, name + ": reset to where it was sung" + (resetFits ? "" : cannot),
                         resetFits && std::abs (handle.playback - handle.source) > tolerance);
                const auto deleteFits = handlesFit (pointer, withHandleChanged (pointer.handles, i, true));
                addItem (handles, 440 + (int) i, name + ": delete" + (deleteFits ? "" : cannot), deleteFits);
            }
            handles.addSeparator();
            menu.addSubMenu ("Edit time handle", handles);
            addItem (menu, 35, "Clear time handles");
        }
    }
    menu.addSeparator();

    const auto text = gridText();
    // Fewer than two tempo points count as no host tempo, which disables the mode 1 rows but still
    // lists them.
    const auto tempo = tempoMap.points.size() >= 2;
    juce::PopupMenu gridMenu;
    const auto& rows = gridChoices();
    for (size_t k = 0; k < rows.size(); ++k)
    {
        const auto& row = rows[k];
        const auto usable = row.mode != 1 || tempo;
        addItem (gridMenu, 500 + (int) k, row.text + (usable ? "" : " (no host tempo)"), usable,
                 row.mode == grid.mode && std::abs (row.step - grid.step) < tolerance);
    }
    menu.addSubMenu ("Grid (snap and quantize): " + text, gridMenu);

    juce::PopupMenu strength;
    // Gives 100, 75, 50 and 25 % under ids 520 to 523; menuCommand repeats the same formula to
    // turn the id back into a strength.
    for (int k = 0; k < 4; ++k)
    {
        const auto amount = 1.0 - 0.25 * k;
        addItem (strength, 520 + k, menuPercentText (amount), true, std::abs (quantizeStrength - amount) < tolerance);
    }
    menu.addSubMenu ("Quantize strength: " + menuPercentText (quantizeStrength), strength);
    addItem (menu, 9, "Quantize onsets to " + text + " at " + menuPercentText (quantizeStrength), canQuantize());

    // Trimming is offered for a single note that has no time handles and a normal attack speed of
    // 1.
    const auto plainTiming = one && pointer.handles.empty() && std::abs (pointer.attackSpeed - 1.0) <= tolerance;
    addItem (menu, 10, "Trim source start to cursor", plainTiming);
    addItem (menu, 11, "Trim source end to cursor", plainTiming);
    // Asks the document about the same cut position that menuCommand will use, so the item is
    // enabled only where a split is possible.
    addItem (menu, 4, "Split at cursor",
             one && document.splitCandidate (pointer.id, separateAt (pointer.id, request.point.x, false)).has_value());

    juce::PopupMenu rapid;
    addItem (rapid, 40, "Coarse (1 semitone, 90 ms parts)");
    addItem (rapid, 41, "Normal (0.6 semitone, 60 ms parts)");
    addItem (rapid, 42, "Fine (0.35 semitone, 40 ms parts; splits wide vibrato too)");
    menu.addSubMenu ("Separate rapid movements (runs, trills)", rapid, document.getAnalysis() != nullptr);

    const auto notes = document.getNotes();
    // Looks for two notes that are adjacent in the document and both selected. With notes 7, 8 and
    // 9 and a selection of 7 and 9, no pair matches and joining stays disabled. joinCandidate then
    // judges the selection as a whole.
    auto neighbours = false;
    for (size_t i = 1; i < notes.size(); ++i)
        neighbours = neighbours || (chosen.count (notes[i - 1].id) != 0 && chosen.count (notes[i].id) != 0);
    addItem (menu, 5, "Join selected neighbours (keep left correction)",
             neighbours && document.joinCandidate (ids).has_value());

    // Hard separation needs a previous note that touches the first selected one, to within a
    // microsecond. The test against begin() must come before std::prev, as the first note has
    // nothing before it.
    auto separable = false, hard = false;
    if (! chosen.empty())
    {
        const auto first = std::find_if (notes.begin(), notes.end(), [&] (const Note& n) { return n.id == *chosen.begin(); });
        if (first != notes.end())
        {
            hard = first->hardStart;
            separable = first != notes.begin() && std::abs (first->start - std::prev (first)->end) <= 1e-6;
        }
    }
    addItem (menu, 48, "Hard separation from the previous note", separable, hard);
    return menu;
}

// Runs the command behind a menu id. Blocks of ids are decoded by range first, and single commands
// follow in the switch. Changes to notes mostly pass their result to edited, while tool, grid and
// strength are settings of the roll and do not.
void ManualRoll::menuCommand (const MenuRequest& request, int id)
{
    // The menu was open for a while, so its choice counts only if the same take and the same
    // selection are still there. Otherwise handle indices and spans from the request could refer
    // to something else.
    if (analysing() || session.takeKey() != request.takeKey || selection != request.selection)
        return;

    auto& document = session.document;
    const auto ids = selectedIds();
    const auto first = ids.empty() ? std::nullopt : document.findNote (ids.front());
    // Empty unless exactly one note is selected; commands that need a single note test it and do
    // nothing otherwise.
    const auto oneNote = ids.size() == 1 ? first : std::nullopt;
    const auto t = timeAtX (request.point.x);
    // Dereferences oneNote without a check, so callers must have tested it.
    const auto setHandles = [&] (std::vector<Document::TimeHandle> handles)
    { edited (document.setTimeHandles (oneNote->id, handles)); };

    if (id >= 100 && id <= 109)
        return setTool ((Tool) (id - 100));
    if (id >= 300 && id <= 315)
        return showInspector (id, request.point);
    if (id >= 400 && id <= 415)
        return showTimeHandle ((size_t) (id - 400), request.point);
    if ((id >= 420 && id <= 435) || (id >= 440 && id <= 455))
    {
        // Ids from 440 delete and those from 420 reset: 441 deletes the second handle, 421 resets
        // it. The id range allows 16 handles, so the index is still checked against the note's own
        // list.
        const auto remove = id >= 440;
        const auto index = (size_t) (id - (remove ? 440 : 420));
        if (oneNote && index < oneNote->handles.size())
            setHandles (withHandleChanged (oneNote->handles, index, remove));
        return;
    }
    if (id >= 500 && id <= 512)
    {
        const auto& row = gridChoices()[(size_t) (id - 500)];
        grid = { row.mode, row.step };
        return repaint();
    }
    if (id >= 520 && id <= 523)
    {
        // Id 521 gives 1.0 - 0.25 = 0.75.
        quantizeStrength = std::clamp (1.0 - 0.25 * (id - 520), 0.0, 1.0);
        return;
    }

    switch (id)
    {
        case 1: return copyEdits();
        case 2: return pasteEdits();
        case 3: return resetSelection();
        case 4:
            if (oneNote)
                edited (document.split (oneNote->id, separateAt (oneNote->id, request.point.x, false)));
            return;
        case 10:
        case 11:
            if (oneNote)
            {
                // The cursor is a playback time but the bounds are source times, so it is
                // converted before one bound is replaced and the other kept.
                const auto s = oneNote->sourceTime (t);
                edited (id == 10 ? document.setBounds (oneNote->id, s, oneNote->end)
                                 : document.setBounds (oneNote->id, oneNote->start, s));
            }
            return;
        case 5: return joinSelection();
        case 6: return removeSelection();
        case 9: return quantizeSelection();
        case 14: return undo();
        case 15: return redo();
        case 20: return moveSelection (1.0);
        case 21: return moveSelection (-1.0);
        // Pitch moves are in semitones, so 0.1 is the 10 cents of the label.
        case 22: return moveSelection (0.1);
        case 23: return moveSelection (-0.1);
        case 24:
            // The scale is asked for again, since it may have changed or gone while the menu was
            // open.
            if (const auto scale = currentScale ? currentScale() : std::nullopt)
                snapToScale (*scale);
            return;
        case 25: return edited (document.restorePitch (ids));
        case 26: return edited (document.restoreDrift (ids));
        case 29: return edited (document.restoreGain (ids));
        case 38: return edited (document.restoreTiming (ids));
        case 39: return edited (document.restoreFades (ids));
        // Modulation is a factor, so its unchanged value is 1.0, whereas a formant shift is
        // neutral at 0.0.
        case 27: return shapeSelection (Shape::vibrato, 1.0);
        case 28: return shapeSelection (Shape::formant, 0.0);
        case 30: return shapeSelection (Shape::glide, 0.04);
        case 31: return edited (document.adjustGain (ids, 1.0));
        case 32: return edited (document.adjustGain (ids, -1.0));
        case 33: return showLeveling (request.point);
        case 34:
            if (oneNote)
            {
                const auto& note = *oneNote;
                auto handles = note.handles;
                // Stores the cursor as two fractions, one of the source length and one of the
                // playback length. For a note sung at 2 to 4 s and played at 10 to 14 s, a cursor
                // at 11 s has the playback fraction 0.25; if sourceTime gives 2.5 s, the source
                // fraction is 0.25 as well.
                handles.push_back ({ (note.sourceTime (t) - note.start) / (note.end - note.start),
                                     (t - Canvas::playStart (note)) / Canvas::playLength (note) });
                // The new handle was appended at the end, so the list is put back in source order
                // before it is stored.
                std::sort (handles.begin(), handles.end(), [] (const auto& a, const auto& b) { return a.source < b.source; });
                setHandles (handles);
            }
            return;
        case 35:
            if (oneNote)
                setHandles ({});
            return;
        case 36: return edited (document.setAttackSpeed (ids, 1.0));
        case 37:
        {
            // Both calls run before their results are combined. Written directly as one ||
            // expression, a successful sibilant reset would skip the breath reset.
            const auto sibilant = document.setShape (ids, Shape::sibilant, 0.0);
            const auto breath = document.setShape (ids, Shape::breath, 0.0);
            return edited (sibilant || breath);
        }
        // The arguments are the semitone threshold and the shortest part in seconds, and must
        // agree with the labels in timingMenu: 90 ms is 0.09.
        case 40: return edited (document.separateRapidMovements (ids, 1.0, 0.09));
        case 41: return edited (document.separateRapidMovements (ids, 0.6, 0.06));
        case 42: return edited (document.separateRapidMovements (ids, 0.35, 0.04));
        case 43:
        case 44:
        case 45:
        {
            // The new value is worked out from the first selected note and set on the whole
            // selection, so notes with different fixes end up equal. If the first has -1, raising
            // gives 0 for all of them; id 45 gives 0 directly.
            const auto current = first ? first->octaveFix : 0;
            const auto octaves = id == 45 || ! first ? 0 : current + (id == 43 ? 1 : -1);
            return edited (document.setOctaveFix (ids, octaves));
        }
        case 46:
            if (request.missedSpan)
                addMissedNote (*request.missedSpan);
            return;
        case 47: return showPitchMacro (request.point);
        // Toggles by the first selected note: the whole selection takes the opposite of its state.
        // With no note found, edited receives false.
        case 48: return edited (first && document.setHardSeparation (ids, ! first->hardStart));
        case 50:
            if (restoreReplacedEdits)
                restoreReplacedEdits();
            return repaint();
        case 550: return graphCommand (GraphCommand::selectAll);
        case 551:
            // removeSelection works on the current selection, so selecting everything has to come
            // first.
            graphCommand (GraphCommand::selectAll);
            return removeSelection();
        default: return;
    }
}
} // namespace kelmora::ui
