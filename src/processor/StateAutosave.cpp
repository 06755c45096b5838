#include "processor/StateAutosave.h"

#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/WorkingCopyLease.h"
#include "platform/DataFolders.h"
#include "platform/DiskRoom.h"
#include "platform/WholeFileReplace.h"
#include "platform/WholeSavedSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelmora
{
StateAutosave::StateAutosave (std::function<juce::AudioProcessor*()> current, WholeSavedSettings& appSettings)
    : currentProcessor (std::move (current)), settings (appSettings)
{
    // The app starts: the copies its saved state names are held before the sweep below, which
    // removes the copies nothing uses any more, and what writes that broke off (a crash, a kill)
    // left in the app's folders, on the write queue.
    for (const auto& name : manual::keptForSavedState())
        if (auto lease = manual::WorkingCopyLease::take (manual::embeddedAudioFolder().getChildFile (name)))
            heldForSettings.push_back (std::move (lease));
    settings.writes().post ([settingsFolder = settings.getFile().getParentDirectory(), presetsFolder = userPresetsFolder()]
                            {
                                manual::sweepWorkingCopies();
                                WholeFileReplace::removeLeftovers (settingsFolder);
                                WholeFileReplace::removeLeftovers (presetsFolder);
                            });
    settingsChangesSeen = settings.changeCount();
    ownSettingsChanges = settingsChangesSeen;
    listenToCurrent();
    startTimer (250);
}

StateAutosave::~StateAutosave()
{
    stopTimer();
    settings.writes().finish(); // the last state taken is on disk before the app goes
    cancelPendingUpdate();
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

void StateAutosave::timerCallback()
{
    check (juce::Time::getMillisecondCounterHiRes());
}

void StateAutosave::handleAsyncUpdate()
{
    takeOutcomes();
}

double StateAutosave::clockNow() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void StateAutosave::check (double nowMs)
{
    takeOutcomes();
    listenToCurrent();

    // A value JUCE set in the settings (the audio device) is a change; the queue's own are not.
    // Looked at only while no write is under way, when the queue's last own change is known.
    if (writesUnderWay.load() == 0)
    {
        const auto count = settings.changeCount();
        juce::uint64 own;
        {
            const std::lock_guard<std::mutex> guard (lock);
            own = ownSettingsChanges;
        }
        if (count != settingsChangesSeen && count != own)
            changes.fetch_add (1);
        settingsChangesSeen = count;
    }

    if (const int counted = changes.load(); counted != seenChanges)
    {
        seenChanges = counted;
        if (! pending)
            firstChangeMs = nowMs;
        pending = true;
        lastChangeMs = nowMs;
    }

    // A failed write is tried again a while after its outcome arrived, unless a change comes first.
    if (saveFailing && retryAtMs < 0.0 && writesUnderWay.load() == 0)
        retryAtMs = nowMs + retryMs;

    const bool due = pending && (nowMs - lastChangeMs >= quietMs || nowMs - firstChangeMs >= maxDelayMs);
    const bool retryDue = retryAtMs >= 0.0 && nowMs >= retryAtMs;
    if (due || retryDue)
        saveNow();
}

juce::String StateAutosave::notSavedText (const juce::String& reason)
{
    return "Not saved: " + reason + ". The last save on disk is kept.";
}

void StateAutosave::saveNow()
{
    pending = false;
    retryAtMs = -1.0; // the write's outcome says whether another is owed
    auto* processor = currentProcessor();
    if (processor == nullptr)
        return;

    Request request;
    if (auto* app = dynamic_cast<KelmoraAudioProcessor*> (processor))
    {
        request = takeAppState (*app);
    }
    else
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        request.state = [state] { return state; };
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        newest = std::move (request);
        if (writeWaiting)
            return; // the write waiting in the queue takes this state
        writeWaiting = true;
    }
    writesUnderWay.fetch_add (1);
    settings.writes().post ([this] { writeNewest(); });
}

StateAutosave::Request StateAutosave::takeAppState (KelmoraAudioProcessor& app)
{
    const double now = clockNow();
    const auto hash = app.manualSession.document.source.hash;
    auto state = app.getAppStateInformation (roomForTake (now, hash));

    Request request;
    request.takeHash = hash;
    request.take = state.take;
    request.namedCopy = state.namedCopy;
    if (request.take == Take::carried)
    {
        auto edits = state.parts; // the same state without the take's bytes
        edits.embedded.bytes = nullptr;
        request.withoutTake = [parts = std::move (edits)] { return parts.block(); };
    }
    request.state = [parts = std::move (state.parts)] { return parts.block(); };
    if (request.take == Take::leftOut)
    {
        const auto bytes = app.manualSession.getEmbeddedAudio().bytes;
        request.leftOutBecause = bytes == nullptr ? "its working copy cannot be held or recorded"
                                 : hash == carryFailedFor && now < nextCarryMs
                                     ? "the last save with it failed"
                                     : "its disk has " + juce::File::descriptionOfSizeInBytes (bytesFreeSeen.value_or (0))
                                           + " free, and a state with it needs "
                                           + juce::File::descriptionOfSizeInBytes ((juce::int64) bytes->getSize() / 3 * 4)
                                           + " beside a margin for other programs";
    }
    return request;
}

juce::int64 StateAutosave::roomForTake (double nowMs, const juce::String& take)
{
    if (take == carryFailedFor && nowMs < nextCarryMs)
        return 0;
    bytesFreeSeen = bytesFreeAt (settings.getFile().getParentDirectory());
    if (! bytesFreeSeen.has_value())
        return std::numeric_limits<juce::int64>::max(); // tried: a full disk fails the write, which is followed
    // The new settings file, with the take in base64 (four characters for three bytes), is
    // written whole beside the old one before it takes its place.
    return std::max<juce::int64> (0, (*bytesFreeSeen - diskMarginBytes) / 4 * 3);
}

void StateAutosave::writeNewest()
{
    std::optional<Request> request;
    {
        const std::lock_guard<std::mutex> guard (lock);
        request.swap (newest);
        writeWaiting = false;
    }
    if (request.has_value())
    {
        Outcome outcome;
        outcome.takeHash = request->takeHash;
        outcome.take = request->take;
        outcome.namedCopy = request->namedCopy;
        outcome.leftOutBecause = request->leftOutBecause;
        outcome.result = store (request->state());
        if (outcome.result.failed() && request->take == Take::carried)
        {
            // Every try of a state this large fills the disk while it lasts: the edits are saved
            // without the take, and the take waits for a while.
            outcome.carryFailed = true;
            outcome.take = Take::leftOut;
            outcome.leftOutBecause = "the save with it failed";
            outcome.result = store (request->withoutTake());
        }
        holdWhatTheSettingsMayName (outcome);
        if (outcome.result.wasOk())
            manual::recordAfterSave (outcome.namedCopy != nullptr ? juce::StringArray (outcome.namedCopy->file.getFileName())
                                                                  : juce::StringArray());
        request.reset(); // the state's bytes go before the message thread hears of it
        const std::lock_guard<std::mutex> guard (lock);
        outcomes.push_back (std::move (outcome));
    }
    writesUnderWay.fetch_sub (1);
    triggerAsyncUpdate();
}

void StateAutosave::holdWhatTheSettingsMayName (const Outcome& outcome)
{
    // A failed save leaves the old name on disk and the new one in the settings in memory, which
    // the app still writes at its end: both stay held and recorded. Before the record moves on.
    const std::lock_guard<std::mutex> guard (lock);
    if (outcome.result.wasOk())
        heldForSettings.clear();
    if (outcome.namedCopy != nullptr)
    {
        // One hold per copy: saves that keep failing (a full disk) add no descriptors.
        const auto& file = outcome.namedCopy->file;
        heldForSettings.erase (std::remove_if (heldForSettings.begin(), heldForSettings.end(),
                                               [&file] (const auto& held) { return held->file == file; }),
                               heldForSettings.end());
        heldForSettings.push_back (outcome.namedCopy);
    }
}

std::vector<std::shared_ptr<const manual::WorkingCopyLease>> StateAutosave::copiesTheSettingsMayName()
{
    const std::lock_guard<std::mutex> guard (lock);
    return heldForSettings;
}

juce::Result StateAutosave::store (const juce::MemoryBlock& state)
{
    settings.setValue (stateKey, state.toBase64Encoding());
    {
        const std::lock_guard<std::mutex> guard (lock);
        ownSettingsChanges = settings.changeCount();
    }
    return settings.writeWhole();
}

juce::Result StateAutosave::finishWrites()
{
    settings.writes().finish();
    takeOutcomes();
    return lastResult;
}

void StateAutosave::takeOutcomes()
{
    std::vector<Outcome> ended;
    {
        const std::lock_guard<std::mutex> guard (lock);
        ended.swap (outcomes);
    }
    for (auto& outcome : ended)
        follow (outcome);
}

void StateAutosave::follow (Outcome& outcome)
{
    const bool saved = outcome.result.wasOk();
    lastResult = outcome.result;

    if (outcome.carryFailed)
    {
        if (outcome.takeHash != carryFailedFor)
            carryFailures = 0; // another take's pause is over
        carryFailedFor = outcome.takeHash;
        ++carryFailures;
        nextCarryMs = clockNow() + std::min (lastCarryRetryMs, firstCarryRetryMs * std::pow (2.0, carryFailures - 1));
    }
    else if (saved && outcome.take == Take::carried && outcome.takeHash == carryFailedFor)
    {
        carryFailures = 0;
        nextCarryMs = 0.0;
    }

    tellStatusLine (outcome);
    saveFailing = ! saved;
}

void StateAutosave::tellStatusLine (const Outcome& outcome)
{
    auto* app = dynamic_cast<KelmoraAudioProcessor*> (currentProcessor());
    if (app == nullptr)
        return;
    using Weight = manual::StatusNotices::Weight;
    auto& session = app->manualSession;
    auto& notices = session.notices;
    bool told = false;

    // While saves fail the failure holds; the first save that works again says so, until the next.
    if (outcome.result.failed())
        told = notices.say (saveNotice, notSavedText (outcome.result.getErrorMessage()), Weight::failure);
    else if (saveFailing)
        told = notices.say (saveNotice, savedAgainText, Weight::news);
    else
        told = notices.withdraw (saveNotice);

    // Said once per take while the state on disk leaves it out, with the reason of the first save
    // that did; withdrawn once a state keeps the take.
    const auto& source = session.document.source;
    if (outcome.result.wasOk() && outcome.take == Take::leftOut && outcome.takeHash == source.hash
        && leftOutSaidFor != source.hash)
    {
        leftOutSaidFor = source.hash;
        const juce::File original (juce::File::isAbsolutePath (source.path) ? source.path : juce::String());
        told = notices.say (takeLeftOutNotice,
                            "Saved without the take's audio: " + outcome.leftOutBecause
                                + ". After a restart the edits come back with "
                                + (original != juce::File() ? "the original file, " + original.getFullPathName() + ", while it stays there."
                                                            : juce::String ("the take's original file once it is imported again.")),
                            Weight::warning)
               || told;
    }
    else if (outcome.result.wasOk() && outcome.take != Take::leftOut)
    {
        leftOutSaidFor = {};
        told = notices.withdraw (takeLeftOutNotice) || told;
    }
    if (told)
        session.changed();
}
} // namespace kelmora
