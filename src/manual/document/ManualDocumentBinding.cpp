/*
 * Ties a take's audio and its analysis to the editable note tree. Setting a source empties the
 * document, and the first non-null analysis after that seeds the notes. Readers then get the
 * analysis through a getter that overlays the octave corrections stored on the notes, leaving the
 * analysis itself unmodified. Original pitch written to a note is measured on that corrected view,
 * or set according to what the applied algorithm can do.
 */
#include "manual/document/ManualDocument.h"

#include "manual/document/ManualDocumentIds.h"
#include "manual/analysis/NoteSegmentation.h"

#include <cmath>

namespace kelmora::manual
{
using namespace documentIds;

namespace
{
// Undo limits of a bound take: long editing sessions keep their whole history.
constexpr int kBoundUndoUnits = 1000000;
constexpr int kBoundUndoTransactions = 10000;

// Two identities describe the same audio when their lengths agree to a millisecond.
constexpr double kSameDurationTolerance = 0.001;
constexpr double kSameRateTolerance = 1.0e-6;

// Notes with a zero or absent shift are skipped, so an uncorrected take yields an empty list and
// getAnalysis can return the stored analysis without copying.
std::vector<ManualDocument::OctaveFix> octaveFixesOf (const juce::ValueTree& notes)
{
    std::vector<ManualDocument::OctaveFix> fixes;
    for (const auto& note : notes)
        if (const auto octaves = static_cast<int> (note.getProperty (idOctaveFix, 0)); octaves != 0)
            fixes.push_back ({ static_cast<double> (note.getProperty (idStart, 0.0)),
                               static_cast<double> (note.getProperty (idEnd, 0.0)),
                               octaves });
    return fixes;
}

// Works on a full copy because the input is shared and const.
std::shared_ptr<const Analysis> repairOctaves (const Analysis& analysis,
                                               const std::vector<ManualDocument::OctaveFix>& fixes)
{
    auto repaired = std::make_shared<Analysis> (analysis);
    for (const auto& fix : fixes)
    {
        const auto [first, last] = repaired->framesIn (fix.start, fix.end);
        for (auto index = first; index < last; ++index)
        {
            auto& frame = repaired->frames[index];
            if (frame.f0Hz > 0.0f)
            {
                // Scales by a power of two: with octaves = -1, 220 Hz at midi 57 becomes 110 Hz at
                // midi 45. Both fields must move together, and frames with no positive frequency
                // keep their midi value.
                frame.f0Hz = std::ldexp (frame.f0Hz, fix.octaves);
                frame.midi += 12.0f * (float) fix.octaves;
            }
        }
    }
    return repaired;
}
} // namespace

void ManualDocument::setSource (const SourceAsset& asset)
{
    source = asset;
    analysis.reset();

    // Counts down so that a removal never shifts an index still to be visited. The null undo
    // manager keeps the reset from being undoable.
    for (int index = notes.getNumChildren(); --index >= 0;)
        notes.removeChild (index, nullptr);
    regionEdits.removeAllChildren (nullptr);
    regionEdits.removeProperty (idVocal, nullptr);
    undoManager.clearUndoHistory();

    nextNoteId = 1;
    analysisVersion = 0;
    // Lets the next non-null analysis seed notes again, with ids restarting at 1.
    notesInitialized = false;
    algorithmState = {};

    useBoundUndoLimits();
}

void ManualDocument::useBoundUndoLimits()
{
    undoManager.setMaxNumberOfStoredUnits (kBoundUndoUnits, kBoundUndoTransactions);
}

// Accepts only the same content hash, so notes and analysis stay valid while path and name change.
void ManualDocument::relink (const SourceAsset& asset)
{
    if (asset.hash != source.hash)
        return;

    source.path = asset.path;
    source.name = asset.name;
}

// Swaps in audio whose hash may differ, keeping notes and analysis because rate and length match
// within tolerance. On false the current source is untouched.
bool ManualDocument::adoptSource (const SourceAsset& asset)
{
    if (! asset.isValid())
        return false;

    if (std::abs (asset.sampleRate - source.sampleRate) > kSameRateTolerance)
        return false;

    if (std::abs (asset.durationSeconds() - source.durationSeconds()) > kSameDurationTolerance)
        return false;

    source = asset;
    return true;
}

// A later analysis replaces the frames but leaves existing notes alone; null drops the analysis.
// Either way the undo history is emptied.
void ManualDocument::setAnalysis (std::shared_ptr<const Analysis> newAnalysis)
{
    analysis = std::move (newAnalysis);

    if (analysis != nullptr && ! notesInitialized)
    {
        for (const auto& detected : analysis->notes)
        {
            auto note = makeNote (nextNoteId++, detected.start, detected.end, 0.0);
            note.setProperty (idCentre, (double) detected.centre, nullptr);
            note.setProperty (idConfidence, (double) detected.confidence, nullptr);
            notes.appendChild (note, nullptr);
        }
        analysisVersion = 5;
        notesInitialized = true;
    }

    undoManager.clearUndoHistory();
}

std::shared_ptr<const Analysis> ManualDocument::getAnalysis() const
{
    if (analysis == nullptr)
        return analysis;

    auto fixes = octaveFixesOf (notes);
    if (fixes.empty())
        return analysis;

    // The cache is valid only for the same analysis object, compared by pointer, and an equal fix
    // list, so editing a corrected note's bounds also forces a rebuild.
    if (repairedFrom == analysis && repairedFixes == fixes)
        return repairedAnalysis;

    repairedAnalysis = repairOctaves (*analysis, fixes);
    repairedFrom = analysis;
    // Moved last, since repairOctaves still reads the list above.
    repairedFixes = std::move (fixes);
    return repairedAnalysis;
}

// Engine events that do have pitch match neither branch and keep their centre and confidence.
// Writes here are undoable, unlike the seeding in setAnalysis.
void ManualDocument::writeOriginalPitch (juce::ValueTree& note, double start, double end)
{
    if (analysis == nullptr)
        return;

    const auto& abilities = capabilities();
    if (! abilities.engineEvents)
    {
        const auto repaired = getAnalysis();
        const auto [first, last] = repaired->framesIn (start, end);
        note.setProperty (idCentre, (double) robustCentreMidi (repaired->frames, first, last), &undoManager);
        note.setProperty (idConfidence, (double) noteConfidence (repaired->frames, first, last), &undoManager);
    }
    else if (! abilities.pitched)
    {
        // Events without pitch sit on a fixed row of the roll and count as certain.
        note.setProperty (idCentre, 60.0, &undoManager);
        note.setProperty (idConfidence, 1.0, &undoManager);
    }
}

// An automatic request defers to the stored choice; either result still passes through
// usableAlgorithm, so capabilities describes the algorithm applied, not the one requested.
AlgorithmKind ManualDocument::appliedAlgorithm() const
{
    const auto kind = algorithmState.requested == AlgorithmKind::automatic ? algorithmState.choice
                                                                            : algorithmState.requested;
    return usableAlgorithm (kind);
}

const Capabilities& ManualDocument::capabilities() const
{
    return algorithmInfo (appliedAlgorithm()).capabilities;
}
} // namespace kelmora::manual
