/*
 * Plans, checks and writes when notes play relative to where they were sung, along with the
 * handles and attack speed that warp time inside a note. Span edits become target spans, from
 * which planTiming builds a complete candidate list; the whole list is validated, because moving
 * one note can stretch a joined neighbour or run into another. Value-tree writes come after
 * validation, so a refused edit changes nothing. Handle and attack edits skip the planning and
 * validate just the notes concerned. The range functions at the end run the same handle checks on
 * trial copies to find how far a value can go.
 */
#include "manual/document/ManualDocument.h"

#include "manual/document/ManualDocumentIds.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kelmora::manual
{
using namespace documentIds;
namespace limits = documentLimits;

namespace
{
const juce::String kChangeTiming { "Change timing" };
const juce::String kMoveTiming { "Move timing" };
const juce::String kRestoreTiming { "Restore timing" };
const juce::String kEditTimeHandles { "Edit time handles" };
const juce::String kAttackSpeed { "Attack speed" };

// Thirty halvings narrow the fraction to about 1e-9 of the move, well below the 1e-6 under which a
// shortened move counts as none.
constexpr int kPartialPlanSteps = 30;
constexpr double kSmallestPartialMove = 1.0e-6;
constexpr int kLimitSearchSteps = 60;

// Compares with a tolerance so that a rounding error does not make a neutral scale or speed look
// edited.
bool isUnit (double value)
{
    return std::abs (value - 1.0) <= limits::unitTolerance;
}

double playbackStart (const ManualDocument::Note& note)
{
    return note.start + note.timeOffset;
}

// The scale stretches the sung length from the shifted start, so it moves the end and leaves the
// start alone.
double playbackEnd (const ManualDocument::Note& note)
{
    return playbackStart (note) + (note.end - note.start) * note.durationScale;
}

/** The segment from a to b of a note's time map: far enough apart and stretched within limits
    (each allowed slack past its limit). */
bool segmentFits (ManualDocument::TimeHandle a, ManualDocument::TimeHandle b, double durationScale, double slack)
{
    // The comparison below is written as a negated "fits" so that NaN, which fails every
    // comparison, is rejected too.
    const double minStep = limits::minMapStep - slack;
    if (! (b.source >= a.source + minStep && b.playback >= a.playback + minStep))
        return false;

    // Handle positions are fractions of the note, so the note's own scale is multiplied in: going
    // from (0, 0) to (0.5, 0.25) at scale 2 gives 0.25 * 2 / 0.5 = 1, which is no stretch.
    const double stretch = (b.playback - a.playback) * durationScale / (b.source - a.source);
    const double tolerance = limits::stretchTolerance + slack;
    return stretch >= limits::minStretch - tolerance && stretch <= limits::maxStretch + tolerance;
}

bool isTargeted (const ManualDocument::TimingTargets& targets, juce::int64 id)
{
    return targets.find (id) != targets.end();
}

/** Gives a note the playback span (start, end) by offset and scale. */
void playBetween (ManualDocument::Note& note, double start, double end)
{
    // The inverse of playbackStart and playbackEnd: a note sung from 2.0 to 3.0 and played from
    // 2.5 to 4.5 gets offset 0.5 and scale 2. The sung length is the divisor, so it must not be
    // zero.
    note.timeOffset = start - note.start;
    note.durationScale = (end - start) / (note.end - note.start);
}

/** The notes with each target reached by the given fraction of the way and, unless
    the notes are engine events, neighbours that were joined kept joined. */
std::vector<ManualDocument::Note> planFraction (const std::vector<ManualDocument::Note>& notes,
                                                const ManualDocument::TimingTargets& targets,
                                                double fraction,
                                                bool keepJoins)
{
    auto plan = notes;
    for (auto& note : plan)
    {
        const auto target = targets.find (note.id);
        if (target == targets.end())
            continue;

        // Both ends travel from where the note plays now, not from where it was sung: 1.0 to 2.0
        // with target 1.5 to 2.5 at fraction 0.5 gives 1.25 to 2.25.
        const double start = playbackStart (note);
        const double end = playbackEnd (note);
        playBetween (note,
                     start + (target->second.first - start) * fraction,
                     end + (target->second.second - end) * fraction);
    }

    if (! keepJoins)
        return plan;

    // Pairs in order, so a note changed as the later one of a pair is seen as the earlier one of the next.
    for (size_t index = 1; index < plan.size(); ++index)
    {
        // Joins are judged on the unchanged list, since the plan may already have pulled the pair
        // apart. The two must meet both as sung and as played, and hardStart on the later note
        // rules a join out.
        const auto& wasBefore = notes[index - 1];
        const auto& was = notes[index];
        const bool joined = ! was.hardStart && std::abs (was.start - wasBefore.end) <= limits::joinTolerance
                            && std::abs (playbackStart (was) - playbackEnd (wasBefore)) <= limits::joinTolerance;
        if (! joined)
            continue;

        // An untargeted note after a targeted one keeps its end and lets its start follow. In the
        // other cases the earlier note gives way, its end going to the later note's start, so two
        // targeted notes keep the later one's target exact.
        auto& previous = plan[index - 1];
        auto& note = plan[index];
        if (isTargeted (targets, previous.id) && ! isTargeted (targets, note.id))
            playBetween (note, playbackEnd (previous), playbackEnd (note));
        else
            playBetween (previous, playbackStart (previous), playbackStart (note));
    }
    return plan;
}

std::map<juce::int64, juce::ValueTree> treesById (const juce::ValueTree& notes)
{
    // A ValueTree copy refers to the same underlying node, so writing through the map changes the
    // document. If an id occurred twice, emplace would keep the first tree.
    std::map<juce::int64, juce::ValueTree> trees;
    for (const auto& child : notes)
        trees.emplace (static_cast<juce::int64> (child.getProperty (idId)), child);
    return trees;
}

double storedOffset (const juce::ValueTree& tree)
{
    return tree.getProperty (idTimeOffset, 0.0);
}

double storedScale (const juce::ValueTree& tree)
{
    return tree.getProperty (idDurationScale, 1.0);
}

// Compares offset and scale alone; a change of handles or attack speed goes unnoticed here.
bool storedTimingDiffers (const juce::ValueTree& tree, const ManualDocument::Note& planned)
{
    return std::abs (storedOffset (tree) - planned.timeOffset) > limits::sameValueTolerance
           || std::abs (storedScale (tree) - planned.durationScale) > limits::sameValueTolerance;
}

/** The passing end of a bisection between a passing and a failing value. */
template <typename Passes>
double nearestPassing (double passing, double failing, Passes&& passes)
{
    // Works in either direction, since passing may lie above or below failing. The caller vouches
    // for the first passing value, which comes back unchanged if no middle passes.
    for (int step = 0; step < kLimitSearchSteps; ++step)
    {
        const double middle = 0.5 * (passing + failing);
        if (passes (middle))
            passing = middle;
        else
            failing = middle;
    }
    return passing;
}
} // namespace

//==============================================================================
bool ManualDocument::validHandles (const Note& note, double slack)
{
    if (note.handles.size() > limits::maxHandles)
        return false;

    if (! (std::isfinite (note.attackSpeed) && note.attackSpeed >= limits::minAttackSpeed
           && note.attackSpeed <= limits::maxAttackSpeed))
        return false;

    // A note too short (or with a first handle too early) for an attack point cannot carry a speed.
    if (! isUnit (note.attackSpeed))
    {
        const auto first = note.handles.empty() ? TimeHandle { 1.0, 1.0 } : note.handles.front();
        if (! (note.start < note.end && note.attackFraction (first) >= limits::minAttackFraction - slack))
            return false;
    }

    TimeHandle previous { 0.0, 0.0 };
    for (const auto& point : note.internalMap())
    {
        if (! (std::isfinite (point.source) && std::isfinite (point.playback) && point.source <= 1.0 + slack
               && point.playback <= 1.0 + slack))
            return false;

        if (! segmentFits (previous, point, note.durationScale, slack))
            return false;

        previous = point;
    }
    return segmentFits (previous, { 1.0, 1.0 }, note.durationScale, slack);
}

// Checks one note against the take and the note before it. previousEnd is both input and output,
// so notes must be passed in list order with the same variable; it is updated only when the note
// fits.
bool ManualDocument::playbackFits (const Note& note,
                                   const Capabilities& abilities,
                                   double takeLength,
                                   double& previousEnd,
                                   double slack)
{
    if (! (std::isfinite (note.timeOffset) && std::isfinite (note.durationScale)
           && note.durationScale >= limits::minDurationScale && note.durationScale <= limits::maxDurationScale))
        return false;

    const double start = playbackStart (note);
    const double end = playbackEnd (note);
    const double spanSlack = limits::spanTolerance + slack;

    // Nothing plays before the take starts, chords included: the archive refuses such a note.
    if (! (start >= -spanSlack))
        return false;

    // Where chords are allowed, notes may overlap freely, so the order check is skipped.
    if (! abilities.chords && ! (start >= previousEnd - spanSlack))
        return false;

    if (! (end <= takeLength + spanSlack && end - start >= limits::minNoteSeconds - slack))
        return false;

    // For engine events the next note need not wait for this one to end, just start at least the
    // minimum note length after it, within the slack.
    previousEnd = abilities.engineEvents ? start + limits::minNoteSeconds : end;
    return true;
}

bool ManualDocument::timingIsValid (const std::vector<Note>& list) const
{
    const auto& abilities = capabilities();
    const double takeLength = source.durationSeconds();
    double previousEnd = 0.0;

    // Stored values may sit a rounding step past a limit once read back from text; they
    // must not make every later edit of the document fail.
    for (const auto& note : list)
    {
        if (! validHandles (note, limits::storedSlack))
            return false;

        // Without stretchEdges a note may be shifted but not warped: its scale and attack speed
        // must be 1 and it may have no handles.
        if (! abilities.stretchEdges
            && ! (isUnit (note.durationScale) && note.handles.empty() && isUnit (note.attackSpeed)))
            return false;

        if (! playbackFits (note, abilities, takeLength, previousEnd, limits::storedSlack))
            return false;
    }
    return true;
}

std::optional<std::vector<ManualDocument::Note>>
    ManualDocument::planTiming (const std::vector<Note>& list, const TimingTargets& targets, bool partial) const
{
    // One non-finite target or unknown id refuses the whole plan, rather than carrying out the
    // rest of it.
    for (const auto& [id, span] : targets)
    {
        if (! std::isfinite (span.first) || ! std::isfinite (span.second))
            return std::nullopt;

        if (std::none_of (list.begin(), list.end(), [id = id] (const Note& note) { return note.id == id; }))
            return std::nullopt;
    }

    const bool keepJoins = ! capabilities().engineEvents;
    // Each fraction is planned afresh from the original list, so trial plans do not build on one
    // another.
    const auto planFor = [&] (double fraction) { return planFraction (list, targets, fraction, keepJoins); };

    if (auto whole = planFor (1.0); timingIsValid (whole))
        return whole;

    if (! partial)
        return std::nullopt;

    // The largest part of the change that still gives valid timing.
    double low = 0.0;
    // low holds the largest fraction seen to pass. If validity ends at 0.4, the trials run 0.5
    // fails, 0.25 passes, 0.375 passes, 0.4375 fails, closing in on 0.4 from both sides.
    double high = 1.0;
    for (int step = 0; step < kPartialPlanSteps; ++step)
    {
        const double middle = 0.5 * (low + high);
        if (timingIsValid (planFor (middle)))
            low = middle;
        else
            high = middle;
    }

    // Fraction 0 is assumed, not tested. If the current timing is itself invalid and no trial
    // passes, low stays 0 and the plan is refused here.
    if (low < kSmallestPartialMove)
        return std::nullopt;

    return planFor (low);
}

// Replaces all of a note's timing, handles and attack speed included, whereas writeTimingOf
// touches offset and scale alone.
void ManualDocument::writeTiming (juce::ValueTree& tree, const Note& note, juce::UndoManager* undo)
{
    tree.setProperty (idTimeOffset, note.timeOffset, undo);
    tree.setProperty (idDurationScale, note.durationScale, undo);
    // A neutral speed is stored as the absence of the property.
    if (isUnit (note.attackSpeed))
        tree.removeProperty (idAttack, undo);
    else
        tree.setProperty (idAttack, note.attackSpeed, undo);

    // Old handles are removed before the new ones are appended, otherwise both sets would remain.
    // Removing from the end keeps the indexes valid.
    for (int index = tree.getNumChildren(); --index >= 0;)
        tree.removeChild (index, undo);

    for (const auto& handle : note.handles)
    {
        juce::ValueTree child (idTimeHandle);
        child.setProperty (idHandleSource, handle.source, nullptr);
        child.setProperty (idHandlePlayback, handle.playback, nullptr);
        tree.appendChild (child, undo);
    }
}

// Writes the notes whose stored offset or scale differs from the plan, and returns whether there
// were any. All of them share one transaction, so neighbours adjusted by the join rule are undone
// together with the note that moved them.
bool ManualDocument::writeTimingOf (const std::vector<Note>& planned, const juce::String& transactionName)
{
    const auto trees = treesById (notes);
    bool opened = false;

    for (const auto& note : planned)
    {
        const auto found = trees.find (note.id);
        if (found == trees.end())
            continue;

        auto tree = found->second;
        if (! storedTimingDiffers (tree, note))
            continue;

        // Opened only now, so a plan that changes nothing leaves no undo step.
        if (! opened)
        {
            beginEdit (transactionName, true);
            opened = true;
        }

        tree.setProperty (idTimeOffset, note.timeOffset, &undoManager);
        tree.setProperty (idDurationScale, note.durationScale, &undoManager);
    }
    return opened;
}

bool ManualDocument::setTiming (juce::int64 id, double start, double end)
{
    if (! findNote (id))
        return false;

    // Partial plans are off: the requested span is reached exactly or the call fails.
    const auto plan = planTiming (getNotes(), { { id, { start, end } } }, false);
    return plan && writeTimingOf (*plan, kChangeTiming);
}

std::optional<std::vector<ManualDocument::Note>> ManualDocument::planMove (const std::vector<juce::int64>& ids,
                                                                          double seconds) const
{
    if (ids.empty() || ! std::isfinite (seconds))
        return std::nullopt;

    const auto list = getNotes();
    TimingTargets targets;
    for (const auto id : ids)
    {
        const auto note = std::find_if (list.begin(), list.end(), [id] (const Note& n) { return n.id == id; });
        if (note == list.end())
            return std::nullopt;

        // Targets come from the unmodified list, so an id given twice is still shifted once.
        targets[id] = { playbackStart (*note) + seconds, playbackEnd (*note) + seconds };
    }

    // A move that would collide is shortened to the largest part of it that stays valid.
    return planTiming (list, targets, true);
}

// Uses the same plan as planMove, so what is written matches what that call returns for the same
// document and arguments. The result can be true for a shorter move than requested.
bool ManualDocument::moveTiming (const std::vector<juce::int64>& ids, double seconds)
{
    const auto plan = planMove (ids, seconds);
    return plan && writeTimingOf (*plan, kMoveTiming);
}

// Puts the selected notes back to their sung span and drops their handles and attack speed. Ids
// without a note are ignored, and the call fails as a whole if the restored timing would not be
// valid.
bool ManualDocument::restoreTiming (const std::vector<juce::int64>& ids)
{
    const std::set<juce::int64> selected (ids.begin(), ids.end());
    auto working = getNotes();
    TimingTargets targets;
    bool anyEdited = false;

    for (auto& note : working)
    {
        if (selected.count (note.id) == 0)
            continue;

        anyEdited = anyEdited || ! note.handles.empty() || ! isUnit (note.attackSpeed) || note.timeOffset != 0.0
                    || note.durationScale != 1.0;
        // Cleared before planning, so validation sees the note as it will be stored and old
        // handles cannot block the restore.
        note.handles.clear();
        note.attackSpeed = 1.0;
        // Aiming at the sung span makes playBetween produce offset 0 and scale 1.
        targets[note.id] = { note.start, note.end };
    }

    if (! anyEdited)
        return false;

    const auto plan = planTiming (working, targets, false);
    if (! plan)
        return false;

    beginEdit (kRestoreTiming, false);
    const auto trees = treesById (notes);
    for (const auto& note : *plan)
    {
        // The plan and the map both come from the same notes, unchanged in between, so at() is
        // expected to find each id.
        auto tree = trees.at (note.id);
        if (selected.count (note.id) != 0)
        {
            writeTiming (tree, note, &undoManager);
        }
        else if (storedTimingDiffers (tree, note)) // a neighbour moved by the join rule
        {
            // A neighbour keeps its own handles and attack speed; writeTiming would rewrite those
            // as well.
            tree.setProperty (idTimeOffset, note.timeOffset, &undoManager);
            tree.setProperty (idDurationScale, note.durationScale, &undoManager);
        }
    }
    return true;
}

bool ManualDocument::handlesFit (const Note& note)
{
    return validHandles (note, limits::storedSlack);
}

// Replaces the handles of one note and leaves its offset, scale and attack speed alone. An empty
// list removes the handles and is accepted even without stretchEdges.
bool ManualDocument::setTimeHandles (juce::int64 id, const std::vector<TimeHandle>& handles)
{
    auto tree = noteTree (id);
    if (! tree.isValid())
        return false;

    // An algorithm whose notes keep their sung timing cannot warp them; its timing would stop being valid.
    if (! handles.empty() && ! capabilities().stretchEdges)
        return false;

    // The new handles are tested together with the note's stored scale and attack speed, since
    // these affect the same segment limits.
    auto note = readNote (tree);
    note.handles = handles;
    if (! validHandles (note, limits::storedSlack))
        return false;

    beginEdit (kEditTimeHandles, false);
    for (int index = tree.getNumChildren(); --index >= 0;)
        tree.removeChild (index, &undoManager);

    for (const auto& handle : handles)
    {
        // Properties are set without undo while the child is detached; appending it is the step
        // that gets recorded.
        juce::ValueTree child (idTimeHandle);
        child.setProperty (idHandleSource, handle.source, nullptr);
        child.setProperty (idHandlePlayback, handle.playback, nullptr);
        tree.appendChild (child, &undoManager);
    }
    return true;
}

bool ManualDocument::setAttackSpeed (const std::vector<juce::int64>& ids, double speed)
{
    if (ids.empty() || ! std::isfinite (speed))
        return false;

    // A finite speed outside the range is clamped, not refused.
    speed = std::clamp (speed, limits::minAttackSpeed, limits::maxAttackSpeed);

    // As with handles: notes that keep their sung timing cannot play their attack faster or slower.
    if (! isUnit (speed) && ! capabilities().stretchEdges)
        return false;

    const auto trees = requireNotes (ids);
    if (! trees)
        return false;

    // The loop works on copies from readNote and finishes before the first write, so one note that
    // cannot take the speed leaves all of them unchanged.
    bool anyDiffers = false;
    for (const auto& tree : *trees)
    {
        auto note = readNote (tree);
        anyDiffers = anyDiffers || std::abs (note.attackSpeed - speed) > limits::sameValueTolerance;
        note.attackSpeed = speed;
        if (! validHandles (note, limits::storedSlack))
            return false;
    }

    // Reached after validation, so a speed the notes already have opens no undo step.
    if (! anyDiffers)
        return false;

    beginEdit (kAttackSpeed, false);
    for (auto tree : *trees)
        tree.setProperty (idAttack, speed, &undoManager);
    return true;
}

std::pair<double, double> ManualDocument::attackLimits (const Note& note)
{
    // The search ends right at a limit, so it keeps the limits without slack: the speed it
    // finds must still pass once stored as text and read back a rounding step away.
    const auto passes = [&note] (double speed)
    {
        auto trial = note;
        trial.attackSpeed = speed;
        return validHandles (trial, 0.0);
    };

    // Speed 1 is the passing end for both searches below. If even that fails there is nothing to
    // search from, and the range collapses to 1.
    if (! passes (1.0))
        return { 1.0, 1.0 };

    // The outer limit is tried first, which returns it exactly and saves the sixty trials when the
    // note can take it.
    double lowest = passes (limits::minAttackSpeed) ? limits::minAttackSpeed
                                                    : nearestPassing (1.0, limits::minAttackSpeed, passes);
    double highest = passes (limits::maxAttackSpeed) ? limits::maxAttackSpeed
                                                     : nearestPassing (1.0, limits::maxAttackSpeed, passes);

    // A search that barely left 1 found no usable room, so the limit snaps back to exactly 1.
    if (std::abs (lowest - 1.0) <= kSmallestPartialMove)
        lowest = 1.0;
    if (std::abs (highest - 1.0) <= kSmallestPartialMove)
        highest = 1.0;

    return { lowest, std::max (lowest, highest) };
}

// Gives the playback range for one handle while its source and its neighbours stay put; (0, 0)
// means there is no range. A lone handle at source 0.5 with scale 1 gets a lower bound of
// max(0.001, 0.125, -1) = 0.125 and an upper bound of min(2, 0.999, 0.875) = 0.875, each then
// drawn inwards by mapTolerance.
std::pair<double, double> ManualDocument::handleRange (const Note& note, size_t index)
{
    if (index >= note.handles.size())
        return { 0.0, 0.0 };

    const auto before = index > 0 ? note.handles[index - 1] : TimeHandle { 0.0, 0.0 };
    const auto after = index + 1 < note.handles.size() ? note.handles[index + 1] : TimeHandle { 1.0, 1.0 };
    const double source = note.handles[index].source;
    const double scale = note.durationScale;

    // Both neighbouring segments must stay 0.001 long and stretched 0.25 to 4 times.
    double lower = std::max ({ before.playback + limits::minMapStep,
                               before.playback + limits::minStretch * (source - before.source) / scale,
                               after.playback - limits::maxStretch * (after.source - source) / scale })
                   + limits::mapTolerance;
    double upper = std::min ({ before.playback + limits::maxStretch * (source - before.source) / scale,
                               after.playback - limits::minMapStep,
                               after.playback - limits::minStretch * (after.source - source) / scale })
                   - limits::mapTolerance;

    // Neighbours too close together, or a scale too extreme, can make the bounds cross. The
    // negated test catches NaN as well.
    if (! (lower < upper))
        return { 0.0, 0.0 };

    // At neutral speed the formulas above are enough; otherwise the bounds have to be checked
    // against the full map.
    if (isUnit (note.attackSpeed))
        return { lower, upper };

    // The attack point sits in the first segment and moves with it.
    if (! validHandles (note, limits::storedSlack))
        return { 0.0, 0.0 };

    // The search starts from the handle's present position, which the check above accepted with
    // slack.
    const double current = note.handles[index].playback;
    const auto passes = [&note, index] (double playback)
    {
        auto trial = note;
        trial.handles[index].playback = playback;
        return validHandles (trial, 0.0); // without slack, as in attackLimits
    };

    // The computed bounds can be narrowed but not widened: a bound that passes is kept, and one
    // that fails is moved towards the current position.
    if (! passes (lower))
        lower = nearestPassing (current, lower, passes);
    if (! passes (upper))
        upper = nearestPassing (current, upper, passes);

    return { lower, std::max (lower, upper) };
}
} // namespace kelmora::manual
