#include "manual/analysis/EngineEventAnalysis.h"
#include "manual/analysis/PolyphonicAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmora::manual::polyphonic_analysis_test
{
namespace
{
    constexpr double rate = 44100.0;
    constexpr int hop = 512; // fftSize 4096 / 8 at 44.1 kHz

    /** Sum of sines (Hz, amplitude, exponential decay time in seconds or 0 for none) over n samples. */
    struct Partial
    {
        double hz;
        float amplitude;
        double decaySeconds = 0.0;
    };

    void addTones (std::vector<float>& x, std::size_t from, std::size_t n, std::initializer_list<Partial> partials)
    {
        if (x.size() < from + n)
            x.resize (from + n, 0.0f);
        for (const auto& p : partials)
            for (std::size_t i = 0; i < n; ++i)
            {
                const double t = (double) i / rate;
                const double envelope = p.decaySeconds > 0.0 ? std::exp (-t / p.decaySeconds) : 1.0;
                x[from + i] += (float) (p.amplitude * envelope * std::sin (juce::MathConstants<double>::twoPi * p.hz * t));
            }
    }

    std::shared_ptr<const Analysis> chords (const std::vector<float>& x, bool attack)
    {
        auto analysis = std::make_shared<Analysis>();
        analysis->sampleRate = rate;
        analysis->duration = (double) x.size() / rate;
        return analyseForEngine (attack ? AlgorithmKind::polyAttack : AlgorithmKind::polySustain, x.data(),
                                 (std::int64_t) x.size(), rate, analysis, {});
    }

    std::vector<const PolyTrack*> tracksNear (const Analysis& result, float midi)
    {
        std::vector<const PolyTrack*> found;
        for (const auto& track : result.poly->tracks)
            if (std::abs (track.midi - midi) < 0.5f)
                found.push_back (&track);
        return found;
    }
} // namespace

TEST (PolyphonicAnalysis, TakeShorterThanOneFrameHasNoTracks)
{
    std::vector<float> x;
    addTones (x, 0, 4095, { { 220.0, 0.5f } });
    for (const bool attack : { false, true })
    {
        const auto result = chords (x, attack);
        ASSERT_NE (result, nullptr);
        ASSERT_NE (result->poly, nullptr);
        EXPECT_EQ (result->poly->fftSize, 4096);
        EXPECT_EQ (result->poly->hopSize, 512);
        EXPECT_EQ (result->poly->sampleRate, rate);
        EXPECT_TRUE (result->poly->tracks.empty());
        EXPECT_TRUE (result->notes.empty());
    }

    // the transform grows with the rate
    std::vector<float> y (100, 0.0f);
    auto analysis = std::make_shared<Analysis>();
    const auto at96k = analyseForEngine (AlgorithmKind::polySustain, y.data(), (std::int64_t) y.size(), 96000.0, analysis, {});
    EXPECT_EQ (at96k->poly->fftSize, 8192);
    EXPECT_EQ (at96k->poly->hopSize, 1024);
}

TEST (PolyphonicAnalysis, SteadySineIsOneTrackAndOneConfidentNote)
{
    std::vector<float> x;
    addTones (x, 0, (std::size_t) (2.0 * rate), { { 220.0, 0.5f } });
    for (const bool attack : { false, true })
    {
        SCOPED_TRACE (attack);
        const auto result = chords (x, attack);
        ASSERT_EQ (result->poly->tracks.size(), 1u);
        const auto& track = result->poly->tracks[0];
        EXPECT_NEAR (track.midi, 57.0f, 0.05f);
        EXPECT_EQ (track.firstFrame, 0);
        for (float s : track.salience)
            EXPECT_EQ (s, 1.0f);
        ASSERT_EQ (result->notes.size(), 1u);
        EXPECT_EQ (result->notes[0].confidence, 1.0f);
        EXPECT_NEAR (result->notes[0].centre, 57.0f, 0.05f);
        EXPECT_GE (result->notes[0].start, 0.0);
        EXPECT_LE (result->notes[0].end, result->duration);
    }
}

TEST (PolyphonicAnalysis, TwoToneChordIsTwoNotesWithoutTheirSubHarmonic)
{
    // 220 and 330 Hz share the sub-harmonic 110 Hz, which has no peak of its own.
    std::vector<float> x;
    addTones (x, 0, (std::size_t) (2.0 * rate), { { 220.0, 0.4f }, { 330.0, 0.4f } });
    for (const bool attack : { false, true })
    {
        SCOPED_TRACE (attack);
        const auto result = chords (x, attack);
        ASSERT_EQ (result->poly->tracks.size(), 2u);
        // tracks that start in the same frame are ordered by pitch, and so are their notes
        EXPECT_NEAR (result->poly->tracks[0].midi, 57.0f, 0.05f);
        EXPECT_NEAR (result->poly->tracks[1].midi, 64.02f, 0.05f);
        EXPECT_TRUE (tracksNear (*result, 45.0f).empty());
        ASSERT_EQ (result->notes.size(), 2u);
        EXPECT_NEAR (result->notes[0].centre, 57.0f, 0.05f);
        EXPECT_NEAR (result->notes[1].centre, 64.02f, 0.05f);
    }
}

TEST (PolyphonicAnalysis, NewStrikeOfADecayedNoteStartsANewTrackOnlyForStruckSounds)
{
    // 440 Hz struck, decaying by about 25 dB, then struck again at 1 s.
    std::vector<float> x;
    addTones (x, 0, (std::size_t) rate, { { 440.0, 0.5f, 0.35 } });
    addTones (x, (std::size_t) rate, (std::size_t) rate, { { 440.0, 0.5f, 0.35 } });

    const auto sustained = chords (x, false);
    EXPECT_EQ (tracksNear (*sustained, 69.0f).size(), 1u);

    const auto struck = chords (x, true);
    const auto tracks = tracksNear (*struck, 69.0f);
    ASSERT_EQ (tracks.size(), 2u);
    // the second track starts within a frame or two of the strike's first frame
    const double strikeFrame = (rate - 4096.0) / hop;
    EXPECT_NEAR ((double) tracks[1]->firstFrame, strikeFrame, 2.0);
    // its note starts at the strike, sharpened by the 1 ms envelope
    ASSERT_EQ (struck->notes.size(), 2u);
    EXPECT_NEAR (struck->notes[1].start, 1.0 - 0.002, 0.003);
}

TEST (PolyphonicAnalysis, ThreeMissedFramesAreBridgedFourFinishTheTrack)
{
    // A tone that stops at frame 20's start and resumes so that frames 20..22
    // (or 20..23) contain no tone at all.
    for (const int missed : { 3, 4 })
    {
        std::vector<float> x;
        const std::size_t stop = 20 * hop, resume = stop + 4096 + (std::size_t) (missed - 1) * hop;
        addTones (x, 0, stop, { { 440.0, 1.0f } });
        x.resize (resume, 0.0f);
        addTones (x, resume, (std::size_t) rate, { { 440.0, 1.0f } });

        const auto result = chords (x, false);
        const auto tracks = tracksNear (*result, 69.0f);
        SCOPED_TRACE (missed);
        if (missed == 3) // bridged
        {
            ASSERT_EQ (tracks.size(), 1u);
            EXPECT_EQ (std::count (tracks[0]->salience.begin(), tracks[0]->salience.end(), 0.0f), 3);
        }
        else
            EXPECT_EQ (tracks.size(), 2u);
    }
}

TEST (PolyphonicAnalysis, ShortTracksAreDroppedByTheirMinimumLength)
{
    // A short tone burst is seen in about (length + 4096) / 512 frames: enough
    // for a struck-sound track (0.06 s, 6 frames) but not a sustained one (0.12 s, 11 frames).
    std::vector<float> x (22050, 0.0f);
    addTones (x, 22050, 256, { { 440.0, 1.0f } });
    x.resize (x.size() + 22050, 0.0f);
    EXPECT_TRUE (tracksNear (*chords (x, false), 69.0f).empty());
    EXPECT_EQ (tracksNear (*chords (x, true), 69.0f).size(), 1u);
}
} // namespace kelmora::manual
