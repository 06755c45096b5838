#include "dsp/MpmPitchDetector.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using kelmora::dsp::MpmPitchDetector;
using kelmora::test::SyntheticVoice;
using kelmora::test::SyntheticVoiceClip;
using kelmora::test::SyntheticVoiceSettings;

namespace
{
struct Accuracy
{
    int truthVoiced = 0, truthUnvoiced = 0, compared = 0, gross = 0, octave = 0, missed = 0, falseVoiced = 0;
    std::vector<double> absCents; // frames voiced in both, without gross errors

    double rate (int count, int of) const { return of > 0 ? 100.0 * count / of : 0.0; }
    double grossRate() const { return rate (gross, truthVoiced); }
    double missedRate() const { return rate (missed, truthVoiced); }
    double falseRate() const { return rate (falseVoiced, truthUnvoiced); }

    double medianCents() const
    {
        if (absCents.empty())
            return 0.0;
        auto sorted = absCents;
        std::sort (sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }

    double meanCents() const
    {
        double sum = 0.0;
        for (double c : absCents)
            sum += c;
        return absCents.empty() ? 0.0 : sum / static_cast<double> (absCents.size());
    }
};

/**
    Runs the detector as the processor sets it up (the median of three is on
    outside Live mode, off in it) over a clip and scores each
    frame against the ground truth at the centre of its window. With
    steadyOnly, frames whose window straddles a change of voicing are skipped:
    no detector can say there which half of the window counts.
*/
Accuracy measure (const SyntheticVoiceClip& clip, int rangeMode, bool medianOfThree, bool steadyOnly)
{
    MpmPitchDetector detector;
    detector.maxFrequency = 1400.0f;
    detector.medianOfThree = medianOfThree;
    detector.prepare (clip.sampleRate, 512);
    detector.setRangeMode (rangeMode);

    const int window = detector.getWindowLength();
    const int halfWindowFrames = static_cast<int> (std::ceil (window / 2.0 / clip.sampleRate / SyntheticVoiceClip::frameSeconds));
    Accuracy a;
    size_t pushed = 0;
    while (pushed < clip.samples.size())
    {
        const auto chunk = std::min (clip.samples.size() - pushed, static_cast<size_t> (detector.getHopSize() - detector.getHopCounter()));
        detector.pushSamples (clip.samples.data() + pushed, static_cast<int> (chunk));
        pushed += chunk;
        if (! detector.hasNewFrame)
            continue;
        detector.hasNewFrame = false;

        const double centre = (static_cast<double> (pushed) - window / 2.0) / clip.sampleRate;
        const auto index = static_cast<int> (std::lround (centre / SyntheticVoiceClip::frameSeconds));
        if (index < 0 || index >= static_cast<int> (clip.frames.size()))
            continue;
        const auto& truth = clip.frames[static_cast<size_t> (index)];
        if (steadyOnly)
        {
            bool mixed = false;
            for (int k = std::max (0, index - halfWindowFrames); k <= std::min<int> (static_cast<int> (clip.frames.size()) - 1, index + halfWindowFrames); ++k)
                mixed = mixed || clip.frames[static_cast<size_t> (k)].voiced != truth.voiced;
            if (mixed)
                continue;
        }

        const auto& f = detector.frame;
        if (! truth.voiced)
        {
            ++a.truthUnvoiced;
            a.falseVoiced += f.voiced ? 1 : 0;
            continue;
        }
        ++a.truthVoiced;
        if (! f.voiced)
        {
            ++a.missed;
            continue;
        }
        ++a.compared;
        const double cents = 1200.0 * std::log2 (f.frequency / truth.f0Hz);
        if (std::abs (cents) > 50.0)
        {
            ++a.gross;
            a.octave += std::abs (std::abs (cents) - 1200.0) < 100.0 ? 1 : 0;
        }
        else
            a.absCents.push_back (std::abs (cents));
    }
    return a;
}

struct Singer
{
    const char* name;
    SyntheticVoiceSettings (*settings) (double);
    int matchedRange; // the vocal range a user would pick for this singer
};
} // namespace

// Prints the detector's accuracy on the synthetic singers (low male to
// soprano, with vibrato, drift and breath) at two rates, and holds the pooled
// figures to what was measured.
TEST (MpmPitchDetectorAccuracy, SyntheticSingers)
{
    const Singer singers[] = {
        { "low male", &SyntheticVoice::lowMale, 0 },
        { "tenor", &SyntheticVoice::tenor, 1 },
        { "alto", &SyntheticVoice::alto, 1 },
        { "soprano", &SyntheticVoice::soprano, 2 },
    };
    // Every row pooled, with and without the median of three (index 1 and 0).
    Accuracy pooled[2];
    std::printf ("%-9s %6s %5s %3s %6s | %7s %7s %6s %6s %6s %6s | %6s %6s %6s (steady frames)\n", "singer", "rate", "range", "med", "frames",
                 "gross%", "octave", "med.c", "mean.c", "FN%", "FP%", "gross%", "FN%", "FP%");
    for (double rate : { 44100.0, 96000.0 })
        for (const auto& singer : singers)
        {
            const auto clip = SyntheticVoice::render (singer.settings (rate));
            for (int range : { 1, singer.matchedRange })
            {
                if (range == 1 && singer.matchedRange != 1 && rate != 44100.0)
                    continue; // at the higher rate only the range a user would pick = SyntheticVoice::render (singer.settings (rate));
              for (bool median : { true, false })
              {
                const auto all = measure (clip, range, median, false);
                const auto steady = measure (clip, range, median, true);
                std::printf ("%-9s %6.0f %5d %3s %6d | %7.2f %7d %6.2f %6.2f %6.2f %6.2f | %6.2f %6.2f %6.2f\n", singer.name, rate, range,
                             median ? "on" : "off", all.truthVoiced + all.truthUnvoiced, all.grossRate(), all.octave, all.medianCents(), all.meanCents(),
                             all.missedRate(), all.falseRate(), steady.grossRate(), steady.missedRate(), steady.falseRate());

                SCOPED_TRACE (std::string (singer.name) + " at " + std::to_string (rate) + " range " + std::to_string (range)
                              + (median ? " with" : " without") + " median of three");
                ASSERT_GT (all.truthVoiced, 100);
                auto& sum = pooled[median ? 1 : 0];
                sum.truthVoiced += all.truthVoiced;
                sum.truthUnvoiced += all.truthUnvoiced;
                sum.gross += all.gross;
                sum.octave += all.octave;
                sum.missed += all.missed;
                sum.falseVoiced += all.falseVoiced;
                sum.absCents.insert (sum.absCents.end(), all.absCents.begin(), all.absCents.end());
              }
                if (range == singer.matchedRange)
                    break;
            }
        }

    // Floors at about 1.5 times the figures measured on these clips: gross errors
    // 0.89 % / 0.67 % (with / without the median of three), voicing errors
    // (missed and false) 0.91 % / 1.00 %, median error 4.62 / 1.49 cents.
    struct Floor
    {
        double gross, voicing, medianCents;
    };
    const Floor floors[2] = { { 1.0, 1.5, 2.25 }, { 1.35, 1.4, 6.95 } };
    for (const int median : { 0, 1 })
    {
        const auto& sum = pooled[median];
        const double voicing = sum.rate (sum.missed + sum.falseVoiced, sum.truthVoiced + sum.truthUnvoiced);
        std::printf ("all rows, median of three %-3s: gross %.2f %%, voicing errors %.2f %%, median %.2f cents\n",
                     median == 1 ? "on" : "off", sum.grossRate(), voicing, sum.medianCents());
        EXPECT_LT (sum.grossRate(), floors[median].gross) << median;
        EXPECT_LT (voicing, floors[median].voicing) << median;
        EXPECT_LT (sum.medianCents(), floors[median].medianCents) << median;
    }
}
