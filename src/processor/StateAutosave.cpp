#include "processor/StateAutosave.h"

#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/WorkingCopyLease.h"
#include "platform/WholeFileReplace.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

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
    juce::MemoryBlock state;
    juce::StringArray named;
    std::shared_ptr<const manual::WorkingCopyLease> namedHeld;
    if (auto* app = dynamic_cast<KelmoraAudioProcessor*> (processor))
    {
        if (const auto copy = app->getAppStateInformation (state); copy != juce::File())
        {
            // Held and recorded before the settings name it. A copy that cannot be both is not
            // named: the state carries the take's bytes instead, when the app has them.
            namedHeld = manual::WorkingCopyLease::take (copy);
            const bool covered = namedHeld != nullptr && manual::recordBeforeSave (copy.getFileName());
            if (! covered && app->manualSession.getEmbeddedAudio().bytes != nullptr)
                processor->getStateInformation (state);
            else
                named.add (copy.getFileName());
        }
    }
    else
    {
        processor->getStateInformation (state);
    }

    settings.setValue (stateKey, state.toBase64Encoding());
    const auto result = WholeFileReplace::replaceSettings (settings);
    const bool saved = result.wasOk();
    sayWhetherSaved (processor, result);

    // A failed save leaves the old name on disk and the new one in this process's settings,
    // which JUCE may still write: both stay held and recorded.
    if (saved)
        heldForSettings.clear();
    if (namedHeld != nullptr)
    {
        // One hold per copy: saves that keep failing (a full disk) add no descriptors.
        const auto& file = namedHeld->file;
        heldForSettings.erase (std::remove_if (heldForSettings.begin(), heldForSettings.end(),
                                               [&file] (const auto& held) { return held->file == file; }),
                               heldForSettings.end());
        heldForSettings.push_back (std::move (namedHeld));
    }
    if (saved)
        manual::recordAfterSave (named);
    return result;
}
} // namespace kelmora
