#pragma once

#include "manual/analysis/AnalysisFrameFixtures.h"
#include "manual/document/ManualDocument.h"

#include <memory>
#include <vector>

namespace kelmora::test
{
/** Everything an undo step can touch, comparable as a whole. */
struct DocumentSnapshot
{
    std::vector<manual::ManualDocument::Note> notes;
    std::vector<manual::ManualDocument::RegionEdit> regions;
    bool vocal = true;

    bool operator== (const DocumentSnapshot&) const = default;
};

inline DocumentSnapshot snapshotOf (const manual::ManualDocument& document)
{
    return { document.getNotes(), document.getRegionEdits(), document.getVocalHandling() };
}

/** A 10 s mono take at 44.1 kHz. */
inline manual::SourceAsset tenSecondTake()
{
    manual::SourceAsset asset;
    asset.id = "take-1";
    asset.name = "Take";
    asset.path = "/takes/take.wav";
    asset.sampleRate = 44100.0;
    asset.channels = 1;
    asset.length = 441000;
    asset.hash = "00112233aabbccdd";
    return asset;
}

/**
    A sung take on a 5 ms grid:
      0.5–1.0 s  note 1 at MIDI 60.25, -20 dB
      1.0–1.5 s  note 2 at 62,         -30 dB
      1.5–2.0 s  voiced at 63 but no note (a missed note between notes 2 and 3)
      2.0–2.5 s  note 3 at 64,         -26 dB
      3.0–3.3 s  voiced at 67, no note
      3.5–3.52 s voiced at 67, too short to be a note
    everything else sounding but unvoiced.
*/
inline std::shared_ptr<const manual::Analysis> sungAnalysis()
{
    FrameBuilder frames;
    frames.add (0.0f, 100).add (60.25f, 100).add (62.0f, 100).add (63.0f, 100).add (64.0f, 100).add (0.0f, 100);
    frames.add (67.0f, 60).add (0.0f, 40).add (67.0f, 4).add (0.0f, 96);

    const auto setLevel = [&frames] (double from, double to, float db)
    {
        for (auto& frame : frames.frames)
            if (frame.time >= from - 1.0e-9 && frame.time < to - 1.0e-9)
                frame.levelDb = db;
    };
    setLevel (0.5, 1.0, -20.0f);
    setLevel (1.0, 1.5, -30.0f);
    setLevel (2.0, 2.5, -26.0f);

    auto analysis = std::make_shared<manual::Analysis>();
    analysis->sampleRate = 44100.0;
    analysis->hopSeconds = FrameBuilder::hop;
    analysis->duration = 4.0;
    analysis->frames = std::move (frames.frames);
    analysis->notes = { { 0.5, 1.0, 60.25f, 0.9f }, { 1.0, 1.5, 62.0f, 0.9f }, { 2.0, 2.5, 64.0f, 0.9f } };
    return analysis;
}

/** A document bound to the ten-second take and its sung analysis: notes 1, 2 and 3, no history. */
struct BoundDocument
{
    manual::ManualDocument document;

    BoundDocument()
    {
        document.setSource (tenSecondTake());
        document.setAnalysis (sungAnalysis());
    }

    /** Writes straight into a NOTE without undo, for setting a scene. */
    void setProperty (juce::int64 id, const juce::Identifier& property, const juce::var& value)
    {
        for (auto child : document.notes)
            if ((juce::int64) child["id"] == id)
                child.setProperty (property, value, nullptr);
    }

    manual::ManualDocument::Note note (juce::int64 id) const { return *document.findNote (id); }
};
} // namespace kelmora::test
