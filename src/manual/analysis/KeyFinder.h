#pragma once

#include "manual/analysis/Analysis.h"

#include <array>
#include <functional>
#include <vector>

// Finds the key of a sung melody: a tonic pitch class and major or natural
// minor. Keys 0..11 are major on tonic 0..11 (0 = C), keys 12..23 natural
// minor on tonic key − 12. Both steps are pure and keep no state, so any
// number of calls may run at once on any thread.
namespace kelmora::manual::key
{
/** Settings of buildInput and findKey; the caller sets every member. */
struct Settings
{
    float minFrameClarity = 0.5f;        ///< frames less clear than this are not voiced
    float noteToleranceSemitones = 0.75f; ///< a voiced frame counts towards a note within this distance
    double minNoteWeight = 0.08;         ///< seconds; notes with less counted voiced time are dropped
    double phraseGapSeconds = 0.3;       ///< a gap this long after a note makes it a phrase end
    float splitWidthSemitones = 0.25f;   ///< σ of the soft split between two neighbouring classes
    float minCoherence = 0.25f;          ///< tuning coherence from which the circular mean is used
    bool scaleFitTuning = true;          ///< below minCoherence, search the tuning by scale fit
    double minSingingSeconds = 6.0;      ///< less counted singing gives status 1
    int minNotes = 8;                    ///< fewer notes give status 2
    int minPitchClasses = 5;             ///< fewer prominent pitch classes give status 2
    float temperature = 0.5f;            ///< of the per-scoring softmax
    float scaleFitMargin = 0.02f;        ///< keys whose in-scale fraction lies further below the best are removed
    std::array<float, 5> scoringWeights { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }; ///< in scoring order
};

/** One sung note kept by buildInput. */
struct SungNote
{
    double start = 0.0;    ///< seconds
    double duration = 0.0; ///< seconds
    double weight = 0.0;   ///< seconds of voiced frames near the note's pitch
    float pitch = 0.0f;    ///< MIDI with the tuning offset removed
    int note = 0;          ///< pitch rounded, halves away from zero
    float share = 1.0f;    ///< part of the weight given to the class of note (0.5..1)
    bool phraseEnd = false; ///< the next detected note (or the end of the material) starts a phrase gap later
};

/** The sung material folded into twelve pitch-class weights. */
struct Input
{
    std::vector<SungNote> notes;           ///< time order
    std::array<double, 12> weights {};     ///< seconds per pitch class
    float tuningCents = 0.0f;              ///< offset of the singer's tuning from the grid, -50..+50
    bool tuningFromScaleFit = false;
    float coherence = 0.0f;                ///< 0..1: how consistently the notes share one tuning offset
    double totalWeight = 0.0;
    int pitchClassCount = 0;               ///< classes holding at least 2 % of the weight
    bool finalPhraseEnd = false;           ///< the material ends a phrase gap after the last kept note
};

/** The five scorings, in the order of the rows of Result::scores and of Settings::scoringWeights. */
enum Scoring
{
    krumhanslKessler = 0,
    temperleyKostkaPayne = 1,
    aardenEssen = 2,
    scaleFit = 3,
    tonalCentre = 4
};

struct Result
{
    int status = 1;       ///< 0 enough material; 1 too little singing; 2 too few notes or pitch classes
    int key = -1;         ///< best key 0..23, -1 without notes
    int secondKey = -1;   ///< runner-up, -1 without notes
    float confidence = 0.0f; ///< combined probability of key minus that of secondKey
    int agreement = 0;    ///< scorings whose own best keys include key
    int candidates = 0;   ///< keys that survive the scale-fit margin
    std::array<std::array<float, 24>, 5> scores {};
    std::array<std::array<float, 24>, 5> probabilities {};
    std::array<float, 24> combined {}; ///< 0 for removed keys
    Input input;          ///< the material that was scored
};

/** Segments the frames into sung notes, estimates the singer's tuning offset
    and folds the notes into pitch-class weights. hopSeconds is the frame spacing;
    a non-positive hop or no frames gives the empty Input. keepGoing, when given,
    is asked after each piece of 8192 frames of the frame copy, and every 512
    frames or notes the later steps handle; once it answers false the Input
    comes back unfinished, for a caller that cancels to drop. */
Input buildInput (const std::vector<AnalysisFrame>& frames, double hopSeconds, const Settings& settings,
                  const std::function<bool()>& keepGoing = {});

/** Scores all 24 keys five ways, blends their softmax probabilities, removes
    keys that fit the sung classes clearly worse than the best scale fit, and
    names the winner. Read `status` before trusting `key`. keepGoing, when
    given, is asked every 512 notes weighed; once it answers false the Result
    comes back unfinished, for a caller that cancels to drop. */
Result findKey (Input input, const Settings& settings, const std::function<bool()>& keepGoing = {});

/** Every key whose score is within 1e-6 of the highest, ascending; NaN never counts. */
std::vector<int> topKeys (const std::array<float, 24>& scores);
} // namespace kelmora::manual::key
