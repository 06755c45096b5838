#include "processor/StateAutosave.h"

#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/WorkingCopyLease.h"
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
    startTimer (250);
}

StateAutosave::~StateAutosave()
{
    stopTimer();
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

    if (pending && (nowMs - lastChangeMs >= quietMs || nowMs - firstChangeMs >= maxDelayMs))
        saveNow();
}

void StateAutosave::saveNow()
{
    pending = false;
    auto* processor = currentProcessor();
    if (processor == nullptr)
        return;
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
    const bool saved = settings.save();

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
}
} // namespace kelmora
