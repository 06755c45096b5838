#include "ui/workspace/ManualWorkspace.h"

#include "manual/render/RenderSnapshot.h"
#include "ui/workspace/WorkspaceHarness.h"

#include <benchmark/benchmark.h>

namespace
{
using kelmora::test::WorkspaceHarness;

/** A ready take of 2,000 notes over 1,000 s with a render, 500 of them selected, the view on
    20 s of it; one tick has already brought everything up to date. */
struct ReadyTake
{
    WorkspaceHarness h { 1000.0 };

    ReadyTake()
    {
        for (int n = 0; n < 2000; ++n)
        {
            const auto id = h.addNote (n * 0.5, n * 0.5 + 0.3, (float) (55 + (n * 7) % 12), n % 3 == 0 ? 0.4f : 0.9f);
            if (n % 4 == 0)
                h.roll().selection.insert (id);
        }
        h.session.state = kelmora::manual::ManualSession::State::ready;
        h.session.currentSnapshot = std::make_shared<kelmora::manual::RenderSnapshot>();
        h.session.changed();
        h.tick();
        h.roll().view = { 500.0, 520.0, 48.0f, 72.0f };
        h.tick (510.0, false);
    }
};

ReadyTake& readyTake()
{
    static ReadyTake take; // built once: 2,000 notes take a while to add
    return take;
}

// Nothing changed since the last frame: every check runs and nothing is written.
void tickWithNothingChanged (benchmark::State& state)
{
    auto& take = readyTake();
    for (auto _ : state)
        take.h.tick (510.0, false);
}

// Playing without following: the playhead moves a little each frame (marker strips only).
void tickWhilePlaying (benchmark::State& state)
{
    auto& take = readyTake();
    double playhead = 505.0;
    for (auto _ : state)
    {
        playhead = playhead > 515.0 ? 505.0 : playhead + 1.0 / 60.0;
        take.h.tick (playhead, true);
    }
}
} // namespace

BENCHMARK (tickWithNothingChanged)->Unit (benchmark::kMicrosecond);
BENCHMARK (tickWhilePlaying)->Unit (benchmark::kMicrosecond);
