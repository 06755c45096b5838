#pragma once

#include "manual/session/ManualSession.h"

#include "manual/session/AudioFileFixtures.h"
#include "manual/session/ImportedAudio.h"
#include "manual/session/ManualSessionLoaded.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelmora::test
{
/** A tenor take at 44.1 kHz in a WAV file, imported and analysed once for every test that asks. */
struct ImportedSungTake
{
    ScratchFolder folder;
    juce::File file;
    std::shared_ptr<const manual::ManualSession::Loaded> loaded;

    ImportedSungTake()
    {
        const auto voice = SyntheticVoice::render (SyntheticVoice::tenor (44100.0));
        file = folder.file ("tenor.wav");
        EXPECT_TRUE (WavFiles::write (file, voice.samples, 44100.0, 24).wasOk());
        loaded = manual::loadTake (file, 44100.0, manual::AlgorithmKind::automatic, std::nullopt, {});
    }
};

inline const ImportedSungTake& sungTake()
{
    static const ImportedSungTake take;
    return take;
}

/** An analysis job that has already ended with the given result. */
inline std::unique_ptr<manual::BackgroundJob<manual::ManualSession::Loaded>>
    endedWith (std::shared_ptr<const manual::ManualSession::Loaded> result)
{
    using Job = manual::BackgroundJob<manual::ManualSession::Loaded>;
    auto job = std::make_unique<Job> ("test", [result] (const auto&) { return result; });
    job->start();
    while (job->getState() == manual::JobState::running)
        juce::Thread::sleep (1);
    return job;
}

/** The sung take's result with its asset changed, as another file or host region would give it. */
inline std::shared_ptr<const manual::ManualSession::Loaded> sungTakeAs (const std::function<void (manual::SourceAsset&)>& change)
{
    auto result = std::make_shared<manual::ManualSession::Loaded> (*sungTake().loaded);
    auto copy = std::make_shared<manual::ImportedAudio> (*result->imported);
    change (copy->asset);
    result->imported = copy;
    return result;
}

/** Pumps until no job runs and no render is owed (at most about 40 s). */
inline void pumpUntilSettled (manual::ManualSession& session)
{
    for (int i = 0; i < 20000 && (session.analysisJob != nullptr || session.renderJob != nullptr || session.renderDirty);
         ++i)
    {
        juce::Thread::sleep (2);
        session.pump();
    }
}

/** Binds the sung take as an import would, and lets the first render finish. */
inline void bindSungTake (manual::ManualSession& session)
{
    session.analysisJob = endedWith (sungTake().loaded);
    session.state = manual::ManualSession::State::analysing;
    session.pump();
    pumpUntilSettled (session);
}
} // namespace kelmora::test
