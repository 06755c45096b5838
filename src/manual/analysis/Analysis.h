#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kelmora::manual
{
struct PolyAnalysis;

/** One frame of the offline pitch analysis, one per detector hop. */
struct AnalysisFrame
{
    double time = 0.0;        ///< seconds from the start of the take
    float f0Hz = 0.0f;        ///< fundamental in Hz; 0 unless voicing is 2
    float midi = 0.0f;        ///< 12·log2(f0Hz/440) + 69; 0 unless voicing is 2
    float clarity = 0.0f;     ///< the detector's clarity, kept whatever the voicing
    float levelDb = 0.0f;     ///< 20·log10(window RMS), never below -120
    std::uint8_t voicing = 0; ///< 2 voiced, 1 sounding without a reliable pitch, 0 silent

    bool isVoiced() const noexcept { return voicing == 2; }
};

/** A note found by segmentNotes. */
struct DetectedNote
{
    double start = 0.0;      ///< seconds
    double end = 0.0;        ///< seconds, above start
    float centre = 0.0f;     ///< MIDI pitch, robustCentreMidi over the note's frames
    float confidence = 0.0f; ///< clarity sum of the voiced frames / frame count
};

/** Settings of analysePitch and segmentNotes. Every take analysis uses the defaults. */
struct AnalysisSettings
{
    std::int32_t rangeMode = 1;        ///< detector range: 0 65–500 Hz, 1 65–1000 Hz, 2 130–1000 Hz
    float levelFloorDb = -85.0f;       ///< detector gate, and lowest silence threshold
    float dynamicRangeDb = 45.0f;      ///< frames this far below the loudest frame are silent
    float maxFrequency = 1400.0f;      ///< detector ceiling, and ceiling of the octave-up repair
    double maxGapSeconds = 0.012;      ///< longest unvoiced stretch bridged inside a voiced run
    double smoothingSeconds = 0.16;    ///< width of the pitch smoothing window
    float toleranceSemitones = 0.75f;  ///< deviation from the running pitch that starts a new note
    double minDeviationSeconds = 0.06; ///< how long a deviation must last to split a note
    double minNoteSeconds = 0.06;      ///< shortest note kept
};

/**
    The offline pitch analysis of a take: frames at equal spacing and the notes
    found in them. Built once by analysePitch, then shared read-only through
    pointers to const, so any thread may read it. Copies share `poly`.
*/
struct Analysis
{
    double sampleRate = 0.0; ///< rate of the analysed mono signal
    double hopSeconds = 0.0; ///< frame spacing; 0 when the input was rejected
    double duration = 0.0;   ///< sample count / sampleRate
    std::vector<AnalysisFrame> frames;
    std::vector<DetectedNote> notes; ///< time order, non-overlapping, inside 0..duration
    std::shared_ptr<const PolyAnalysis> poly; ///< set only by the chord algorithms, on a copy

    /** Half-open index range [first, last) of the frames with from <= time < to.
        A `to` below `from` gives an empty range at `first`. */
    std::pair<std::size_t, std::size_t> framesIn (double from, double to) const;
};

/** framesIn over any frame vector in time order. */
std::pair<std::size_t, std::size_t> framesIn (const std::vector<AnalysisFrame>& frames, double from, double to);
} // namespace kelmora::manual
