/*
 * Draws the bodies of the notes that meet the view, with their ghosts, halos, edit marks and
 * labels, and returns how many bodies it drew. One context is set up per call and passed from note
 * to note, carrying the level reference, the cull area and scratch columns with one entry per
 * horizontal pixel. For each note, amplitudes are measured per column, then smoothed and tapered
 * into half-heights, and those become the outline that is filled, stroked and used as a clip. The
 * steps must run in that order, because each reads the columns the one before it wrote. Later
 * layers and later notes paint over earlier ones.
 */
#include "manual/render/ShapeCurves.h"
#include "ui/roll/PainterColours.h"
#include "ui/roll/ViewCanvas.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace kelmora::manual
{
namespace
{
namespace colours = painterColours;
namespace theme = ui::theme;
using Note = ManualDocument::Note;

// One colour stop of the glow; the stops of a table must ascend in position, since glowColour
// searches them in order and divides by the gap between neighbours.
struct GlowStop
{
    float position;
    juce::uint32 argb;
};

constexpr std::array<GlowStop, 5> uneditedGlow { { { 0.0f, 0xff6e0e24 }, { 0.3f, 0xffc92644 }, { 0.62f, 0xfff2545f },
                                                   { 0.85f, 0xffff8e86 }, { 1.0f, 0xffffd2b8 } } };
constexpr std::array<GlowStop, 5> editedGlow { { { 0.0f, 0xff8c3006 }, { 0.3f, 0xffe0651a }, { 0.62f, 0xffffa232 },
                                                 { 0.85f, 0xffffd260 }, { 1.0f, 0xfffff4b0 } } };

const juce::Colour editedTop { 0xffffc354 };
const juce::Colour editedBottom { 0xfff67832 };

// Rounds alpha times factor and caps it at 255, so 255 at 0.45 gives 115. There is no lower bound,
// so both arguments must be non-negative.
juce::uint8 scaledAlpha (float alpha, float factor)
{
    return (juce::uint8) std::min (255, (int) std::lround (alpha * factor));
}

// Multiplies the alpha the colour already has instead of replacing it, so a translucent colour
// stays proportionally translucent when an unsure note is dimmed.
juce::Colour withScaledAlpha (juce::Colour colour, float factor)
{
    return colour.withAlpha (scaledAlpha ((float) colour.getAlpha(), factor));
}

/** The level the document gives a note, gain and levelling together, in dB. */
double documentGainDb (const Note& note)
{
    // A positive level delta is weighted by the lift amount and a negative one by the reduce
    // amount. With gain 2, delta 4 and lift 0.5 the result is 4 dB; the sum is held between -60
    // and 24.
    const auto levelling = note.levelDelta * (note.levelDelta > 0.0 ? note.levelLift : note.levelReduce);
    return juce::jlimit (-60.0, 24.0, note.gainDb + levelling);
}

// The tolerance absorbs rounding, so a value set back to its reference counts as untouched. A
// value that is NaN or infinite counts as no difference.
bool differs (double value, double reference)
{
    return std::isfinite (value) && std::abs (value - reference) > 1e-5;
}

/** Whether the note no longer matches what the analysis found. */
bool isEdited (const Note& note, const Analysis* analysis, bool selected, double pitchOffset)
{
    bool handleMoved = false;
    for (const auto& h : note.handles)
        handleMoved = handleMoved || differs (h.source, h.playback);
    // The references are the values regarded as untouched, so a changed neutral value has to be
    // changed here too. Drift is judged after the macro has reduced it: drift 1 with macroDrift
    // 0.25 gives 0.75, which counts as an edit.
    if (differs (noteStep (note), 0.0) || differs (note.vibrato, 1.0) || differs (note.drift * (1.0 - note.macroDrift), 1.0)
        || differs (note.formant, 0.0) || differs (documentGainDb (note), 0.0) || differs (note.glide, 0.04)
        || differs (note.levelTransition, 0.02) || differs (note.fadeInSeconds, 0.0) || differs (note.fadeOutSeconds, 0.0)
        || differs (note.sibilantDb, 0.0) || differs (note.breathDb, 0.0) || differs (note.timeOffset, 0.0)
        || differs (note.durationScale, 1.0) || differs (note.attackSpeed, 1.0) || note.hardStart || handleMoved)
        return true;
    // Without detected notes there is nothing to compare boundaries with, so the test is skipped
    // instead of marking the note as edited.
    if (analysis != nullptr && ! analysis->notes.empty())
    {
        const auto& detected = analysis->notes;
        // The binary search needs the detected notes ordered by start. It begins 1e-5 early so
        // that a match whose start differs by rounding is not stepped over.
        const auto found = std::lower_bound (detected.begin(), detected.end(), note.start - 1e-5,
                                             [] (const DetectedNote& d, double t) { return d.start < t; });
        // A note whose start or end no longer agrees with a detected one counts as edited, even
        // when all its parameters are neutral.
        if (found == detected.end() || std::abs (found->start - note.start) > 1e-5 || std::abs (found->end - note.end) > 1e-5)
            return true;
    }
    // The shared pitch offset applies to selected notes alone, so it changes the colour of those
    // and leaves the others as they are.
    return selected && std::abs (pitchOffset) > 1e-5;
}

/** Everything a paint shares between its notes. */
struct BodyContext
{
    // Keeps references and pointers to the arguments, so the context must not outlive the paint
    // call that built it.
    BodyContext (const ViewCanvas& canvas, const Analysis* a, const ViewExtras& e) : c (canvas), analysis (a), extras (e) {}

    const ViewCanvas& c;
    const Analysis* analysis;
    const ViewExtras& extras;
    // Chooses the amplitude source in fillColumn, and is also required before waveform bars are
    // drawn, as the other sources leave B and C at zero.
    bool useOverview = false;
    // Seconds covered by one overview bin; it stays at 1.0 unless the overview is used.
    double binSeconds = 1.0;
    // Peak that maps to an amplitude of 0.5 at unity gain; kept at 1e-4 or more because it is a
    // divisor.
    double peakNorm = 1.0;
    // Loudest analysis frame in dB, the reference for frame levels. It is gathered only when the
    // overview is not used, and the starting value acts as a floor.
    float maxLevel = -120.0f;
    // Clip bounds enlarged by the reach of marks and labels, so a note just outside the repainted
    // area still draws the parts that extend into it.
    juce::Rectangle<int> cull;
    // per-note columns, kept between notes to spare allocations
    std::vector<float> A, B, C, T;
    // Running sums of A with one entry more than there are columns, so the sum of any column range
    // is a single subtraction.
    std::vector<double> prefix;
};

/** The note's gain in dB at a source time: the shape curve when there is one, else the
    document's value with 10 ms ramps at the note's edges. */
double gainDbAt (const BodyContext& ctx, const Note& note, double mid)
{
    const auto* analysis = ctx.analysis;
    const auto* curves = ctx.extras.curves;
    if (analysis != nullptr && ! analysis->frames.empty() && curves != nullptr && ! curves->gainDb.empty())
    {
        const auto& frames = analysis->frames;
        const auto k = (long) (std::lower_bound (frames.begin(), frames.end(), mid,
                                                 [] (const AnalysisFrame& f, double t) { return f.time < t; })
                               - frames.begin());
        // The index is bounded by both arrays, as the curve may be shorter than the frame list.
        // With frames at 1.00 and 1.01 s holding 0 and -6 dB, a time of 1.005 s gives -3 dB; times
        // before the first or after the last usable frame take that frame's value.
        const auto hi = std::min ({ k, (long) curves->gainDb.size() - 1, (long) frames.size() - 1 });
        const auto lo = std::max (hi - 1, 0l);
        const auto t0 = frames[(size_t) lo].time, t1 = frames[(size_t) hi].time;
        const auto frac = t1 > t0 ? juce::jlimit (0.0, 1.0, (mid - t0) / (t1 - t0)) : 0.0;
        const auto g0 = curves->gainDb[(size_t) lo], g1 = curves->gainDb[(size_t) hi];
        return g0 + (g1 - g0) * frac;
    }
    // The ramp scales decibels, not amplitude, so the edge itself sits at 0 dB. A +6 dB note is at
    // +3 dB 5 ms inside its edge, and times outside the note give 0 dB.
    const auto ramp = juce::jlimit (0.0, 1.0, std::min (note.end - mid, mid - note.start) / 0.01);
    return documentGainDb (note) * ramp;
}

// Measures one pixel column: A is the amplitude that sets the body's thickness, B and C are the
// lowest and highest waveform values for the bars. All three include the note's gain. The index i
// counts from the first drawn column, while column is the pixel position.
void fillColumn (BodyContext& ctx, const Note& note, size_t i, int column)
{
    const auto& c = ctx.c;
    const auto pxToTime = [&] (double px)
    { return c.view.start + (px - c.notes.getX()) / std::max ((double) c.notes.getWidth(), 1.0) * (c.view.end - c.view.start); };
    // The two edges of the column are turned from view time into source time, because frames, bins
    // and samples are all looked up by source time.
    const auto s0 = note.sourceTime (pxToTime (column));
    const auto s1 = note.sourceTime (pxToTime (column + 1));
    const auto mid = (s0 + s1) / 2.0;
    const auto dB = gainDbAt (ctx, note, mid);
    // Levels at or below -100 dB are treated as complete silence.
    const auto gain = dB > -100.0 ? std::pow (10.0, dB / 20.0) : 0.0;
    ctx.B[i] = ctx.C[i] = 0.0f;

    if (! ctx.useOverview)
    {
        const auto* analysis = ctx.analysis;
        // With neither overview nor frames the body gets a constant amplitude, so its thickness
        // follows the gain alone.
        if (analysis == nullptr || analysis->frames.empty())
        {
            ctx.A[i] = (float) (0.35 * gain);
            return;
        }
        const auto& frames = analysis->frames;
        auto at = std::lower_bound (frames.begin(), frames.end(), s0, [] (const AnalysisFrame& f, double t) { return f.time < t; });
        // Past the last frame the last one is reused; stepping back is valid because the empty
        // list has already returned.
        if (at == frames.end())
            --at;
        // The level is taken relative to the loudest frame: 6 dB below it gives about 0.25 at
        // unity gain, and the loudest frame itself gives 0.5.
        const auto diff = (double) at->levelDb - ctx.maxLevel;
        ctx.A[i] = diff <= -100.0 ? 0.0f : (float) (0.5 * std::min (1.0, std::pow (10.0, diff / 20.0)) * gain);
        return;
    }

    const auto& overview = *ctx.extras.overview;
    const auto n = (long) overview.maximum.size();
    const auto binsBetween = [&] (long lo, long hi, float& smallest, float& largest)
    {
        // Both extremes start at zero, so smallest is never positive and largest never negative.
        // Bins without a stored minimum count as zero, which tolerates a minimum list shorter than
        // the maximum list.
        smallest = 0.0f;
        largest = 0.0f;
        for (auto b = lo; b < hi; ++b)
        {
            smallest = std::min (smallest, b < (long) overview.minimum.size() ? overview.minimum[(size_t) b] : 0.0f);
            largest = std::max (largest, overview.maximum[(size_t) b]);
        }
    };
    // The thickness looks at 12 ms or more around the column's centre, so zooming in on single
    // wave cycles does not make the outline follow each zero crossing.
    const auto half = std::max ((s1 - s0) / 2.0, 0.006);
    auto lo = juce::jlimit (0l, n - 1, (long) std::floor ((mid - half) / ctx.binSeconds));
    // At least one bin is read, even when the range is narrower than a bin or lies past the end.
    auto hi = std::max (lo + 1, std::min (n, (long) std::ceil ((mid + half) / ctx.binSeconds)));
    float smallest, largest;
    binsBetween (lo, hi, smallest, largest);
    const auto scale = 0.5 / ctx.peakNorm * gain;
    ctx.A[i] = (float) (std::max (-smallest, largest) * scale);

    const auto* samples = ctx.extras.samples;
    const auto rate = ctx.extras.sampleRate;
    // When a column spans fewer than 1024 samples the bars are read from the samples themselves
    // for finer detail; wider columns use bins, which bounds the work per column. The range is
    // clamped to the buffer, and an empty range leaves both extremes at zero.
    if (samples != nullptr && (s1 - s0) * rate < 1024.0)
    {
        const auto m = (long) samples->size();
        const auto first = juce::jlimit (0l, m, (long) std::floor (s0 * rate));
        const auto last = std::max (first, std::min (m, (long) std::ceil (s1 * rate) + 1));
        smallest = largest = 0.0f;
        for (auto k = first; k < last; ++k)
        {
            smallest = std::min (smallest, (*samples)[(size_t) k]);
            largest = std::max (largest, (*samples)[(size_t) k]);
        }
    }
    else
    {
        lo = juce::jlimit (0l, n - 1, (long) std::floor (s0 / ctx.binSeconds));
        hi = std::max (lo + 1, std::min (n, (long) std::ceil (s1 / ctx.binSeconds)));
        binsBetween (lo, hi, smallest, largest);
    }
    ctx.B[i] = (float) (smallest * scale);
    ctx.C[i] = (float) (largest * scale);
}

/** Half the body's height per column: the loudness around it, tapered at both ends. */
void fillThickness (BodyContext& ctx, size_t count, int colStart, float x0, float xEnd)
{
    const auto& c = ctx.c;
    // The smoothing radius in columns grows as the view zooms in, and is held between 3 and 40.
    auto r = (long) std::lround (0.0075 * c.notes.getWidth() / c.span);
    if (r >= 40)
        r = 40;
    else if (r < 4)
        r = 3;
    ctx.prefix.assign (count + 1, 0.0);
    for (size_t i = 0; i < count; ++i)
        ctx.prefix[i + 1] = ctx.prefix[i] + ctx.A[i];
    // The true ends of the note are used, not the clipped columns, so a note cut off by the view's
    // edge does not taper there.
    const auto noteWidth = xEnd - x0;
    const auto edge = std::min (0.3f * noteWidth, 8.0f);
    for (size_t i = 0; i < count; ++i)
    {
        const auto from = (size_t) std::max ((long) i - r, 0l);
        const auto to = (size_t) std::min ((long) i + r, (long) count - 1);
        // The window shrinks at the ends and is divided by its real size. The limit of 1 matters
        // with high gain, where A can go well above 1, and keeps the body within one row height
        // either side of its centre.
        const auto mean = juce::jlimit (0.0, 1.0, (ctx.prefix[to + 1] - ctx.prefix[from]) / (double) (to - from + 1));
        const auto px = (float) colStart + (float) i + 0.5f;
        // In a 100 px note the taper is 8 px long, so a column centred 2 px from the end gets half
        // its height. Very narrow notes skip the taper, which also avoids dividing by nearly zero.
        const auto taper = edge > 0.5f ? std::sqrt (juce::jlimit (0.0f, 1.0f, std::min (xEnd - px, px - x0) / edge)) : 1.0f;
        // Even silence keeps 14 percent of the row height before tapering, so the note stays
        // visible. A mean of 0.5 gives about 0.67 of the row height.
        ctx.T[i] = (float) ((0.14 + 0.86 * std::pow (mean, 0.7)) * c.rowHeight * taper);
    }
}

// Runs along the upper edge from left to right and back along the lower edge, giving one closed
// shape symmetric about yc. Up to two columns are too few for an outline, so a rounded box at
// least 2 px wide is used.
juce::Path bodyPath (const BodyContext& ctx, size_t count, int colStart, int colEnd, float x0, float xEnd, float yc)
{
    juce::Path path;
    if (count > 2)
    {
        path.startNewSubPath (std::max ((float) colStart - 1.0f, x0), yc);
        for (size_t i = 0; i < count; ++i)
            path.lineTo ((float) colStart + (float) i + 0.5f, yc - ctx.T[i]);
        path.lineTo (std::min ((float) colEnd + 1.0f, xEnd), yc);
        for (auto i = count; i-- > 0;)
            path.lineTo ((float) colStart + (float) i + 0.5f, yc + ctx.T[i]);
        path.closeSubPath();
        return path;
    }
    // The search stops at count, not at the end of T, because T keeps its largest size and holds
    // values of earlier notes beyond that.
    const auto h = count > 0 ? std::max (*std::max_element (ctx.T.begin(), ctx.T.begin() + (long) count), 2.0f)
                             : (float) (0.4 * ctx.c.rowHeight);
    path.addRoundedRectangle (x0, yc - h, std::max (xEnd - x0, 2.0f), 2.0f * h, 2.0f);
    return path;
}

// Dashed box at the note's own start, end and centre, without the playback changes, so the edited
// body can be compared with it.
void paintGhost (juce::Graphics& g, const ViewCanvas& c, const Note& note, bool pitched)
{
    const auto left = c.x (note.start);
    const auto w = c.x (note.end) - left;
    const juce::Rectangle<float> box (left + 0.5f, c.y (pitched ? note.centre + 0.5 : 60.5) + 0.5f,
                                      std::max (w > 2.0f ? w - 1.0f : 1.0f, 0.0f), std::max ((float) c.rowHeight - 1.0f, 0.0f));
    juce::Path outline, dashed;
    outline.addRoundedRectangle (box, 3.0f);
    const float dashes[] = { 3.0f, 3.0f };
    juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (colours::ghost.withAlpha ((juce::uint8) 0xcc));
    g.fillPath (dashed);
}

// Bars share the body's 0.7 power and are scaled so that a peak equal to A reaches the outline T.
// The clip to the body is undone by the saved state on return, so later marks are not cut off.
void paintWaveBars (juce::Graphics& g, const BodyContext& ctx, const juce::Path& body, size_t count, int colStart, float yc,
                    juce::Colour colour, size_t every)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (body);
    g.setColour (colour);
    for (size_t i = 0; i < count; i += every)
    {
        const auto norm = ctx.T[i] / std::max (std::pow (std::max (ctx.A[i], 0.001f), 0.7f), 0.001f);
        const auto top = yc - norm * std::pow (std::max (ctx.C[i], 0.0f), 0.7f);
        const auto bottom = yc + norm * std::pow (std::max (-ctx.B[i], 0.0f), 0.7f);
        if (bottom - top > 0.5f)
            g.fillRect (juce::Rectangle<float> ((float) colStart + (float) i, top, 1.0f, bottom - top));
    }
}

// Finds the pair of stops around t and blends them; t = 0.5 falls between 0.3 and 0.62 and is
// blended by 0.625. The search ends at the last stop, and the clamp holds values outside the table
// at its end colours.
juce::Colour glowColour (const std::array<GlowStop, 5>& stops, float t)
{
    size_t upper = 1;
    while (upper < stops.size() - 1 && t > stops[upper].position)
        ++upper;
    const auto& a = stops[upper - 1];
    const auto& b = stops[upper];
    const auto k = juce::jlimit (0.0f, 1.0f, (t - a.position) / (b.position - a.position));
    return juce::Colour (a.argb).interpolatedWith (juce::Colour (b.argb), k);
}

const juce::PathStrokeType miteredStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

void paintShadedBody (juce::Graphics& g, const BodyContext& ctx, const juce::Path& body, size_t count, int colStart, float yc,
                      bool edited, bool selected)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x47));
    g.fillPath (body, juce::AffineTransform::translation (0.0f, 1.2f));
    const auto& stops = edited ? editedGlow : uneditedGlow;
    // Fourteen copies of the body are stacked, flattened about yc from full height to one fifth.
    // They must go from outside to inside, since each opaque copy covers the middle of the one
    // before.
    for (int i = 0; i < 14; ++i)
    {
        const auto t = (float) i / 13.0f;
        g.setColour (glowColour (stops, t));
        g.fillPath (body, juce::AffineTransform::scale (1.0f, 1.0f - 0.8f * t, 0.0f, yc));
    }
    if (ctx.extras.showWaveform && count >= 3 && ctx.useOverview)
        paintWaveBars (g, ctx, body, count, colStart, yc, juce::Colour (edited ? 0xff6a2404 : 0xff5a0a1c).withAlpha ((juce::uint8) 0x17), 3);
    if (selected)
        g.setColour (theme::editorInk.withAlpha ((juce::uint8) 0xf2));
    else
        g.setColour (juce::Colour (edited ? 0xff7a2804 : 0xff5e0a1e).withAlpha (scaledAlpha (255.0f * 0.95f, 1.0f)));
    g.strokePath (body, miteredStroke (selected ? 1.5f : 0.9f));
}

void paintClassicBody (juce::Graphics& g, const BodyContext& ctx, const juce::Path& body, size_t count, int colStart, float yc,
                       juce::Colour top, juce::Colour bottom, bool editedSure, bool selected, float f)
{
    const auto rowHeight = (float) ctx.c.rowHeight;
    // The gradient spans the full row height either side of yc, not the body's own height, so thin
    // and thick notes have the same colour at the same distance from the centre.
    juce::ColourGradient gradient (withScaledAlpha (top, f), 0.0f, yc - rowHeight, withScaledAlpha (bottom, f), 0.0f,
                                   yc + rowHeight, false);
    if (editedSure)
        gradient.addColour (0.48, juce::Colour (0xffffa332).withAlpha (scaledAlpha (255.0f, f)));
    g.setGradientFill (gradient);
    g.fillPath (body);
    if (ctx.extras.showWaveform && count >= 3 && ctx.useOverview)
        paintWaveBars (g, ctx, body, count, colStart, yc, top.brighter (0.4f).withAlpha (scaledAlpha (255.0f * 0.3f, f)), 1);
    if (selected)
        g.setColour (theme::editorInk.withAlpha ((juce::uint8) 0xf2));
    else
        g.setColour (bottom.darker (0.4f).withAlpha (scaledAlpha (255.0f * 0.8f, f)));
    g.strokePath (body, miteredStroke (selected ? 1.5f : 0.75f));
}

void paintHatch (juce::Graphics& g, const ViewCanvas& c, const juce::Path& body, float x0, float xEnd, float yc, bool selected)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (body);
    g.setColour (theme::editorInk.withAlpha ((juce::uint8) (selected ? 0x4c : 0x29)));
    const auto rowHeight = (float) c.rowHeight;
    // Lines rise at 45 degrees and each reaches two row heights to the right, so the first starts
    // that far left to cover the body's left end. Starting no further left than the visible part
    // avoids a long loop for a note that begins far outside it.
    for (auto x = std::max (x0, c.notes.getX()) - 2.0f * rowHeight; x < std::min (c.notes.getRight(), xEnd); x += 8.0f)
        g.drawLine (x, yc + rowHeight, x + 2.0f * rowHeight, yc - rowHeight, 1.0f);
}

/** A fade's curve from the note's edge to the fade's end, and its square. */
void paintFade (juce::Graphics& g, const ViewCanvas& c, float edgeX, float fadeX, double fadeSeconds, double curve, float yc)
{
    const auto rowHeight = (float) c.rowHeight;
    // Negative for a fade-out, which lets the same steps draw both fades, each running inward from
    // its own edge.
    const auto dx = fadeX - edgeX;
    if (fadeSeconds > 0.0 && std::abs (dx) >= 2.0f)
    {
        const auto pixels = (int) std::abs (dx);
        // About one segment per 3 px, limited to 64: a 30 px fade gets 10 segments, and one under
        // 6 px gets 2.
        const auto n = pixels < 6 ? 2 : std::min (pixels / 3, 64);
        juce::Path fade;
        for (int k = 0; k <= n; ++k)
        {
            const auto u = (float) k / (float) n;
            const juce::Point<float> p (edgeX + dx * u, yc - rowHeight * (float) std::pow (u, curve));
            if (k == 0)
                fade.startNewSubPath (p);
            else
                fade.lineTo (p);
        }
        g.strokePath (fade, miteredStroke (1.25f));
    }
    // Drawn even for a fade of zero length, when it sits at the note's edge. It uses the colour
    // the caller has set.
    g.fillRect (juce::Rectangle<float> (fadeX - 3.0f, yc - rowHeight - 3.0f, 6.0f, 6.0f));
}

void paintSelectionMarks (juce::Graphics& g, const ViewCanvas& c, const Note& note, float x0, float xEnd, float yc, bool gainTool)
{
    const auto rowHeight = (float) c.rowHeight;
    const auto playStart = ViewCanvas::playStart (note);
    const auto playLength = ViewCanvas::playLength (note);
    g.setColour (theme::editorInk.withAlpha ((juce::uint8) 0xcc));
    for (const auto& h : note.handles)
    {
        const auto xs = c.x (playStart + h.source * playLength);
        const auto xp = c.x (playStart + h.playback * playLength);
        // Handle positions are fractions of the played length. The hollow circle and connecting
        // line appear only if the handle has moved by 2 px or more, otherwise they would clutter
        // the filled marker.
        if (std::abs (xs - xp) >= 2.0f)
        {
            g.drawLine (xs, yc - rowHeight, xp, yc - rowHeight, 1.0f);
            g.drawEllipse (xs - 3.0f, yc - rowHeight - 3.0f, 6.0f, 6.0f, 1.0f);
        }
        g.drawLine (xp, yc - rowHeight, xp, yc + rowHeight, 1.0f);
        g.fillEllipse (xp - 3.0f, yc - rowHeight - 3.0f, 6.0f, 6.0f);
    }
    // These edge grips need the 8 px width the caller checks for: at exactly 8 px they touch in
    // the middle without overlapping.
    g.fillRoundedRectangle (x0 + 2.0f, yc - 4.0f, 2.0f, 8.0f, 1.0f);
    g.fillRoundedRectangle (xEnd - 4.0f, yc - 4.0f, 2.0f, 8.0f, 1.0f);
    if (! gainTool)
        return;
    g.setColour (theme::editorInk.withAlpha ((juce::uint8) 0xe6));
    // A fade longer than the played note is cut to its length, so its square stays within the
    // note.
    const auto fadeIn = std::min (note.fadeInSeconds, playLength);
    paintFade (g, c, x0, c.x (playStart + fadeIn), fadeIn, note.fadeCurve, yc);
    const auto fadeOut = std::min (note.fadeOutSeconds, playLength);
    paintFade (g, c, xEnd, c.x (playStart + playLength - fadeOut), fadeOut, note.fadeCurve, yc);
}

juce::String shiftText (double shift)
{
    juce::String text (shift > 0.0 ? "+" : "");
    if (std::abs (shift - std::round (shift)) <= 0.005)
    {
        char general[32];
        std::snprintf (general, sizeof (general), "%g", shift);
        text << general;
    }
    else
        text << juce::String (shift, 2);
    return text + " st";
}

void paintLabels (juce::Graphics& g, const ViewCanvas& c, const Note& note, double shift, bool pitched, float x0, float noteWidth,
                  float yc, float f)
{
    const juce::Rectangle<float> box (x0 + 5.0f, yc - (float) c.rowHeight - 12.0f, noteWidth - 10.0f, 12.0f);
    g.setFont (theme::sans (10.0f));
    // The shift is written out only without a pitched view, since a pitched body already shows it
    // by its height. The width limits here and below drop text that would have too little room.
    if (! pitched && std::abs (shift) >= 0.005 && noteWidth >= 36.0f)
    {
        g.setColour (theme::editorInk.withAlpha (scaledAlpha (255.0f * 0.9f, f)));
        g.drawText (shiftText (shift), box, juce::Justification::centredLeft, true);
    }
    if (std::abs (note.formant) >= 0.01 && noteWidth >= 45.0f)
    {
        g.setColour (theme::editorInk.withAlpha (scaledAlpha (255.0f * 0.85f, f)));
        g.drawText ("F " + juce::String (note.formant, 1) + " st", box, juce::Justification::centredLeft, true);
    }
}

// Decides whether playback differs enough from the source for a ghost to be useful. Pitch must
// move half a step and the start 4 px, so small changes do not put a dashed box around the body.
bool needsGhost (const ViewCanvas& c, const Note& note, double shift, bool pitched)
{
    return ! note.handles.empty() || std::abs (note.attackSpeed - 1.0) > 1e-9 || (pitched && std::abs (shift) >= 0.5)
        || std::abs (c.x (ViewCanvas::playStart (note)) - c.x (note.start)) >= 4.0f || std::abs (note.durationScale - 1.0) > 1e-4;
}

// Returns whether a body was drawn, which feeds the caller's count; a note that shows only its
// ghost returns false.
bool paintNote (juce::Graphics& g, BodyContext& ctx, const Note& note)
{
    const auto& c = ctx.c;
    const auto& extras = ctx.extras;
    const bool unsure = note.confidence < 0.5f;
    if (! c.playbackMeetsView (note) || note.centre <= 0.0f || (unsure && ! extras.showUnsure))
        return false;

    const bool pitched = extras.unpitchedLabel == nullptr;
    const bool selected = isSelected (extras, note);
    const auto shift = noteStep (note) + (selected ? extras.pitchOffset : 0.0);
    const auto f = unsure ? (selected ? 0.7f : 0.45f) : 1.0f;
    // The ghost comes before the cull test because the test uses the shifted height: a body moved
    // out of the repainted area may leave its ghost inside it.
    if (extras.showOriginalCurve && needsGhost (c, note, shift, pitched))
        paintGhost (g, c, note, pitched);

    const auto x0 = c.x (ViewCanvas::playStart (note));
    const auto xEnd = c.x (ViewCanvas::playEnd (note));
    const auto yc = c.y (pitched ? note.centre + shift : note.centre);
    if (std::max (xEnd, c.x (note.end)) < (float) ctx.cull.getX() || std::min (c.x (note.start), x0) > (float) ctx.cull.getRight()
        || yc < (float) ctx.cull.getY() || yc > (float) ctx.cull.getBottom())
        return false;

    const auto noteWidth = xEnd - x0;
    // Only columns in view, plus 8 px each side, are measured, so the cost depends on the view's
    // width and not on the note's length.
    const auto colStart = (int) std::floor (std::max (c.notes.getX() - 8.0f, x0));
    const auto colEnd = (int) std::ceil (std::min (c.notes.getRight() + 8.0f, xEnd));
    const auto count = (size_t) std::max (colEnd - colStart, 0);
    // The columns grow but never shrink, which spares allocations between notes. Entries from
    // count onward are left over from earlier notes and must not be read.
    for (auto* v : { &ctx.A, &ctx.B, &ctx.C, &ctx.T })
        v->resize (std::max (count, v->size()));
    for (size_t i = 0; i < count; ++i)
        fillColumn (ctx, note, i, colStart + (int) i);
    fillThickness (ctx, count, colStart, x0, xEnd);
    const auto body = bodyPath (ctx, count, colStart, colEnd, x0, xEnd, yc);

    const bool edited = isEdited (note, ctx.analysis, selected, extras.pitchOffset);
    const auto top = unsure ? colours::unsureTop : (edited ? editedTop : colours::blobTop);
    const auto bottom = unsure ? colours::unsureBottom : (edited ? editedBottom : colours::blobBottom);

    // The halo is stroked before the body so that it lies underneath, with the wide faint stroke
    // first and the narrower stronger one over it.
    if (selected)
    {
        const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
        g.setColour (theme::editorInk.withAlpha ((juce::uint8) 0x38));
        g.strokePath (body, juce::PathStrokeType (6.0f, curved, juce::PathStrokeType::rounded));
        g.setColour (theme::editorInk.withAlpha ((juce::uint8) 0x59));
        g.strokePath (body, juce::PathStrokeType (3.0f, curved, juce::PathStrokeType::rounded));
    }
    if (extras.ultraNotes && ! unsure)
        paintShadedBody (g, ctx, body, count, colStart, yc, edited, selected);
    else
        paintClassicBody (g, ctx, body, count, colStart, yc, top, bottom, edited && ! unsure, selected, f);
    if (unsure)
        paintHatch (g, c, body, x0, xEnd, yc, selected);
    if (selected && noteWidth >= 8.0f)
        paintSelectionMarks (g, c, note, x0, xEnd, yc, extras.gainTool);
    if (note.hardStart)
    {
        g.setColour (theme::editorInk.withAlpha (scaledAlpha (255.0f * 0.7f, f)));
        const auto rowHeight = (float) c.rowHeight;
        g.fillRect (juce::Rectangle<float> (x0 - 2.0f, yc - 0.6f * rowHeight, 1.0f, 1.2f * rowHeight));
        g.fillRect (juce::Rectangle<float> (x0 + 1.0f, yc - 0.6f * rowHeight, 1.0f, 1.2f * rowHeight));
    }
    paintLabels (g, c, note, shift, pitched, x0, noteWidth, yc, f);
    return true;
}
} // namespace

// Notes are painted in list order, so where bodies overlap the later note is on top.
int paintNoteBodies (juce::Graphics& g,
                     const ViewCanvas& canvas,
                     const std::vector<ManualDocument::Note>& notes,
                     const Analysis* analysis,
                     const ViewExtras& extras)
{
    BodyContext ctx (canvas, analysis, extras);
    const auto* overview = extras.overview;
    // The sample rate must be positive as it is the divisor for the bin length, and the maximum
    // list must not be empty as fillColumn clamps bin indices to its last entry.
    ctx.useOverview = overview != nullptr && extras.sampleRate > 0.0 && ! overview->maximum.empty();
    if (ctx.useOverview)
    {
        ctx.binSeconds = WaveformOverview::blockSize / extras.sampleRate;
        ctx.peakNorm = std::max ((double) overview->displayPeak, 1e-4);
    }
    else if (analysis != nullptr)
        for (const auto& frame : analysis->frames)
            ctx.maxLevel = std::max (ctx.maxLevel, frame.levelDb);
    // Allows for what reaches beyond a body, such as the label that ends 12 px above its row. A
    // row height of 20 enlarges the clip by 56 px on each side.
    const auto grow = (int) std::ceil (2.0 * canvas.rowHeight + 16.0);
    ctx.cull = g.getClipBounds().expanded (grow);

    int drawn = 0;
    for (const auto& note : notes)
        drawn += paintNote (g, ctx, note) ? 1 : 0;
    return drawn;
}
} // namespace kelmora::manual
