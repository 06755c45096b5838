/*
 * Turns live pitch readings into an animated dial in two halves that meet in a plain state struct.
 * Each frame, step eases that state toward the readings and reports whether a repaint is
 * worthwhile; paint later draws from the same state and changes only the scratch. The halo's shape
 * is worked out once in step as offsets around a circle, and paint reuses them for all nine rings.
 * Both halves rely on the unit circle built by the Scratch constructor.
 */
#include "ui/controls/BlueAuraRenderer.h"

#include "ui/controls/CircularAnalyser.h"
#include "ui/controls/ControlPainting.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <cmath>

namespace kelmora::ui
{
const juce::Colour BlueAuraRenderer::ink { 0xff08111d };
const juce::Colour BlueAuraRenderer::cyan { 0xff4dd8ff };
const juce::Colour BlueAuraRenderer::blue { 0xff268fff };
const juce::Colour BlueAuraRenderer::steel { 0xff718b9f };
const juce::Colour BlueAuraRenderer::valueText { 0xffedf6ff };
const juce::Colour BlueAuraRenderer::labelText { 0xffadbfce };

namespace
{
// Must stay a power of two: indices wrap with & (kPoints - 1), which equals a modulo only then.
constexpr int kPoints = BlueAuraState::points;
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
const juce::Point<float> kCentre { 382.0f, 124.0f };

// jlimit lets a NaN through because both its comparisons fail, so readings pass through here
// before they are clamped.
float finiteOr (float v, float fallback)
{
    return std::isfinite (v) ? v : fallback;
}

// Eases value toward target with time constant tau, landing on it once close.
void ease (float& value, float target, double dt, double tau)
{
    // The exponential makes the motion independent of the frame rate: with tau 0.08 s, a 1/60 s
    // frame covers about 19 % of the gap.
    value += (target - value) * (float) (1.0 - std::exp (-dt / tau));
    // Landing exactly on the target ends the tail of tiny changes, so sameVisibleState can find a
    // settled dial and repaints stop.
    if (std::abs (value - target) < 0.0001f)
        value = target;
}

// The point at a clockwise angle (radians from 12 o'clock) and radius about the centre.
juce::Point<float> polar (float angle, float radius)
{
    return { kCentre.x + radius * std::sin (angle), kCentre.y - radius * std::cos (angle) };
}

void drawLabel (juce::Graphics& g, const juce::String& s, const juce::Font& font, juce::Colour colour, juce::Rectangle<float> box,
           juce::Justification justification = juce::Justification::centred)
{
    drawLine (g, s, font, colour, box, justification, true);
}

void fillEllipse (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    g.setColour (colour);
    g.fillEllipse (box);
}

void fillEllipse (juce::Graphics& g, juce::Rectangle<float> box, const juce::ColourGradient& gradient)
{
    g.setGradientFill (gradient);
    g.fillEllipse (box);
}

void outlineEllipse (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour, float width)
{
    g.setColour (colour);
    g.drawEllipse (box, width);
}

bool sameArray (const std::array<float, kPoints>& a, const std::array<float, kPoints>& b)
{
    for (int i = 0; i < kPoints; ++i)
        if (std::abs (a[(size_t) i] - b[(size_t) i]) > 0.000001f)
            return false;
    return true;
}

// Leaves out the history and the clocks, which reach the screen only through the fields compared
// here. A new field that paint reads must be added, or a change in it alone will not cause a
// repaint.
bool sameVisibleState (const BlueAuraState& a, const BlueAuraState& b)
{
    const auto near = [] (float x, float y) { return std::abs (x - y) <= 0.000001f; };
    return a.note == b.note && a.target == b.target && a.voiced == b.voiced && a.outOfRange == b.outOfRange
           && a.status == b.status && near (a.energy, b.energy) && near (a.glow, b.glow) && near (a.shownCents, b.shownCents)
           && near (a.rawCents, b.rawCents) && near (a.lock, b.lock) && sameArray (a.displacement, b.displacement);
}
} // namespace

// Point i lies i / 128 of a turn clockwise from the top, so index 32 is 3 o'clock, about (1, 0).
// Since y grows downward it holds the negated cosine, a sign that step depends on.
BlueAuraRenderer::Scratch::Scratch()
{
    for (int i = 0; i < kPoints; ++i)
    {
        const float t = (float) i * kTwoPi / (float) kPoints;
        unitCircle[(size_t) i] = { std::sin (t), -std::cos (t) };
    }
    for (size_t i = 0; i < 9; ++i)
        paths[i].preallocateSpace (592);
    paths[9].preallocateSpace (1544);
    paths[10].preallocateSpace (56);
}

void BlueAuraRenderer::reset (BlueAuraState& state)
{
    state = BlueAuraState();
}

bool BlueAuraRenderer::step (BlueAuraState& state, const Scratch& scratch, const theme::Live& live,
                             const theme::Motion& motion, float& paintedBypass)
{
    const BlueAuraState before = state;
    const double dt = juce::jlimit (0.0, 0.1, std::isfinite (motion.interval) ? motion.interval : 0.0);
    const bool reduce = motion.reduceMotion;
    const float level = juce::jlimit (0.0f, 1.0f, finiteOr (live.inputLevel, 0.0f));
    const float clarity = juce::jlimit (0.0f, 1.0f, finiteOr (live.clarity, 0.0f));
    // A NaN in cents fails the <= test and so counts as unvoiced, which keeps it out of the eased
    // cents. Low clarity overrides the detector's own voiced flag.
    const bool voiced = live.voiced && clarity >= 0.4f && std::abs (live.cents) <= 12000.0f;

    // Maps -60 dB to 0 and -6 dB to 1: a level of 0.05 is about -26 dB and gives 34 / 54, roughly
    // 0.63. The threshold keeps log10 away from zero.
    const float levelNorm = level > 0.0001f ? juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (level) + 60.0f) / 54.0f) : 0.0f;
    ease (state.energy, levelNorm, dt, levelNorm > state.energy ? 0.025 : 0.2);
    ease (state.glow, voiced ? clarity : 0.0f, dt, 0.07);
    const bool wasVoiced = state.voiced;
    state.voiced = voiced;

    bool cleared = false;
    if (voiced)
    {
        // A new note or a fresh onset jumps, because cents are relative to the nearest note:
        // gliding from +45 on one note to -45 on the next would sweep the pointer across the whole
        // scale for a small change of pitch.
        if (reduce || live.note != state.note || ! wasVoiced)
            state.shownCents = live.cents;
        else
            ease (state.shownCents, live.cents, dt, 0.035);
        state.rawCents = live.cents;
        state.note = live.note;
        state.target = live.target >= 0 && live.target <= 127 ? live.target : -1;
        state.unvoicedTime = 0.0;
        if (reduce)
            state.lock = 1.0f;
        else
            ease (state.lock, 1.0f, dt, 0.06);
        state.outOfRange = std::abs (live.cents) > 50.0f;
        state.silentTime = 0.0;
    }
    else
    {
        state.target = -1;
        // Dropouts are bridged in stages: the readout holds for 0.1 s, then fades with lock, and
        // is cleared at 0.35 s. By then the fade has run about three time constants, so little is
        // left to cut off.
        state.unvoicedTime += dt;
        if (state.unvoicedTime > 0.1)
        {
            if (reduce)
                state.lock = 0.0f;
            else
                ease (state.lock, 0.0f, dt, 0.08);
        }
        if (state.unvoicedTime >= 0.35)
        {
            state.shownCents = state.rawCents = state.lock = 0.0f;
            state.note = -1;
        }
        state.outOfRange = false;
        if (level > 0.0001f)
            state.silentTime = 0.0;
        else
            state.silentTime += dt;
        // Silence means no voicing and a level at or below the threshold for 0.45 s. Clearing the
        // history too stops old sound from shaping the halo when input returns.
        if (state.silentTime >= 0.45)
        {
            cleared = true;
            state.energy = state.glow = 0.0f;
            state.history.fill (0.0f);
        }
    }

    // History: one sample of the level every 1/30 s.
    state.sampleClock += dt;
    constexpr double samplePeriod = 1.0 / 30.0;
    if (state.sampleClock >= samplePeriod)
    {
        state.sampleClock = std::fmod (state.sampleClock, samplePeriod);
        state.historyIndex = (state.historyIndex + 1) & (kPoints - 1);
        state.history[(size_t) state.historyIndex] = state.energy;
    }
    // Subtracting this mean leaves only the variations, so a steady level does not push the whole
    // halo outward.
    float mean = 0.0f;
    for (float h : state.history)
        mean += h;
    mean /= (float) kPoints;

    // Halo: the smoothed history around the ring plus two slow standing waves,
    // turned with the pitch error. sin 3θ, sin 5θ and cos 5θ come from the
    // unit circle (sin t, -cos t), so no trigonometry runs per point.
    const float tilt = juce::jlimit (-2.618f, 2.618f, finiteOr (state.shownCents * juce::MathConstants<float>::pi / 60.0f, 0.0f));
    // The tilt is pi / 60 radians, or 3 degrees, per cent, the same as the tick scale, so its
    // limit of 2.618 is reached at 50 cents.
    const float sinTilt = std::sin (tilt), cosTilt = std::cos (tilt);
    const auto h = [&state] (std::int64_t k) { return state.history[(size_t) (k & (kPoints - 1))]; };
    for (int i = 0; i < kPoints; ++i)
    {
        auto& d = state.displacement[(size_t) i];
        if (cleared || reduce)
        {
            d = 0.0f;
            continue;
        }
        // Point 0 gets the newest sample and point 1 the oldest, because the slot after the newest
        // is the next to be overwritten; clockwise from there the samples grow newer again.
        const std::int64_t k = (state.historyIndex + i) & (kPoints - 1);
        // The weights add up to 9. Indices past either end wrap in h, so the window also blends
        // newest and oldest samples across the seam at the top.
        const float smoothed = (h (k - 2) + 2.0f * h (k - 1) + 3.0f * h (k) + 2.0f * h (k + 1) + h (k + 2)) / 9.0f;
        const float sin3 = scratch.unitCircle[(size_t) ((3 * i) & (kPoints - 1))].x;
        const auto five = scratch.unitCircle[(size_t) ((5 * i) & (kPoints - 1))];
        const float sin5PlusTilt = five.x * cosTilt - five.y * sinTilt; // sin 5θ cos tilt + cos 5θ sin tilt
        const float target = juce::jlimit (-1.0f, 1.0f, state.energy * (0.65f * (smoothed - mean) + 0.25f * sin3 + 0.15f * sin5PlusTilt));
        ease (d, target, dt, 0.08);
    }

    // The first match wins, so bypass hides a voiced reading. Decaying energy or a note still held
    // through a dropout counts as listening, so the pill does not fall back to no input too early.
    if (motion.bypassBlend > 0.5f)
        state.status = 3;
    else if (voiced)
        state.status = 2;
    else if (level > 0.0001f || state.energy > 0.001f || state.note >= 0)
        state.status = 1;
    else
        state.status = 0;

    const bool changed = ! sameVisibleState (before, state) || std::abs (paintedBypass - motion.bypassBlend) > 0.001f;
    paintedBypass = motion.bypassBlend;
    return changed;
}

// Works back to front: each disc covers the middle of what lies below and leaves a rim showing, so
// the order of the calls forms the bevels. The result is cached by paint, so nothing here may
// depend on the animated state.
void BlueAuraRenderer::paintStaticLayer (juce::Graphics& g)
{
    using G = juce::ColourGradient;
    fillEllipse (g, { 279.0f, 23.0f, 206.0f, 206.0f }, juce::Colour (0xb203070d));

    G bezel (juce::Colour (0xff354d63), 340.0f, 24.0f, juce::Colour (0xff0c1622), 414.0f, 225.0f, false);
    bezel.addColour (0.36, juce::Colour (0xff17283a));
    bezel.addColour (0.74, juce::Colour (0xff0b1521));
    fillEllipse (g, { 281.0f, 23.0f, 202.0f, 202.0f }, bezel);
    outlineEllipse (g, { 281.5f, 23.5f, 201.0f, 201.0f }, juce::Colour (0x804a657b), 0.8f);

    fillEllipse (g, { 283.5f, 25.5f, 197.0f, 197.0f }, juce::Colour (0xff050c15));
    fillEllipse (g, { 285.5f, 27.5f, 193.0f, 193.0f }, G (juce::Colour (0xff122237), 382.0f, 28.0f, ink, 382.0f, 220.0f, false));
    outlineEllipse (g, { 285.0f, 27.0f, 194.0f, 194.0f }, juce::Colour (0xa62c465d), 0.8f);
    outlineEllipse (g, { 292.0f, 34.0f, 180.0f, 180.0f }, juce::Colour (0x8c253d53), 0.6f);

    // One cent is 3 degrees, so the scale spans 300 degrees and leaves a gap of 60 at the bottom.
    // The remainder test holds for negative c too: -30 % 10 is 0.
    for (int c = -50; c <= 50; c += 2)
    {
        const bool major = c % 10 == 0;
        const float a = juce::degreesToRadians (3.0f * (float) c);
        g.setColour (juce::Colour (c == 0 ? 0xffc7dfee : major ? 0xff8298ac : 0xff465b70));
        g.drawLine ({ polar (a, major ? 104.0f : 109.0f), polar (a, 115.0f) }, c == 0 ? 1.8f : 1.0f);
    }

    drawLabel (g, "0", theme::mono (8.5f), labelText, { 369.0f, 0.0f, 26.0f, 9.0f });
    drawLabel (g, "-50", theme::mono (8.5f), labelText, { 303.0f, 227.0f, 32.0f, 11.0f });
    drawLabel (g, "+50", theme::mono (8.5f), labelText, { 429.0f, 227.0f, 32.0f, 11.0f });
    drawLabel (g, "FLAT", theme::label (8.5f), labelText, { 228.0f, 111.0f, 36.0f, 14.0f }, juce::Justification::centredRight);
    drawLabel (g, "SHARP", theme::label (8.5f), labelText, { 500.0f, 111.0f, 40.0f, 14.0f }, juce::Justification::centredLeft);

    outlineEllipse (g, { 322.0f, 64.0f, 120.0f, 120.0f }, juce::Colour (0xff1c344a), 1.0f);
    fillEllipse (g, { 324.0f, 66.0f, 116.0f, 116.0f }, juce::Colour (0xff030a13));
    fillEllipse (g, { 326.0f, 68.0f, 112.0f, 112.0f }, G (juce::Colour (0xff425d75), 357.0f, 68.0f, juce::Colour (0xff132438), 400.0f, 180.0f, false));
    G well (juce::Colour (0xff1c344c), 367.0f, 70.0f, juce::Colour (0xff09131f), 392.0f, 179.0f, false);
    well.addColour (0.48, juce::Colour (0xff122438));
    fillEllipse (g, { 327.3f, 69.3f, 109.4f, 109.4f }, well);
    fillEllipse (g, { 327.5f, 69.5f, 109.0f, 109.0f }, G (juce::Colour (0x128bc7ea), 364.0f, 89.0f, juce::Colours::transparentBlack, 407.0f, 143.0f, true));

    juce::Path highlight;
    highlight.startNewSubPath (polar (-1.0f, 55.2f));
    for (float a = -0.95f; a < 0.8f; a += 0.05f)
        highlight.lineTo (polar (a, 55.2f));
    highlight.lineTo (polar (0.8f, 55.2f));
    g.setColour (juce::Colour (0x389cd7f5));
    g.strokePath (highlight, juce::PathStrokeType (0.7f));
}

void BlueAuraRenderer::paint (juce::Graphics& g, int width, int height, const BlueAuraState& state, Scratch& scratch,
                              const theme::Motion& motion)
{
    if (width < 1 || height < 1)
        return;
    // The smaller ratio keeps the whole design visible and the spare room is split evenly: 1528 x
    // 390 gives a scale of 1.5, a drawn width of 1146 and 191 units on either side.
    const float s = std::min ((float) width / 764.0f, (float) height / 260.0f);
    if (s <= 0.0f)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (s).translated (((float) width - 764.0f * s) / 2.0f, ((float) height - 260.0f * s) / 2.0f));

    const float bypass = juce::jlimit (0.0f, 1.0f, finiteOr (motion.bypassBlend, 0.0f));
    const auto cyanMix = cyan.interpolatedWith (steel, bypass);
    const auto blueMix = blue.interpolatedWith (steel, bypass);
    const float dim = 1.0f - 0.4f * bypass;

    // Static layer, cached at the physical pixel size (quantised to 1/64).
    const float q = (float) juce::roundToInt (64.0f * juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor())) / 64.0f;
    // The scale behind q is read after the transform is added, so it includes the fit to the
    // component. At q = 1.5 the image is 480 x 357 pixels; rounding q spares a rebuild for tiny
    // scale changes.
    const int iw = (int) std::ceil (320.0f * q), ih = (int) std::ceil (238.0f * q);
    const juce::Rectangle<float> staticArea (222.0f, 0.0f, 320.0f, 238.0f);
    if (! scratch.staticImage.isValid() || scratch.staticImage.getWidth() != iw || scratch.staticImage.getHeight() != ih)
    {
        scratch.staticImage = juce::Image (juce::Image::ARGB, iw, ih, true);
        juce::Graphics layer (scratch.staticImage);
        // Shifts the area's left edge, x = 222, to 0 before scaling. Using iw and ih instead of q
        // makes the drawing fill the rounded-up image exactly.
        layer.addTransform (juce::AffineTransform::translation (-222.0f, 0.0f).scaled ((float) iw / 320.0f, (float) ih / 238.0f));
        paintStaticLayer (layer);
    }
    if (scratch.staticImage.isValid())
    {
        g.setOpacity (1.0f);
        g.setColour (juce::Colours::black);
        g.drawImage (scratch.staticImage, staticArea);
    }
    else
    {
        paintStaticLayer (g);
    }

    const auto d = [&state] (int k)
    {
        const float v = state.displacement[(size_t) (k & (kPoints - 1))];
        return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
    };
    const float e = juce::jlimit (0.0f, 1.0f, state.energy);
    const juce::ColourGradient ringGradient (blueMix, 317.0f, 64.0f, cyanMix, 447.0f, 184.0f, false);
    for (int i = 0; i < 9; ++i)
    {
        // w is 1 for the middle ring and 0 for the innermost and outermost, which makes the middle
        // one strongest; base spreads the rings over radii 74 to 84.
        const float f = (float) i / 8.0f, w = 1.0f - std::abs (2.0f * f - 1.0f), base = 74.0f + 10.0f * f;
        auto& ring = scratch.paths[(size_t) i];
        ring.clear();
        for (int k = 0; k < kPoints; ++k)
        {
            // Mixing in the displacement i points ahead makes the rings differ instead of being
            // scaled copies. The clamp keeps them between the confidence arc at 60 and the
            // pointer, which starts at 90.
            const float r = juce::jlimit (72.0f, 86.0f, base + 5.0f * (0.8f * d (k) + 0.2f * d (k + i)));
            const auto p = kCentre + scratch.unitCircle[(size_t) k] * r;
            if (k == 0)
                ring.startNewSubPath (p);
            else
                ring.lineTo (p);
        }
        ring.closeSubPath();
        if (i == 4)
        {
            g.setColour (cyanMix.withAlpha ((1.0f - 0.5f * bypass) * (0.025f + 0.065f * e)));
            g.strokePath (ring, juce::PathStrokeType (3.0f));
        }
        const float alpha = ((0.4f * w + 0.15f) * e + 0.12f * w + 0.08f) * dim;
        auto gradient = ringGradient;
        // multiplyOpacity changes the gradient in place, hence the copy for each ring; on a shared
        // one the alphas would compound.
        gradient.multiplyOpacity (alpha);
        g.setGradientFill (gradient);
        g.strokePath (ring, juce::PathStrokeType (0.6f + 0.3f * w, juce::PathStrokeType::curved));
    }

    const float glow = juce::jlimit (0.0f, 1.0f, state.glow);
    if (glow > 0.0f)
    {
        auto& arc = scratch.paths[9];
        arc.clear();
        arc.startNewSubPath (kCentre + scratch.unitCircle[0] * 60.0f);
        // Whole points come first, then the exact end: a glow of 0.3 reaches point 38 at 106.9
        // degrees, and the last line goes on to 108. At 1, index 128 wraps to 0 and the arc closes
        // at the top.
        const int whole = std::min (kPoints, (int) (glow * (float) kPoints));
        for (int k = 1; k <= whole; ++k)
            arc.lineTo (kCentre + scratch.unitCircle[(size_t) (k & (kPoints - 1))] * 60.0f);
        arc.lineTo (polar (glow * kTwoPi, 60.0f));
        g.setColour (cyanMix.withAlpha (0.75f - 0.3f * bypass));
        g.strokePath (arc, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (state.voiced && state.note >= 0 && state.note <= 127 && std::isfinite (state.rawCents) && std::isfinite (state.shownCents))
    {
        const float cents = state.outOfRange ? (state.rawCents < 0.0f ? -50.0f : 50.0f) : state.shownCents;
        // The clamp matters in range as well: shownCents may still be easing down from 80 when the
        // live reading is already 20.
        const float a = juce::degreesToRadians (juce::jlimit (-150.0f, 150.0f, 3.0f * cents));
        g.setColour (cyanMix.withAlpha (0.13f * dim));
        g.drawLine ({ polar (a, 90.0f), polar (a, 103.0f) }, 5.0f);
        g.setColour (cyanMix);
        g.drawLine ({ polar (a, 91.0f), polar (a, 103.0f) }, 1.8f);
        if (state.outOfRange)
        {
            const auto p = polar (a, 98.0f);
            const juce::Point<float> radial (std::sin (a), -std::cos (a));
            // The clockwise tangent, reversed for flat readings, so the triangle's tip points off
            // the end of the scale.
            const auto t = juce::Point<float> (std::cos (a), std::sin (a)) * (state.rawCents >= 0.0f ? 1.0f : -1.0f);
            auto& triangle = scratch.paths[10];
            triangle.clear();
            triangle.addTriangle (p + t * 5.0f, p - t * 1.5f + radial * 3.0f, p - t * 1.5f - radial * 3.0f);
            g.fillPath (triangle);
        }
    }

    drawLabel (g, "INPUT", theme::label (8.5f), labelText, { 326.0f, 81.0f, 112.0f, 12.0f });
    drawLabel (g, "VS NEAREST NOTE", theme::label (7.5f), labelText, { 329.0f, 155.0f, 106.0f, 12.0f });

    const float lockFade = state.note >= 0 && state.note <= 127 && std::isfinite (state.rawCents) ? juce::jlimit (0.0f, 1.0f, state.lock) : 0.0f;
    const juce::Rectangle<float> noteBox (330.0f, 94.0f, 104.0f, 44.0f), centsBox (330.0f, 138.0f, 104.0f, 17.0f);
    drawLabel (g, CircularAnalyser::noReadingText(), theme::medium (34.0f), labelText.withMultipliedAlpha (1.0f - lockFade), noteBox);
    drawLabel (g, CircularAnalyser::noReadingText(), theme::mono (11.0f), labelText.withMultipliedAlpha (1.0f - lockFade), centsBox);
    if (lockFade > 0.0f)
    {
        drawLabel (g, CircularAnalyser::noteName (state.note), theme::medium (34.0f),
              valueText.interpolatedWith (labelText, 0.25f * bypass).withMultipliedAlpha (lockFade), noteBox);
        // Rounds the raw cents, so the number does not lag as the pointer does: 12.5 shows as +13
        // c and -12.5 as -13 c, while zero gets no sign.
        const long rounded = std::lround (state.rawCents); // halves away from zero
        drawLabel (g, (rounded > 0 ? "+" : "") + juce::String ((int) rounded) + " c", theme::mono (11.0f),
              cyanMix.interpolatedWith (valueText, 0.55f).withMultipliedAlpha (lockFade), centsBox);
    }

    g.setColour (cyanMix.withAlpha (dim * (0.35f * e + 0.16f)));
    const float heights[] = { 2.4f, 3.2f, 4.0f, 3.2f, 2.4f };
    for (int i = 0; i < 5; ++i)
    {
        // The bars stand on y = 174 and keep one unit of height in silence; at e = 0.5 the middle
        // one is 3 high.
        const float bh = heights[i] * e + 1.0f;
        g.fillRect (juce::Rectangle<float> (375.0f + 3.0f * (float) i - 0.75f, 174.0f - bh, 1.5f, bh));
    }

    if (state.voiced && state.target >= 0 && state.target <= 127 && bypass <= 0.5f)
        drawLabel (g, "TARGET " + CircularAnalyser::noteName (state.target), theme::label (8.0f), labelText, { 338.0f, 215.0f, 88.0f, 12.0f });

    const juce::Rectangle<float> pill (335.0f, 238.0f, 94.0f, 20.0f);
    g.setColour (juce::Colour (0xff101d2b));
    g.fillRoundedRectangle (pill, 10.0f);
    g.setColour (juce::Colour (0xff2c4257));
    g.drawRoundedRectangle ({ 335.5f, 238.5f, 93.0f, 19.0f }, 10.0f, 1.0f);
    // Indexed by the status codes that step assigns, so both must keep the same order.
    static const char* const statusTexts[] = { "No input", "Listening", "Tracking", "Bypassed" };
    const int status = juce::jlimit (0, 3, state.status);
    drawLabel (g, statusTexts[status], theme::sans (10.0f), status == 2 ? cyanMix : labelText, pill);
}
} // namespace kelmora::ui
