#pragma once

#include "dsp/MpmPitchDetector.h"
#include "dsp/PitchRatioLimits.h"

#include <array>
#include <cstdint>

namespace kelmora::dsp
{
/** What the owner wants of the correction; filled per block or per use. */
struct CorrectionParams
{
    int key = 0;                      ///< root, 0 = C (taken modulo 12)
    int scaleType = 0;                ///< 0..7, 7 = custom
    std::uint16_t customMask = 0x0FFF; ///< custom pitch classes relative to the root
    float retuneMs = 80.0f;           ///< retune time; 0 is instant
    float smoothing = 0.0f;           ///< extra milliseconds after a note change
    float humanize = 40.0f;           ///< 0..100 %, keeps part of the fast pitch movement
    float correctionAmount = 100.0f;  ///< 0..100 %; 0.001 or less bypasses
    int mode = 1;                     ///< 0 Natural, 1 Balanced, 2 Hard; others act as 1
    float a4Hz = 440.0f;              ///< note grid reference, used within 400..480 Hz
    float flexTune = 0.0f;            ///< 0..100 %, lets pitches near a note pass
    bool reconstructed = false;       ///< period-domain path
    float ultraFraction = 0.0f;       ///< 0..1, the ultra-fast retune extension
    float forcedNote = -1.0f;         ///< when >= 0 and finite, the target regardless of the scale
};

/** The engine's answer to one detector frame. */
struct Correction
{
    float targetHz = 0.0f;   ///< frequency of the corrected pitch
    float targetNote = 0.0f; ///< the corrected pitch as a MIDI number
    float ratio = 1.0f;      ///< pitch ratio to apply now, within kMinPitchRatio..kMaxPitchRatio
    float cents = 0.0f;      ///< 1200·log2(ratio)
    float outputHz = 0.0f;   ///< input frequency × ratio
    bool active = false;     ///< correction applies this frame
    bool holding = false;    ///< the ratio is held over a frame that is not voiced
    int noteIndex = -1;      ///< MIDI number of the chosen note, −1 for none
};

/**
    Turns detector frames into pitch ratios towards the notes of a key and
    scale, with retune speed, smoothing, humanize, flex tune, modes and an
    optional forced note. Two decision paths: note domain (`reconstructed`
    off) and period domain (on).

    Threading: one thread per instance. Nothing allocates, locks or waits, so
    the audio thread may call everything. Call `process` exactly once per
    detector frame: every time constant counts frames of `frameSeconds`.
*/
class CorrectionEngine
{
public:
    CorrectionEngine();

    // Set by the owner before use.
    double sampleRate = 44100.0;
    double frameSeconds = 0.01; ///< detector hop in seconds
    int holdFrames = 2;         ///< frames a ratio is held over unvoiced frames
    float minClarity = 0.3f;
    float fullClarity = 0.7f;

    /** Call before `process` whenever parameters may have changed. */
    void setParams (const CorrectionParams& params);

    /** One detector frame, in time order. */
    Correction process (const PitchFrame& frame);

    /** Forgets everything learnt from earlier frames (the parameters stay). */
    void reset();

private:
    struct PathInput
    {
        float x = 0.0f;       // input note of the path
        float hs = 0.0f;      // effective humanize
        bool wobbles = false; // fast back-and-forth pitch movement
    };

    PathInput followInput (float x);
    Correction processNoteDomain (const PitchFrame& frame, const PathInput& in);
    Correction processPeriodDomain (const PitchFrame& frame, const PathInput& in);
    bool detectVibrato (float x, float& centre);
    bool isAllowed (int note) const noexcept;
    double glide (double target, int note, double retuneMs, double extensionMs, float hs);
    void resetGlide();
    void releaseNote();
    float timeScale() const noexcept;
    float humanizeScale() const noexcept;
    bool isHard() const noexcept { return params.mode == 2; }

    // Period-domain glide
    double glidedRatio = 1.0;
    double glideCoefficient = 0.0;
    double tickRemainder = 0.0;
    double glideT1Ms = -1.0, glideT2Ms = -1.0; // retune (+ extension) and humanize times of the coefficient
    int glideNote = -1;
    int rampStepsLeft = 0;
    bool coefficientMadeThisFrame = true;

    int rotatedKey = 0;
    int scaleType = 0;
    std::uint16_t customMask = 0x0FFF;
    std::uint16_t absoluteMask = 0x0FFF;
    CorrectionParams params;

    float currentRatio = 1.0f;
    int currentNote = -1;
    int pendingNote = -1;
    int pendingCount = 0;
    int holdCounter = 0;
    int extensionFramesLeft = 0;
    float smoothedNote = 0.0f;
    std::array<float, 64> noteHistory {};
    int historyCount = 0, historyWrite = 0;
    int turnCounter = 0, lastDirection = 0;
    int smootherNote = -1, smootherFramesLeft = 0;
    float smootherStage1 = 0.0f, smootherStage2 = 0.0f;
    float timeSinceTurn = 1.0f;
    float clarityWeight = 0.0f;
};
} // namespace kelmora::dsp
