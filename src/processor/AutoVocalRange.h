#pragma once

#include <array>

namespace kelmora
{
/**
    Chooses the pitch detector's range from the sung pitches: 0 = 65–500 Hz
    (low), 1 = 65–1400 Hz (middle), 2 = 130–1400 Hz (high). It keeps a ring of
    recent confident pitches, moves to the low or high range only after a
    sustained majority, and falls back to the middle range at once when the
    singer steadily leaves a narrow range.

    Threads: the audio thread only (the processor's callback, once per
    detector frame). Never allocates, locks or waits; the statistics work on
    a stack copy of at most 256 values.
*/
class AutoVocalRange
{
public:
    static constexpr int kRingSize = 256;

    /** The detector's range mode for a "vocalRange" choice (Soprano, Alto/Tenor, Low Male). */
    static int rangeModeForChoice (float vocalRangeChoice) noexcept;

    /** What the detector reported for one frame. */
    struct Frame
    {
        float frequency = 0.0f; ///< Hz, 0 when none
        float clarity = 0.0f;
        bool voiced = false;
        float lowCandidateHz = 0.0f; ///< a strong peak below the searched range, 0 when none
        float lowCandidateClarity = 0.0f;
    };

    /** Updates the decision with one detector frame. */
    void consumeFrame (const Frame& frame) noexcept;

    /** Back to the middle range with no data; the ring's values stay, its count goes. */
    void reset() noexcept;

    /** For the editor: 0 no data yet, 1 gathering, 2 settled. */
    int readoutState() const noexcept { return rangeHasData ? (rangeSettled ? 2 : 1) : 0; }

    int decidedRange = 1;   ///< the range in force
    int candidateRange = 1; ///< the range proposed by the statistics and being counted
    std::array<float, kRingSize> rangeRing {}; ///< recent confident pitches in Hz
    int rangeRingCount = 0;  ///< entries stored, 0..256
    int rangeRingIndex = 0;  ///< next write slot
    int agreeCount = 0;     ///< consecutive frames proposing candidateRange
    int escapeCount = 0;    ///< consecutive frames of evidence against a narrow range
    int escapeStrongCount = 0; ///< consecutive strong frames of such evidence at a steady pitch
    float escapeReference = 0.0f; ///< pitch of the evidence being counted, 0 = none
    bool rangeHasData = false; ///< a confident pitch was seen since the last reset
    bool rangeSettled = false; ///< the ring held 100 entries once, or a decision was made

private:
    struct Statistics
    {
        float p10 = 0.0f, median = 0.0f, p90 = 0.0f;
    };

    /** Counts the evidence against the range in force; true when it must be left. */
    bool countEscapeEvidence (const Frame& frame) noexcept;
    void escapeToMiddle() noexcept;
    /** Stores a confident pitch; false when the frame is not one. */
    bool storeInRing (const Frame& frame) noexcept;
    Statistics statistics() const noexcept;
    int propose (const Statistics& s, float frequency) const noexcept;
    void decide (int proposal) noexcept;
};
} // namespace kelmora
