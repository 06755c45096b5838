/*
 * Turns the stored note trees of a document into plain records and back, and maps between playback
 * time and source time within a note. Reads go from a NOTE tree through readNote, which fills
 * absent properties with defaults, so callers get copies they can keep while the tree changes.
 * Edits start from ids: the lookup helpers sort them, drop duplicates and hand back trees that
 * still share their data with the document. beginEdit then decides whether the writes that follow
 * open a new undo step or extend the current one.
 */
#include "manual/document/ManualDocument.h"

#include "manual/document/ManualDocumentIds.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
using namespace documentIds;
namespace limits = documentLimits;

namespace
{
// The order must match the numbers of the Shape enumeration, because shapeProperty uses the enum
// value as an index: gain is 4 and finds idGain in the fifth place.
const std::array<const juce::Identifier*, 11>& shapeProperties()
{
    static const std::array<const juce::Identifier*, 11> properties {
        &idVibrato, &idDrift,     &idFormant,  &idGlide, &idGain,           &idFadeIn,
        &idFadeOut, &idFadeCurve, &idSibilant, &idBreath, &idLevelTransition
    };
    return properties;
}

bool isKnownShape (ManualDocument::Shape shape) noexcept
{
    // An enum class can hold a number outside its named values through a cast, so the range is
    // tested on the integer before it indexes an array.
    const auto value = static_cast<int> (shape);
    return value >= 0 && value < (int) limits::shapeLower.size();
}

double readDouble (const juce::ValueTree& tree, const juce::Identifier& property, double fallback)
{
    // The fallback applies just to an absent property; one that is present is converted whatever
    // it holds.
    const auto* value = tree.getPropertyPointer (property);
    return value != nullptr ? static_cast<double> (*value) : fallback;
}

std::vector<juce::int64> ascendingUnique (std::vector<juce::int64> ids)
{
    // std::unique drops only neighbouring equals, so the sort must come first: 3, 1, 3 becomes 1,
    // 3, 3 and then 1, 3.
    std::sort (ids.begin(), ids.end());
    ids.erase (std::unique (ids.begin(), ids.end()), ids.end());
    return ids;
}
} // namespace

//==============================================================================
std::pair<double, double> ManualDocument::shapeRange (Shape shape) noexcept
{
    if (! isKnownShape (shape))
        return { 0.0, 0.0 };

    const auto index = static_cast<size_t> (shape);
    return { limits::shapeLower[index], limits::shapeUpper[index] };
}

const juce::Identifier& ManualDocument::shapeProperty (Shape shape) noexcept
{
    if (! isKnownShape (shape))
        return idVibrato;

    return *shapeProperties()[static_cast<size_t> (shape)];
}

//==============================================================================
ManualDocument::ManualDocument() : notes (idNotes), regionEdits (idRegionEdits)
{
}

juce::ValueTree ManualDocument::makeNote (juce::int64 id, double start, double end, double transpose)
{
    // Octave fix, macro, leveling, attack and hard-start properties are deliberately left absent.
    // The archive writer takes their mere presence as use of a newer feature, so writing neutral
    // values here would raise the schema of plain notes.
    juce::ValueTree note (idNote);
    note.setProperty (idId, id, nullptr);
    note.setProperty (idStart, start, nullptr);
    note.setProperty (idEnd, end, nullptr);
    note.setProperty (idCentre, 0.0, nullptr);
    note.setProperty (idConfidence, 0.0, nullptr);
    note.setProperty (idTranspose, transpose, nullptr);
    note.setProperty (idTimeOffset, 0.0, nullptr);
    note.setProperty (idDurationScale, 1.0, nullptr);
    note.setProperty (idVibrato, 1.0, nullptr);
    note.setProperty (idDrift, 1.0, nullptr);
    note.setProperty (idFormant, 0.0, nullptr);
    note.setProperty (idGlide, 0.04, nullptr);
    note.setProperty (idGain, 0.0, nullptr);
    note.setProperty (idFadeIn, 0.0, nullptr);
    note.setProperty (idFadeOut, 0.0, nullptr);
    note.setProperty (idFadeCurve, 1.0, nullptr);
    note.setProperty (idSibilant, 0.0, nullptr);
    note.setProperty (idBreath, 0.0, nullptr);
    note.setProperty (idLevelTransition, limits::defaultLevelTransition, nullptr);
    return note;
}

ManualDocument::Note ManualDocument::readNote (const juce::ValueTree& tree)
{
    Note note;
    note.id = static_cast<juce::int64> (tree.getProperty (idId, (juce::int64) 0));
    note.start = readDouble (tree, idStart, 0.0);
    note.end = readDouble (tree, idEnd, 0.0);
    note.centre = (float) readDouble (tree, idCentre, 0.0);
    note.confidence = (float) readDouble (tree, idConfidence, 0.0);

    // Only the upper limit is a plain min; the lower one also catches what the shifter cannot reach.
    note.transpose = std::min (maxTranspose, readDouble (tree, idTranspose, 0.0));
    if (note.transpose < minTranspose)
        note.transpose = minTranspose;

    // Passing the field's own current value as the fallback keeps the defaults in one place, the
    // Note struct.
    note.vibrato = readDouble (tree, idVibrato, note.vibrato);
    note.drift = readDouble (tree, idDrift, note.drift);
    note.formant = readDouble (tree, idFormant, note.formant);
    note.glide = readDouble (tree, idGlide, note.glide);
    note.gainDb = readDouble (tree, idGain, note.gainDb);
    note.levelTransition = readDouble (tree, idLevelTransition, note.levelTransition);
    note.fadeInSeconds = readDouble (tree, idFadeIn, note.fadeInSeconds);
    note.fadeOutSeconds = readDouble (tree, idFadeOut, note.fadeOutSeconds);
    note.fadeCurve = readDouble (tree, idFadeCurve, note.fadeCurve);
    note.sibilantDb = readDouble (tree, idSibilant, note.sibilantDb);
    note.breathDb = readDouble (tree, idBreath, note.breathDb);
    note.timeOffset = readDouble (tree, idTimeOffset, note.timeOffset);
    note.durationScale = readDouble (tree, idDurationScale, note.durationScale);
    note.attackSpeed = readDouble (tree, idAttack, note.attackSpeed);
    note.octaveFix = static_cast<int> (tree.getProperty (idOctaveFix, 0));
    note.macroCentre = readDouble (tree, idMacroCentre, note.macroCentre);
    note.macroTarget = readDouble (tree, idMacroTarget, note.macroTarget);
    note.macroDrift = readDouble (tree, idMacroDrift, note.macroDrift);
    note.levelDelta = readDouble (tree, idLevelDelta, note.levelDelta);
    note.levelLift = readDouble (tree, idLevelLift, note.levelLift);
    note.levelReduce = readDouble (tree, idLevelReduce, note.levelReduce);
    note.hardStart = static_cast<bool> (tree.getProperty (idHardStart, false));

    // Handles keep the order of the child trees. Nothing sorts them here, and sourceTime relies on
    // ascending playback values.
    for (const auto& child : tree)
        if (child.hasType (idTimeHandle))
            note.handles.push_back ({ readDouble (child, idHandleSource, 0.0), readDouble (child, idHandlePlayback, 0.0) });

    return note;
}

ManualDocument::Note ManualDocument::getNote (int index) const
{
    // An index out of range gives an invalid tree, on which each property read falls back and the
    // loop over children runs zero times.
    return readNote (notes.getChild (index));
}

std::vector<ManualDocument::Note> ManualDocument::getNotes() const
{
    std::vector<Note> result;
    result.reserve ((size_t) notes.getNumChildren());
    for (const auto& child : notes)
        result.push_back (readNote (child));
    return result;
}

std::optional<ManualDocument::Note> ManualDocument::findNote (juce::int64 id) const
{
    if (const auto tree = noteTree (id); tree.isValid())
        return readNote (tree);

    return std::nullopt;
}

//==============================================================================
std::vector<ManualDocument::TimeHandle> ManualDocument::Note::internalMap() const
{
    auto map = handles;
    // A speed of 1 needs no extra point, and a span that is empty or reversed would make
    // attackFraction divide by zero or turn negative.
    if (std::abs (attackSpeed - 1.0) <= limits::unitTolerance || start >= end)
        return map;

    const auto first = handles.empty() ? TimeHandle { 1.0, 1.0 } : handles.front();

    const double fraction = attackFraction (first);
    if (fraction < limits::minAttackFraction)
        return map;

    // The attack point sits on the first segment's line, then its playback share is divided by the
    // speed. A 1 s note without handles at speed 2 gets fraction 0.1, rate 1 and the point (0.1,
    // 0.05): the first tenth is over in half its time, and the rest of the note takes up the
    // difference.
    const double firstSegmentRate = first.playback / first.source;
    map.insert (map.begin(), TimeHandle { fraction, fraction * firstSegmentRate / attackSpeed });
    return map;
}

// Without handles a 0.2 s note compares 0.4 with 0.1 / 0.2 = 0.5 and takes 0.4, while a 1 s note
// takes 0.1.
double ManualDocument::Note::attackFraction (const TimeHandle& firstHandle) const
{
    // The attack is the first 0.1 s of the sung note, but at most 40 % of the way to the first handle.
    return std::min (limits::attackShareOfFirstSegment * firstHandle.source, limits::attackSeconds / (end - start));
}

double ManualDocument::Note::sourceTime (double playbackSeconds) const
{
    const double playbackStart = start + timeOffset;
    const double length = end - start;

    // Without a warp the map is one straight line. With start 2, offset 0.5 and scale 2, playback
    // time 3.5 gives (3.5 - 2.5) / 2 + 2 = 2.5. This path never divides by the note's length.
    if (handles.empty() && std::abs (attackSpeed - 1.0) <= limits::unitTolerance)
        return (playbackSeconds - playbackStart) / durationScale + start;

    const double fraction = (playbackSeconds - playbackStart) / (length * durationScale);

    // Find the segment of the map holding the fraction; beyond 0..1 the outer segments extend.
    TimeHandle previous { 0.0, 0.0 };
    // The corners (0, 0) and (1, 1) are implied and not part of the map, so they serve as the ends
    // when no point lies on that side.
    TimeHandle next { 1.0, 1.0 };
    for (const auto& point : internalMap())
    {
        if (point.playback >= fraction)
        {
            next = point;
            break;
        }
        previous = point;
    }

    // Linear interpolation inside the segment found. With the single point (0.1, 0.05) and
    // fraction 0.525 the segment runs to (1, 1), giving 0.1 + 0.9 * 0.475 / 0.95 = 0.55. Two
    // points with equal playback would divide by zero, so playback values must increase strictly.
    const double sourceFraction = previous.source
                                  + (next.source - previous.source) * (fraction - previous.playback)
                                        / (next.playback - previous.playback);
    return start + length * sourceFraction;
}

//==============================================================================
juce::ValueTree ManualDocument::noteTree (juce::int64 id) const
{
    // A linear search; the tree returned refers to the same data as the child, so writing to it
    // edits the document.
    for (const auto& child : notes)
        if (static_cast<juce::int64> (child.getProperty (idId)) == id)
            return child;

    return {};
}

std::optional<std::vector<juce::ValueTree>> ManualDocument::requireNotes (const std::vector<juce::int64>& ids) const
{
    if (ids.empty())
        return std::nullopt;

    auto found = existingNotes (ids);
    // The count is compared with the distinct ids, so asking for 4, 4 succeeds when note 4 exists,
    // while one unknown id refuses the whole request.
    if (found.size() != ascendingUnique (ids).size())
        return std::nullopt;

    return found;
}

std::vector<juce::ValueTree> ManualDocument::existingNotes (const std::vector<juce::int64>& ids) const
{
    const auto ascending = ascendingUnique (ids);
    std::vector<juce::ValueTree> found;
    found.reserve (ascending.size());
    for (const auto id : ascending)
        if (auto tree = noteTree (id); tree.isValid())
            found.push_back (tree);

    return found;
}

void ManualDocument::beginEdit (const juce::String& name, bool merging)
{
    // The undo manager reports no actions while a freshly begun transaction is still empty,
    // so this also covers "no new transaction was begun since the last action".
    const bool joinCurrent = merging && mergeEdits && undoManager.getNumActionsInCurrentTransaction() > 0
                             && undoManager.getCurrentTransactionName() == name;
    // Both the operation and the caller's mergeEdits must agree before a step is extended;
    // otherwise a new transaction separates this edit from the previous one in the history.
    if (! joinCurrent)
        undoManager.beginNewTransaction (name);
}
} // namespace kelmora::manual
