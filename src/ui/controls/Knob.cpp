/*
 * Draws a rotary slider from eased copies of its state and lets its value be typed as well as
 * dragged. Each tick moves the eased position, hover and opacity toward the live slider state, and
 * paint draws the arc and pointer from them, while the number shows the real value at once. Until
 * the first tick the position is negative and paints as an empty arc. A double-click opens the
 * text editor, and Return, Escape and loss of focus all end in finishTyping. One metrics record
 * per size feeds the drag distance, the painting and the value box, so these stay in proportion.
 */
#include "ui/controls/Knob.h"

#include "BinaryData.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
constexpr float kHalfTurn = juce::MathConstants<float>::pi;
// Angles are in radians clockwise from twelve o'clock, so the track runs from -135 to +135
// degrees.
constexpr float kStartAngle = -0.75f * kHalfTurn, kEndAngle = 0.75f * kHalfTurn;
constexpr float kDisabledMix = 0.38f;

const Knob::Metrics kLarge { 96.0f, 40.0f, 30.0f, 5.0f, 20.0f, 1.4f, 3.1f, 16.0f, 200 };
const Knob::Metrics kSmall { 56.0f, 23.0f, 17.0f, 3.5f, 16.0f, 1.0f, 2.2f, 13.5f, 180 };

// The per-frame step of an ease with factor k per 1/60 s.
float easeStep (float k, double interval)
{
    // k is the share of the distance still left after 1/60 s, which makes the speed independent of
    // the frame rate. With k = 0.82, one step at 60 Hz covers 0.18 of the way; at 120 Hz a step
    // covers about 0.095, and two of them add up to the same 0.18.
    return 1.0f - std::pow (k, 60.0f * (float) interval);
}

juce::Colour withClampedAlpha (juce::Colour c, float alpha)
{
    // The limit must come before the cast: an alpha of 1.2 would give 306, which wraps to 50 in
    // eight bits.
    return c.withAlpha ((juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f));
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float endAngle, float thickness)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, kStartAngle, endAngle, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Image decodeBody (const char* data, int size)
{
    auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    // Data that does not decode yields a null image, which callers can detect with isValid.
    return image.isValid() ? image.rescaled (512, 512, juce::Graphics::highResamplingQuality) : juce::Image();
}

// The knob body skin, decoded and rescaled once per program run.
const juce::Image& machinedKnobBody()
{
    // Function-local statics put off the decoding until the first paint that needs a body. Both
    // skins are decoded then, so a later theme change only picks the other one; the dark body
    // stands in when the light one is not valid.
    static const juce::Image dark = decodeBody (BinaryData::knobbody_png, BinaryData::knobbody_pngSize);
    static const juce::Image light = decodeBody (BinaryData::knobbodylight_png, BinaryData::knobbodylight_pngSize);
    return theme::isLight() && light.isValid() ? light : dark;
}
} // namespace

const Knob::Metrics& Knob::metricsFor (Size s)
{
    return s == Size::large ? kLarge : kSmall;
}

Knob::Knob (const juce::String& knobName, Size knobSize, const theme::Motion& m)
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox), name (knobName), size (knobSize), motion (m)
{
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setMouseDragSensitivity (metricsFor (size).dragDistance);
    // Dragging is absolute by default; holding Shift swaps to velocity mode with a sensitivity of
    // 0.25.
    setVelocityModeParameters (0.25, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false); // focus from the keyboard only
    setTitle (name);

    editor.setJustification (juce::Justification::centred);
    editor.setSelectAllWhenFocused (true);
    editor.setTitle (name + " value");
    applyEditorColours();
    editor.onReturnKey = [this] { finishTyping (true); };
    editor.onEscapeKey = [this] { finishTyping (false); };
    editor.onFocusLost = [this] { finishTyping (true); };
    addChildComponent (editor);
}

Knob::~Knob() = default;

// The editor stores its own copies of these colours, whereas paint reads the palette each time.
// They are therefore set in the constructor and again whenever the look and feel changes.
void Knob::applyEditorColours()
{
    editor.setColour (juce::TextEditor::backgroundColourId, theme::surface);
    editor.setColour (juce::TextEditor::textColourId, theme::text);
    editor.setColour (juce::TextEditor::highlightColourId, theme::accent.withAlpha ((juce::uint8) 0x59));
    editor.setColour (juce::TextEditor::outlineColourId, theme::accent);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, theme::accent);
}

bool Knob::tick()
{
    // The proportion includes the slider's skew, so the arc agrees with the drag position even on
    // a non-linear range.
    const float target = (float) valueToProportionOfLength (getValue());
    const float old = shown + hover + enabledMix;
    const double dt = motion.interval;

    // The position jumps on the first tick, with reduced motion, and while the button is held so
    // that the arc does not lag behind the hand. Otherwise it eases: going from 0.2 to 0.7 at 60
    // Hz, the first step reaches 0.29.
    if (shown < 0.0f || isMouseButtonDown() || motion.reduceMotion)
        shown = target;
    else
        shown += (target - shown) * easeStep (0.82f, dt);

    const bool enabled = isEnabled();
    hover += ((enabled && isMouseOverOrDragging() ? 1.0f : 0.0f) - hover) * easeStep (0.6f, dt);
    enabledMix += ((enabled ? 1.0f : kDisabledMix) - enabledMix) * easeStep (0.7f, dt);

    // paint reads the blend directly from the motion record; this copy exists only to notice a
    // change. It starts at -1, so a blend of 0 or more counts as a change on the first tick.
    const bool bypassMoved = std::abs (motion.bypassBlend - bypass) > 0.001f;
    bypass = motion.bypassBlend;
    // An exponential ease comes ever closer to its target without landing on it, so the small
    // threshold is what ends the repainting once the knob has settled.
    return bypassMoved || std::abs (shown + hover + enabledMix - old) > 1e-4f;
}

juce::Rectangle<float> Knob::valueBox() const
{
    // A 120 by 160 large knob gets an 84 by 20 box at x 18, y 140. If the knob is lower than the
    // band, the box keeps its height and is centred over the knob: at height 10 it starts at y -5.
    const float w = (float) getWidth(), h = (float) getHeight();
    const float bw = std::min (w, 84.0f), bh = metricsFor (size).valueBand;
    const float fit = std::min (h, bh);
    return { (w - bw) / 2.0f, h - fit + (fit - bh) / 2.0f, bw, bh };
}

void Knob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    // Elsewhere on the knob the double-click keeps its usual Slider meaning, a reset if a return
    // value has been set.
    if (! valueBox().contains (e.position))
    {
        juce::Slider::mouseDoubleClick (e);
        return;
    }
    typing = true;
    // TextEditor applies a font to text added afterwards, so the font is set before the text.
    editor.setFont (theme::medium (metricsFor (size).valueFont));
    editor.setText (getTextFromValue (getValue()) + unit, false);
    editor.setBounds (valueBox().toNearestInt());
    // The editor must be visible before it can take the keyboard focus.
    editor.setVisible (true);
    editor.grabKeyboardFocus();
}

void Knob::finishTyping (bool commit)
{
    if (! typing)
        return;
    // Cleared before anything else, because hiding the focused editor below can fire onFocusLost
    // and re-enter this method; the check above then returns at once. This also keeps Escape from
    // being followed by a commit.
    typing = false;
    const auto entered = editor.getText().trim();
    // Limiting before the comparison turns an entry beyond the range into the nearest end: 250 on
    // a 0 to 100 range becomes 100, and if the knob is already at 100 no gesture is sent.
    const double value = juce::jlimit (getMinimum(), getMaximum(), getValueFromText (entered));
    if (commit && entered.isNotEmpty() && value != getValue())
    {
        // The host sees a typed value as one gesture, like a drag.
        juce::Slider::ScopedDragNotification gesture (*this);
        // Sent synchronously so that listeners get the value before the gesture object ends the
        // drag.
        setValue (value, juce::sendNotificationSync);
    }
    editor.setVisible (false);
}

void Knob::focusGained (FocusChangeType cause)
{
    focusRing = cause != focusChangedByMouseClick;
    repaint();
}

void Knob::focusLost (FocusChangeType)
{
    focusRing = false;
    repaint();
}

void Knob::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    applyEditorColours();
}

// The first matching state wins: disabled, then pressed, then hovered or emphasised, then rest.
// Bypass fades the last two toward the neutral stroke colour, while a pressed knob keeps its full
// colour even when bypassed.
juce::Colour Knob::arcColour (bool enabled, bool active, bool pressed) const
{
    const float bb = motion.bypassBlend;
    if (! enabled)
        return theme::strokeStrong;
    if (active && pressed)
        return theme::accentHover;
    if (active || emphasised)
        return theme::accent.interpolatedWith (theme::strokeStrong, bb);
    return theme::knobArcRest.interpolatedWith (theme::strokeStrong, bb);
}

// Paints from back to front, so the order of the blocks matters: the halos lie under the track,
// the value arc over it, and the body and pointer on top.
void Knob::paint (juce::Graphics& g)
{
    const auto& m = metricsFor (size);
    const float w = (float) getWidth(), h = (float) getHeight();
    const float p = juce::jlimit (0.0f, 1.0f, shown);
    const bool pressed = isMouseButtonDown();
    const bool enabled = isEnabled();
    const bool active = enabled && (pressed || isMouseOver (true));
    const float bb = motion.bypassBlend;
    const float R = m.trackRadius, B = m.bodyRadius, T = m.track;

    const float cx = w / 2.0f;
    // Centres the dial between the 14 px label and the value band. A large knob 160 px high gets
    // 14 + 15 + 48 = 77.
    const float cy = 14.0f + (h - 14.0f - m.valueBand - m.dial) / 2.0f + m.dial / 2.0f;
    const auto arc = arcColour (enabled, active, pressed);

    // The layer fades the knob as one picture; fading each stroke separately would let the
    // overlapping ones show through. Nearly opaque knobs skip it, and the same flag must guard the
    // matching end call.
    const bool layered = enabledMix < 0.999f;
    if (layered)
        g.beginTransparencyLayer (enabledMix);

    g.setColour (theme::textDim);
    g.setFont (theme::label (10.5f));
    // The inset narrows the band from the right only, so the centred label moves left by half of
    // it.
    g.drawText (name.toUpperCase(), juce::Rectangle<float> (0.0f, 0.0f, std::max (0.0f, w - (float) labelInset), 14.0f),
                juce::Justification::centred, false);

    if (hover > 0.01f)
    {
        g.setColour (theme::hoverFill.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (hover * theme::hoverFill.getAlpha()))));
        g.fillEllipse (juce::Rectangle<float> (2.0f * (R + 4.0f), 2.0f * (R + 4.0f)).withCentre ({ cx, cy }));
    }

    float glow = 0.0f;
    if (emphasised && enabled)
    {
        // The glow grows with the value and disappears as bypass comes in.
        glow = p * (1.0f - bb);
        if (glow > 0.004f)
        {
            const float rG = R + 8.0f + 18.0f * glow;
            juce::ColourGradient gradient (arc.withAlpha (0.0f), cx, cy, arc.withAlpha (0.0f), cx + rG, cy, true);
            // Gradient stops are fractions of the outer radius. For a large knob with glow 0.5, rG
            // is 57: the colour stays clear up to 35/57, peaks at 40/57 on the track with alpha
            // 0.20, and is clear again at the rim.
            gradient.addColour ((R - T) / rG, arc.withAlpha (0.0f));
            gradient.addColour (R / rG, withClampedAlpha (arc, 0.08f + 0.24f * glow));
            g.setGradientFill (gradient);
            g.fillEllipse (juce::Rectangle<float> (2.0f * rG, 2.0f * rG).withCentre ({ cx, cy }));
        }
        else
        {
            // Zeroed so that the halo choice below treats a negligible glow as none and can use
            // the hover halo.
            glow = 0.0f;
        }
    }

    g.setColour (theme::knobTrackShadow);
    strokeArc (g, cx, cy, R, kEndAngle, T + 5.0f);
    g.setColour (theme::knobTrack);
    strokeArc (g, cx, cy, R, kEndAngle, T);

    // Maps 0, 0.5 and 1 to -135, 0 and +135 degrees; the arc and the pointer share this angle.
    const float theta = p * 1.5f * kHalfTurn - 0.75f * kHalfTurn;
    // Near zero the arc is left out, since its rounded ends would still show as a dot.
    if (p > 0.004f)
    {
        // Halo strength: the glow takes precedence, then hover, otherwise none. A glow of 0.5
        // gives 0.43, with the wider outer stroke at half of that.
        const float a = glow > 0.0f ? 0.18f + 0.5f * glow : active ? 0.22f * (1.0f - bb) : 0.0f;
        if (a > 0.0f)
        {
            g.setColour (withClampedAlpha (arc, 0.5f * a));
            strokeArc (g, cx, cy, R, theta, T + 10.0f + 3.0f * glow);
            g.setColour (withClampedAlpha (arc, a));
            strokeArc (g, cx, cy, R, theta, T + 2.5f);
        }
        g.setColour (arc);
        strokeArc (g, cx, cy, R, theta, T);
        const auto core = active ? juce::Colour (0xffff9da0) : juce::Colours::white.withAlpha ((juce::uint8) 0x8c);
        g.setColour (core.interpolatedWith (theme::strokeStrong, bb));
        strokeArc (g, cx, cy, R, theta, m.core);
    }

    // Sizes the square image so that a disc spanning 65% of it has radius B; for B = 30 the side
    // is about 92.3.
    const float S = 2.0f * B / 0.65f;
    g.setColour (juce::Colours::black); // opaque: the body is drawn at opacity 1
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto& body = machinedKnobBody();
    theme::drawPrescaled (g, body, body.getBounds(), { cx - S / 2.0f, cy - S / 2.0f, S, S });

    // The pointer turns about a point slightly above the image's middle, about 4.5 px on a large
    // knob. Angle 0 points up, hence sine for x and negated cosine for y, and the 0.95 flattens
    // its path a little.
    const juce::Point<float> pivot (cx, cy - S / 2.0f + 0.451117f * S);
    const juce::Point<float> direction (std::sin (theta), -0.95f * std::cos (theta));
    const juce::Line<float> pointer (pivot + direction * (0.55f * B), pivot + direction * (0.86f * B));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    {
        juce::Path line;
        line.startNewSubPath (pointer.getStart());
        line.lineTo (pointer.getEnd());
        const auto stroke = [&g, &line] (float thickness)
        { g.strokePath (line, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)); };
        // The wider dark stroke goes first and remains visible as a 0.75 px outline around the
        // pointer.
        stroke (m.pointer + 1.5f);
        g.setColour (theme::text);
        stroke (m.pointer);
    }

    // Passing false counts only focus on the knob itself, so the ring is not drawn while the child
    // editor has it.
    if (focusRing && hasKeyboardFocus (false))
    {
        g.setColour (theme::accent);
        g.drawEllipse (juce::Rectangle<float> (2.0f * (R + 6.0f), 2.0f * (R + 6.0f)).withCentre ({ cx, cy }), 2.0f);
    }

    if (minLabel.isNotEmpty() || maxLabel.isNotEmpty())
    {
        g.setColour (theme::textFaint);
        g.setFont (theme::label (9.5f));
        // The track ends lie about 0.71 R below the centre, so this puts the captions just under
        // them.
        const float y = cy + 0.72f * R + 6.0f;
        g.drawText (minLabel, juce::Rectangle<float> (cx - R - 22.0f, y, 40.0f, 12.0f), juce::Justification::centred, false);
        g.drawText (maxLabel, juce::Rectangle<float> (cx + R - 18.0f, y, 40.0f, 12.0f), juce::Justification::centred, false);
    }

    paintValueText (g, cx, pressed);

    if (layered)
        g.endTransparencyLayer();
}

// The number in the knob's number font, its unit (what follows the first
// space, "%" or letter) smaller and dimmer beside it, centred as one line.
void Knob::paintValueText (juce::Graphics& g, float cx, bool pressed)
{
    const auto& m = metricsFor (size);
    const float h = (float) getHeight();
    const auto whole = (getTextFromValue (getValue()) + unit).trim();

    // "12.5 ms" splits at index 4 into "12.5" and "ms". A text that starts with a letter, such as
    // "Off", splits at 0 and is drawn whole in the number font. Only ASCII letters count as the
    // start of a unit.
    int split = -1;
    for (int i = 0; i < whole.length(); ++i)
    {
        const auto c = whole[i];
        if (c == ' ' || c == '%' || (c < 128 && juce::CharacterFunctions::isLetter (c)))
        {
            split = i;
            break;
        }
    }
    const bool hasUnit = split > 0;
    const auto number = hasUnit ? whole.substring (0, split).trim() : whole;
    const auto unitText = hasUnit ? whole.substring (split).trim() : juce::String();

    const auto numberFont = theme::medium (m.valueFont);
    const auto unitFont = theme::sans (0.72f * m.valueFont);
    const float nw = numberFont.getStringWidthFloat (number);
    // The 2 px gap is part of the unit's width, so number and unit are centred together.
    const float uw = hasUnit ? unitFont.getStringWidthFloat (unitText) + 2.0f : 0.0f;
    const float x0 = cx - (nw + uw) / 2.0f;
    const auto centredLeft = juce::Justification::centredLeft;

    g.setFont (numberFont);
    g.setColour (pressed ? theme::accentText : theme::text);
    g.drawText (number, juce::Rectangle<float> (x0, h - m.valueBand, nw + 1.0f, m.valueBand), centredLeft, false);
    if (hasUnit)
    {
        g.setFont (unitFont);
        g.setColour (theme::textDim);
        g.drawText (unitText, juce::Rectangle<float> (x0 + nw + 2.0f, h - m.valueBand + 1.0f, uw, m.valueBand), centredLeft, false);
    }
}
} // namespace kelmora::ui
