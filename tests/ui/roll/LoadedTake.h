#pragma once

#include "manual/session/AudioFileFixtures.h"
#include "manual/session/SessionPump.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

namespace kelmora::test
{
/** Three sung notes (A3, C4, D4 after a 0.3 s lead-in) written to a WAV file, for loading into a
    session the way an import does. */
struct LoadedTake
{
    static constexpr double rate = 44100.0;

    SyntheticVoiceClip voice = sing();
    ScratchFolder folder;
    juce::File file = folder.file ("take.wav");

    /** Imports the take into the session and pumps until it is analysed and first rendered. */
    ::testing::AssertionResult loadInto (manual::ManualSession& session) const
    {
        if (! WavFiles::write (file, voice.samples, rate, 24).wasOk())
            return ::testing::AssertionFailure() << "cannot write " << file.getFullPathName();
        session.setProcessingRate (rate);
        session.startLoad (file, false);
        if (! pumpUntil (session, [&] { return settled (session) && session.currentSnapshot != nullptr; })
            || session.state != manual::ManualSession::State::ready)
            return ::testing::AssertionFailure() << "state " << (int) session.state << ": " << session.statusMessage;
        session.document.undoManager.clearUndoHistory();
        return ::testing::AssertionSuccess();
    }

private:
    static SyntheticVoiceClip sing()
    {
        auto settings = SyntheticVoice::tenor (rate);
        settings.leadInSeconds = 0.3;
        settings.notes = { { 57.0, 0.7, 0.25 }, { 60.0, 0.7, 0.5 }, { 62.0, 0.7, 0.4 } };
        return SyntheticVoice::render (settings);
    }
};
} // namespace kelmora::test
