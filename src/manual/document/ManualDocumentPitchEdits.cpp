/*
 * Changes the pitch, shape, gain, level and octave repair of chosen notes, and restores them to
 * neutral. The methods look up the notes' trees, work out new values from readNote, and write them
 * back through the undo manager. Pitch macros and levelling are kept as amounts beside the note's
 * own values, so they can be replaced or removed without losing a manual edit. Most methods first
 * find out whether something would change, so that an edit without effect returns false and leaves
 * no undo step.
 */
#include "manual/document/ManualDocument.h"

#include "dsp/ScaleQuantizer.h"
#include "manual/document/ManualDocumentIds.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
using namespace documentIds;
namespace limits = documentLimits;

namespace
{
// These texts name the edits for beginEdit; the restores pass theirs to restoreNotes directly.
const juce::String kMovePitch { "Move pitch" };
const juce::String kCorrectPitch { "Correct pitch" };
const juce::String kShapeNotes { "Shape notes" };
const juce::String kAdjustNotes { "Adjust notes" };
const juce::String kAdjustGain { "Adjust relative gain" };
const juce::String kLevelNotes { "Level notes" };
const juce::String kRepairOctave { "Repair octave" };

// Levelling measures only the steady inside of a note, on clear voiced frames.
constexpr double kLevelEdgeFraction = 0.15;
// A frame counts when its clarity is at least this value and its level lies strictly above the
// floor.
constexpr float kLevelMinClarity = 0.7f;
constexpr float kLevelFloorDb = -60.0f;
constexpr size_t kLevelMinFrames = 3;

// Callers make sure the numbers they pass in are finite, since std::clamp would let NaN through.
double clampToShape (ManualDocument::Shape shape, double value)
{
    const auto [lower, upper] = ManualDocument::shapeRange (shape);
    return std::clamp (value, lower, upper);
}

// The semitones by which the pitch macro moves the note on top of its transpose. Centre 60.4, no
// transpose, target 60 and amount 0.5 give (60 - 60.4) * 0.5 = -0.2. A target of 0 or less counts
// as no macro.
double macroShare (const ManualDocument::Note& note)
{
    if (note.macroTarget <= 0.0)
        return 0.0;

    return (note.macroTarget - (double) note.centre - note.transpose) * note.macroCentre;
}

double effectiveDrift (const ManualDocument::Note& note)
{
    return (1.0 - note.macroDrift) * note.drift;
}

// Needs at least one value, because an empty list would be read out of range; measureLevel and
// levelNotes check their counts first. The list is taken by value, so sorting leaves the caller's
// order alone.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];

    return 0.5 * (values[middle - 1] + values[middle]);
}

/** The note's level over its steady inside, or nothing when too few clear voiced frames were found. */
std::optional<double> measureLevel (const Analysis& analysis, const ManualDocument::Note& note)
{
    const double length = note.end - note.start;
    // Cutting 15 % off each end leaves the middle 70 %: for a note from 1.0 to 2.0, the frames
    // from 1.15 to 1.85.
    const auto [first, last] = analysis.framesIn (note.start + kLevelEdgeFraction * length,
                                                  note.end - kLevelEdgeFraction * length);

    std::vector<double> levels;
    for (auto index = first; index < last; ++index)
    {
        const auto& frame = analysis.frames[index];
        if (frame.isVoiced() && frame.clarity >= kLevelMinClarity && std::isfinite (frame.levelDb)
            && frame.levelDb > kLevelFloorDb)
            levels.push_back (frame.levelDb);
    }

    const auto frameCount = last - first;
    // At least three frames and at least half of those looked at must count. Of 10 frames, 5 are
    // enough and 4 are not.
    if (levels.size() < kLevelMinFrames || levels.size() * 2 < frameCount)
        return std::nullopt;

    return median (std::move (levels));
}
} // namespace

//==============================================================================
bool ManualDocument::transpose (const std::vector<juce::int64>& ids, double semitones)
{
    // Non-finite input is turned away before anything is looked up, as the clamp below would not
    // stop NaN from being stored.
    if (! std::isfinite (semitones))
        return false;

    const auto trees = requireNotes (ids);
    if (! trees)
        return false;

    beginEdit (kMovePitch, true);
    for (auto tree : *trees)
    {
        // A macro's pull becomes part of the transpose, so the note keeps its pitch before moving.
        const auto note = readNote (tree);
        // With centre 60.4, target 60 and full macro amount, moving up by 2 gives a transpose of 0
        // - 0.4 + 2 = 1.6. The macro has to be removed afterwards, or its pull would count twice.
        const double moved = std::clamp (note.transpose + macroShare (note) + semitones, minTranspose, maxTranspose);
        tree.setProperty (idTranspose, moved, &undoManager);
        tree.removeProperty (idMacroCentre, &undoManager);
        tree.removeProperty (idMacroTarget, &undoManager);
    }
    return true;
}

// A full-strength pitch macro towards the scale. The drift amount of -1 leaves the drift macro as
// it is, and notes that were already transposed are included.
bool ManualDocument::snapToScale (const std::vector<juce::int64>& ids, const dsp::ScaleQuantizer& scale)
{
    if (! requireNotes (ids))
        return false;

    return applyPitchMacro (ids, 1.0, -1.0, &scale, true);
}

// Each amount has three meanings: above 0 sets the macro, 0 removes it, and below 0 leaves it as
// it is. Two negative amounts would ask for nothing and are refused, as are amounts above 1.
bool ManualDocument::applyPitchMacro (const std::vector<juce::int64>& ids,
                                      double centreAmount,
                                      double driftAmount,
                                      const dsp::ScaleQuantizer* scale,
                                      bool includeTransposed)
{
    if (! std::isfinite (centreAmount) || ! std::isfinite (driftAmount) || centreAmount > limits::maxAmount
        || driftAmount > limits::maxAmount || (centreAmount < 0.0 && driftAmount < 0.0))
        return false;

    const auto trees = requireNotes (ids);
    if (! trees)
        return false;

    // Targets are worked out once and kept, so the test for changes and the writing below use the
    // same values. A juce::ValueTree is a handle to shared data, so writing to the copy here
    // changes the document.
    struct Pull
    {
        juce::ValueTree tree;
        double target;
        bool targetFits;
    };
    std::vector<Pull> selected;
    for (const auto& tree : *trees)
    {
        const auto note = readNote (tree);
        // Notes without a detected pitch have nothing to be pulled from. Unless includeTransposed
        // is set, notes that carry a transpose are left out as well.
        if (! (note.centre > 0.0f && (includeTransposed || std::abs (note.transpose) <= limits::untransposedTolerance)))
            continue;

        // A target outside the pitch range could not be read back: such a note keeps its pitch macro.
        const double sung = (double) note.centre + note.transpose;
        // The target is sought from where the note stands now, transpose included: centre 59.6
        // moved up by 1 is 60.6 and rounds to 61 when no scale is given.
        const double target = scale != nullptr ? (double) scale->nearestNote ((float) sung) : std::round (sung);
        const bool targetFits = target >= 0.0 && target <= limits::maxPitch;
        // A note whose target does not fit still takes part when the centre macro is being removed
        // or the drift macro is set or removed, since neither needs the target.
        if (targetFits || centreAmount == 0.0 || driftAmount >= 0.0)
            selected.push_back ({ tree, target, targetFits });
    }
    // A macro that is already in place changes nothing and leaves no undo step.
    const auto differs = [] (const juce::ValueTree& tree, const juce::Identifier& id, double value)
    { return ! tree.hasProperty (id) || (double) tree.getProperty (id) != value; };
    // Repeats the case choice of the writing loop below; the two must stay in step, or an edit
    // would open without changing anything or a real change would be dropped. A single differing
    // note is enough for the edit to go ahead.
    const auto changes = [&] (const Pull& pull)
    {
        const auto& tree = pull.tree;
        const auto centreChanges = centreAmount > 0.0 && pull.targetFits
                                       ? differs (tree, idMacroCentre, centreAmount) || differs (tree, idMacroTarget, pull.target)
                                       : centreAmount == 0.0 && (tree.hasProperty (idMacroCentre) || tree.hasProperty (idMacroTarget));
        const auto driftChanges = driftAmount > 0.0 ? differs (tree, idMacroDrift, driftAmount)
                                                    : driftAmount == 0.0 && tree.hasProperty (idMacroDrift);
        return centreChanges || driftChanges;
    };
    if (std::none_of (selected.begin(), selected.end(), changes))
        return false;

    beginEdit (kCorrectPitch, false);
    for (auto& [tree, target, targetFits] : selected)
    {
        // A positive amount with a target that does not fit reaches neither branch, so that note
        // keeps the pitch macro it has.
        if (centreAmount > 0.0 && targetFits)
        {
            tree.setProperty (idMacroCentre, centreAmount, &undoManager);
            tree.setProperty (idMacroTarget, target, &undoManager);
        }
        else if (centreAmount == 0.0)
        {
            tree.removeProperty (idMacroCentre, &undoManager);
            tree.removeProperty (idMacroTarget, &undoManager);
        }

        if (driftAmount > 0.0)
            tree.setProperty (idMacroDrift, driftAmount, &undoManager);
        else if (driftAmount == 0.0)
            tree.removeProperty (idMacroDrift, &undoManager);
    }
    return true;
}

//==============================================================================
namespace
{
/** The shared shape of the restores: missing ids are skipped; nothing opens unless a note takes part. */
template <typename TakesPart, typename Restore>
bool restoreNotes (std::vector<juce::ValueTree> trees,
                   const juce::String& name,
                   juce::UndoManager& undoManager,
                   TakesPart&& takesPart,
                   Restore&& restore)
{
    // A tree is judged by takesPart before the first one is restored, and only those chosen are
    // written.
    std::vector<juce::ValueTree> taking;
    for (const auto& tree : trees)
        if (takesPart (tree))
            taking.push_back (tree);

    if (taking.empty())
        return false;

    undoManager.beginNewTransaction (name);
    for (auto& tree : taking)
        restore (tree);
    return true;
}
} // namespace

// Clears the transpose and the pitch macro. An octave repair is left in place, since it corrects
// the detected centre rather than moving the note.
bool ManualDocument::restorePitch (const std::vector<juce::int64>& ids)
{
    return restoreNotes (
        existingNotes (ids),
        "Restore pitch",
        undoManager,
        [] (const juce::ValueTree& tree)
        {
            const auto note = readNote (tree);
            return note.transpose != 0.0 || note.macroCentre > 0.0;
        },
        [this] (juce::ValueTree& tree)
        {
            tree.setProperty (idTranspose, 0.0, &undoManager);
            tree.removeProperty (idMacroCentre, &undoManager);
            tree.removeProperty (idMacroTarget, &undoManager);
        });
}

// Judged by the combined value: a drift of 1 with a macro amount of 0.25 plays at 0.75 and takes
// part, although its own drift is neutral.
bool ManualDocument::restoreDrift (const std::vector<juce::int64>& ids)
{
    return restoreNotes (
        existingNotes (ids),
        "Restore drift",
        undoManager,
        [] (const juce::ValueTree& tree) { return std::abs (effectiveDrift (readNote (tree)) - 1.0) > limits::unitTolerance; },
        [this] (juce::ValueTree& tree)
        {
            tree.setProperty (idDrift, 1.0, &undoManager);
            tree.removeProperty (idMacroDrift, &undoManager);
        });
}

// Both fades go to 0 and the curve to 1; a changed curve alone is enough for a note to take part.
bool ManualDocument::restoreFades (const std::vector<juce::int64>& ids)
{
    return restoreNotes (
        existingNotes (ids),
        "Restore fades",
        undoManager,
        [] (const juce::ValueTree& tree)
        {
            const auto note = readNote (tree);
            return note.fadeInSeconds > 0.0 || note.fadeOutSeconds > 0.0 || note.fadeCurve != 1.0;
        },
        [this] (juce::ValueTree& tree)
        {
            tree.setProperty (idFadeIn, 0.0, &undoManager);
            tree.setProperty (idFadeOut, 0.0, &undoManager);
            tree.setProperty (idFadeCurve, 1.0, &undoManager);
        });
}

// Clears the manual gain and the levelling together. A stored level delta makes the note take part
// even when its gain is 0; the level transition is a shape of its own and stays.
bool ManualDocument::restoreGain (const std::vector<juce::int64>& ids)
{
    return restoreNotes (
        existingNotes (ids),
        "Restore gain",
        undoManager,
        [] (const juce::ValueTree& tree) { return readNote (tree).gainDb != 0.0 || tree.hasProperty (idLevelDelta); },
        [this] (juce::ValueTree& tree)
        {
            tree.setProperty (idGain, 0.0, &undoManager);
            tree.removeProperty (idLevelDelta, &undoManager);
            tree.removeProperty (idLevelLift, &undoManager);
            tree.removeProperty (idLevelReduce, &undoManager);
        });
}

//==============================================================================
bool ManualDocument::setShape (const std::vector<juce::int64>& ids, Shape shape, double value)
{
    if (! std::isfinite (value))
        return false;

    const auto trees = requireNotes (ids);
    if (! trees)
        return false;

    // Inside a batch the edit is already open and this change joins it.
    if (! batchEdit)
        beginEdit (kShapeNotes, false);

    // One value goes to all the notes, clamped to the shape's range instead of being refused when
    // it lies outside.
    const double clamped = clampToShape (shape, value);
    for (auto tree : *trees)
        tree.setProperty (shapeProperty (shape), clamped, &undoManager);
    return true;
}

// Moves each note's own value by delta, so notes that differed keep their own values as long as no
// limit is reached.
bool ManualDocument::adjustShape (const std::vector<juce::int64>& ids, Shape shape, double delta)
{
    if (! std::isfinite (delta))
        return false;

    const auto trees = requireNotes (ids);
    if (! trees)
        return false;

    std::vector<std::pair<juce::ValueTree, double>> changes;
    for (const auto& tree : *trees)
    {
        const double current = shapeValue (readNote (tree), shape);
        // With an upper bound of 12, a note at 11.5 and a delta of 1 moves to 12. A note already
        // at 12 does not change and drops out, and when no note is left the call returns false.
        const double next = clampToShape (shape, current + delta);
        if (std::abs (next - current) > limits::sameValueTolerance)
            changes.emplace_back (tree, next);
    }
    if (changes.empty())
        return false;

    beginEdit (kAdjustNotes, true);
    for (auto& [tree, value] : changes)
        tree.setProperty (shapeProperty (shape), value, &undoManager);
    return true;
}

bool ManualDocument::adjustGain (const std::vector<juce::int64>& ids, double deltaDb)
{
    if (! std::isfinite (deltaDb))
        return false;

    const auto trees = requireNotes (ids);
    if (! trees)
        return false;

    // Used for both the test and the writing, so the two cannot disagree about the clamped result.
    const auto adjusted = [deltaDb] (const Note& note) { return clampToShape (Shape::gain, note.gainDb + deltaDb); };
    const bool anyChange = std::any_of (trees->begin(), trees->end(), [&] (const juce::ValueTree& tree)
    {
        const auto note = readNote (tree);
        return std::abs (adjusted (note) - note.gainDb) > limits::unitTolerance;
    });
    if (! anyChange)
        return false;

    // Reached only when at least one gain really moves; notes standing at the limit are then
    // written with the value they already have.
    beginEdit (kAdjustGain, true);
    for (auto tree : *trees)
        tree.setProperty (idGain, adjusted (readNote (tree)), &undoManager);
    return true;
}

// Pulls the chosen notes towards their common median level. Quieter notes are governed by the lift
// amount and louder ones by the reduce amount; a negative amount keeps the one stored in the note.
// Levels come from the analysis alone and not from gain or earlier levelling, so repeated calls do
// not add up.
bool ManualDocument::levelNotes (const std::vector<juce::int64>& ids, double liftAmount, double reduceAmount)
{
    if (analysis == nullptr || ! std::isfinite (liftAmount) || ! std::isfinite (reduceAmount) || liftAmount > limits::maxAmount
        || reduceAmount > limits::maxAmount || (liftAmount < 0.0 && reduceAmount < 0.0))
        return false;

    const auto trees = requireNotes (ids);
    if (! trees)
        return false;

    struct Measured
    {
        juce::ValueTree tree;
        Note note;
        double level;
    };
    std::vector<Measured> measured;
    for (const auto& tree : *trees)
    {
        auto note = readNote (tree);
        if (const auto level = measureLevel (*analysis, note))
            measured.push_back ({ tree, std::move (note), *level });
    }
    // With a single level the median would be that level itself and there would be nothing to even
    // out.
    if (measured.size() < 2)
        return false;

    std::vector<double> levels;
    for (const auto& entry : measured)
        levels.push_back (entry.level);
    // For levels of -20, -14 and -12 dB the target is -14. The median keeps one very loud or very
    // quiet note from dragging the others along.
    const double target = median (std::move (levels));

    bool opened = false;
    // Opens the edit at the first real change, because that is only known while the notes are
    // walked; opened then serves as the method's result.
    const auto writeOrRemove = [this, &opened] (juce::ValueTree& tree, const juce::Identifier& property, double value,
                                                bool reset)
    {
        const auto* held = tree.getPropertyPointer (property);
        // Nothing is written when a property to be removed is already absent, or one to be set
        // already holds exactly this value.
        if (reset ? held == nullptr : (held != nullptr && static_cast<double> (*held) == value))
            return;

        if (! opened)
        {
            beginEdit (kLevelNotes, false);
            opened = true;
        }

        if (reset)
            tree.removeProperty (property, &undoManager);
        else
            tree.setProperty (property, value, &undoManager);
    };

    for (auto& [tree, note, level] : measured)
    {
        const double lift = liftAmount >= 0.0 ? liftAmount : note.levelLift;
        const double reduce = reduceAmount >= 0.0 ? reduceAmount : note.levelReduce;
        // Limited to -12 to 6 dB: with a target of -14, a note at -30 gets 6 instead of 16, and a
        // note at -12 gets -2.
        const double delta = std::clamp (target - level, limits::minLevelDelta, limits::maxLevelDelta);
        const double strength = delta > 0.0 ? lift : reduce;
        // A note already at the target, or whose matching amount is 0, loses its levelling. A note
        // that needs reducing is therefore reset when reduce is 0, whatever the lift.
        const bool reset = std::abs (delta) < limits::unitTolerance || strength <= 0.0;

        // The delta is stored in full with the two amounts beside it, not multiplied in. All three
        // follow the same reset, so a note holds the whole group or none of it.
        writeOrRemove (tree, idLevelDelta, delta, reset);
        writeOrRemove (tree, idLevelLift, lift, reset);
        writeOrRemove (tree, idLevelReduce, reduce, reset);
    }
    return opened;
}

// Sets the repair to a number of octaves, held within two either way. The number is absolute, so
// asking for the repair a note already has changes nothing.
bool ManualDocument::setOctaveFix (const std::vector<juce::int64>& ids, int octaves)
{
    if (ids.empty() || analysis == nullptr || ! capabilities().pitched)
        return false;

    const int fix = std::clamp (octaves, -limits::maxOctaveFix, limits::maxOctaveFix);

    const auto trees = requireNotes (ids);
    if (! trees)
        return false;

    // The centre moves by whole octaves from its unrepaired value, so repairs never accumulate.
    // A note whose repaired pitch would leave the pitch range is left alone: it could not be read back as it is.
    std::vector<std::pair<juce::ValueTree, float>> selected;
    for (const auto& tree : *trees)
    {
        const auto note = readNote (tree);
        // The difference between the new and the old repair is applied: a centre of 57 already
        // repaired by -1 becomes 57 + 24 = 81 for a repair of +1, the same as going from its
        // unrepaired 69.
        const float centre = note.centre + 12.0f * (float) (fix - note.octaveFix);
        if (note.octaveFix != fix && note.centre > 0.0f && centre > 0.0f && centre <= limits::maxPitch)
            selected.emplace_back (tree, centre);
    }
    if (selected.empty())
        return false;

    beginEdit (kRepairOctave, false);
    for (auto& [tree, centre] : selected)
    {
        tree.setProperty (idCentre, (double) centre, &undoManager);
        // No repair is stored as an absent property, not as 0.
        if (fix == 0)
            tree.removeProperty (idOctaveFix, &undoManager);
        else
            tree.setProperty (idOctaveFix, fix, &undoManager);
    }
    return true;
}
//==============================================================================
double ManualDocument::shapeValue (const Note& note, Shape shape) noexcept
{
    // A new shape needs its case here, or its value would be read as the vibrato; adjustShape
    // starts from this value when it adds a delta.
    switch (shape)
    {
        case Shape::vibrato: return note.vibrato;
        case Shape::drift: return note.drift;
        case Shape::formant: return note.formant;
        case Shape::glide: return note.glide;
        case Shape::gain: return note.gainDb;
        case Shape::fadeIn: return note.fadeInSeconds;
        case Shape::fadeOut: return note.fadeOutSeconds;
        case Shape::fadeCurve: return note.fadeCurve;
        case Shape::sibilant: return note.sibilantDb;
        case Shape::breath: return note.breathDb;
        case Shape::levelTransition: return note.levelTransition;
    }
    return note.vibrato; // values outside the enumeration use the vibrato property
}

} // namespace kelmora::manual
