/*
 * Decides from notes and analysis frames what a newly bound take means for existing edits, and
 * words the outcome for the user. The recording comparison first rules out differing formats, then
 * counts in one pass over the notes how many keep their pitch and their onset. The reliability
 * check looks at the notes first and counts frames only if those pass. Nothing here keeps state
 * between calls.
 */
#include "manual/session/BindChecks.h"

#include "manual/analysis/NoteSegmentation.h"

#include <cmath>

namespace kelmora::manual
{
namespace
{
/** Share of the frames within [from, to] that are voiced; 0 without frames. */
double voicedShare (const Analysis& analysis, double from, double to)
{
    const auto [first, last] = analysis.framesIn (from, to);
    // An empty range returns before the division below, so a window holding no frames counts as
    // unvoiced.
    if (last <= first)
        return 0.0;

    std::size_t voiced = 0;
    for (auto i = first; i < last; ++i)
        voiced += analysis.frames[i].isVoiced() ? 1u : 0u;
    return (double) voiced / (double) (last - first);
}

bool sameFormat (const SourceAsset& a, const SourceAsset& b)
{
    // Lengths are compared in seconds, so at 48000 Hz up to 48 samples of difference still pass.
    return a.isValid() && b.isValid() && std::abs (a.sampleRate - b.sampleRate) <= 1.0e-6
           && std::abs ((double) a.length / a.sampleRate - (double) b.length / b.sampleRate) <= 0.001;
}
} // namespace

bool isSamePerformance (const std::vector<ManualDocument::Note>& notes,
                        const SourceAsset& documentSource,
                        const SourceAsset& importedSource,
                        const Analysis& newAnalysis)
{
    if (notes.empty() || ! sameFormat (documentSource, importedSource) || newAnalysis.frames.empty())
        return false;

    int onsets = 0, matchedOnsets = 0, pitched = 0, pitchMatches = 0;
    // Starting a second before zero makes a first note at time 0 count as following a gap.
    double previousEnd = -1.0;
    for (const auto& note : notes)
    {
        // Relies on notes being in time order; one starting under 60 ms after the previous end is
        // not tested as an onset.
        if (note.start - previousEnd >= 0.06)
        {
            ++onsets;
            const bool startsVoicing = voicedShare (newAnalysis, note.start + 0.015, note.start + 0.045) >= 0.5;
            // Both 30 ms windows stay 15 ms clear of the note start, so a slightly shifted onset
            // still matches.
            if (startsVoicing && voicedShare (newAnalysis, note.start - 0.045, note.start - 0.015) <= 0.5)
                ++matchedOnsets;
        }
        previousEnd = note.end;

        // Other notes enter neither pitch count, so they cannot lower the share.
        if (note.octaveFix == 0 && note.centre > 0.0f)
        {
            const auto [first, last] = newAnalysis.framesIn (note.start, note.end);
            const float measured = robustCentreMidi (newAnalysis.frames, first, last);
            ++pitched;
            if (measured > 0.0f && std::abs (measured - note.centre) < 0.15f)
                ++pitchMatches;
        }
    }
    // Integer form of the 90 % test: 20 pitched notes need 18 matches, since 180 <= 180. Zero
    // onsets pass, but zero pitched notes fail.
    return pitched > 0 && pitched * 9 <= pitchMatches * 10 && onsets * 9 <= matchedOnsets * 10;
}

bool notesLookUnreliable (AlgorithmKind kind, const std::vector<ManualDocument::Note>& notes, const Analysis* analysis)
{
    if (algorithmInfo (kind).capabilities.engineEvents || analysis == nullptr || analysis->frames.empty())
        return false;
    // Must precede the mean below, which divides by the note count.
    if (notes.empty())
        return true;

    double confidence = 0.0;
    for (const auto& note : notes)
        confidence += note.confidence;
    if (confidence / (double) notes.size() < 0.65)
        return true;

    std::size_t sounding = 0, silent = 0;
    for (const auto& frame : analysis->frames)
    {
        sounding += frame.voicing == 1 ? 1u : 0u;
        silent += frame.voicing == 0 ? 1u : 0u;
    }
    const auto count = (double) analysis->frames.size();
    // Of 1000 frames, more than 200 must have voicing 1 and fewer than 20 voicing 0.
    return (double) sounding / count > 0.2 && (double) silent / count < 0.02;
}

juce::String bindMessage (bool setAsideOld, bool samePerformance, bool userImport)
{
    // Checked first, so set-aside edits are reported even if both flags are set.
    if (setAsideOld)
        return userImport ? "A different recording was imported; the earlier edits are kept aside (Algorithm menu: Restore earlier edits)"
                          : "The host's audio changed, so the notes were detected again (Repair menu: restore the earlier edits)";
    if (samePerformance)
        return userImport ? "Same performance as before (level or format changed); your edits were kept"
                          : "The host's audio changed level or format; your edits were kept";
    return {};
}
} // namespace kelmora::manual
