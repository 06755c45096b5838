/*
 * Writes a document to a single archive tree and reads one back, refusing archives that break the
 * document's rules. Saving picks the lowest schema number that covers the features in use, then
 * adds the settings, the take, the notes with sorted properties and, where needed, the region
 * corrections. Loading works in two phases: a reader checks the schema, source, notes, regions and
 * playback spans in that order and collects the results in members of its own, then a commit step
 * replaces the document's content. Later checks depend on earlier ones, since the schema, the
 * take's duration and the algorithm's capabilities feed the tests on notes and regions.
 */
#include "manual/document/ManualDocument.h"

#include "manual/document/ManualDocumentIds.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <locale.h>
#include <set>

namespace kelmora::manual
{
using namespace documentIds;
namespace limits = documentLimits;

namespace
{
// These texts are the archive format itself and are shared by the writer and the reader. Changing
// one makes existing archives look as if the value were missing.
const juce::Identifier idArchive { "KELMORA_MANUAL" };
const juce::Identifier idSchema { "schema" };
const juce::Identifier idNotesInitialized { "notesInitialized" };
const juce::Identifier idNextNoteId { "nextNoteId" };
const juce::Identifier idAnalysisVersion { "analysisVersion" };
const juce::Identifier idAutoAmount { "autoAmount" };
const juce::Identifier idAutoRetuneMs { "autoRetuneMs" };
const juce::Identifier idAutoHumanize { "autoHumanize" };
const juce::Identifier idAutoKey { "autoKey" };
const juce::Identifier idAutoScale { "autoScale" };
const juce::Identifier idAutoMask { "autoMask" };
const juce::Identifier idAlgorithm { "algorithm" };
const juce::Identifier idAlgorithmDetected { "algorithmDetected" };
const juce::Identifier idAlgorithmChoice { "algorithmChoice" };
const juce::Identifier idAlgorithmReview { "algorithmReview" };
const juce::Identifier idAlgorithmConfidence { "algorithmConfidence" };
const juce::Identifier idAlgorithmReasons { "algorithmReasons" };

// The take is a child tree of its own; its id is stored under idId, the same property name the
// notes use.
const juce::Identifier idSourceTake { "SOURCE" };
const juce::Identifier idName { "name" };
const juce::Identifier idPath { "path" };
const juce::Identifier idSampleRate { "sampleRate" };
const juce::Identifier idChannels { "channels" };
const juce::Identifier idLength { "length" };
const juce::Identifier idHash { "hash" };

// First schema that may hold each feature; the writer picks the newest feature present.
constexpr int kBaseSchema = 5;
constexpr int kAttackSchema = 6;
constexpr int kUnvoicedSchema = 7;
constexpr int kRegionSchema = 8;
constexpr int kOctaveSchema = 9;
constexpr int kMacroSchema = 10;
constexpr int kLevelTransitionSchema = 11;
constexpr int kLevelingSchema = 12;
constexpr int kHardStartSchema = 13;
// A new feature needs its own number above, a test in schemaFor, a minimum in the reader and this
// constant moved on, or the loader would refuse what the writer produced.
constexpr int kNewestSchema = kHardStartSchema;

// Archives of schema 10 or less hold no level transition but the default; the writer decides
// by this tolerance, and what it wrote may come back from text a little further away.
constexpr double kLevelTransitionTolerance = limits::unitTolerance;

// Every failure the loader reports; the first problem found decides which.
const juce::String kNotAnArchive { "Not a Manual Mode archive" };
const juce::String kUnsupportedSchema { "Unsupported Manual archive schema" };
const juce::String kNoSchema { "Manual Mode archive has no schema version" };
const juce::String kNoSource { "Manual Mode archive has no valid source" };
const juce::String kNoNotes { "Manual Mode archive has no notes" };
const juce::String kDamagedNote { "Manual Mode archive has a damaged note" };
const juce::String kBadIdentity { "Invalid note identity" };
const juce::String kBadNotes { "Manual Mode archive has overlapping or invalid notes" };
const juce::String kBadTiming { "Invalid timing data" };
const juce::String kBadPitchMacro { "Invalid pitch macro" };
const juce::String kBadSeparation { "Invalid timing separation" };
const juce::String kBadLeveling { "Invalid leveling macro" };
const juce::String kBadOctave { "Invalid octave repair" };
const juce::String kBadAttack { "Invalid attack speed" };
const juce::String kBadHandle { "Invalid time handle" };
const juce::String kBadHandleOrder { "Invalid time-handle ordering or stretch" };
const juce::String kNewerRegions { "Manual Mode archive has region corrections from a newer version" };
const juce::String kBadRegion { "Invalid region correction" };
const juce::String kBadPlayback { "Overlapping or invalid playback timing" };

/** strtod in the "C" locale, so that a user locale with a decimal comma reads archives the same. */
double parseDecimal (const char* text, char** end)
{
    // Created on the first call and kept for the life of the process. With a decimal comma in the
    // user's locale, plain strtod would stop at the point in "0.5", and number would then refuse
    // the text as incomplete.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
    return strtod_l (text, end, cLocale);
}

/** An archive number: typed numbers as they are, texts only when they are plain decimal
    numbers through and through; anything else, and anything not finite, gives nothing. */
std::optional<double> number (const juce::var& value)
{
    double result = 0.0;
    if (value.isString())
    {
        const auto text = value.toString().trim();
        // strtod by itself also accepts words such as "nan" and "inf" and hexadecimal forms, so
        // the characters are limited first.
        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return std::nullopt;

        const auto utf8 = text.toStdString();
        char* end = nullptr;
        result = parseDecimal (utf8.c_str(), &end);
        // The allowed characters can still form nonsense. "1-2" passes the filter, but parsing
        // stops after the 1, and the end pointer shows that text was left over.
        if (end != utf8.c_str() + utf8.size())
            return std::nullopt;
    }
    else if (value.isInt() || value.isInt64() || value.isDouble())
    {
        result = static_cast<double> (value);
    }
    else
    {
        // Booleans and absent properties end here, which is how the callers notice a missing
        // required value.
        return std::nullopt;
    }

    // A text such as "1e999" is well formed but overflows to infinity, so the result is tested
    // after parsing as well.
    if (! std::isfinite (result))
        return std::nullopt;

    return result;
}

/** An archive flag: a bool, or a number that is exactly 0 or 1. */
std::optional<bool> flag (const juce::var& value)
{
    // Has to be tested before number, which gives nothing for a bool.
    if (value.isBool())
        return static_cast<bool> (value);

    const auto parsed = number (value);
    // The text "1" counts as set and "0" as clear, while 2 or 0.5 gives nothing instead of being
    // rounded to a flag.
    if (parsed && (*parsed == 0.0 || *parsed == 1.0))
        return *parsed == 1.0;

    return std::nullopt;
}

/** Sets a value read from the archive over the default makeNote wrote. A ValueTree takes a
    double within machine epsilon of the one it holds as unchanged and keeps the old one, which
    would turn a stored offset of 5e-17 s into 0 and the archive would not read back as written. */
void setExactly (juce::ValueTree& note, const juce::Identifier& property, double value)
{
    // Removing the old value first leaves nothing to compare with, so the new one is stored as it
    // is. The property moves to the end of the note's list, which does not reach the archive
    // because saving sorts the names.
    if (const auto* held = note.getPropertyPointer (property); held != nullptr && ! (held->isDouble() && (double) *held == value))
        note.removeProperty (property, nullptr);

    note.setProperty (property, value, nullptr);
}

bool isWhole (double value)
{
    // Infinity also equals its own truncation, so callers rule out non-finite values separately.
    return value == std::trunc (value);
}

/** Truncates towards zero, holding values beyond the int range at its ends. */
int truncatedInt (double value)
{
    // Converting a double outside the int range is undefined behaviour, so the value is held to
    // the range before the cast: 2.9 gives 2, -2.9 gives -2 and 1e12 gives the largest int.
    constexpr double lowest = (double) std::numeric_limits<int>::min();
    constexpr double highest = (double) std::numeric_limits<int>::max();
    return static_cast<int> (std::trunc (std::clamp (value, lowest, highest)));
}

int truncatedInt (const juce::var& value, int fallback)
{
    // The fallback covers values that are missing or unreadable; a readable number that is too
    // large is held at the limit instead.
    const auto parsed = number (value);
    return parsed ? truncatedInt (*parsed) : fallback;
}

bool within (const std::optional<double>& value, double lowest, double highest)
{
    // An empty value counts as outside, so once this test has passed the caller may dereference
    // the value.
    return value && *value >= lowest && *value <= highest;
}

juce::String algorithmId (AlgorithmKind kind)
{
    // Kinds without a catalog row read the soloMelody row.
    return juce::String (juce::CharPointer_UTF8 (algorithmInfo (kind).id));
}

AlgorithmKind algorithmProperty (const juce::ValueTree& archive, const juce::Identifier& property, AlgorithmKind fallback)
{
    // Absence takes the fallback here, without asking the catalog about an empty text.
    if (! archive.hasProperty (property))
        return fallback;

    return algorithmFromId (archive.getProperty (property).toString(), fallback);
}

/** The newest schema feature some note, or the region corrections, use. */
int schemaFor (const juce::ValueTree& notes, bool writesRegions)
{
    // One pass over the notes gathers which features occur anywhere; the version is chosen
    // afterwards, so the order of the notes has no influence.
    bool hardStart = false, leveling = false, levelTransition = false, macro = false, octave = false,
         unvoiced = false, attack = false;

    for (const auto& note : notes)
    {
        hardStart = hardStart || note.hasProperty (idHardStart);
        leveling = leveling || note.hasProperty (idLevelDelta);
        // makeNote always writes this property, so its presence says nothing and the value is
        // compared with the default instead.
        levelTransition = levelTransition
                          || std::abs ((double) note.getProperty (idLevelTransition, limits::defaultLevelTransition)
                                       - limits::defaultLevelTransition)
                                 > kLevelTransitionTolerance;
        macro = macro || note.hasProperty (idMacroCentre) || note.hasProperty (idMacroDrift);
        octave = octave || note.hasProperty (idOctaveFix);
        // Sibilant and breath are written as 0 by makeNote too, so just a value other than 0
        // counts as use.
        unvoiced = unvoiced || (double) note.getProperty (idSibilant, 0.0) != 0.0
                   || (double) note.getProperty (idBreath, 0.0) != 0.0;
        attack = attack || note.hasProperty (idAttack);
    }

    // Tested from newest to oldest because the number must cover every feature found. A document
    // with an attack speed and an octave repair has to be schema 9: at 6 the reader would refuse
    // the repair.
    if (hardStart) return kHardStartSchema;
    if (leveling) return kLevelingSchema;
    if (levelTransition) return kLevelTransitionSchema;
    if (macro) return kMacroSchema;
    if (octave) return kOctaveSchema;
    if (writesRegions) return kRegionSchema;
    if (unvoiced) return kUnvoicedSchema;
    if (attack) return kAttackSchema;
    return kBaseSchema;
}

/** Copies notes with their properties in ascending order of their names, so archives compare
    as text. Builds each copy in that order rather than reordering it, and sorts a run of names
    only when it differs from the last note's (notes mostly share one). */
class SortedNoteCopier
{
public:
    juce::ValueTree copy (const juce::ValueTree& note)
    {
        names.clear();
        for (int index = 0; index < note.getNumProperties(); ++index)
            names.push_back (note.getPropertyName (index));

        // On the first note lastNames is empty, so any note with properties triggers a sort. A
        // note without properties matches the empty list, and the empty sorted list is then right
        // for it.
        if (names != lastNames)
        {
            lastNames = names;
            // Both lists change together: sorted always holds the names of lastNames in order, and
            // the shortcut for the next note depends on that.
            sorted = names;
            // Names are plain ASCII, so their bytes order them as their characters do.
            std::sort (sorted.begin(), sorted.end(), [] (const juce::Identifier& a, const juce::Identifier& b)
                       { return std::strcmp (a.getCharPointer().getAddress(), b.getCharPointer().getAddress()) < 0; });
        }

        juce::ValueTree sortedNote (note.getType());
        // Properties keep the order in which they are first set, so a note holding start, id, end
        // comes out as end, id, start.
        for (const auto& name : sorted)
            sortedNote.setProperty (name, note.getProperty (name), nullptr);
        // A tree can have just one parent, so the handles are copied; appending the originals
        // would not leave them in the document's note. Their order is kept, as it carries meaning.
        for (const auto& child : note)
            sortedNote.appendChild (child.createCopy(), nullptr);
        return sortedNote;
    }

private:
    std::vector<juce::Identifier> names, lastNames, sorted;
};
} // namespace

//==============================================================================
juce::ValueTree ManualDocument::save() const
{
    juce::ValueTree archive (idArchive);
    // Corrections need the regions child, and so does vocal handling that is switched off. In the
    // default state the child is left out, which lets the archive keep a lower schema.
    const bool writesRegions = regionEdits.getNumChildren() > 0 || ! getVocalHandling();

    // schemaFor and the regions child below must use the same decision, since the reader refuses
    // that child below schema 8.
    archive.setProperty (idSchema, schemaFor (notes, writesRegions), nullptr);
    archive.setProperty (idNotesInitialized, notesInitialized, nullptr);
    archive.setProperty (idNextNoteId, nextNoteId, nullptr);
    // With an analysis bound the number is 5. Without one the version from the last load passes
    // through, so loading and saving again before an analysis arrives does not change it.
    archive.setProperty (idAnalysisVersion, analysis != nullptr ? 5 : analysisVersion, nullptr);
    archive.setProperty (idAutoAmount, autoTune.amount, nullptr);
    archive.setProperty (idAutoRetuneMs, autoTune.retuneMs, nullptr);
    archive.setProperty (idAutoHumanize, autoTune.humanize, nullptr);
    archive.setProperty (idAutoKey, autoTune.key, nullptr);
    archive.setProperty (idAutoScale, autoTune.scale, nullptr);
    archive.setProperty (idAutoMask, autoTune.mask, nullptr);
    archive.setProperty (idAlgorithm, algorithmId (algorithmState.requested), nullptr);

    // The reader takes the presence of algorithmDetected as the sign that a classification exists,
    // so an unclassified document must not write these properties.
    if (algorithmState.classified)
    {
        archive.setProperty (idAlgorithmDetected, algorithmId (algorithmState.detected), nullptr);
        archive.setProperty (idAlgorithmChoice, algorithmId (algorithmState.choice), nullptr);
        // Written only when set; the reader takes absence as false.
        if (algorithmState.review)
            archive.setProperty (idAlgorithmReview, true, nullptr);
        archive.setProperty (idAlgorithmConfidence, (double) algorithmState.confidence, nullptr);
        // The list becomes one text with a line for each reason and is split at line breaks on
        // loading, so a reason has to fit on one line.
        archive.setProperty (idAlgorithmReasons, algorithmState.reasons.joinIntoString ("\n"), nullptr);
    }

    juce::ValueTree take (idSourceTake);
    take.setProperty (idId, source.id, nullptr);
    take.setProperty (idName, source.name, nullptr);
    take.setProperty (idPath, source.path, nullptr);
    take.setProperty (idSampleRate, source.sampleRate, nullptr);
    take.setProperty (idChannels, source.channels, nullptr);
    take.setProperty (idLength, source.length, nullptr);
    take.setProperty (idHash, source.hash, nullptr);
    archive.appendChild (take, nullptr);

    // The container's own properties are copied first, then the notes one by one through the
    // copier, so the document's trees stay unsorted and untouched.
    juce::ValueTree notesCopy (notes.getType());
    notesCopy.copyPropertiesFrom (notes, nullptr);
    SortedNoteCopier copier;
    for (const auto& note : notes)
        notesCopy.appendChild (copier.copy (note), nullptr);
    archive.appendChild (notesCopy, nullptr);

    if (writesRegions)
        archive.appendChild (regionEdits.createCopy(), nullptr);

    return archive;
}

//==============================================================================
/**
    Reads an archive into trees and records of its own, checking every value on the
    way; the document is touched only by commit, after every check has passed.
*/
struct ManualDocument::ArchiveReader
{
    // Keeps a reference to the caller's tree, which therefore has to outlive the reader; commit
    // still reads settings from it.
    explicit ArchiveReader (const juce::ValueTree& tree) : archive (tree) {}

    juce::Result read()
    {
        // Nothing else is looked at before the type of the root matches, so a foreign tree gets
        // this message and not one about a missing part.
        if (! archive.hasType (idArchive))
            return juce::Result::fail (kNotAnArchive);

        // Comes before the notes and regions because their checks compare each optional feature
        // with the schema number.
        if (auto result = readSchema(); result.failed())
            return result;

        // Sets the duration that bounds the end of each note and region, so it has to succeed
        // before either is read.
        if (! readSource())
            return juce::Result::fail (kNoSource);

        const auto notesIn = archive.getChildWithName (idNotes);
        if (! notesIn.isValid())
            return juce::Result::fail (kNoNotes);

        // readNote needs the capabilities for its order test and checkPlayback passes them on, so
        // they are fixed before the first note.
        abilities = &algorithmInfo (validationAlgorithm()).capabilities;

        // Notes are read in stored order, each one checked against the edges the previous one left
        // behind.
        for (const auto& child : notesIn)
            if (auto result = readNote (child); result.failed())
                return result;

        if (auto result = readRegions(); result.failed())
            return result;

        // Runs as a pass of its own after the regions, so a damaged note or region is reported
        // ahead of a playback overlap.
        return checkPlayback();
    }

    /** Replaces the document's content by what was read; cannot fail. */
    void commit (ManualDocument& document) const
    {
        document.source = source;
        // The previous analysis described the replaced take. The document holds none until one is
        // bound again.
        document.analysis.reset();
        // The content is copied into the existing tree instead of assigning another one, so
        // whoever refers to the document's notes tree keeps a live one.
        document.notes.copyPropertiesAndChildrenFrom (notes, nullptr);
        document.regionEdits.copyPropertiesAndChildrenFrom (regions, nullptr);
        // Earlier undo steps refer to the replaced notes and could not be applied to the new ones.
        // The copies above pass no undo manager, so loading itself is not undoable.
        document.undoManager.clearUndoHistory();

        // Clamped while still a double, so that the cast to a 64-bit integer below is in range. A
        // missing counter counts as 1.
        const double wanted = std::clamp (number (archive.getProperty (idNextNoteId)).value_or (1.0), 1.0,
                                          (double) limits::maxNoteId);
        // The stored counter is not trusted to be ahead of the notes: with a counter of 3 and a
        // highest id of 7 the next note gets 8, so a new id cannot repeat a loaded one.
        document.nextNoteId = std::max (static_cast<juce::int64> (wanted), largestId + 1);

        document.analysisVersion = truncatedInt (archive.getProperty (idAnalysisVersion), 0);
        // An archive without the flag counts as initialized, so its notes are taken as the
        // document's notes even when there are none.
        document.notesInitialized = static_cast<bool> (archive.getProperty (idNotesInitialized, true));

        document.autoTune = {};
        // The settings are gathered in a separate record and handed over once, so setAutoTune
        // applies its limits to them. Missing or unreadable values fall back to the same numbers
        // as a fresh AutoTune.
        AutoTune settings;
        settings.amount = number (archive.getProperty (idAutoAmount)).value_or (0.0);
        settings.retuneMs = number (archive.getProperty (idAutoRetuneMs)).value_or (50.0);
        settings.humanize = number (archive.getProperty (idAutoHumanize)).value_or (0.0);
        settings.key = truncatedInt (archive.getProperty (idAutoKey), 0);
        settings.scale = truncatedInt (archive.getProperty (idAutoScale), 0);
        settings.mask = truncatedInt (archive.getProperty (idAutoMask), 0xFFF);
        document.setAutoTune (settings);

        // Cleared first, so that an archive without a classification does not leave the previous
        // take's result in place.
        document.algorithmState = {};
        document.algorithmState.requested = requestedAlgorithm();
        if (archive.hasProperty (idAlgorithmDetected))
            readClassification (document);

        // Reached only after a successful read, so a refused archive does not change the limits.
        document.useBoundUndoLimits();
    }

private:
    const juce::ValueTree& archive;
    double schema = 0.0;
    SourceAsset source;
    // Seconds, taken from the source by readSource; until then the value 0 is not meaningful.
    double duration = 0.0;
    // Null until read has picked the algorithm; readNote and checkPlayback dereference it without
    // a test.
    const Capabilities* abilities = nullptr;

    juce::ValueTree notes { idNotes };
    // Remembers the ids seen so far so that a duplicate is found as soon as it is read.
    std::set<juce::int64> ids;
    juce::int64 largestId = 0;
    // Starting both edges at 0 also refuses a first note that begins before the take, without a
    // separate test.
    double previousStart = 0.0;
    double previousEnd = 0.0;

    juce::ValueTree regions { idRegionEdits };

    juce::Result readSchema()
    {
        // A missing or unreadable number becomes 0, which is whole and below 1, so it is reported
        // as no schema. A value of 2.5 is reported as unsupported.
        schema = number (archive.getProperty (idSchema)).value_or (0.0);
        if (! isWhole (schema))
            return juce::Result::fail (kUnsupportedSchema);
        if (schema < 1.0)
            return juce::Result::fail (kNoSchema);

        // Optional features are compared with the schema later, but a number above the newest
        // could hold things this reader does not know, so it stops here.
        if (schema > kNewestSchema)
        {
            // The schema can be any finite double. The largest prints as 309 digits with this
            // format, which fits, whereas a cast to an integer type could overflow.
            char digits[400];
            std::snprintf (digits, sizeof (digits), "%.0f", schema);
            return juce::Result::fail ("Manual Mode archive is from a newer version (schema " + juce::String (digits)
                                       + ")");
        }
        return juce::Result::ok();
    }

    bool readSource()
    {
        const auto take = archive.getChildWithName (idSourceTake);
        if (! take.isValid())
            return false;

        // Read through the plain conversion rather than number. Missing values become 0, which the
        // tests on channels and length below refuse.
        const double sampleRate = take.getProperty (idSampleRate);
        const double channels = take.getProperty (idChannels);
        const double length = take.getProperty (idLength);

        source.id = take.getProperty (idId).toString();
        source.name = take.getProperty (idName).toString();
        source.path = take.getProperty (idPath).toString();
        source.hash = take.getProperty (idHash).toString();

        // The finite test stands beside isWhole because infinity would pass as whole.
        if (! (std::isfinite (channels) && isWhole (channels) && (channels == 1.0 || channels == 2.0)))
            return false;
        // The limits are tested on the double, so the cast to a 64-bit length below cannot
        // overflow or drop a fraction.
        if (! (std::isfinite (length) && isWhole (length) && length >= 1.0 && length <= (double) SourceAsset::maxLength))
            return false;

        source.sampleRate = sampleRate;
        source.channels = (int) channels;
        source.length = (juce::int64) length;
        // Judges the assembled identity as a whole, before a duration is derived from it.
        if (! source.isValid())
            return false;

        duration = source.durationSeconds();
        return true;
    }

    /** The algorithm whose capabilities shape the checks: the stored request, or the
        classification's choice while that is automatic, taken as it is in the catalog. */
    AlgorithmKind validationAlgorithm() const
    {
        // A missing request counts as soloMelody, not as automatic, so the stored classification
        // is ignored in that case.
        auto kind = algorithmProperty (archive, idAlgorithm, AlgorithmKind::soloMelody);
        if (kind == AlgorithmKind::automatic)
            kind = algorithmProperty (archive,
                                      idAlgorithmChoice,
                                      algorithmProperty (archive, idAlgorithmDetected, AlgorithmKind::soloMelody));
        // The stored choice may itself say automatic, which is no algorithm to check against. With
        // an automatic request and no choice, the detected kind is used; without that as well,
        // soloMelody.
        return kind == AlgorithmKind::automatic ? AlgorithmKind::soloMelody : kind;
    }

    // This name hides ManualDocument::readNote, so the calls that turn a tree into a Note spell
    // out the class.
    juce::Result readNote (const juce::ValueTree& in)
    {
        if (! in.hasType (idNote))
            return juce::Result::fail (kDamagedNote);

        const auto id = number (in.getProperty (idId));
        const auto start = number (in.getProperty (idStart));
        const auto end = number (in.getProperty (idEnd));
        const auto transpose = number (in.getProperty (idTranspose));
        const auto centre = number (in.getProperty (idCentre));
        const auto confidence = number (in.getProperty (idConfidence));
        // These six have no default: if one is missing or unreadable, the note counts as damaged.
        if (! (id && start && end && transpose && centre && confidence))
            return juce::Result::fail (kDamagedNote);

        // The range comes before the conversion to a 64-bit id, where a larger double could not be
        // represented.
        if (*id < 1.0 || *id > (double) limits::maxNoteId)
            return juce::Result::fail (kBadIdentity);

        // The whole-number test runs first, so a value like 1.5 is not entered in the set as 1.
        // The insertion fails for an id already seen.
        if (! isWhole (*id) || ! ids.insert ((juce::int64) *id).second)
            return juce::Result::fail (kBadNotes);

        // Reading a number back from text keeps the order of values, so only the length needs slack.
        const bool outOfOrder = abilities->chords ? *start < previousStart : *start < previousEnd;
        // With chords a note may start while the previous one still sounds, as long as starts do
        // not go backwards: 0 to 2 followed by 1 to 3 passes. Without chords the second start must
        // not lie before 2. A transpose is accepted down to minus the upper limit, and
        // ManualDocument::readNote clamps it to the narrower lower limit when it is used.
        if (outOfOrder || *end - *start < limits::minNoteSeconds - limits::readSlack
            || *end > duration + limits::storedEndTolerance || std::abs (*transpose) > limits::maxTranspose)
            return juce::Result::fail (kBadNotes);

        previousStart = *start;
        previousEnd = *end;
        largestId = std::max (largestId, (juce::int64) *id);

        // Starts from a complete note with default corrections, so properties that an archive
        // leaves out keep their defaults and the code below needs to handle just what is present.
        auto note = makeNote ((juce::int64) *id, *start, *end, *transpose);

        for (const auto* property : { &idTimeOffset, &idDurationScale })
        {
            // An absent offset or scale keeps the neutral 0 or 1. A present one just has to be a
            // number here; whether the resulting span is acceptable is decided in checkPlayback.
            if (! in.hasProperty (*property))
                continue;
            const auto value = number (in.getProperty (*property));
            if (! value)
                return juce::Result::fail (kBadTiming);
            setExactly (note, *property, *value);
        }

        // Detected pitch and confidence are held to their ranges, unlike the user's corrections,
        // where a value out of range refuses the archive.
        setExactly (note, idCentre, std::clamp (*centre, 0.0, limits::maxPitch));
        setExactly (note, idConfidence, std::clamp (*confidence, 0.0, limits::maxAmount));

        // In this order, so the first problem found decides the message.
        using PropertyReader = juce::Result (ArchiveReader::*) (const juce::ValueTree&, juce::ValueTree&) const;
        // The member functions share one signature so that a loop can run them. They are const:
        // each one writes to the note it is given and leaves the reader's own state alone.
        static constexpr std::array<PropertyReader, 7> readers { &ArchiveReader::readShapes,   &ArchiveReader::readMacros,
                                                                 &ArchiveReader::readHardStart, &ArchiveReader::readLeveling,
                                                                 &ArchiveReader::readOctaveFix, &ArchiveReader::readAttack,
                                                                 &ArchiveReader::readHandles };
        for (const auto reader : readers)
            if (auto result = (this->*reader) (in, note); result.failed())
                return result;

        // Has to follow the readers, since the check needs the attack speed and the handles
        // together. The tree is converted to a Note first, so the test sees the values the
        // document will later work with.
        if (! validHandles (ManualDocument::readNote (note), limits::readSlack))
            return juce::Result::fail (kBadHandleOrder);

        // The note joins the result after its last own check, so the collected tree holds just
        // notes that passed.
        notes.appendChild (note, nullptr);
        return juce::Result::ok();
    }

    juce::Result readShapes (const juce::ValueTree& in, juce::ValueTree& note) const
    {
        // Going through allShapes means a new shape is read here as soon as it has a property and
        // a range.
        for (const auto shape : allShapes)
        {
            const auto& property = shapeProperty (shape);
            if (! in.hasProperty (property))
                continue;

            const auto [lowest, highest] = shapeRange (shape);
            const auto value = number (in.getProperty (property));
            if (! within (value, lowest, highest))
                return juce::Result::fail (kDamagedNote);

            const bool unvoiced = shape == Shape::sibilant || shape == Shape::breath;
            // Archives older than schema 7 may carry these properties as 0, the default, but
            // another value contradicts the stated version.
            if (unvoiced && schema < kUnvoicedSchema && *value != 0.0)
                return juce::Result::fail (kDamagedNote);

            // The writer treats a deviation up to the tolerance as the default and may choose an
            // older schema. The extra slack keeps such a value acceptable after a trip through
            // text.
            if (shape == Shape::levelTransition && schema < kLevelTransitionSchema
                && std::abs (*value - limits::defaultLevelTransition) > kLevelTransitionTolerance + limits::readSlack)
                return juce::Result::fail (kDamagedNote);

            setExactly (note, property, *value);
        }
        return juce::Result::ok();
    }

    struct BoundedField
    {
        // A pointer, so that the braced lists at the calls can name the shared identifiers without
        // copying them. Both bounds are inclusive.
        const juce::Identifier* property;
        double lowest, highest;
    };

    /** Optional numbers that must lie within their range and need at least firstSchema. */
    juce::Result readBounded (const juce::ValueTree& in,
                              juce::ValueTree& note,
                              std::initializer_list<BoundedField> fields,
                              int firstSchema,
                              const juce::String& failure) const
    {
        for (const auto& [property, lowest, highest] : fields)
        {
            if (! in.hasProperty (*property))
                continue;

            const auto value = number (in.getProperty (*property));
            // Here presence alone decides: in an older schema the property is refused even when
            // its value lies within the range.
            if (! within (value, lowest, highest) || schema < firstSchema)
                return juce::Result::fail (failure);

            // Plain setProperty is enough because makeNote does not write these properties, so
            // there is no held value that a close new one could be mistaken for.
            note.setProperty (*property, *value, nullptr);
        }
        return juce::Result::ok();
    }

    juce::Result readMacros (const juce::ValueTree& in, juce::ValueTree& note) const
    {
        // Each of the three fields is optional by itself, and a failure in any of them gives the
        // same message.
        return readBounded (in, note,
                            { { &idMacroCentre, 0.0, limits::maxAmount },
                              { &idMacroTarget, 0.0, limits::maxPitch },
                              { &idMacroDrift, 0.0, limits::maxAmount } },
                            kMacroSchema, kBadPitchMacro);
    }

    juce::Result readHardStart (const juce::ValueTree& in, juce::ValueTree& note) const
    {
        if (! in.hasProperty (idHardStart))
            return juce::Result::ok();

        const auto value = flag (in.getProperty (idHardStart));
        // A stored false is refused as well when the schema is older than 13, because the property
        // itself did not belong there.
        if (! value || schema < kHardStartSchema)
            return juce::Result::fail (kBadSeparation);

        // Only a set flag is stored; absence means connected.
        if (*value)
            note.setProperty (idHardStart, true, nullptr);
        return juce::Result::ok();
    }

    juce::Result readLeveling (const juce::ValueTree& in, juce::ValueTree& note) const
    {
        return readBounded (in, note,
                            { { &idLevelDelta, limits::minLevelDelta, limits::maxLevelDelta },
                              { &idLevelLift, 0.0, limits::maxAmount },
                              { &idLevelReduce, 0.0, limits::maxAmount } },
                            kLevelingSchema, kBadLeveling);
    }

    juce::Result readOctaveFix (const juce::ValueTree& in, juce::ValueTree& note) const
    {
        if (! in.hasProperty (idOctaveFix))
            return juce::Result::ok();

        // The writer never stores 0: no repair is no property.
        const auto value = number (in.getProperty (idOctaveFix));
        // The range test comes before isWhole because it also catches an unreadable value; the
        // dereferences after it depend on that.
        if (schema < kOctaveSchema || ! within (value, -limits::maxOctaveFix, limits::maxOctaveFix) || ! isWhole (*value)
            || *value == 0.0)
            return juce::Result::fail (kBadOctave);

        // The cast drops nothing, as the value was just found to be whole and within the small
        // allowed range.
        note.setProperty (idOctaveFix, (int) *value, nullptr);
        return juce::Result::ok();
    }

    juce::Result readAttack (const juce::ValueTree& in, juce::ValueTree& note) const
    {
        // Checks the speed by itself. Whether the note has room for the attack point depends on
        // its handles and is left to validHandles.
        return readBounded (in, note, { { &idAttack, limits::minAttackSpeed, limits::maxAttackSpeed } }, kAttackSchema,
                            kBadAttack);
    }

    juce::Result readHandles (const juce::ValueTree& in, juce::ValueTree& note) const
    {
        // Visits the children of the note, which may be nothing but time handles; another type of
        // child refuses the archive. Order and stretch are not judged here, since that takes the
        // complete list and the attack speed.
        for (const auto& child : in)
        {
            const auto handleSource = number (child.getProperty (idHandleSource));
            const auto handlePlayback = number (child.getProperty (idHandlePlayback));
            if (! child.hasType (idTimeHandle) || ! handleSource || ! handlePlayback)
                return juce::Result::fail (kBadHandle);

            // Rebuilt from the checked numbers, so what is stored is what was validated.
            juce::ValueTree handle (idTimeHandle);
            handle.setProperty (idHandleSource, *handleSource, nullptr);
            handle.setProperty (idHandlePlayback, *handlePlayback, nullptr);
            note.appendChild (handle, nullptr);
        }
        return juce::Result::ok();
    }

    juce::Result readRegions()
    {
        const auto regionsIn = archive.getChildWithName (idRegionEdits);
        // No regions child is valid in each schema and means no corrections.
        if (! regionsIn.isValid())
            return juce::Result::ok();

        if (schema < kRegionSchema)
            return juce::Result::fail (kNewerRegions);

        // Regions must come sorted and must not overlap, though they may touch: a region ending at
        // 1.5 can be followed by one starting at 1.5. Starting from 0 also refuses a negative
        // start.
        double regionsEnd = 0.0;
        for (const auto& child : regionsIn)
        {
            const auto start = number (child.getProperty (idStart));
            const auto end = number (child.getProperty (idEnd));
            const auto kind = number (child.getProperty (idKind));
            // The tests for missing values come first, so the comparisons after them dereference
            // numbers that exist.
            if (! child.hasType (idRegion) || ! start || ! end || ! kind || *start < regionsEnd
                || *end - *start < limits::minRegionSeconds - limits::readSlack
                || *end > duration + limits::storedEndTolerance || ! isWhole (*kind) || *kind < 0.0
                || *kind >= limits::unvoicedKinds)
                return juce::Result::fail (kBadRegion);

            regionsEnd = *end;
            // A new tree holds just these four properties, so anything else stored on the child is
            // not carried into the document.
            juce::ValueTree region (idRegion);
            region.setProperty (idStart, *start, nullptr);
            region.setProperty (idEnd, *end, nullptr);
            region.setProperty (idKind, (int) *kind, nullptr);
            // A region without the flag counts as enabled.
            region.setProperty (idEnabled, static_cast<bool> (child.getProperty (idEnabled, true)), nullptr);
            regions.appendChild (region, nullptr);
        }

        // Kept as stored, on or off, so that the archive reads back as it was written.
        if (regionsIn.hasProperty (idVocal))
            regions.setProperty (idVocal, static_cast<bool> (regionsIn.getProperty (idVocal)), nullptr);

        return juce::Result::ok();
    }

    juce::Result checkPlayback() const
    {
        // playbackFits advances this value from note to note, so the notes have to be visited in
        // order and without skipping one.
        double playbackEnd = 0.0;
        for (const auto& note : notes)
            if (! playbackFits (ManualDocument::readNote (note), *abilities, duration, playbackEnd, limits::readSlack))
                return juce::Result::fail (kBadPlayback);

        return juce::Result::ok();
    }

    AlgorithmKind requestedAlgorithm() const
    {
        // Unlike validationAlgorithm, this keeps automatic apart from the classification's choice,
        // because the document stores the request and the choice separately.
        return keptAlgorithm (algorithmProperty (archive, idAlgorithm, AlgorithmKind::soloMelody));
    }

    void readClassification (ManualDocument& document) const
    {
        const auto detected = keptAlgorithm (algorithmProperty (archive, idAlgorithmDetected, AlgorithmKind::soloMelody));
        // Without a stored choice the detected kind applies.
        const auto choice = algorithmProperty (archive, idAlgorithmChoice, detected);
        const bool review = archive.getProperty (idAlgorithmReview, false);
        // A missing or unreadable confidence becomes 0, and others are held to 0..1 without
        // refusing the archive, as this runs during commit, where failing is no longer possible.
        const auto confidence = std::clamp ((float) number (archive.getProperty (idAlgorithmConfidence)).value_or (0.0),
                                            0.0f,
                                            1.0f);
        const auto reasons = juce::StringArray::fromLines (archive.getProperty (idAlgorithmReasons).toString());
        document.setClassification (detected, choice, review, confidence, reasons);

        // setClassification makes a fresh result usable now (a chord kind becomes general while
        // the experimental setting is off); a stored choice stays as it was, by the same rule
        // as the requested algorithm.
        if (choice != AlgorithmKind::automatic)
            document.algorithmState.choice = keptAlgorithm (choice);
    }

    /** A stored algorithm as the document keeps it. An experimental choice stays whatever the
        setting: the document applies it through usableAlgorithm (general while the setting is
        off). Turning it into general here would let chord notes that overlap be saved under
        general, and that archive would never load again. */
    static AlgorithmKind keptAlgorithm (AlgorithmKind kind)
    {
        const auto& row = algorithmInfo (kind);
        // A kind that is neither built nor experimental becomes soloMelody.
        return row.built || row.capabilities.experimental ? kind : AlgorithmKind::soloMelody;
    }
};

juce::Result ManualDocument::load (const juce::ValueTree& archive)
{
    // The reader lives for this call and collects its results apart from the document, so
    // returning early discards them and needs no rollback.
    ArchiveReader reader (archive);
    if (auto result = reader.read(); result.failed())
        return result;

    reader.commit (*this);
    return juce::Result::ok();
}
} // namespace kelmora::manual
