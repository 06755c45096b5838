#include "processor/StateAutosave.h"

#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/WorkingCopyLease.h"
#include "platform/DiskRoom.h"
#include "platform/WholeFileReplace.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace kelmora
{
StateAutosave::StateAutosave (std::function<juce::AudioProcessor*()> current, juce::PropertiesFile& appSettings)
    : currentProcessor (std::move (current)), settings (appSettings)
{
    // The app starts: copies that nothing uses any more, and its saved state no longer names, go.
    manual::sweepWorkingCopies();
    for (const auto& name : manual::keptForSavedState())
        if (auto lease = manual::WorkingCopyLease::take (manual::embeddedAudioFolder().getChildFile (name)))
            heldForSettings.push_back (std::move (lease));
    listenToCurrent();
    settings.addChangeListener (this);
    startTimer (250);
}

StateAutosave::~StateAutosave()
{
    stopTimer();
    settings.removeChangeListener (this);
    if (auto* processor = currentProcessor())
        processor->removeListener (this);
}

juce::AudioProcessor* StateAutosave::listenToCurrent()
{
    auto* processor = currentProcessor();
    if (processor != nullptr)
        processor->addListener (this); // once per processor: JUCE skips a listener it holds
    return processor;
}

void StateAutosave::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.nonParameterStateChanged)
        changes.fetch_add (1);
}

void StateAutosave::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    changes.fetch_add (1);
}

void StateAutosave::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A value JUCE set (the audio device) is saved as a change; our own save left none unsaved.
    if (settings.needsToBeSaved())
        changes.fetch_add (1);
}

void StateAutosave::timerCallback()
{
    check (juce::Time::getMillisecondCounterHiRes());
}

void StateAutosave::check (double nowMs)
{
    listenToCurrent();

    if (const int counted = changes.load(); counted != seenChanges)
    {
        seenChanges = counted;
        if (! pending)
            firstChangeMs = nowMs;
        pending = true;
        lastChangeMs = nowMs;
    }

    const bool due = pending && (nowMs - lastChangeMs >= quietMs || nowMs - firstChangeMs >= maxDelayMs);
    const bool retryDue = retryAtMs >= 0.0 && nowMs >= retryAtMs;
    if (due || retryDue)
        retryAtMs = saveNow().wasOk() ? -1.0 : nowMs + retryMs;
}

juce::String StateAutosave::notSavedText (const juce::String& reason)
{
    return "Not saved: " + reason + ". The last save on disk is kept.";
}

void StateAutosave::sayWhetherSaved (juce::AudioProcessor* processor, const juce::Result& saved)
{
    auto* app = dynamic_cast<KelmoraAudioProcessor*> (processor);
    const auto failure = saved.failed() ? notSavedText (saved.getErrorMessage()) : juce::String();
    if (app == nullptr || failure == notSavedSaid)
        return; // said once, until it changes

    auto& message = app->manualSession.statusMessage;
    const auto replacing = notSavedSaid.isNotEmpty() && message.contains (notSavedSaid) ? notSavedSaid
                           : message.contains (savedAgainText)                        ? juce::String (savedAgainText)
                                                                                      : juce::String();
    const auto said = failure.isNotEmpty() ? failure : juce::String (savedAgainText);
    if (replacing.isNotEmpty())
        message = message.replace (replacing, said);
    else
        message = message.isEmpty() ? said : message + " " + said;
    notSavedSaid = failure;
    app->manualSession.changed();
}

juce::Result StateAutosave::saveNow()
{
    pending = false;
    auto* processor = currentProcessor();
    if (processor == nullptr)
        return juce::Result::ok();
    auto* app = dynamic_cast<KelmoraAudioProcessor*> (processor);
    if (app == nullptr)
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        const auto result = store (state);
        sayWhetherSaved (processor, result);
        return result;
    }

    using Take = KelmoraAudioProcessor::AppState::Take;
    const double now = clock ? clock() : juce::Time::getMillisecondCounterHiRes();
    if (const auto& take = app->manualSession.document.source.hash; take != carryFailedFor)
    {
        carryFailedFor = take; // another take: its bytes may fit
        carryFailures = 0;
        nextCarryMs = 0.0;
    }
    const auto room = roomForTake (now);
    auto state = app->getAppStateInformation (room);
    auto result = store (state.data);
    juce::String leftOutBecause;
    if (result.failed() && state.take == Take::carried)
    {
        // Every try of a state this large costs a second of encoding and fills the disk while
        // it lasts: the edits are saved without the take, and the take waits for a while.
        ++carryFailures;
        nextCarryMs = now + std::min (lastCarryRetryMs, firstCarryRetryMs * std::pow (2.0, carryFailures - 1));
        leftOutBecause = "the save with it failed";
        state = app->getAppStateInformation (0);
        result = store (state.data);
    }
    else if (result.wasOk() && state.take == Take::carried)
    {
        carryFailures = 0;
        nextCarryMs = 0.0;
    }
    else if (state.take == Take::leftOut)
    {
        const auto bytes = app->manualSession.getEmbeddedAudio().bytes;
        leftOutBecause = bytes == nullptr ? "its working copy cannot be held or recorded"
                         : now < nextCarryMs ? "the last save with it failed"
                                             : "its disk has " + juce::File::descriptionOfSizeInBytes (bytesFreeSeen)
                                                   + " free, and a state with it needs "
                                                   + juce::File::descriptionOfSizeInBytes ((juce::int64) bytes->getSize() / 3 * 4)
                                                   + " beside a margin for other programs";
    }
    const bool saved = result.wasOk();
    sayWhetherSaved (processor, result);

    // A failed save leaves the old name on disk and the new one in this process's settings,
    // which JUCE may still write: both stay held and recorded.
    if (saved)
        heldForSettings.clear();
    if (state.namedCopy != nullptr)
    {
        // One hold per copy: saves that keep failing (a full disk) add no descriptors.
        const auto& file = state.namedCopy->file;
        heldForSettings.erase (std::remove_if (heldForSettings.begin(), heldForSettings.end(),
                                               [&file] (const auto& held) { return held->file == file; }),
                               heldForSettings.end());
        heldForSettings.push_back (state.namedCopy);
    }
    if (saved)
        manual::recordAfterSave (state.namedCopy != nullptr ? juce::StringArray (state.namedCopy->file.getFileName())
                                                            : juce::StringArray());

    if (saved && state.take == Take::leftOut)
        sayTakeLeftOut (*app, leftOutBecause);
    else if (state.take != Take::leftOut)
        leftOutSaidFor = {};
    return result;
}

juce::int64 StateAutosave::roomForTake (double nowMs)
{
    if (nowMs < nextCarryMs)
        return 0;
    const auto folder = settings.getFile().getParentDirectory();
    bytesFreeSeen = bytesFreeOnVolume ? bytesFreeOnVolume (folder) : bytesFreeAt (folder);
    // The new settings file, with the take in base64 (four characters for three bytes), is
    // written whole beside the old one before it takes its place.
    return std::max<juce::int64> (0, (bytesFreeSeen - diskMarginBytes) / 4 * 3);
}

juce::Result StateAutosave::store (const juce::MemoryBlock& state)
{
    settings.setValue (stateKey, state.toBase64Encoding());
    return WholeFileReplace::replaceSettings (settings);
}

void StateAutosave::sayTakeLeftOut (KelmoraAudioProcessor& app, const juce::String& why)
{
    auto& session = app.manualSession;
    const auto& source = session.document.source;
    if (leftOutSaidFor == source.hash)
        return;
    leftOutSaidFor = source.hash;
    const juce::File original (juce::File::isAbsolutePath (source.path) ? source.path : juce::String());
    const auto said = "Saved without the take's audio: " + why + ". After a restart the edits come back with "
                      + (original != juce::File() ? "the original file, " + original.getFullPathName() + ", while it stays there."
                                                  : juce::String ("the take's original file once it is imported again."));
    session.statusMessage = session.statusMessage.isEmpty() ? said : session.statusMessage + " " + said;
    session.changed();
}
} // namespace kelmora
