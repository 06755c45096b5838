// The session archive inside the plug-in state, and the copy of it the host receives from any thread.

#include "manual/session/ManualSession.h"

#include "manual/session/ArchiveXmlWriter.h"
#include "manual/session/ManualSessionTransfer.h"
#include "manual/session/TempoText.h"

#include <cmath>
#include <mutex>

namespace kelmora::manual
{
namespace
{
const juce::Identifier idSession ("KELMORA_MANUAL_SESSION");
const juce::Identifier idDocument ("KELMORA_MANUAL");
const juce::Identifier idTakeTempo ("TAKE_TEMPO");
const juce::Identifier idTempoChoice ("TEMPO_CHOICE");
const juce::Identifier idReplacedEdits ("REPLACED_EDITS");
const juce::Identifier idActive ("active");
const juce::Identifier idLiveAutoTune ("liveAutoTune");
const juce::Identifier idGraphExpanded ("graphExpanded");
const juce::Identifier idTimelineStart ("timelineStart");
const juce::Identifier idSource ("source");
const juce::Identifier idMode ("mode");
const juce::Identifier idStretch ("stretch");

/** A tempo map is written only for the take it was made for. */
bool belongsToTake (const TempoMap& map, const juce::String& source, const juce::String& key)
{
    return map.points.size() >= 2 && source.isNotEmpty() && source == key;
}

/** The archive as one line of XML. One writer serves every session of the process: it keeps the
    texts of the last archive's numbers, which a session's next archive mostly repeats. */
juce::String hostXmlText (const juce::ValueTree& archive)
{
    static std::mutex writerLock;
    static ArchiveXmlWriter writer;
    const std::lock_guard<std::mutex> lock (writerLock);
    return writer.write (archive);
}

double readTimelineStart (const juce::ValueTree& archive)
{
    const double seconds = archive[idTimelineStart];
    return std::isfinite (seconds) && seconds > 0.0 && seconds <= ManualSession::latestTimelineStart ? seconds : 0.0;
}
} // namespace

//==============================================================================
juce::ValueTree ManualSession::save() const
{
    juce::ValueTree archive (idSession);
    archive.setProperty (idActive, active.load(), nullptr);
    archive.setProperty (idLiveAutoTune, liveAutoTune.load(), nullptr);
    archive.setProperty (idGraphExpanded, graphExpanded.load(), nullptr);
    archive.setProperty (idTimelineStart, timelineStart.load(), nullptr);

    const bool validSource = document.source.isValid();
    if (validSource)
    {
        archive.appendChild (document.save(), nullptr);
    }
    else if (preservedArchive.isValid())
    {
        // Edits this version could not read stay in the project as they came.
        archive.appendChild (preservedArchive.createCopy(), nullptr);
        for (const auto& extra : preservedExtras)
            archive.appendChild (extra.createCopy(), nullptr);
    }

    if (validSource || ! preservedArchive.isValid())
    {
        const auto key = takeKey();
        if (belongsToTake (takeTempo, takeTempoSource, key))
        {
            juce::ValueTree tempo (idTakeTempo);
            tempo.setProperty (idSource, takeTempoSource, nullptr);
            writeTempo (tempo, takeTempo);
            archive.appendChild (tempo, nullptr);
        }
        if (belongsToTake (tempoChoice, tempoChoiceSource, key))
        {
            juce::ValueTree choice (idTempoChoice);
            choice.setProperty (idSource, tempoChoiceSource, nullptr);
            choice.setProperty (idMode, tempoChoiceMode == 0 ? "constant" : "variable", nullptr);
            choice.setProperty (idStretch, tempoChoiceStretch, nullptr);
            writeTempo (choice, tempoChoice);
            archive.appendChild (choice, nullptr);
        }
    }

    if (replacedEdits.isValid())
    {
        juce::ValueTree replaced (idReplacedEdits);
        replaced.appendChild (replacedEdits.createCopy(), nullptr);
        for (const auto& older : olderReplacedEdits)
            if (older.isValid())
                replaced.appendChild (older.createCopy(), nullptr);
        archive.appendChild (replaced, nullptr);
    }

    return archive;
}

//==============================================================================
void ManualSession::restore (const juce::ValueTree& archive, bool)
{
    cancelTrackScan();
    transferSlot.exchange (nullptr);
    changed();
    if (transfer != nullptr)
        transfer->stopRequested = true;

    // Each deletion cancels its job.
    analysisJob.reset();
    renderJob.reset();
    renderDirty = false;
    imported.reset();
    takeAnalysis.reset();
    pitchAnalysis.reset();
    unvoicedAnalysis.reset();
    currentSnapshot.reset();
    sourceAudio = SourceAudio {};
    playback.publish (nullptr);
    unreliableNotes = false;
    playsEmbeddedCopy = false;
    playsFromMemory = false;
    hearOriginal.exchange (false);
    preparedRate = 0.0;
    takeDuration.exchange (0.0);
    statusMessage.clear();

    // A re-analysis of the old project would otherwise bring its edits back into this one.
    pendingRestore = juce::ValueTree();
    replacedEditsBackup = juce::ValueTree();
    olderReplacedEditsBackup.clear();
    reanalysisPending = false;

    const bool ours = archive.isValid() && archive.hasType (idSession);
    timelineStart.exchange (ours ? readTimelineStart (archive) : 0.0);
    active.exchange (ours && (bool) archive.getProperty (idActive, false));
    liveAutoTune.exchange (ours && (bool) archive.getProperty (idLiveAutoTune, false));
    graphExpanded.exchange (! ours || (bool) archive.getProperty (idGraphExpanded, true));

    const auto tempo = archive.getChildWithName (idTakeTempo);
    takeTempo = readTempo (tempo);
    takeTempoSource = takeTempo.points.size() >= 2 ? tempo[idSource].toString() : juce::String();

    const auto choice = archive.getChildWithName (idTempoChoice);
    tempoChoice = readTempo (choice);
    tempoChoiceMode = choice[idMode].toString() == "constant" ? 0 : 1;
    tempoChoiceStretch = (bool) choice.getProperty (idStretch, false);
    tempoChoiceSource = tempoChoice.points.size() >= 2 ? choice[idSource].toString() : juce::String();

    replacedEdits = juce::ValueTree();
    olderReplacedEdits.clear();
    for (const auto& edits : archive.getChildWithName (idReplacedEdits))
    {
        if (! edits.hasType (idDocument))
            continue;
        if (! replacedEdits.isValid())
            replacedEdits = edits.createCopy();
        else if ((int) olderReplacedEdits.size() < mostOlderReplacedEdits)
            olderReplacedEdits.push_back (edits.createCopy());
    }

    const auto documentArchive = archive.getChildWithName (idDocument);
    const auto loaded = documentArchive.isValid() ? document.load (documentArchive)
                                                  : juce::Result::fail ("no document");

    preservedArchive = juce::ValueTree();
    preservedExtras.clear();

    if (loaded.failed())
    {
        document.setSource (SourceAsset {});
        state = State::idle;
        if (documentArchive.isValid())
        {
            preservedArchive = documentArchive.createCopy();
            for (const auto& type : { idTakeTempo, idTempoChoice })
                if (const auto extra = archive.getChildWithName (type); extra.isValid())
                    preservedExtras.push_back (extra.createCopy());
            state = State::stoppedEmpty;
            statusMessage = "This project's Manual edits could not be read (" + loaded.getErrorMessage()
                            + "). They stay saved in the project unchanged. Import or scan a take to start new edits.";
        }
    }
    else
    {
        takeDuration.exchange (document.source.durationSeconds());
        startLoad (sourceFileOrEmbedded (false), true);
    }

    changed();
    refreshHostState();
    takeHostStateAsNoticed(); // what the host gave back is what it holds
}

//==============================================================================
void ManualSession::refreshHostState()
{
    auto archive = save();

    const std::lock_guard<std::mutex> lock (sessionMutex);
    if (pendingHostRestores.load() > 0)
        return;
    std::swap (hostState, archive); // the old copy is released after the lock
    hostStateChangeCount = changeCount;
    hostStateTime = juce::Time::getMillisecondCounterHiRes();
}

void ManualSession::refreshStaleHostState()
{
    bool stale = false;
    {
        const std::lock_guard<std::mutex> lock (sessionMutex); // a host's restore marks the copy as not ours
        stale = changeCount != hostStateChangeCount || juce::Time::getMillisecondCounterHiRes() - hostStateTime > 1000.0;
    }
    if (stale)
        refreshHostState();
}

void ManualSession::setEmbeddedAudio (EmbeddedAudio audio)
{
    {
        const std::lock_guard<std::mutex> lock (sessionMutex);
        std::swap (embeddedAudio, audio);
    }
    // `audio` now holds the previous bytes, freed here outside the lock.
}

ManualSession::EmbeddedAudio ManualSession::getEmbeddedAudio()
{
    const std::lock_guard<std::mutex> lock (sessionMutex);
    return embeddedAudio;
}

juce::ValueTree ManualSession::archiveForHost()
{
    const bool messageThread = isMessageThreadOrNone();

    const std::lock_guard<std::mutex> lock (sessionMutex);
    // Every change of the session counts in changeCount, so a host copy made at
    // the current count is what save() would build now.
    if (messageThread && pendingHostRestores.load() == 0 && (changeCount != hostStateChangeCount || ! hostState.isValid()))
        return save();
    return hostState; // never changed once stored: refreshes and restores replace it
}

juce::String ManualSession::archiveXmlForHost()
{
    const auto archive = archiveForHost();
    {
        const std::lock_guard<std::mutex> lock (sessionMutex);
        if (archive == hostXmlSource)
            return hostXml;
    }

    // Hosts ask often and a long take makes a long text: convert outside the lock, once per archive.
    const auto text = hostXmlText (archive);

    const std::lock_guard<std::mutex> lock (sessionMutex);
    hostXmlSource = archive;
    hostXml = text;
    return text;
}

void ManualSession::restoreFromHost (const juce::ValueTree& archive)
{
    const bool messageThread = isMessageThreadOrNone();

    std::unique_lock<std::mutex> lock (sessionMutex);
    hostState = archive.createCopy();
    hostStateChangeCount = -1; // not made by save(); the message thread builds its own until a refresh

    if (messageThread && pendingHostRestores.load() == 0)
    {
        lock.unlock();
        restore (archive);
        return;
    }

    // Restores run in the order the host gave them; until the last has run the
    // host keeps receiving the archive it gave.
    pendingHostRestores.fetch_add (1);
    takeExpected.exchange (hostRegionMode || archive.getChildWithName (idDocument).isValid());
    workPending.exchange (true);

    auto restoreLater = [this, copy = archive.createCopy()]
    {
        {
            const std::lock_guard<std::mutex> relock (sessionMutex);
            pendingHostRestores.fetch_sub (1);
        }
        restore (copy);
    };

    if (messageThread)
        postToMessageThread (std::move (restoreLater));
    else
        onMessageThreadLater (std::move (restoreLater));
}
} // namespace kelmora::manual
