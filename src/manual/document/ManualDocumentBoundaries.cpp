/*
 * Cuts, joins, separates, resizes and adds notes in a tree that keeps them in time order.
 * Splitting and joining go through a TimeMap: a note becomes absolute source and playback times,
 * is cut or extended there, and is turned back into offset, scale and handles. splitCandidate and
 * joinCandidate work the result out on a copy of the notes; split and joinNeighbours then write it
 * to the tree through the undo manager. split, joinNeighbours, setBounds and addNote begin an edit
 * only after their checks have passed, so a refused call leaves no undo step. batchEdit lets
 * separateRapidMovements gather many splits into one edit.
 */
#include "manual/document/ManualDocument.h"

#include "manual/document/ManualDocumentIds.h"
#include "manual/analysis/NoteSegmentation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace kelmora::manual
{
using namespace documentIds;
namespace limits = documentLimits;

namespace
{
// These texts name the edits and are handed to beginEdit.
const juce::String kSplitNote { "Split note" };
const juce::String kSeparateRapid { "Separate rapid movements" };
const juce::String kHardSeparation { "Hard separation" };
const juce::String kConnectNotes { "Connect notes" };
const juce::String kJoinNotes { "Join notes" };
const juce::String kMoveEdges { "Move note edges" };
const juce::String kAddNote { "Add note" };

/** Whether another note may still be created without passing the largest id. */
bool idsLeft (juce::int64 nextNoteId)
{
    // nextNoteId is the id the next note would take, so the largest id itself may still be used.
    return nextNoteId <= limits::maxNoteId;
}

using Note = ManualDocument::Note;

/** (source time, playback time) pairs in seconds, increasing in source time. */
using TimeMap = std::vector<std::pair<double, double>>;

/** A note's warp in absolute seconds: its start, its handles (with the attack point
    when asked for) and its end. */
TimeMap absoluteMap (const Note& note, bool withAttack)
{
    // A note from 2.0 to 3.0 with offset 0.5, scale 1.5 and a handle at (0.4, 0.5) gives (2.0,
    // 2.5), (2.4, 3.25) and (3.0, 4.0). Handles are fractions of the note, so they are multiplied
    // by the source length on one side and by the playback length on the other.
    const double length = note.end - note.start;
    const double playbackStart = note.start + note.timeOffset;
    const double playbackLength = length * note.durationScale;

    TimeMap map { { note.start, playbackStart } };
    for (const auto& point : withAttack ? note.internalMap() : note.handles)
        map.emplace_back (note.start + point.source * length, playbackStart + point.playback * playbackLength);
    map.emplace_back (note.end, playbackStart + playbackLength);
    return map;
}

/** The playback time at source t, read on the first segment that ends at or after t
    (the last one when none does), so the outer segments extend. */
double playbackAt (const TimeMap& map, double t)
{
    // A segment needs two pairs; a lone pair would make segmentEnd 0 and the read of segmentEnd -
    // 1 run out of the vector.
    if (map.size() == 1)
        return map.front().second;

    size_t segmentEnd = map.size() - 1;
    for (size_t index = 1; index < map.size(); ++index)
    {
        if (map[index].first >= t)
        {
            segmentEnd = index;
            break;
        }
    }

    const auto [s0, p0] = map[segmentEnd - 1];
    const auto [s1, p1] = map[segmentEnd];
    // Two pairs at one source time would divide by zero; the later pair's playback time is taken
    // instead.
    if (s1 <= s0)
        return p1;

    // On the segment (2.0, 2.5) to (2.4, 3.25), source time 2.2 gives 2.5 + 0.75 * 0.2 / 0.4 =
    // 2.875.
    return p0 + (p1 - p0) * (t - s0) / (s1 - s0);
}

// The part of the map before t, closed by a pair at t itself. A pair that already lies within the
// tolerance of t is dropped, so the cut point appears once and no segment of zero length arises.
TimeMap leftOf (const TimeMap& map, double t)
{
    TimeMap left;
    for (const auto& pair : map)
        if (pair.first < t - limits::sameValueTolerance)
            left.push_back (pair);
    left.emplace_back (t, playbackAt (map, t));
    return left;
}

TimeMap rightOf (const TimeMap& map, double t)
{
    TimeMap right { { t, playbackAt (map, t) } };
    for (const auto& pair : map)
        if (pair.first > t + limits::sameValueTolerance)
            right.push_back (pair);
    return right;
}

/** Gives the note the span and timing a map describes; inner pairs become handles. */
double setFromMap (Note& note, TimeMap map, double attackSpeed)
{
    // Inner pairs on the straight line between their neighbours add nothing.
    for (size_t index = 1; index + 1 < map.size();)
    {
        // After an erase the index stays where it is, because the next pair has moved into that
        // place and must be tested against its new neighbours. The bindings are copies, so the
        // erase does not disturb them.
        const auto [s0, p0] = map[index - 1];
        const auto [s2, p2] = map[index + 1];
        const auto [s1, p1] = map[index];
        if (s0 < s2 && std::abs (p0 + (p2 - p0) * (s1 - s0) / (s2 - s0) - p1) <= limits::mapTolerance)
            map.erase (map.begin() + (std::ptrdiff_t) index);
        else
            ++index;
    }

    // The map needs at least two pairs whose first and last differ in source time, and in playback
    // time once there are handles, since both spans are divisors below.
    const auto [firstSource, firstPlayback] = map.front();
    const auto [lastSource, lastPlayback] = map.back();
    note.start = firstSource;
    note.end = lastSource;
    note.timeOffset = firstPlayback - firstSource;
    note.durationScale = (lastPlayback - firstPlayback) / (lastSource - firstSource);

    // The map (2.2, 2.875), (2.4, 3.25), (3.0, 4.0) gives offset 0.675, scale 1.125 / 0.8 =
    // 1.40625 and one handle at source 0.25, playback 1/3. The old handles must go first, as they
    // were fractions of the former span.
    note.handles.clear();
    for (size_t index = 1; index + 1 < map.size(); ++index)
        note.handles.push_back ({ (map[index].first - firstSource) / (lastSource - firstSource),
                                  (map[index].second - firstPlayback) / (lastPlayback - firstPlayback) });

    note.attackSpeed = attackSpeed;
    return attackSpeed;
}

/** Whether the note, with the attack point its speed gives it, plays exactly as the map says. */
bool playsAs (const Note& note, const TimeMap& map)
{
    // Both maps are made of straight segments, so they agree everywhere once they agree at the
    // corners of both. Testing one map's corners alone would miss a bend that only the other one
    // has.
    const auto own = absoluteMap (note, true);
    for (const auto& [source, playback] : map)
        if (std::abs (playbackAt (own, source) - playback) > limits::mapTolerance)
            return false;

    for (const auto& [source, playback] : own)
        if (std::abs (playbackAt (map, source) - playback) > limits::mapTolerance)
            return false;

    return true;
}

/** The note rebuilt from its maps, keeping its attack speed when that still plays the same;
    otherwise the attack becomes an ordinary handle. */
Note withMap (Note note, const TimeMap& plainMap, const TimeMap& attackMap, double attackSpeed)
{
    // The plain map is tried first because it lets the attack stay an attack. If the attack point
    // then falls elsewhere, the second call overwrites the whole timing from the map that holds
    // the attack as a pair, and sets the speed to neutral so the attack is not applied twice.
    setFromMap (note, plainMap, attackSpeed);
    if (std::abs (attackSpeed - 1.0) > limits::unitTolerance && ! playsAs (note, attackMap))
        setFromMap (note, attackMap, 1.0);
    return note;
}

// Whether the frames between two source times yield a pitch centre; a centre of 0 or less counts
// as none.
bool hasDetectedPitch (const Analysis& analysis, double start, double end)
{
    const auto [first, last] = analysis.framesIn (start, end);
    return robustCentreMidi (analysis.frames, first, last) > 0.0f;
}

double playbackStartOf (const Note& note)
{
    return note.start + note.timeOffset;
}

double playbackEndOf (const Note& note)
{
    return playbackStartOf (note) + (note.end - note.start) * note.durationScale;
}

bool isSelected (const std::set<juce::int64>& selected, const juce::ValueTree& tree)
{
    return selected.count (static_cast<juce::int64> (tree.getProperty (idId))) != 0;
}
} // namespace

//==============================================================================
std::optional<std::pair<ManualDocument::Note, ManualDocument::Note>> ManualDocument::splitCandidate (juce::int64 id,
                                                                                                      double t) const
{
    const auto note = findNote (id);
    // Both halves must reach the shortest length of 0.03 s, so a note shorter than 0.06 s has no
    // place for a cut. The finite test comes before the comparisons because NaN would pass them.
    if (! note || ! std::isfinite (t) || t - note->start < limits::minNoteSeconds || note->end - t < limits::minNoteSeconds)
        return std::nullopt;

    // With an analysis, each half must hold a detected pitch of its own; without one the cut is
    // judged by timing alone.
    if (analysis != nullptr)
    {
        const auto frames = getAnalysis();
        if (! hasDetectedPitch (*frames, note->start, t) || ! hasDetectedPitch (*frames, t, note->end))
            return std::nullopt;
    }

    const auto plainMap = absoluteMap (*note, false);
    const auto attackMap = absoluteMap (*note, true);

    // The left half keeps the note's start and therefore may keep its attack speed; withMap
    // decides that by comparing how the shortened note plays.
    const auto left = withMap (*note, leftOf (plainMap, t), leftOf (attackMap, t), note->attackSpeed);

    // The right half starts inside the note, so it has no attack of its own; an attack point after the cut is a handle.
    auto right = *note;
    setFromMap (right, rightOf (attackMap, t), 1.0);

    // The halves are put into a copy of the list so that timingIsValid sees them among their
    // neighbours. Both still carry the old id here; split gives the right one its own.
    auto list = getNotes();
    const auto at = std::find_if (list.begin(), list.end(), [id] (const Note& n) { return n.id == id; });
    *at = left;
    list.insert (at + 1, right);
    if (! timingIsValid (list))
        return std::nullopt;

    return std::make_pair (left, right);
}

// Cuts a note at source time t. The existing tree becomes the left half and keeps its id, while
// the right half is a new tree with the next id.
bool ManualDocument::split (juce::int64 id, double t)
{
    auto tree = noteTree (id);
    if (! tree.isValid() || ! std::isfinite (t) || ! idsLeft (nextNoteId))
        return false;

    const auto halves = splitCandidate (id, t);
    if (! halves)
        return false;

    // During a batch the caller has already begun the edit, and beginning another would take this
    // split out of the caller's undo step.
    if (! batchEdit)
        beginEdit (kSplitNote, false);

    // Both times are read before the tree changes: its end becomes t further down, while the right
    // half still needs the old end.
    const double oldStart = tree.getProperty (idStart, 0.0);
    const double oldEnd = tree.getProperty (idEnd, 0.0);

    // The new tree is filled without the undo manager because it is not in the document yet; the
    // addChild at the end is the one undoable step that brings it in.
    auto right = makeNote (nextNoteId++, t, oldEnd, tree.getProperty (idTranspose, 0.0));
    writeTiming (right, halves->second, nullptr);

    // A note may lack these properties, so they are copied only where present and their absence
    // carries over too.
    static const std::array<const juce::Identifier*, 7> carried { &idOctaveFix,   &idMacroCentre, &idMacroTarget,
                                                                  &idMacroDrift,  &idLevelDelta,  &idLevelLift,
                                                                  &idLevelReduce };
    for (const auto* property : carried)
        if (tree.hasProperty (*property))
            right.setProperty (*property, tree.getProperty (*property), nullptr);

    // makeNote wrote every shape at its default, so only the ones the note holds need copying.
    for (const auto shape : allShapes)
        if (const auto& property = shapeProperty (shape); tree.hasProperty (property))
            right.setProperty (property, tree.getProperty (property), nullptr);

    // The shapes copied above include the fade-in, which belongs to the start of the old note. It
    // is cleared here, after the copy, so that no fade begins at the cut.
    right.setProperty (idFadeIn, 0.0, nullptr);
    right.setProperty (idCentre, tree.getProperty (idCentre, 0.0), nullptr);
    right.setProperty (idConfidence, tree.getProperty (idConfidence, 0.0), nullptr);
    if (analysis != nullptr)
    {
        const auto frames = getAnalysis();
        const auto [first, last] = frames->framesIn (t, oldEnd);
        right.setProperty (idCentre, (double) robustCentreMidi (frames->frames, first, last), nullptr);
        right.setProperty (idConfidence, (double) noteConfidence (frames->frames, first, last), nullptr);
    }

    // The fade-out now belongs to the right half.
    if (tree.hasProperty (idFadeOut))
        tree.setProperty (idFadeOut, 0.0, &undoManager);
    // The left half is shortened before the right one is inserted, so the list does not hold
    // overlapping source spans in between.
    tree.setProperty (idEnd, t, &undoManager);
    writeTiming (tree, halves->first, &undoManager);
    writeOriginalPitch (tree, oldStart, t);

    // Inserting directly after the left half keeps the children in time order, which setBounds,
    // addNote and the joins rely on when they look only at direct neighbours.
    notes.addChild (right, notes.indexOf (tree) + 1, &undoManager);
    return true;
}

// Finds cuts by running the note's own frames through segmentNotes and taking the starts of the
// later segments. It changes nothing; the times come back in rising order, and an empty result
// means there is nothing to cut.
std::vector<double> ManualDocument::rapidSplitPoints (juce::int64 id, double toleranceSemitones, double shortestPiece) const
{
    const auto note = findNote (id);
    if (! note || analysis == nullptr || ! std::isfinite (toleranceSemitones) || ! std::isfinite (shortestPiece))
        return {};

    AnalysisSettings settings;
    settings.rangeMode = 1;
    settings.levelFloorDb = -85.0f;
    settings.dynamicRangeDb = 45.0f;
    settings.maxFrequency = 1400.0f;
    settings.maxGapSeconds = 10.0; // unvoiced gaps never cut the note; only pitch movement does
    // Smoothing and the time a deviation must last follow half the shortest piece, but not below
    // 0.02 s. A shortest piece of 0.1 gives 0.05 for both; one of 0.01 gives 0.02 for both and a
    // shortest note of 0.03.
    settings.smoothingSeconds = std::max (0.5 * shortestPiece, 0.02);
    settings.toleranceSemitones = (float) std::clamp (toleranceSemitones, 0.2, 3.0);
    settings.minDeviationSeconds = std::max (0.5 * shortestPiece, 0.02);
    settings.minNoteSeconds = std::max (shortestPiece, limits::minNoteSeconds);

    // No point can keep the shortest piece on both sides; this also keeps huge lengths out of the segmenter.
    if (note->end - note->start < 2.0 * settings.minNoteSeconds)
        return {};

    const auto frames = getAnalysis();
    const auto [first, last] = frames->framesIn (note->start, note->end);
    if (last - first < 3)
        return {};

    const std::vector<AnalysisFrame> span (frames->frames.begin() + (std::ptrdiff_t) first,
                                           frames->frames.begin() + (std::ptrdiff_t) last);
    const auto segments = segmentNotes (span, frames->hopSeconds, settings);
    if (segments.size() < 2)
        return {};

    std::vector<double> points;
    double previous = note->start;
    // The first segment's start is no cut, so the walk begins with the second.
    for (size_t index = 1; index < segments.size(); ++index)
    {
        const double point = segments[index].start;
        // previous moves only when a point is taken, so the piece behind a refused point runs on
        // to the next one. In a note from 0 to 1 with a shortest piece of 0.1, starts at 0.3, 0.35
        // and 0.6 give the points 0.3 and 0.6.
        if (point - previous >= settings.minNoteSeconds && note->end - point >= settings.minNoteSeconds
            && splitCandidate (id, point))
        {
            points.push_back (point);
            previous = point;
        }
    }
    return points;
}

bool ManualDocument::separateRapidMovements (const std::vector<juce::int64>& ids,
                                             double toleranceSemitones,
                                             double shortestPiece)
{
    // The points are found for all notes before an edit begins, so a call that finds none leaves
    // no undo step. An id given twice is taken once, as its points would otherwise be cut again.
    std::vector<std::pair<juce::int64, std::vector<double>>> work;
    std::set<juce::int64> seen;
    for (const auto id : ids)
        if (seen.insert (id).second)
            if (auto points = rapidSplitPoints (id, toleranceSemitones, shortestPiece); ! points.empty())
                work.emplace_back (id, std::move (points));

    if (work.empty())
        return false;

    beginEdit (kSeparateRapid, false);
    const bool wasBatch = batchEdit;
    batchEdit = true; // the splits join this transaction

    // From the last point back: the earlier part keeps the id, so the remaining points stay inside it.
    bool anySplit = false;
    // With points 0.3 and 0.6 in a note from 0 to 1, cutting at 0.6 leaves this id on 0 to 0.6,
    // where 0.3 still lies; cutting at 0.3 first would put 0.6 in the new note. The call to split
    // stands before the ||, so it runs for the remaining points after a success as well.
    for (const auto& [id, points] : work)
        for (auto point = points.rbegin(); point != points.rend(); ++point)
            anySplit = split (id, *point) || anySplit;

    // The former value is put back rather than false, so a batch begun by a caller goes on.
    batchEdit = wasBatch;
    return anySplit;
}

// Sets or clears the mark on notes that start where the previous note ends. Notes without a
// touching predecessor, or already in the wanted state, are passed over, and false is returned
// when none is left.
bool ManualDocument::setHardSeparation (const std::vector<juce::int64>& ids, bool on)
{
    std::vector<juce::ValueTree> changing;
    for (const auto& tree : existingNotes (ids))
    {
        const int index = notes.indexOf (tree);
        // The first note has nothing before it to be separated from, and index - 1 would lie
        // outside the list.
        if (index <= 0 || static_cast<bool> (tree.getProperty (idHardStart, false)) == on)
            continue;

        const double start = tree.getProperty (idStart, 0.0);
        const double previousEnd = notes.getChild (index - 1).getProperty (idEnd, 0.0);
        if (std::abs (start - previousEnd) <= limits::joinTolerance)
            changing.push_back (tree);
    }

    if (changing.empty())
        return false;

    beginEdit (on ? kHardSeparation : kConnectNotes, false);
    for (auto& tree : changing)
    {
        // Off is stored as the absence of the property, matching the default of false used when it
        // is read.
        if (on)
            tree.setProperty (idHardStart, true, &undoManager);
        else
            tree.removeProperty (idHardStart, &undoManager);
    }
    return true;
}

// Works out the note list as it would be after joining neighbours that are both selected. One pair
// that cannot be joined refuses the whole plan, so joinNeighbours never has to carry out part of
// one.
std::optional<std::vector<ManualDocument::Note>> ManualDocument::joinCandidate (const std::vector<juce::int64>& ids) const
{
    if (! requireNotes (ids))
        return std::nullopt;

    auto list = getNotes();
    if (list.size() < 2)
        return std::nullopt;

    const std::set<juce::int64> selected (ids.begin(), ids.end());
    bool joinedAny = false;

    size_t index = 0;
    while (index + 1 < list.size())
    {
        auto& left = list[index];
        const auto& right = list[index + 1];
        // The index moves on only when a pair is not joined. After a join the grown note stays on
        // the left and meets the next one, so selected notes 4, 5 and 6 fold into 4 one after the
        // other.
        if (selected.count (left.id) == 0 || selected.count (right.id) == 0)
        {
            ++index;
            continue;
        }

        // Neighbours must agree in octave repair, as the result keeps only the left note's, and
        // must not overlap in source or in playback, as the joined map has to rise.
        if (left.octaveFix != right.octaveFix || right.start < left.end - limits::sameValueTolerance
            || playbackStartOf (right) < playbackEndOf (left) - limits::mapTolerance)
            return std::nullopt;

        auto attackMap = absoluteMap (left, true);
        auto plainMap = absoluteMap (left, false);
        const auto rightMap = absoluteMap (right, true);

        // Touching in source: the shared point must also be shared in playback; a gap becomes part of the note.
        if (right.start - left.end < limits::sameValueTolerance)
        {
            // One source time cannot have two playback times, so touching notes that play apart
            // from each other cannot become one map.
            if (std::abs (rightMap.front().second - attackMap.back().second) > limits::mapTolerance)
                return std::nullopt;

            attackMap.pop_back();
            plainMap.pop_back();
        }
        // With a gap, both edges stay in the map. Notes at 1.0 to 1.5 and 1.6 to 2.0, the second
        // played 0.1 later, give (1.0, 1.0), (1.5, 1.5), (1.6, 1.7), (2.0, 2.1): the gap plays for
        // 0.2 s. Without that shift the inner pairs lie on a straight line and setFromMap drops
        // them.
        attackMap.insert (attackMap.end(), rightMap.begin(), rightMap.end());
        // The right note's attack point goes into the plain map as well, because it now lies
        // inside the note, where the left note's attack speed cannot describe it.
        plainMap.insert (plainMap.end(), rightMap.begin(), rightMap.end());

        left = withMap (left, plainMap, attackMap, left.attackSpeed);
        // right refers into the list and must not be used after this erase; left stands before the
        // erased place and stays valid.
        list.erase (list.begin() + (std::ptrdiff_t) index + 1);
        joinedAny = true;
    }

    if (! joinedAny || ! timingIsValid (list))
        return std::nullopt;

    return list;
}

// Carries out the plan of joinCandidate on the tree: the first note of a run grows to the run's
// end and the others are removed. Ids, shapes and pitch edits of the swallowed notes go with them.
bool ManualDocument::joinNeighbours (const std::vector<juce::int64>& ids)
{
    const auto plan = joinCandidate (ids);
    if (! plan)
        return false;

    const std::set<juce::int64> selected (ids.begin(), ids.end());
    beginEdit (kJoinNotes, false);

    for (int index = 0; index + 1 < notes.getNumChildren(); ++index)
    {
        auto child = notes.getChild (index);
        if (! isSelected (selected, child) || ! isSelected (selected, notes.getChild (index + 1)))
            continue;

        // Swallow the run of selected neighbours into its first note.
        const double runStart = child.getProperty (idStart, 0.0);
        double runEnd = child.getProperty (idEnd, 0.0);
        // The index stays on the first note, since removing the child after it brings the next one
        // into that place.
        while (index + 1 < notes.getNumChildren() && isSelected (selected, notes.getChild (index + 1)))
        {
            runEnd = notes.getChild (index + 1).getProperty (idEnd, 0.0);
            child.setProperty (idEnd, runEnd, &undoManager);
            notes.removeChild (index + 1, &undoManager);
        }

        const auto id = static_cast<juce::int64> (child.getProperty (idId));
        // The search finds its note because both walks fold the same runs into their first note:
        // joinCandidate gives up rather than leave two selected neighbours apart.
        const auto planned = std::find_if (plan->begin(), plan->end(), [id] (const Note& n) { return n.id == id; });
        writeTiming (child, *planned, &undoManager);
        writeOriginalPitch (child, runStart, runEnd);
    }
    return true;
}

// Moves a note's source edges without changing its neighbours. The new span must lie inside the
// source, keep the shortest length and leave the notes on both sides free.
bool ManualDocument::setBounds (juce::int64 id, double start, double end)
{
    auto tree = noteTree (id);
    if (! tree.isValid())
        return false;

    const auto note = readNote (tree);
    // Handles are fractions of the note, so moving an edge would shift them to other places in the
    // audio; notes with handles or an attack are refused instead.
    if (! note.handles.empty() || std::abs (note.attackSpeed - 1.0) > limits::unitTolerance || ! std::isfinite (start)
        || ! std::isfinite (end) || start < 0.0 || end - start < limits::minNoteSeconds || end > source.durationSeconds())
        return false;

    const int index = notes.indexOf (tree);
    // The comparison is strict, so an edge may come to lie exactly on the neighbour's.
    if (index > 0 && (double) notes.getChild (index - 1).getProperty (idEnd, 0.0) > start)
        return false;
    if (index + 1 < notes.getNumChildren() && (double) notes.getChild (index + 1).getProperty (idStart, 0.0) < end)
        return false;

    // Offset and scale stay, so the playback start moves with the start.
    auto list = getNotes();
    // The new edges are tried on a copy because they also move the playback. With offset 0.5 and
    // scale 1.5, moving the start of a note at 2.0 to 3.0 to 1.9 puts its playback at 2.4 to 4.05
    // instead of 2.5 to 4.0.
    list[(size_t) index].start = start;
    list[(size_t) index].end = end;
    if (! timingIsValid (list))
        return false;

    if (analysis != nullptr && ! hasDetectedPitch (*getAnalysis(), start, end))
        return false;

    beginEdit (kMoveEdges, false);
    tree.setProperty (idStart, start, &undoManager);
    tree.setProperty (idEnd, end, &undoManager);
    writeOriginalPitch (tree, start, end);
    return true;
}

// Adds a note in a free stretch of the source and returns its id. It needs an analysis, because
// the new note's centre and confidence are measured from the frames.
std::optional<juce::int64> ManualDocument::addNote (double start, double end)
{
    if (analysis == nullptr || ! std::isfinite (start) || ! std::isfinite (end) || start < 0.0
        || end - start < limits::minNoteSeconds || end > source.durationSeconds() || ! idsLeft (nextNoteId))
        return std::nullopt;

    // Stops at the first note that starts at or after the new start, which is where the new one
    // belongs in time order. Between notes at 1 to 2 and 3 to 4, a note from 2 to 3 gets index 1,
    // while one from 2.5 to 3.2 is refused for reaching into the next.
    int index = 0;
    while (index < notes.getNumChildren() && (double) notes.getChild (index).getProperty (idStart, 0.0) < start)
        ++index;

    if (index > 0 && (double) notes.getChild (index - 1).getProperty (idEnd, 0.0) > start)
        return std::nullopt;
    if (index < notes.getNumChildren() && (double) notes.getChild (index).getProperty (idStart, 0.0) < end)
        return std::nullopt;

    auto list = getNotes();
    // This note stands in for the timing check only and gets no id; the tree is made after the
    // checks have passed.
    Note added;
    added.start = start;
    added.end = end;
    list.insert (list.begin() + index, added);
    if (! timingIsValid (list))
        return std::nullopt;

    const auto frames = getAnalysis();
    const auto [first, last] = frames->framesIn (start, end);
    const float centre = robustCentreMidi (frames->frames, first, last);
    // Written as a negated comparison so that a centre that is not a number is refused too.
    if (! (centre > 0.0f))
        return std::nullopt;

    beginEdit (kAddNote, false);
    // The id is taken only now, so refused calls use none up.
    const auto id = nextNoteId++;
    auto tree = makeNote (id, start, end, 0.0);
    tree.setProperty (idCentre, (double) centre, nullptr);
    tree.setProperty (idConfidence, (double) noteConfidence (frames->frames, first, last), nullptr);
    notes.addChild (tree, index, &undoManager);
    return id;
}
} // namespace kelmora::manual
