#pragma once

#include "manual/analysis/PitchAnalysis.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/ShapeCurves.h"
#include "ui/roll/ViewExtras.h"
#include "manual/session/AudioFileImport.h"
#include "manual/session/ManualSession.h"

#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kelmora::test
{
/** The peak overview of a mono signal, as an import makes it. */
inline manual::WaveformOverview overviewOf (const std::vector<float>& samples) { return manual::makeOverview (samples); }

/** A note with the document's defaults over a source span at a pitch, confident. */
inline manual::ManualDocument::Note plainNote (juce::int64 id, double start, double end, float centre)
{
    manual::ManualDocument::Note note;
    note.id = id;
    note.start = start;
    note.end = end;
    note.centre = centre;
    note.confidence = 0.9f;
    return note;
}

/**
    A sung phrase from the synthetic tenor, analysed by the real pitch and unvoiced
    analyses and bound to a document, with some notes edited the way a user would:
    the second note raised a semitone, the third given a formant shift, the fourth
    moved later and stretched with its sibilants lowered, the fifth set to a hard start; the second is selected.
*/
struct SungTake
{
    SyntheticVoiceClip clip;
    std::shared_ptr<const manual::Analysis> analysis;
    std::shared_ptr<const manual::UnvoicedAnalysis> unvoiced;
    manual::WaveformOverview overview;
    manual::ManualDocument document;
    std::vector<manual::ManualDocument::Note> notes;
    manual::ShapeCurves curves;
    std::set<juce::int64> selection;

    SungTake()
    {
        auto settings = SyntheticVoice::tenor();
        settings.notes = { { 57.0, 0.45, 0.0, 0.7f }, { 59.0, 0.40, 0.0, 1.0f }, { 61.0, 0.55, 0.25, 0.8f },
                           { 64.0, 0.70, 0.0, 1.0f }, { 62.0, 0.50, 0.15, 0.6f }, { 60.0, 0.60, 0.2, 0.9f } };
        clip = SyntheticVoice::render (settings);
        addHiss (clip.samples, clip.sampleRate, 1.53, 1.70); // an "s" in the rest after the third note
        const auto count = (std::int64_t) clip.samples.size();
        analysis = manual::analysePitch (clip.samples.data(), count, clip.sampleRate, {}, {});
        unvoiced = manual::analyseUnvoiced (clip.samples.data(), count, clip.sampleRate, *analysis, {});
        overview = overviewOf (clip.samples);

        manual::SourceAsset asset;
        asset.id = "sung-take";
        asset.name = "Sung take";
        asset.sampleRate = clip.sampleRate;
        asset.channels = 1;
        asset.length = count;
        asset.hash = "5a5a";
        document.setSource (asset);
        document.setAnalysis (analysis);

        const auto ids = idsInOrder();
        using Shape = manual::ManualDocument::Shape;
        if (ids.size() > 1)
            document.transpose ({ ids[1] }, 1.0);
        if (ids.size() > 2)
            document.setShape ({ ids[2] }, Shape::formant, 2.0);
        if (ids.size() > 3)
        {
            const auto n = *document.findNote (ids[3]);
            const auto playStart = n.start + 0.06;
            document.setTiming (ids[3], playStart, playStart + (n.end - n.start) * 1.15);
            document.setShape ({ ids[3] }, Shape::sibilant, -6.0);
        }
        if (ids.size() > 4)
            document.setHardSeparation ({ ids[4] }, true);
        notes = document.getNotes();
        curves = manual::shapeCurves (*analysis, notes, document.autoTune, unvoiced.get());
        if (ids.size() > 1)
            selection.insert (ids[1]);
    }

    /** Bright noise (differenced white noise, fixed seed) over [from, to) seconds. */
    static void addHiss (std::vector<float>& samples, double rate, double from, double to)
    {
        juce::Random random (3501);
        float previous = 0.0f;
        const auto end = std::min (samples.size(), (size_t) (to * rate));
        for (auto i = (size_t) (from * rate); i < end; ++i)
        {
            const auto white = random.nextFloat() * 2.0f - 1.0f;
            samples[i] += 0.12f * (white - previous);
            previous = white;
        }
    }

    std::vector<juce::int64> idsInOrder() const
    {
        std::vector<juce::int64> ids;
        for (const auto& n : document.getNotes())
            ids.push_back (n.id);
        return ids;
    }

    double duration() const { return clip.durationSeconds(); }

    /** Gives a session this take's document, analysis and unvoiced regions, as a load would. */
    ::testing::AssertionResult bindTo (manual::ManualSession& session) const
    {
        if (const auto loaded = session.document.load (document.save()); ! loaded.wasOk())
            return ::testing::AssertionFailure() << loaded.getErrorMessage();
        session.document.setAnalysis (analysis);
        session.unvoicedAnalysis = unvoiced;
        return ::testing::AssertionSuccess();
    }

    /** Extras as the roll completes them for this take. */
    manual::ViewExtras extras (bool shaded) const
    {
        manual::ViewExtras e;
        e.selection = &selection;
        e.curves = &curves;
        e.overview = &overview;
        e.samples = &clip.samples;
        e.sampleRate = clip.sampleRate;
        e.unvoiced = unvoiced.get();
        e.showGrid = true;
        e.showWaveform = true;
        e.showOriginalCurve = true;
        e.pitchSegmented = true;
        e.noun = "note";
        e.ultraNotes = shaded;
        e.duration = duration();
        e.scaleMask = 0x0ab5; // C major
        e.keyTonic = 0;
        return e;
    }
};
} // namespace kelmora::test
