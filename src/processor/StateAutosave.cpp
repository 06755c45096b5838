#include "processor/StateAutosave.h"

#include "manual/session/EmbeddedAudioFolder.h"
#include "processor/PluginProcessor.h"

namespace kelmora
{
StateAutosave::StateAutosave (std::function<juce::AudioProcessor*()> current, juce::PropertiesFile& appSettings)
    : currentProcessor (std::move (current)), settings (appSettings)
{
    // The app starts: copies that nothing uses any more, and its saved state no longer names, go.
    manual::sweepWorkingCopies();
    keptCopies = manual::keptForSavedState();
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
    juce::File copy;
    if (auto* app = dynamic_cast<KelmoraAudioProcessor*> (processor))
        copy = app->getAppStateInformation (state);
    else
        processor->getStateInformation (state);

    // The copy the new state names is kept from sweeps before the state is on disk, and the one
    // the old state named until it is no longer there: a crash in between leaves both kept.
    juce::StringArray named;
    if (copy != juce::File())
        named.add (copy.getFileName());
    const bool otherCopy = named != keptCopies;
    if (otherCopy)
    {
        auto both = keptCopies;
        both.addArray (named);
        manual::keepForSavedState (both);
    }

    settings.setValue (stateKey, state.toBase64Encoding());
    settings.saveIfNeeded();

    if (otherCopy)
    {
        manual::keepForSavedState (named);
        keptCopies = named;
        manual::sweepWorkingCopies();
    }
}
} // namespace kelmora
