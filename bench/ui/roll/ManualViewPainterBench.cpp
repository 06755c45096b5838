/*
 * Times paintManualView on synthetic takes, drawing into an off-screen image. A Take holds the
 * notes, per-frame analysis, waveform overview and curves that the painter reads; takeOf builds
 * the takes and keeps them, and extrasFor points a ViewExtras at one of them. Each benchmark
 * prepares its take, view and image before its timed loop, so setup stays out of the figures. The
 * cases cover a whole take, the narrow strip around the playhead, and a 30-minute take with and
 * without curves.
 */
#include "ui/roll/ManualViewPainter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace kelmora::bench::manual_view_painter_bench
{
namespace
{
using namespace kelmora::manual;

constexpr int kWidth = 1168, kHeight = 700;
constexpr double kHop = 0.005, kRate = 44100.0;

/** A take of `count` sung notes of 0.4 s with 0.1 s rests, a frame every 5 ms with vibrato,
    a peak overview, and every third note transposed. */
struct Take
{
    Analysis analysis;
    std::vector<ManualDocument::Note> notes;
    WaveformOverview overview;
    ShapeCurves curves;
    double duration = 0.0;

    explicit Take (int count)
    {
        duration = count * 0.5;
        // The step of 7 modulo 12 gives 55, 62, 57, 64 and so on, from 55 to 66, so the notes jump
        // about yet stay inside the 48 to 72 pitch range of the views.
        const auto pitchAt = [] (int n) { return (float) (55 + (n * 7) % 12); };
        for (int n = 0; n < count; ++n)
        {
            ManualDocument::Note note;
            note.id = n + 1;
            note.start = n * 0.5;
            note.end = n * 0.5 + 0.4;
            note.centre = pitchAt (n);
            note.confidence = 0.9f;
            note.transpose = n % 3 == 0 ? 1.0 : 0.0;
            notes.push_back (note);
            analysis.notes.push_back ({ note.start, note.end, note.centre, 0.9f });
        }
        analysis.sampleRate = kRate;
        analysis.hopSeconds = kHop;
        analysis.duration = duration;
        // At 200 frames per second, 500 notes last 250 s and give about 50,000 frames. The curves
        // below get the same count, so one index fits both.
        const auto frames = (size_t) (duration / kHop);
        analysis.frames.resize (frames);
        for (size_t i = 0; i < frames; ++i)
        {
            auto& f = analysis.frames[i];
            f.time = (double) i * kHop;
            // Frame 110 is at 0.55 s, 0.05 s into note 1, so it is sung around pitch 62. Frame 90,
            // at 0.45 s, is in the rest after note 0 and gets pitch 0.
            const auto n = (int) (f.time / 0.5);
            const bool sung = std::fmod (f.time, 0.5) < 0.4;
            f.midi = sung ? pitchAt (n) + 0.3f * (float) std::sin (f.time * 35.0) : 0.0f;
            f.voicing = sung ? 2 : 1;
            f.levelDb = sung ? -18.0f : -60.0f;
        }
        const auto bins = (size_t) (duration * kRate / WaveformOverview::blockSize);
        for (size_t b = 0; b < bins; ++b)
        {
            // The bin's start in seconds, folded into the 0.5 s note cycle, makes the waveform
            // loud and quiet in step with the notes.
            const auto level = std::fmod (b * WaveformOverview::blockSize / kRate, 0.5) < 0.4 ? 0.4f : 0.01f;
            overview.minimum.push_back (-level);
            overview.maximum.push_back (level);
        }
        overview.displayPeak = 0.4f;
        curves.pitch.assign (frames, 0.0f);
        curves.formant.assign (frames, 0.0f);
        curves.gainDb.assign (frames, 0.0f);
    }
};

const Take& takeOf (int count)
{
    // The first call builds all three takes, whichever is asked for. They live until the program
    // ends, which keeps the pointers set in extrasFor valid.
    static const Take small (500), large (2000), long30 (3600);
    return count == 500 ? small : (count == 2000 ? large : long30);
}

ViewExtras extrasFor (const Take& take, bool shaded, bool withCurves)
{
    ViewExtras extras;
    extras.overview = &take.overview;
    extras.sampleRate = kRate;
    extras.curves = withCurves ? &take.curves : nullptr;
    extras.pitchSegmented = withCurves;
    extras.showGrid = true;
    extras.showWaveform = true;
    extras.ultraNotes = shaded;
    extras.duration = take.duration;
    extras.playheadSeconds = take.duration * 0.5;
    return extras;
}

/** One full paint of the whole take: range(0) notes, range(1) shaded, range(2) curves. */
void paintWholeTake (benchmark::State& state)
{
    const auto& take = takeOf ((int) state.range (0));
    const auto extras = extrasFor (take, state.range (1) != 0, state.range (2) != 0);
    const ViewRange view { 0.0, take.duration, 48.0f, 72.0f };
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    juce::Graphics g (image);
    for (auto _ : state)
        paintManualView (g, { 0.0f, 0.0f, (float) kWidth, (float) kHeight }, take.notes, &take.analysis, view, extras);
}

/** The per-frame case: a 30 s window repainted only in the playhead's strip. */
void paintPlayheadStrip (benchmark::State& state)
{
    const auto& take = takeOf ((int) state.range (0));
    const auto extras = extrasFor (take, state.range (1) != 0, true);
    const ViewRange view { 100.0, 130.0, 48.0f, 72.0f };
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) kWidth, (float) kHeight);
    auto frameExtras = extras;
    // extrasFor puts the playhead mid-take, at 125 s or 500 s; 115 s is the middle of this view
    // for both takes.
    frameExtras.playheadSeconds = 115.0;
    // Half of the 1120 px beyond the left 48 px: 48 + 560 = 608.
    const auto x = 48.0f + (float) (15.0 / 30.0 * (kWidth - 48));
    const auto strip = playheadMarkerBounds ({ 48.0f, 0.0f, kWidth - 48.0f, (float) kHeight }, x);
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    juce::Graphics g (image);
    for (auto _ : state)
    {
        // Restores the full clip after each pass, so the reductions do not carry over.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (strip);
        paintManualView (g, area, take.notes, &take.analysis, view, frameExtras);
    }
}

/** The curve step over a 30-minute analysis fully zoomed out: the paint with curves less
    the paint without them is the step's cost. */
void paintThirtyMinutes (benchmark::State& state)
{
    // 3600 notes of 0.5 s make 1800 s, about 360,000 frames.
    const auto& take = takeOf (3600);
    const auto extras = extrasFor (take, false, state.range (0) != 0);
    const ViewRange view { 0.0, take.duration, 48.0f, 72.0f };
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    juce::Graphics g (image);
    for (auto _ : state)
        paintManualView (g, { 0.0f, 0.0f, (float) kWidth, (float) kHeight }, take.notes, &take.analysis, view, extras);
}
} // namespace

BENCHMARK (paintWholeTake)
    ->ArgNames ({ "notes", "shaded", "curves" })
    ->ArgsProduct ({ { 500, 2000 }, { 0, 1 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (paintPlayheadStrip)->ArgNames ({ "notes", "shaded" })->ArgsProduct ({ { 500, 2000 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (paintThirtyMinutes)->ArgNames ({ "curves" })->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace kelmora::bench::manual_view_painter_bench
