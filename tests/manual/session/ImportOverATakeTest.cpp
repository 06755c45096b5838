// A file the user imports over an edited take and that turns out unreadable leaves the
// take, its edits and its render as they were, and says what was wrong with the file.

#include "manual/session/ManualSession.h"

#include "manual/session/AudioBlockReader.h"
#include "manual/session/ImportedSungTake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelmora::manual::import_over_a_take_test
{
namespace
{
using test::bindSungTake;
using test::pumpUntilSettled;
using State = ManualSession::State;

TEST (ImportOverATake, AFileRefusedWhileReadKeepsTheTakeItsEditsAndExport)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> write;
        juce::String message;
    };
    const Case cases[] = {
        { "text renamed .wav", [] (const juce::File& f) { f.replaceWithText ("just some words"); },
          "Unsupported or damaged audio file: bad.wav" },
        { "empty .wav", [] (const juce::File& f) { f.deleteFile(); f.create(); },
          "Unsupported or damaged audio file: bad.wav" },
        { "a sample that is not finite",
          [] (const juce::File& f)
          {
              juce::AudioBuffer<float> audio (1, 4410);
              audio.clear();
              audio.setSample (0, 4000, std::numeric_limits<float>::quiet_NaN());
              test::WavFiles::write (f, audio, 44100.0, 32);
          },
          "Audio contains non-finite samples" },
        { "samples far beyond full scale",
          [] (const juce::File& f)
          {
              juce::AudioBuffer<float> audio (1, 44100);
              for (int i = 0; i < audio.getNumSamples(); ++i)
                  audio.setSample (0, i, 1.0e17f * (float) std::sin (0.0314 * i));
              test::WavFiles::write (f, audio, 44100.0, 32);
          },
          unrecordableSamplesMessage },
    };

    ManualSession session;
    session.setProcessingRate (44100.0);
    bindSungTake (session);
    const auto firstNote = (juce::int64) session.document.notes.getChild (0)["id"];
    session.document.transpose ({ firstNote }, 2.0);
    session.documentChanged();
    pumpUntilSettled (session);
    ASSERT_TRUE (session.hasManualEdits());
    const auto rendered = session.currentSnapshot;
    const auto edits = session.document.save().toXmlString();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ScratchFolder folder;
        const auto file = folder.file ("bad.wav");
        c.write (file);

        session.startLoad (file, false);
        session.userImport = true; // as the workspace's import does
        pumpUntilSettled (session);

        EXPECT_EQ (session.state, State::ready);
        EXPECT_EQ (session.statusMessage, c.message);
        EXPECT_EQ (session.currentSnapshot, rendered);
        EXPECT_EQ (session.document.save().toXmlString(), edits);
        EXPECT_FALSE (session.workPending.load()) << "the edits are rendered: Export goes on";
        EXPECT_TRUE (session.takeExpected.load());
    }
}
} // namespace
} // namespace kelmora::manual
