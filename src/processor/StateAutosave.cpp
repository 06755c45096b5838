#include "processor/StateAutosave.h"

namespace kelmora
{
StateAutosave::StateAutosave (std::function<juce::AudioProcessor*()> current, juce::PropertiesFile& appSettings)
    : currentProcessor (std::move (current)), settings (appSettings)
{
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
    processor->getStateInformation (state);
    settings.setValue (stateKey, state.toBase64Encoding());
    settings.saveIfNeeded();
}
} // namespace kelmora
