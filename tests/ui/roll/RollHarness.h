#pragma once

#include "manual/session/ManualSession.h"
#include "ui/roll/ManualRoll.h"

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kelmora::test
{
/**
    A roll on a session of its own, sized so that the note area is 400 x 240 px at (48, 24):
    with the harness's default view (0..4 s, 48..72) one second is 100 px and one semitone
    10 px. The interaction clock is the harness's `now`, in milliseconds.
*/
struct RollHarness
{
    static constexpr int width = 48 + 400 + 14;
    static constexpr int height = 24 + 240;

    ScopedMessageThread messageThread;
    manual::ManualSession session;
    std::unique_ptr<ui::ManualRoll> roll;
    double now = 10000.0;

    explicit RollHarness (double takeSeconds = 10.0)
    {
        if (takeSeconds > 0.0)
        {
            manual::SourceAsset asset;
            asset.id = "harness-take";
            asset.name = "Harness take";
            asset.sampleRate = 8000.0;
            asset.channels = 1;
            asset.length = (juce::int64) (takeSeconds * asset.sampleRate);
            asset.hash = "0a0b";
            session.document.setSource (asset);
        }
        roll = std::make_unique<ui::ManualRoll> (session);
        roll->clock = [this] { return now; };
        roll->setSize (width, height);
        roll->view = { 0.0, 4.0, 48.0f, 72.0f };
    }

    /** Appends a confident note over a source span at a pitch; its id. */
    juce::int64 addNote (double start, double end, float centre, float confidence = 0.9f)
    {
        auto& document = session.document;
        const auto id = document.nextNoteId++;
        auto tree = manual::ManualDocument::makeNote (id, start, end, 0.0);
        tree.setProperty ("centre", centre, nullptr);
        tree.setProperty ("confidence", confidence, nullptr);
        document.notes.appendChild (tree, nullptr);
        return id;
    }

    /** Makes the take's algorithm the given kind (its capabilities follow). */
    void useAlgorithm (manual::AlgorithmKind kind) { session.document.algorithmState.requested = kind; }

    /** The pixel x of a take time and the y of the middle of a pitch's row, for the default geometry. */
    float xOf (double t) const
    {
        return 48.0f + (float) ((t - roll->view.start) / (roll->view.end - roll->view.start) * 400.0);
    }
    float yOf (double pitch) const
    {
        return 264.0f - (float) ((pitch - roll->view.low) / (roll->view.high - roll->view.low) * 240.0);
    }

    /** A synthetic mouse event on a component at a position. */
    static juce::MouseEvent mouse (juce::Component& target, juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto time = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 mods,
                 juce::MouseInputSource::defaultPressure,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &target,
                 &target,
                 time,
                 at,
                 time,
                 clicks,
                 false };
    }
};
} // namespace kelmora::test
