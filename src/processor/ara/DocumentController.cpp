/*
 * Turns each registered audio source into one take and gives it to the sessions of that source's
 * modifications. A request only sets a flag; a later runReadingStep starts a background job once
 * the source allows access, polls it on following passes and hands over its result. Changes to the
 * list of modifications hold sessionLock for writing, while the reading records are used without a
 * lock and so must stay on the message thread.
 */
#include "processor/ara/DocumentController.h"

#include "manual/session/MessageThreadPause.h"
#include "processor/ara/ReadTake.h"

#include <algorithm>

namespace kelmora::ara
{
DocumentController::DocumentController()
{
    // The lock trims its list of readers on the first release: let that
    // happen here rather than on the audio thread.
    sessionLock.enterRead();
    sessionLock.exitRead();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (50);
}

DocumentController::~DocumentController()
{
    {
        // A tick that is running is waited for, and none starts afterwards.
        const manual::MessageThreadPause pause;
        stopTimer();
    }

    readings.clear(); // each deletion cancels its job and waits for it a moment at most

    // Removing one at a time, newest first, lets the listeners hear of each session; every call
    // shortens the list, which ends the loop.
    while (! modifications.empty())
        removeAudioModification (*modifications.back());
}

//==============================================================================
void DocumentController::beginEditing()
{
    sessionLock.enterWrite();
}

void DocumentController::endEditing()
{
    sessionLock.exitWrite();
}

void DocumentController::addAudioSource (AudioSource& source)
{
    // Creates the record when there is none; adding a source again keeps its job and take.
    readings[&source].readRequested = true;
}

void DocumentController::removeAudioSource (AudioSource& source)
{
    jassert (getAudioModifications (source).empty());
    readings.erase (&source);
}

void DocumentController::requestReading (AudioSource& source)
{
    // Looks the source up rather than using operator[], which would register an unknown source.
    if (const auto found = readings.find (&source); found != readings.end())
        found->second.readRequested = true;
}

AudioModification& DocumentController::addAudioModification (AudioSource& source)
{
    auto modification = std::make_unique<AudioModification> (source);
    auto& made = *modification;

    // May be taken between beginEditing and endEditing, as the write lock can be re-entered by the
    // thread that holds it.
    const juce::ScopedWriteLock lock (sessionLock);
    modifications.push_back (std::move (modification));
    // Zero means no rate has been set yet; the session then gets it from setProcessingRate.
    if (const double rate = processingRate.load(); rate > 0.0)
        made.session.setProcessingRate (rate);
    return made;
}

void DocumentController::removeAudioModification (AudioModification& modification)
{
    // Called before the list changes, while the session is still whole, so listeners can let go of
    // it.
    listeners.call ([&modification] (Listener& l) { l.sessionWillBeDestroyed (modification.session); });

    const juce::ScopedWriteLock lock (sessionLock);
    // Destroys the session too, so the reference passed in is dangling afterwards.
    std::erase_if (modifications, [&modification] (const auto& m) { return m.get() == &modification; });
}

std::vector<AudioModification*> DocumentController::getAudioModifications (const AudioSource& source) const
{
    std::vector<AudioModification*> found;
    for (const auto& m : modifications)
        if (&m->getAudioSource() == &source)
            found.push_back (m.get());
    return found;
}

void DocumentController::setProcessingRate (double sampleRate)
{
    // Hosts prepare on threads of their own: the lock keeps the list still meanwhile.
    processingRate.store (sampleRate);
    // Taken after the store: a modification being added meanwhile is either in the list by now or
    // reads the new rate in addAudioModification.
    const juce::ScopedReadLock lock (sessionLock);
    for (const auto& m : modifications)
        m->session.setProcessingRate (sampleRate);
}

const DocumentController::SourceReading* DocumentController::findReading (const AudioSource& source) const
{
    const auto found = readings.find (const_cast<AudioSource*> (&source));
    return found != readings.end() ? &found->second : nullptr;
}

//==============================================================================
void DocumentController::runReadingStep()
{
    if (readingSuspended.load())
        return;

    for (auto& [source, record] : readings)
    {
        // A request made while access is off stays set and is looked at again on each pass.
        if (record.readRequested && source->isSampleAccessEnabled())
        {
            // Used up even when a job or take exists, so a read that gave no audio is repeated
            // only after a new request.
            record.readRequested = false;
            if (record.job == nullptr && record.take == nullptr)
                startReading (*source);
        }
        if (record.job != nullptr)
            pollReading (*source, record);
    }
}

void DocumentController::startReading (AudioSource& source)
{
    // Shared with the job's function, which keeps the reader alive after this method returns.
    std::shared_ptr<juce::AudioFormatReader> reader (source.createReader());

    // Collected here because the source may be queried on the message thread only; the worker gets
    // this copy and the reader.
    manual::SourceAsset identity;
    identity.id = source.getPersistentId();
    identity.name = source.getName().isNotEmpty() ? source.getName() : juce::String ("Audio");
    identity.sampleRate = source.getSampleRate();
    identity.channels = source.getChannelCount();
    identity.length = source.getSampleCount();

    auto& record = readings[&source];
    record.job = std::make_unique<manual::BackgroundJob<Take>> (
        "Kelmora ARA read",
        [reader, identity] (const manual::BackgroundJob<Take>::ProgressCallback& progress)
        { return readTake (reader.get(), identity, progress); });
    record.job->start();
}

void DocumentController::pollReading (AudioSource& source, SourceReading& record)
{
    const auto state = record.job->getState();
    if (state == manual::JobState::running)
    {
        if (! record.progressStarted)
        {
            source.analysisProgressStarted();
            record.progressStarted = true;
        }
        source.analysisProgressUpdated (record.job->getProgress());
        return;
    }
    if (state != manual::JobState::finished && state != manual::JobState::failed)
        return;

    // Fetched before the job is destroyed; the shared pointer keeps the take alive.
    const auto result = record.job->getResult();
    record.job.reset(); // waits for the thread to end

    // A job that ended between two passes was never seen running, so the start is sent now and the
    // host still gets a matching pair.
    if (! record.progressStarted)
        source.analysisProgressStarted();
    source.analysisProgressCompleted();
    record.progressStarted = false;

    // Leaves record.take null, which allows a later request to start another read.
    if (result == nullptr || result->audio == nullptr)
        return;
    record.take = result;
    handOver (source, *result);
}

void DocumentController::handOver (const AudioSource& source, const Take& take)
{
    if (take.audio == nullptr || take.analysis == nullptr)
        return;

    for (auto* modification : getAudioModifications (source))
    {
        auto& session = modification->session;
        // All sessions share the same audio and analysis, but each passes its own load request and
        // forced kind.
        session.startPrepare (take.audio, take.analysis, nullptr, session.requestedForLoad(),
                              session.forcedKindForReload());
    }
}
} // namespace kelmora::ara
