// Edits set aside when a new take or a re-analysis replaces the notes, and bringing them back.

#include "manual/session/ManualSession.h"

#include "manual/document/ManualDocumentIds.h"

namespace kelmora::manual
{
void ManualSession::setAside (juce::ValueTree archive)
{
    if (! archive.isValid())
        return;

    if (replacedEdits.isValid())
    {
        olderReplacedEdits.insert (olderReplacedEdits.begin(), replacedEdits);
        if ((int) olderReplacedEdits.size() > mostOlderReplacedEdits)
            olderReplacedEdits.pop_back();
    }
    replacedEdits = std::move (archive);
}

juce::ValueTree ManualSession::takeAside()
{
    auto newest = replacedEdits;
    replacedEdits = juce::ValueTree();
    if (! olderReplacedEdits.empty())
    {
        replacedEdits = olderReplacedEdits.front();
        olderReplacedEdits.erase (olderReplacedEdits.begin());
    }
    return newest;
}

bool ManualSession::hasManualEdits() const
{
    if (! document.source.isValid())
        return false;
    if (! document.getRegionEdits().empty() || ! document.getVocalHandling() || document.analysis == nullptr)
        return true;

    // What a fresh detection of the same take would store, compared value for value.
    ManualDocument detected;
    detected.setSource (document.source);
    detected.setAnalysis (document.analysis);

    const auto notes = document.save().getChildWithName (documentIds::idNotes);
    const auto detectedNotes = detected.save().getChildWithName (documentIds::idNotes);
    if (! notes.isValid() || ! detectedNotes.isValid())
        return notes.isValid() != detectedNotes.isValid();
    // As text: notes restored from a saved project hold their numbers as strings, which
    // never equal the numbers of a fresh detection as values.
    return notes.toXmlString() != detectedNotes.toXmlString();
}

void ManualSession::restoreReplacedEdits()
{
    if (! replacedEdits.isValid() || state != State::ready || takeAnalysis == nullptr)
        return;

    ManualDocument earlier;
    if (earlier.load (replacedEdits).failed())
        return;

    const auto source = document.source;
    const auto earlierEngine = earlier.appliedAlgorithm();
    const bool sameEngine = earlierEngine == document.appliedAlgorithm();

    if (! earlier.adoptSource (source))
    {
        statusMessage = "The earlier edits were made on audio of a different length; they cannot be placed on this audio.";
        changed();
        return;
    }

    if (! sameEngine)
    {
        // The earlier edits need their own algorithm: analyse the take again and bring them back when it ends.
        if (imported == nullptr || pitchAnalysis == nullptr || analysisJob != nullptr)
            return;

        replacedEditsBackup = replacedEdits;
        olderReplacedEditsBackup = olderReplacedEdits;
        pendingRestore = takeAside();
        if (hasManualEdits())
            setAside (document.save());
        reanalysisPending = true;
        startPrepare (imported, pitchAnalysis, unvoicedAnalysis, earlier.algorithmState.requested, earlierEngine);
        return;
    }

    // Swap at once; the current notes go aside only when they are worth keeping.
    const auto current = hasManualEdits() ? document.save() : juce::ValueTree();
    const auto restored = takeAside();
    if (document.load (restored).failed())
    {
        setAside (restored);
        return;
    }
    setAside (current);

    document.adoptSource (source); // the document keeps the current audio's identity, path and hash
    document.setAnalysis (takeAnalysis);

    statusMessage = replacedEdits.isValid()
                        ? "The earlier edits are back; the ones you had are kept aside (restore again to swap)"
                        : "The earlier edits are back";
    documentChanged();
}
} // namespace kelmora::manual
