#pragma once

#include "manual/session/ManualSession.h"
#include "manual/session/ManualSessionTransfer.h"
#include "ui/workspace/ManualWorkspace.h"

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace kelmora::test
{
/**
    A workspace on a session of its own, 1200 x 720 px, so that the roll is 1176 x 576 px
    at (12, 120) and its note area 1114 x 552 px at (48, 24) inside it. The roll's
    interaction clock is the harness's `now`, in milliseconds; failure boxes are collected
    in `failures` instead of being shown.
*/
struct WorkspaceHarness
{
    static constexpr int width = 1200, height = 720;

    ScopedMessageThread messageThread;
    manual::ManualSession session;
    std::unique_ptr<ui::ManualWorkspace> workspace;
    double now = 100000.0;
    std::vector<std::pair<juce::String, juce::String>> failures;

    explicit WorkspaceHarness (double takeSeconds = 10.0)
    {
        if (takeSeconds > 0.0)
            setTake ("harness-take", "0a0b", takeSeconds);
        workspace = std::make_unique<ui::ManualWorkspace> (session);
        workspace->roll.clock = [this] { return now; };
        workspace->showFailure = [this] (const juce::String& title, const juce::String& message)
        { failures.emplace_back (title, message); };
        workspace->setSize (width, height);
        workspace->setVisible (true);
    }

    ui::ManualRoll& roll() { return workspace->roll; }

    void setTake (const juce::String& id, const juce::String& hash, double seconds)
    {
        manual::SourceAsset asset;
        asset.id = id;
        asset.name = "Harness take";
        asset.path = "/takes/" + id + ".wav";
        asset.sampleRate = 8000.0;
        asset.channels = 1;
        asset.length = (juce::int64) (seconds * asset.sampleRate);
        asset.hash = hash;
        session.document.setSource (asset);
        session.changed();
    }

    /** Appends a note over a source span at a pitch; its id. */
    juce::int64 addNote (double start, double end, float centre, float confidence = 0.9f, double transpose = 0.0)
    {
        auto& document = session.document;
        const auto id = document.nextNoteId++;
        auto tree = manual::ManualDocument::makeNote (id, start, end, transpose);
        tree.setProperty ("centre", centre, nullptr);
        tree.setProperty ("confidence", confidence, nullptr);
        document.notes.appendChild (tree, nullptr);
        session.changed();
        return id;
    }

    void useAlgorithm (manual::AlgorithmKind kind)
    {
        session.document.algorithmState.requested = kind;
        session.changed();
    }

    void tick (double playhead = -1.0, bool playing = false) { workspace->tick (playhead, playing); }

    /**
        Lends the session a running recording (no file behind it) that has captured
        `peaks` at 200 peaks per second from host second `origin` on.
    */
    manual::ManualSession::Transfer& lendRecording (const std::vector<float>& peaks, double origin,
                                                    int state = manual::scanScanning, double rate = 48000.0)
    {
        auto recording = std::make_unique<manual::ManualSession::Transfer> (juce::File(), rate, nullptr);
        for (size_t i = 0; i < peaks.size(); ++i)
            recording->peaks[i] = peaks[i];
        recording->startSample = (std::int64_t) std::llround (origin * rate);
        recording->framesCaptured = (std::int64_t) peaks.size() * recording->samplesPerPeak;
        recording->peakCount = (int) peaks.size();
        recording->state = state;
        session.transfer = std::move (recording);
        session.scanState = state;
        session.changed();
        return *session.transfer;
    }

    /** A synthetic mouse event on a component at a position. */
    static juce::MouseEvent mouse (juce::Component& target, juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto time = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &target, &target, time, at, time, clicks, false };
    }
};
} // namespace kelmora::test
