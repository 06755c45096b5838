#pragma once

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/Analysis.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelmora::manual
{
/**
    Turns a take's pitch analysis into the events of an algorithm, delivered
    as a copy of the analysis whose notes are the events:
    - soloMelody: the segmented notes; the input analysis itself is returned;
    - general: regions of sustained activity in a 10 ms level envelope (pitch 60);
    - rhythmic: hits found by spectral flux, each lasting until it dies away
      or the next hit starts (pitch 60);
    - tunedRhythm: the hits, each given the pitch measured 30 ms after its onset;
    - polySustain, polyAttack: the notes of the chord analysis, which also sets `poly`.

    Pure; runs on the calling job's thread and owns its transforms and
    buffers. `keepGoing` may be empty; it is asked on entry and every few
    tens of milliseconds of work after that, and false abandons the work,
    which gives null. Unusable input (no samples, a null signal or a null
    analysis) returns the input analysis unchanged.
*/
std::shared_ptr<const Analysis> analyseForEngine (AlgorithmKind kind,
                                                  const float* mono,
                                                  std::int64_t count,
                                                  double sampleRate,
                                                  std::shared_ptr<const Analysis> analysis,
                                                  const std::function<bool()>& keepGoing);

/** Level in dB of consecutive frames of frameLength samples from sample 0:
    10·log10(Σx² / frameLength + 1e-12); an incomplete last frame is not counted.
    Digital silence reads -120 dB. */
std::vector<float> envelopeDb (const float* x, std::int64_t count, int frameLength);

/** envelopeDb for long takes: asks keepGoing (when set) about every 65536
    samples and gives nothing when it answers false. */
std::optional<std::vector<float>> envelopeDb (const float* x, std::int64_t count, int frameLength,
                                              const std::function<bool()>& keepGoing);

/** The frame of such an envelope that holds a time in seconds, limited to
    0 .. blocks − 1 (0 when there are no blocks). */
std::int64_t envelopeBlockAt (double seconds, double sampleRate, int frameLength, std::int64_t blocks);

/** The level that separates activity from background in a series of levels:
    12 dB above a clear background (10th percentile more than 20 dB under the
    98th), never more than 45 dB under the loud level, never below -65 dB. */
float activeThreshold (const std::vector<float>& levelsDb);

// The steps of the event searches, exposed so that their rules can be checked
// on envelopes directly.
namespace events
{
    /** Regions of a 10 ms envelope: active stretches, quiet gaps of fewer than
        30 frames kept inside, padded by 20 ms each side, limited to 0..duration;
        regions shorter than 0.1 s are dropped. */
    std::vector<DetectedNote> regionsOf (const std::vector<float>& envelope10ms,
                                         double frameSeconds,
                                         double duration);

    /** Ends of hits at the given onsets on a 1 ms envelope: a hit lasts until
        its level stays under max(gate - 6, peak - 50) dB for 30 ms (looked for
        from 10 ms after the onset), or until the next onset (the duration for
        the last one); hits shorter than 30 ms are dropped. */
    std::vector<DetectedNote> hitsOf (const std::vector<double>& onsets,
                                      const std::vector<float>& envelope1ms,
                                      int blockLength,
                                      double sampleRate,
                                      double duration,
                                      float gateDb);

    /** Pitch of one hit measured from 30 ms after its start over at most
        250 ms: centre (MIDI, 12..108) and confidence (0..1), or 60 and 0
        when no pitch is found. */
    void measureHitPitch (DetectedNote& hit, const float* mono, std::int64_t count, double sampleRate);
} // namespace events
} // namespace kelmora::manual
