#pragma once

#include "manual/analysis/PitchAnalysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/SourceAudio.h"
#include "support/SyntheticVoice.h"

#include <memory>
#include <vector>

namespace kelmora::test
{
/** The notes an import makes of an analysis: the detected spans and pitches, unedited. */
inline std::vector<manual::ManualDocument::Note> notesOf (const manual::Analysis& analysis)
{
    std::vector<manual::ManualDocument::Note> notes;
    for (const auto& detected : analysis.notes)
    {
        manual::ManualDocument::Note note;
        note.start = detected.start;
        note.end = detected.end;
        note.centre = detected.centre;
        notes.push_back (note);
    }
    return notes;
}

/** A steady tenor (no vibrato, drift or breath, 0.2 s lead-in) singing `sung`, as a render receives
    it and analysed as an import would. */
struct SungTake
{
    SyntheticVoiceClip clip;
    manual::SourceAudio audio;
    std::shared_ptr<const manual::Analysis> analysis;

    SungTake (double sampleRate, int channels, std::vector<SyntheticNote> sung, const juce::String& contentHash)
    {
        auto settings = SyntheticVoice::tenor (sampleRate);
        settings.notes = std::move (sung);
        settings.vibratoDepthCents = 0.0;
        settings.driftCents = 0.0;
        settings.breathLevel = 0.0;
        settings.restBreathLevel = 0.0;
        settings.leadInSeconds = 0.2;
        clip = SyntheticVoice::render (settings);

        audio.audio = std::make_shared<juce::AudioBuffer<float>> (clip.toBuffer (channels));
        audio.mono = std::make_shared<std::vector<float>> (clip.samples);
        audio.sampleRate = sampleRate;
        audio.hash = contentHash;
        analysis = manual::analysePitch (clip.samples.data(), (std::int64_t) clip.samples.size(), sampleRate,
                                         manual::AnalysisSettings {}, {});
    }
};
} // namespace kelmora::test
