#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/Analysis.h"
#include "manual/document/ManualDocumentLimits.h"
#include "manual/document/SourceAsset.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelmora::dsp
{
struct ScaleQuantizer;
}

namespace kelmora::manual
{
/**
    The editable model of one Manual-mode take: its notes with every correction
    the user made, the corrections of unvoiced regions, the identity of the
    take's audio, its analysis, the document's auto-tune settings and which
    analysis algorithm applies.

    The notes live in a ValueTree so that one UndoManager records every edit.
    Each editing operation checks its arguments first, then makes all its writes
    inside one named transaction (a refused call leaves no undo step), visits
    the given note ids in ascending order, clamps values to their field's range,
    refuses non-finite numbers and returns whether it changed anything.

    Message thread only: no locks; other threads receive copies (getNotes,
    autoTune, the analysis pointer).
*/
class ManualDocument
{
public:
    /** A time-warp anchor inside a note, as fractions 0..1 of its source and playback spans. */
    struct TimeHandle
    {
        double source = 0.0;
        double playback = 0.0;

        bool operator== (const TimeHandle&) const = default;
    };

    /** One note as the rest of the system sees it; absent properties read as these defaults. */
    struct Note
    {
        juce::int64 id = 0;
        double start = 0.0; ///< seconds of source time
        double end = 0.0;
        float centre = 0.0f; ///< detected pitch, MIDI; 0 = none, 60 for unpitched engine events
        float confidence = 0.0f;
        double transpose = 0.0; ///< semitones; read clamped to minTranspose..maxTranspose
        double vibrato = 1.0;
        double drift = 1.0;
        double formant = 0.0;
        double glide = 0.04;
        double gainDb = 0.0;
        double levelTransition = 0.02;
        double fadeInSeconds = 0.0;
        double fadeOutSeconds = 0.0;
        double fadeCurve = 1.0;
        double sibilantDb = 0.0;
        double breathDb = 0.0;
        double timeOffset = 0.0;    ///< playback start minus source start, seconds
        double durationScale = 1.0; ///< playback length over source length
        std::vector<TimeHandle> handles;
        double attackSpeed = 1.0;
        int octaveFix = 0;
        double macroCentre = 0.0;
        double macroTarget = 0.0;
        double macroDrift = 0.0;
        double levelDelta = 0.0;
        double levelLift = 0.0;
        double levelReduce = 0.0;
        bool hardStart = false;

        /** The time map used for playback: the handles, preceded by the attack
            point when the attack speed is not 1 and there is room for it. */
        std::vector<TimeHandle> internalMap() const;

        /** Where the attack point would sit, as a fraction of the note, given the first handle
            ((1, 1) without handles); the note has the point only when this reaches minAttackFraction. */
        double attackFraction (const TimeHandle& firstHandle) const;

        /** The source time (seconds) that plays at the given playback time. */
        double sourceTime (double playbackSeconds) const;

        bool operator== (const Note&) const = default;
    };

    /** The user's correction of one unvoiced region. */
    struct RegionEdit
    {
        double start = 0.0; ///< seconds of source time
        double end = 0.0;
        std::uint8_t kind = 0; ///< an UnvoicedKind, 0..4
        bool enabled = false;  ///< false: the detected region is ignored

        bool operator== (const RegionEdit&) const = default;
    };

    /** The per-note shape values edited as one family. */
    enum class Shape : int
    {
        vibrato = 0,
        drift = 1,
        formant = 2,
        glide = 3,
        gain = 4,
        fadeIn = 5,
        fadeOut = 6,
        fadeCurve = 7,
        sibilant = 8,
        breath = 9,
        levelTransition = 10
    };

    static constexpr std::array<Shape, 11> allShapes { Shape::vibrato,  Shape::drift,     Shape::formant,
                                                       Shape::glide,    Shape::gain,      Shape::fadeIn,
                                                       Shape::fadeOut,  Shape::fadeCurve, Shape::sibilant,
                                                       Shape::breath,   Shape::levelTransition };

    /** Lowest and highest value of a shape; (0, 0) for a value outside the enumeration. */
    static std::pair<double, double> shapeRange (Shape shape) noexcept;

    /** The NOTE property of a shape; "vibrato" for a value outside the enumeration. */
    static const juce::Identifier& shapeProperty (Shape shape) noexcept;

    /** A note's value of a shape; its vibrato for a value outside the enumeration. */
    static double shapeValue (const Note& note, Shape shape) noexcept;

    /** The document's live auto-tune settings. */
    struct AutoTune
    {
        double amount = 0.0;    ///< percent, 0..100
        double retuneMs = 50.0; ///< 0..200
        double humanize = 0.0;  ///< percent, 0..100
        int key = 0;            ///< 0..11, 0 = C
        int scale = 0;          ///< scale type number 0..7, 7 = custom
        int mask = 0xFFF;       ///< custom pitch-class mask, bit 0 = C

        bool operator== (const AutoTune&) const = default;
    };

    /** Which analysis algorithm applies to the take. */
    struct AlgorithmState
    {
        AlgorithmKind requested = AlgorithmKind::automatic;
        AlgorithmKind detected = AlgorithmKind::soloMelody;
        AlgorithmKind choice = AlgorithmKind::soloMelody; ///< used while requested is automatic
        bool classified = false;
        bool review = false;
        float confidence = 0.0f;
        juce::StringArray reasons;
    };

    /** The whole-octave repair of one note's span, as the repaired analysis applies it. */
    struct OctaveFix
    {
        double start = 0.0;
        double end = 0.0;
        int octaves = 0;

        bool operator== (const OctaveFix&) const = default;
    };

    /** Limits of a note's transpose: the shifter's ratio limits 1/1.7 and 4 in semitones. */
    static constexpr double minTranspose = documentLimits::minTranspose;
    static constexpr double maxTranspose = documentLimits::maxTranspose;

    ManualDocument();

    //==============================================================================
    // Members, read directly by the session and the interface.

    /** While set, setShape and split open no transaction and join the caller's. */
    bool batchEdit = false;
    /** While set, merging operations may join the current transaction of their name. */
    bool mergeEdits = false;

    /** Cache of getAnalysis: the octave-repaired copy and the key it was made from. */
    mutable std::shared_ptr<const Analysis> repairedAnalysis;
    mutable std::shared_ptr<const Analysis> repairedFrom;
    mutable std::vector<OctaveFix> repairedFixes;

    SourceAsset source;
    std::shared_ptr<const Analysis> analysis;
    juce::ValueTree notes;       ///< "NOTES": one NOTE child per note, in note order
    juce::ValueTree regionEdits; ///< "REGION_EDITS": REGION children and the property "vocal"
    juce::UndoManager undoManager;
    juce::int64 nextNoteId = 1;
    int analysisVersion = 0;
    bool notesInitialized = false;
    AutoTune autoTune;
    AlgorithmState algorithmState;

    //==============================================================================
    // Notes.

    /** A new NOTE tree with the default corrections, not attached to `notes`. */
    static juce::ValueTree makeNote (juce::int64 id, double start, double end, double transpose);

    /** The note of the child at index; an index outside the children gives a default record with id 0. */
    Note getNote (int index) const;
    std::vector<Note> getNotes() const;
    std::optional<Note> findNote (juce::int64 id) const;

    //==============================================================================
    // Source and analysis binding.

    /** Binds a new take: new identity, no analysis, notes or region edits, fresh history. */
    void setSource (const SourceAsset& asset);
    /** Takes over path and name of the same audio (equal hash) found elsewhere. */
    void relink (const SourceAsset& asset);
    /** Takes over a whole new identity when it is valid and describes audio of the same rate and length. */
    bool adoptSource (const SourceAsset& asset);
    /** Binds the analysis, builds the notes from it the first time, and clears the history. */
    void setAnalysis (std::shared_ptr<const Analysis> newAnalysis);
    /** The analysis with the notes' octave repairs applied (cached), or the bound one when there are none. */
    std::shared_ptr<const Analysis> getAnalysis() const;
    /** Measures the detected pitch of a span again and writes it into the NOTE, inside the caller's transaction. */
    void writeOriginalPitch (juce::ValueTree& note, double start, double end);
    /** The capability row of the algorithm that applies to the take. */
    const Capabilities& capabilities() const;
    /** The algorithm that applies: requested, or choice while requested is automatic, made usable. */
    AlgorithmKind appliedAlgorithm() const;

    //==============================================================================
    // Pitch, shape and gain edits.

    bool transpose (const std::vector<juce::int64>& ids, double semitones);
    bool snapToScale (const std::vector<juce::int64>& ids, const dsp::ScaleQuantizer& scale);
    /** Pulls notes towards their nearest scale note (or semitone without a scale) by centreAmount
        and flattens their drift by driftAmount; a negative amount leaves that half alone. */
    bool applyPitchMacro (const std::vector<juce::int64>& ids,
                          double centreAmount,
                          double driftAmount,
                          const dsp::ScaleQuantizer* scale,
                          bool includeTransposed);
    bool restorePitch (const std::vector<juce::int64>& ids);
    bool restoreDrift (const std::vector<juce::int64>& ids);
    bool restoreFades (const std::vector<juce::int64>& ids);
    bool restoreGain (const std::vector<juce::int64>& ids);
    bool setShape (const std::vector<juce::int64>& ids, Shape shape, double value);
    bool adjustShape (const std::vector<juce::int64>& ids, Shape shape, double delta);
    bool adjustGain (const std::vector<juce::int64>& ids, double deltaDb);
    /** Evens out the loudness of the notes against their common median level. */
    bool levelNotes (const std::vector<juce::int64>& ids, double liftAmount, double reduceAmount);
    bool setOctaveFix (const std::vector<juce::int64>& ids, int octaves);

    //==============================================================================
    // Region edits, vocal handling and classification.

    std::vector<RegionEdit> getRegionEdits() const;
    /** Stores a region correction, replacing every earlier one it overlaps. */
    bool setRegionEdit (const RegionEdit& edit);
    /** Removes every region correction that overlaps the span, in one undo step
        "Restore detected region"; whether any was removed. */
    bool restoreDetectedRegion (const RegionEdit& region);
    bool getVocalHandling() const;
    /** A voiced passage around source time t that no note covers, as (start, end). */
    std::optional<std::pair<double, double>> missedNoteAt (double t) const;
    /** Stores the settings clamped to their ranges; outside the undo history. */
    void setAutoTune (const AutoTune& settings);
    /** Stores a classification result; outside the undo history. */
    void setClassification (AlgorithmKind detectedKind,
                            AlgorithmKind chosenKind,
                            bool review,
                            float confidence,
                            const juce::StringArray& reasons);

    //==============================================================================
    // Timing, time handles and attack.

    /** Requested playback spans (start, end), seconds, by note id. */
    using TimingTargets = std::map<juce::int64, std::pair<double, double>>;

    /** Whether notes, in the order they follow each other, play inside the take
        without overlaps the algorithm forbids; false for any note before a source is bound. */
    bool timingIsValid (const std::vector<Note>& notes) const;
    /** The notes with the targets applied and joined neighbours kept joined; with
        partial, the largest part of the change that stays valid. Nothing when invalid. */
    std::optional<std::vector<Note>> planTiming (const std::vector<Note>& notes,
                                                 const TimingTargets& targets,
                                                 bool partial) const;
    /** Writes offset and scale of planned notes in one (merging) transaction of that name;
        opens it only when a note differs, and returns whether any did. */
    bool writeTimingOf (const std::vector<Note>& planned, const juce::String& transactionName);
    bool setTiming (juce::int64 id, double playbackStart, double playbackEnd);
    /** The notes after moving the ids by seconds in playback, shortened to what stays valid. */
    std::optional<std::vector<Note>> planMove (const std::vector<juce::int64>& ids, double seconds) const;
    bool moveTiming (const std::vector<juce::int64>& ids, double seconds);
    /** Plays the notes as sung again: no handles, attack speed 1, offset 0, scale 1. */
    bool restoreTiming (const std::vector<juce::int64>& ids);
    bool setTimeHandles (juce::int64 id, const std::vector<TimeHandle>& handles);
    /** Sets the attack speed, clamped to 0.5..2, on every note; refused when one cannot carry it. */
    bool setAttackSpeed (const std::vector<juce::int64>& ids, double speed);
    /** Lowest and highest attack speed the note's handles allow; (1, 1) when none but 1. */
    static std::pair<double, double> attackLimits (const Note& note);
    /** Whether setTimeHandles would accept the note's handles (and attack speed) as they are. */
    static bool handlesFit (const Note& note);
    /** Playback fractions the handle at index may move to; (0, 0) when it cannot move. */
    static std::pair<double, double> handleRange (const Note& note, size_t index);

    //==============================================================================
    // Note boundaries.

    /** The two halves a split at source time t would give (the right one still
        under the note's id), or nothing when the split is refused. */
    std::optional<std::pair<Note, Note>> splitCandidate (juce::int64 id, double t) const;
    /** Splits a note at source time t; the right half gets a new id. Joins the
        caller's transaction while batchEdit is set. */
    bool split (juce::int64 id, double t);
    /** Source times, ascending, where the note's pitch moves quickly enough to cut it. */
    std::vector<double> rapidSplitPoints (juce::int64 id, double toleranceSemitones, double shortestPiece) const;
    /** Splits every note at its rapidSplitPoints, all in one undo step. */
    bool separateRapidMovements (const std::vector<juce::int64>& ids, double toleranceSemitones, double shortestPiece);
    /** Marks (or clears) that a note stays separate from the note it touches before it. */
    bool setHardSeparation (const std::vector<juce::int64>& ids, bool on);
    /** The document's notes after joining runs of selected neighbours, or nothing when refused. */
    std::optional<std::vector<Note>> joinCandidate (const std::vector<juce::int64>& ids) const;
    bool joinNeighbours (const std::vector<juce::int64>& ids);
    /** Moves a note's source edges, keeping its offset and scale. */
    bool setBounds (juce::int64 id, double start, double end);
    /** Adds a note over a voiced span no note covers; the new note's id. */
    std::optional<juce::int64> addNote (double start, double end);

    //==============================================================================
    // Archive.

    /** The whole content as a "KELMORA_MANUAL" tree of the lowest schema that holds it. */
    juce::ValueTree save() const;
    /** Replaces the whole content by an archive's after checking all of it; a
        failure names the first problem and leaves the document, its history and
        its undo limits as they were. */
    juce::Result load (const juce::ValueTree& archive);

private:
    static Note readNote (const juce::ValueTree& tree);
    /** The note's warp: at most 16 handles, an attack speed it can carry, and every
        segment of its time map increasing and stretched 0.25 to 4 times; each limit
        may be passed by slack (see ManualDocumentLimits.h). */
    static bool validHandles (const Note& note, double slack);
    /** Writes a planned note's offset, scale, attack speed and handles into its NOTE. */
    static void writeTiming (juce::ValueTree& tree, const Note& note, juce::UndoManager* undo);
    /** The playback-span rules one note must meet after the notes before it, which
        left previousEnd behind; advances previousEnd. Shared by the editor and the
        reader, which allow stored values different slack past the limits. */
    static bool playbackFits (const Note& note,
                              const Capabilities& abilities,
                              double takeLength,
                              double& previousEnd,
                              double slack);
    /** Makes the undo limits of a bound take. */
    void useBoundUndoLimits();

    /** Validates an archive and builds its content aside; see ManualDocumentArchive.cpp. */
    struct ArchiveReader;


    /** The first NOTE whose id equals id; an invalid tree when none does. */
    juce::ValueTree noteTree (juce::int64 id) const;
    /** The NOTEs of the ids in ascending id order, each once; nothing when ids is empty or one is missing. */
    std::optional<std::vector<juce::ValueTree>> requireNotes (const std::vector<juce::int64>& ids) const;
    /** The NOTEs of the ids that exist, in ascending id order, each once. */
    std::vector<juce::ValueTree> existingNotes (const std::vector<juce::int64>& ids) const;

    /** Opens the operation's transaction; a merging one joins the current transaction
        when mergeEdits is set and that transaction is open, non-empty and of the same name. */
    void beginEdit (const juce::String& name, bool merging);

    JUCE_DECLARE_NON_COPYABLE (ManualDocument)
};
} // namespace kelmora::manual
