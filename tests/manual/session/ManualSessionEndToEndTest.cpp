// Manual mode without a screen: import a take, edit a note through the document, pump, and hear the edit.

#include "manual/session/ManualSession.h"

#include "manual/session/AudioFileFixtures.h"
#include "manual/session/SessionPump.h"
#include "processor/PluginProcessor.h"
#include "support/OfflineProcessorRunner.h"
#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmora::manual
{
namespace
{
using namespace kelmora::test;

// The take as sung is its own reference: the same pitch tracker measures each note in the input
// and in the output, so only the difference counts, 2 semitones for the middle note and 0 for its
// neighbours.
TEST (ManualSessionEndToEnd, AnEditedNoteIsHeardAtItsNewPitchAndTheOthersAsSung)
{
    constexpr double rate = 44100.0;
    auto settings = SyntheticVoice::tenor (rate);
    settings.leadInSeconds = 0.3;
    settings.notes = { { 57.0, 0.7, 0.25 }, { 60.0, 0.7, 0.25 }, { 62.0, 0.7, 0.4 } };
    const auto voice = SyntheticVoice::render (settings);

    ScratchFolder folder;
    const auto file = folder.file ("take.wav");
    ASSERT_TRUE (WavFiles::write (file, voice.samples, rate, 24).wasOk());

    KelmoraAudioProcessor processor;
    auto& session = processor.manualSession;
    // This is also the rate the file was written at, so take positions and output positions count
    // the same samples.
    session.setProcessingRate (rate);
    session.startLoad (file, false);
    ASSERT_TRUE (pumpUntil (session, [&] { return settled (session) && session.currentSnapshot != nullptr; }))
        << "state " << (int) session.state << ": " << session.statusMessage;
    EXPECT_EQ (session.state, ManualSession::State::ready);

    // The note sung at 60 goes up two semitones, as a drag in the roll would do it.
    const auto notes = session.document.getNotes();
    ASSERT_EQ (notes.size(), 3u);
    const auto& moved = notes[1];
    // Proves that index 1 is the middle sung note before its id is used for the edit.
    ASSERT_NEAR (moved.centre, 60.0, 0.3);
    ASSERT_TRUE (session.document.transpose ({ moved.id }, 2.0));
    // Kept from before the change is announced, so that the wait below cannot be satisfied by the
    // render of the unedited take.
    const auto firstRender = session.currentSnapshot;
    session.documentChanged();
    ASSERT_TRUE (pumpUntil (session, [&] { return settled (session) && session.currentSnapshot != firstRender; }));
    EXPECT_EQ (session.state, ManualSession::State::ready);

    session.setActive (true);
    session.setLiveAutoTune (false);
    // The input is silent, so any pitch heard comes from the session's render. The 4096 extra
    // samples leave room for output delayed by the latency.
    juce::AudioBuffer<float> input (1, (int) voice.samples.size() + 4096);
    input.clear();
    const auto out = OfflineProcessorRunner::run (processor, input, rate).output;
    const int latency = processor.getLatencySamples();

    // Inside each note (edges left out), output against the take as sung.
    for (std::size_t i = 0; i < voice.notes.size(); ++i)
    {
        const auto& note = voice.notes[i];
        // At 44100 Hz, 0.12 s trims 5292 samples from each end.
        const int first = (int) ((note.startSeconds + 0.12) * rate);
        const int last = (int) ((note.endSeconds - 0.12) * rate);
        const double sung = medianMidi (voice.samples.data(), first, last, rate);
        // The output lags by the reported latency, so the same window is read that much later.
        const double heard = medianMidi (out.getReadPointer (0), first + latency, last + latency, rate);
        const double expected = sung + (i == 1 ? 2.0 : 0.0);
        // The tolerance is in semitones: a note sung at 60.0 must be heard between 61.95 and 62.05
        // after the edit.
        EXPECT_NEAR (heard, expected, 0.05) << "note " << i << " sung at " << sung;
    }
}
} // namespace
} // namespace kelmora::manual
