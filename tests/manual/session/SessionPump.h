#pragma once

#include "manual/render/RenderSnapshot.h"
#include "manual/session/ManualSession.h"

#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <chrono>
#include <thread>
#include <vector>

namespace kelmora::test
{
/** Pumps a session as its timer would until done() holds; false after the time limit. */
template <typename Done>
bool pumpUntil (manual::ManualSession& session, Done&& done, std::chrono::seconds limit = std::chrono::seconds (120))
{
    const auto giveUpAt = std::chrono::steady_clock::now() + limit;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > giveUpAt)
            return false;
        session.pump();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

/** No analysis or render runs and none is owed. */
inline bool settled (const manual::ManualSession& session)
{
    return session.analysisJob == nullptr && session.renderJob == nullptr && ! session.renderDirty;
}

/** Pumps until a render newer than `previous` is published and nothing else is owed. */
inline bool pumpUntilRenderedAfter (manual::ManualSession& session,
                                    const std::shared_ptr<const manual::RenderSnapshot>& previous)
{
    return pumpUntil (session, [&] { return settled (session) && session.currentSnapshot != nullptr
                                            && session.currentSnapshot != previous; });
}

/** The published render of the session, read from its start to its end as one mono signal. */
inline std::vector<float> renderedOutput (const manual::ManualSession& session)
{
    const auto& snapshot = *session.currentSnapshot;
    const auto length = snapshot.base != nullptr ? snapshot.base->getNumSamples() : 0;
    juce::AudioBuffer<float> out (1, length);
    out.clear();
    snapshot.read (out.getArrayOfWritePointers(), 1, 0, 0, length, true);
    return { out.getReadPointer (0), out.getReadPointer (0) + length };
}

/** Median pitch (MIDI) of samples [first, last) of a signal, by the reference tracker; 0 when unvoiced. */
inline double medianMidi (const float* samples, int first, int last, double rate)
{
    const std::vector<float> stretch (samples + first, samples + last);
    const double hz = ReferencePitchTracker().medianF0 (stretch, rate, 70.0, 800.0, 0.0, 0.005);
    return hz > 0.0 ? SyntheticVoice::hzToMidi (hz) : 0.0;
}
} // namespace kelmora::test
