#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/Analysis.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace kelmora::manual
{
/**
    The algorithm proposed for a take, why, and the measures behind it.
    The per-onset measures are 0 (tailSpreadSemitones -1) when no onset was found.
*/
struct SourceClassification
{
    AlgorithmKind kind = AlgorithmKind::soloMelody; ///< the proposed algorithm
    float confidence = 0.0f;      ///< 0.35..0.97 when decided; 0.2 mostly silent; 0 not judged
    juce::StringArray reasons;    ///< the explaining sentences, in order

    double activeSeconds = 0.0;       ///< seconds of active (non-silent) sound
    float activeShare = 0.0f;         ///< active frames / all frames
    float voicedShare = 0.0f;         ///< active frames with a confident pitch / active frames
    float medianClarity = 0.0f;       ///< median clarity of the voiced analysis frames
    float onsetRate = 0.0f;           ///< onsets per second of active sound
    float medianFlatness = 0.0f;      ///< median spectral flatness of the active frames
    float medianInharmonicity = 0.0f; ///< of the active frames with a confident pitch; 1 when none
    float tonalShare = 0.0f;          ///< tonal active frames / active frames
    float polyShare = 0.0f;           ///< active frames holding a second pitch / tonal active frames
    float tailTonalShare = 0.0f;      ///< tonal frames in the tails after onsets / all tail frames
    float decayDbPerSecond = 0.0f;    ///< median level decay after an onset
    float attackMs = 0.0f;            ///< median attack time of the onsets
    float fastAttackShare = 0.0f;     ///< onsets with an attack of at most 10 ms / all onsets
    float tailSpreadSemitones = -1.0f; ///< median pitch range of the tails; -1 when none was measured
    float tailDropDb = 0.0f;          ///< median drop from an onset's peak to the lowest point of its tail
    float broadbandShare = 0.0f;      ///< onsets with a noisy attack / all onsets
    float drumOverPitchShare = 0.0f;  ///< onsets that strike over a continuing pitch / all onsets

    AlgorithmKind choice = AlgorithmKind::soloMelody; ///< the algorithm the take is edited with (set by the session)
    bool review = false;              ///< the user should review the choice (set by the session)
    juce::String note;                ///< the session's explaining note
};

/**
    Listens to a take and proposes the algorithm that automatic stands for:
    a short-time spectrum every 10 ms together with the pitch analysis give
    about twenty measures (voicing, onset rate, broadband attacks, held second
    pitches, tail decay ...), and a fixed list of rules turns them into a kind,
    a confidence and one to three sentences for the user.

    `analysis` must describe the same signal. Pure; runs on the calling job's
    thread. `progress` may be empty; it receives the completed fraction and is
    asked every few milliseconds of work; false cancels, which gives null.
    A take that cannot be judged gives a result whose one reason says why
    ("No audio to judge", "Too short to judge", "Mostly silence: nothing to judge").
*/
std::shared_ptr<const SourceClassification> classifyFeatures (const float* mono,
                                                              std::int64_t count,
                                                              double sampleRate,
                                                              const Analysis& analysis,
                                                              const std::function<bool (float)>& progress);

/** A share as a whole percentage: share × 100 rounded half to even, then " %" (0.456 gives "46 %"). */
juce::String pc (float share);
} // namespace kelmora::manual
