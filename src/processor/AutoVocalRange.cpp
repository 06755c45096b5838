/*
 * Weighs each detector frame first as evidence against the range in force; enough of it empties
 * the ring and forces the middle range at once. Otherwise a confident pitch joins the ring, whose
 * percentiles propose a range once 40 pitches are held. A proposal takes effect only after
 * repeated agreement. The counters carry over from frame to frame, so frames must come in order,
 * one call each.
 */
#include "processor/AutoVocalRange.h"

#include <algorithm>
#include <cmath>

namespace kelmora
{
namespace
{
struct Bounds
{
    float minHz, maxHz;
};

// The detector's top is 1400 Hz, which lifts the nominal 1000 Hz of the two upper ranges.
Bounds boundsOf (int range)
{
    switch (range)
    {
        case 0: return { 65.0f, 500.0f };
        case 2: return { 130.0f, 1400.0f };
        default: return { 65.0f, 1400.0f };
    }
}

// Both edges belong to the range: exactly 500 Hz is still inside the low one.
bool isOutside (float frequency, Bounds b) { return frequency < b.minHz || frequency > b.maxHz; }

constexpr int kMinimumForStatistics = 40;
constexpr int kAgreementForMiddle = 12;      // about 60 ms of 5 ms frames
constexpr int kAgreementForNarrow = 60;      // about 0.3 s
constexpr int kEscapeFrames = 16;
constexpr int kStrongEscapeFramesBefore = 6; // the 8th consecutive strong frame escapes
} // namespace

void AutoVocalRange::reset() noexcept
{
    decidedRange = candidateRange = 1;
    rangeRingCount = rangeRingIndex = agreeCount = escapeCount = escapeStrongCount = 0;
    escapeReference = 0.0f;
    rangeHasData = rangeSettled = false;
}

void AutoVocalRange::consumeFrame (const Frame& frame) noexcept
{
    if (countEscapeEvidence (frame))
    {
        escapeToMiddle();
        return;
    }
    // Only a pitch that entered the ring moves the decision: an unvoiced frame
    // has no frequency and says nothing about the singer's range.
    if (! storeInRing (frame) || rangeRingCount < kMinimumForStatistics)
        return;

    decide (propose (statistics(), frame.frequency));
}

bool AutoVocalRange::countEscapeEvidence (const Frame& frame) noexcept
{
    const float f = frame.frequency, c = frame.clarity;
    // Clarity 0.4 is enough here, while the ring asks for 0.65, so a frame too unclear for the
    // statistics can still count against the range.
    const bool outOfRange = f > 0.0f && c >= 0.4f && isOutside (f, boundsOf (decidedRange));
    const bool low = frame.lowCandidateHz > 0.0f; // a strong peak below the searched range
    const bool evidence = outOfRange || low;
    const float ef = low ? frame.lowCandidateHz : f;
    const float ec = low ? std::max (frame.lowCandidateClarity, outOfRange ? c : 0.0f) : (outOfRange ? c : 0.0f);
    const bool narrow = decidedRange != 1;
    // With a reference of 600 Hz, pitches between 564 and 636 Hz continue the run. The strict
    // comparison makes a reference of 0 match nothing.
    const bool within = std::abs (ef - escapeReference) < 0.06f * escapeReference;

    // Kept because escapeCount is overwritten before the strong branch asks whether a run was
    // already under way.
    const int oldCount = escapeCount;
    const int oldStrong = escapeStrongCount;
    if (oldCount > 0)
        escapeCount = ! evidence ? 0 : within ? oldCount + 1 : (narrow ? 1 : 0);
    else
        escapeCount = narrow && evidence ? 1 : 0;

    bool escape = false;
    if (evidence && ec >= 0.8f && oldCount > 0 && within)
    {
        escapeStrongCount = oldStrong + 1;
        // The reference follows the latest pitch, so a slow glide stays one run although its ends
        // may lie more than 6% apart.
        escapeReference = ef;
        escape = oldStrong > kStrongEscapeFramesBefore;
    }
    else if (evidence && ec >= 0.8f && (oldCount > 0 || escapeCount == 1))
    {
        escapeStrongCount = 1;
        escapeReference = ef;
    }
    else
    {
        escapeStrongCount = 0;
        escapeReference = narrow && evidence ? ef : 0.0f;
    }
    return escape || escapeCount >= kEscapeFrames;
}

void AutoVocalRange::escapeToMiddle() noexcept
{
    // Emptying the ring keeps pitches from before the escape from voting the old range back in: 40
    // new ones are needed before the next proposal. Unlike reset(), this leaves rangeSettled as it
    // was.
    decidedRange = candidateRange = 1;
    rangeRingCount = rangeRingIndex = agreeCount = escapeCount = escapeStrongCount = 0;
    escapeReference = 0.0f;
    rangeHasData = true;
}

bool AutoVocalRange::storeInRing (const Frame& frame) noexcept
{
    const float f = frame.frequency;
    // The negated range test also turns away a NaN, which fails both comparisons.
    if (! frame.voiced || frame.clarity < 0.65f || ! (f >= 65.0f && f <= 1400.0f))
        return false;

    rangeHasData = true;
    rangeRing[(size_t) rangeRingIndex] = f;
    rangeRingIndex = (rangeRingIndex + 1) % kRingSize;
    if (rangeRingCount >= 99)
        rangeSettled = true;
    rangeRingCount = std::min (rangeRingCount, kRingSize - 1) + 1;
    return true;
}

AutoVocalRange::Statistics AutoVocalRange::statistics() const noexcept
{
    const int n = rangeRingCount;
    std::array<float, kRingSize> sorted;
    // Index and count restart together, so a partly filled ring occupies slots 0 to n - 1; once it
    // is full, every slot counts.
    std::copy_n (rangeRing.begin(), n, sorted.begin());
    const auto first = sorted.begin(), last = sorted.begin() + n;

    const auto at = [&] (int rank) {
        std::nth_element (first, first + rank, last);
        return sorted[(size_t) rank];
    };
    Statistics s;
    // With n = 40 the ranks are 20, 3 and 35. Each call may reorder the copy, which does no harm
    // as the next one searches all n values again.
    s.median = at (n / 2);
    s.p10 = at ((n - 1) / 10);
    s.p90 = at (9 * (n - 1) / 10);
    return s;
}

int AutoVocalRange::propose (const Statistics& s, float frequency) const noexcept
{
    // Thresholds lean towards the range in force, so that a decision is not dropped at its edge.
    const bool inLow = decidedRange == 0, inHigh = decidedRange == 2;
    int proposal = 1;
    if (s.p90 < (inLow ? 420.0f : 350.0f) && s.median < (inLow ? 195.0f : 160.0f) && s.p10 < (inLow ? 185.0f : 150.0f))
        proposal = 0;
    else if (s.median > (inHigh ? 220.0f : 250.0f) && s.p10 > (inHigh ? 145.0f : 170.0f))
        proposal = 2;

    // A single pitch outside the proposed range turns the proposal to middle, which also breaks a
    // run of agreement towards a narrow range.
    return isOutside (frequency, boundsOf (proposal)) ? 1 : proposal;
}

void AutoVocalRange::decide (int proposal) noexcept
{
    if (proposal == decidedRange)
    {
        agreeCount = 0;
    }
    else if (proposal == candidateRange)
    {
        if (++agreeCount >= (proposal == 1 ? kAgreementForMiddle : kAgreementForNarrow))
        {
            decidedRange = proposal;
            agreeCount = 0;
            rangeSettled = true;
        }
    }
    else
    {
        candidateRange = proposal;
        agreeCount = 1;
    }
}
int AutoVocalRange::rangeModeForChoice (float vocalRangeChoice) noexcept
{
    // The cast drops the fraction, and values other than 0 and 2 end in the middle range.
    switch ((int) vocalRangeChoice)
    {
        case 0: return 2; // Soprano: 130 Hz up
        case 2: return 0; // Low Male: up to 500 Hz
        default: return 1;
    }
}
} // namespace kelmora
