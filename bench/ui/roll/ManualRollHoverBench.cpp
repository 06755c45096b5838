#include "ui/roll/ManualRoll.h"

#include "ui/roll/RollHarness.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using kelmora::test::RollHarness;

/** 2,000 notes of 0.3 s every 0.5 s over 1,000 s, half of them selected, and 500 unvoiced
    regions in the rests; the view shows 20 s and the unvoiced lane is on. */
struct BusyTake
{
    RollHarness h { 1000.0 };

    BusyTake()
    {
        auto unvoiced = std::make_shared<kelmora::manual::UnvoicedAnalysis>();
        unvoiced->sampleRate = 8000.0;
        for (int n = 0; n < 2000; ++n)
        {
            const auto id = h.addNote (n * 0.5, n * 0.5 + 0.3, (float) (55 + (n * 7) % 12));
            if (n % 2 == 0)
                h.roll->selection.insert (id);
            if (n % 4 == 0)
                unvoiced->regions.push_back ({ n * 0.5 + 0.32, n * 0.5 + 0.45, (std::uint8_t) (n % 5) });
        }
        h.session.unvoicedAnalysis = unvoiced;
        h.roll->showSibilants = true;
        h.roll->view = { 500.0, 520.0, 48.0f, 72.0f };
    }

    void hover (benchmark::State& state, juce::Point<float> at)
    {
        const auto event = RollHarness::mouse (*h.roll, at);
        for (auto _ : state)
        {
            h.roll->mouseMove (event);
            benchmark::DoNotOptimize (h.roll->getTooltip());
        }
    }
};

BusyTake& busyTake()
{
    static BusyTake take; // built once: 2,000 notes take a while to add
    return take;
}

void hoverOverANote (benchmark::State& state)
{
    // 500.0 .. 500.3 s at pitch 55 + 0: x 48 .. 54, row of 55 centred at y 194
    busyTake().hover (state, { 50.0f, 194.0f });
}

void hoverInTheUnvoicedLane (benchmark::State& state)
{
    // the region after note 1000 (500.32 .. 500.45 s)
    busyTake().hover (state, { 55.0f, 258.0f });
}

void hoverOverEmptySpace (benchmark::State& state)
{
    busyTake().hover (state, { 300.0f, 40.0f });
}

void firstHoverAfterAnEdit (benchmark::State& state)
{
    // Each edit makes the roll read the notes and build the time map again, once.
    auto& take = busyTake();
    const auto event = RollHarness::mouse (*take.h.roll, { 55.0f, 258.0f });
    auto note = take.h.session.document.notes.getChild (1000);
    auto gain = 0.0;
    for (auto _ : state)
    {
        note.setProperty ("gainDb", gain = gain == 0.0 ? 1.0 : 0.0, nullptr);
        take.h.roll->mouseMove (event);
    }
}
} // namespace

BENCHMARK (hoverOverANote)->Unit (benchmark::kMicrosecond);
BENCHMARK (hoverInTheUnvoicedLane)->Unit (benchmark::kMicrosecond);
BENCHMARK (hoverOverEmptySpace)->Unit (benchmark::kMicrosecond);
BENCHMARK (firstHoverAfterAnEdit)->Unit (benchmark::kMicrosecond);
