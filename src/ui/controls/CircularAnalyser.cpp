/*
 * Shows the live pitch reading in one of three interchangeable faces, with a row of twelve note
 * keys under the 3D dial. Each call of advanceFrame moves the selected style's state toward the
 * live readings and requests repaints; paint then draws that style from the same state. The
 * classic face and the dial share one pair of eased values, while the aura has a state and easing
 * of its own. Clicks merely call back to the owner, and the keys change their look when setScale
 * brings a new mask.
 */
#include "ui/controls/CircularAnalyser.h"

#include "dsp/NoteNames.h"
#include "ui/controls/ControlPainting.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
constexpr juce::uint16 kWhiteKeys = 0xAB5; // C D E F G A B
const char* const kClassicTip = "Pitch error relative to the nearest note. Right-click to edit scale notes.";
const char* const kAuraTip = "Pitch: nearest chromatic note on the A4 reference grid. Inner arc: detector confidence. "
                             "Halo: input level history, not a spectrum. Right-click to edit scale notes.";

// Counts the white keys below a pitch class, which is a white key's position in its row: for F (5)
// bits 0, 2 and 4 are set, so the index is 3.
int whiteIndex (int pitchClass)
{
    int index = 0;
    for (int k = 0; k < pitchClass; ++k)
        index += (kWhiteKeys >> k) & 1;
    return index;
}

// A point of the classic face at a clockwise angle (degrees) and radius.
juce::Point<float> facePoint (float degrees, float radius)
{
    const float a = juce::degreesToRadians (degrees);
    return { 382.0f + radius * std::sin (a), 124.0f - radius * std::cos (a) };
}

// One line of the face's text, cut with an ellipsis when too long.
void centredText (juce::Graphics& g, const juce::String& s, const juce::Font& font, juce::Colour colour,
                  juce::Rectangle<float> box, juce::Justification justification = juce::Justification::centred)
{
    drawLine (g, s, font, colour, box, justification, true);
}

float ease (float k, double dt)
{
    return 1.0f - std::pow (k, 60.0f * (float) dt);
}
} // namespace

// ---------------------------------------------------------------------------
CircularAnalyser::NoteButton::NoteButton() : juce::Button ({}) {}

CircularAnalyser::NoteButton::~NoteButton() = default;

void CircularAnalyser::NoteButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    // Row and column select the cap: white on, black on or off, by normal, hovered or pressed.
    const int row = on ? (isBlack ? 1 : 0) : 2;
    const int column = down ? 2 : highlighted ? 1 : 0;

    auto cap = getLocalBounds().toFloat().reduced (1.0f);
    // The two units taken off the bottom leave room for the shadow and the 1.5 unit drop when
    // pressed. A 26 high key has a cap from 1 to 23, or 2.5 to 24.5 when down.
    cap = cap.withHeight (std::max (0.0f, cap.getHeight() - 2.0f));
    if (down)
        cap = cap.translated (0.0f, 1.5f);

    const bool skinned = theme::drawNoteCap (g, cap, row, column);
    if (! skinned)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (down ? 0x26 : 0x4c)));
        g.fillRoundedRectangle (cap.translated (0.0f, down ? 0.5f : 1.5f), 6.0f);
        const float bright = highlighted && ! down ? 1.12f : 1.0f;
        juce::Colour top = theme::noteOffTop, bottom = theme::noteOffBottom;
        if (on)
        {
            top = juce::Colour (isBlack ? 0xff168474 : 0xff1a9483);
            bottom = juce::Colour (isBlack ? 0xff0f6154 : 0xff12705f);
        }
        g.setGradientFill (juce::ColourGradient::vertical (top.withMultipliedBrightness (bright), cap.getY(),
                                                          bottom.withMultipliedBrightness (bright), cap.getBottom()));
        g.fillRoundedRectangle (cap, 6.0f);
        // The highlight is inset by 6 on each side, so a narrower cap would give it no width.
        if (cap.getWidth() > 12.0f)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (on ? 0x29 : 0x0f)));
            g.fillRect (cap.getX() + 6.0f, (float) juce::roundToInt (cap.getY() + 1.0f), cap.getWidth() - 12.0f, 1.0f);
        }
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
        g.drawRoundedRectangle ({ cap.getX() + 0.5f, cap.getY() + 0.5f, cap.getWidth() - 1.0f, cap.getHeight() - 1.0f }, 6.0f, 1.0f);
    }

    if (hasKeyboardFocus (false))
    {
        g.setColour (juce::Colour (0xff4de0c8));
        g.drawRoundedRectangle (cap.translated (-0.5f, -0.5f).withSize (cap.getWidth() + 1.0f, cap.getHeight() + 1.0f), 6.5f, 1.5f);
    }

    g.setFont (theme::sans (isBlack ? 11.5f : 13.0f, true));
    g.setColour (on ? juce::Colours::white : theme::textDim);
    g.drawText (getButtonText(), cap, juce::Justification::centred, false);

    // The root mark stays visible, only dimmer, when the root itself is not in the scale.
    if (isRoot)
    {
        if (skinned)
        {
            theme::drawNoteLed (g, { cap.getRight() - 5.5f, cap.getY() + 5.5f }, on ? 1.0f : 0.6f);
        }
        else
        {
            g.setColour (juce::Colour (on ? 0xf24de0c8 : 0x994de0c8));
            g.fillRoundedRectangle ({ cap.getX() + 0.32f * cap.getWidth(), cap.getBottom() - 5.5f, 0.36f * cap.getWidth(), 2.0f }, 1.0f);
        }
    }
}

// The keys paint unclipped, so what they draw may reach past their bounds. Repainting the parent a
// little beyond the key renews that border as well.
void CircularAnalyser::NoteButton::buttonStateChanged()
{
    if (auto* parent = getParentComponent())
    {
        const auto area = getBounds().expanded (6).getIntersection (parent->getLocalBounds());
        if (! area.isEmpty())
            parent->repaint (area);
    }
}

// ---------------------------------------------------------------------------
CircularAnalyser::CircularAnalyser (const theme::Motion& m) : motion (m)
{
    setTitle ("Live pitch analyser");
    setTooltip (kClassicTip);
    for (int k = 0; k < 12; ++k)
    {
        auto& key = keys[(size_t) k];
        const juce::String name (dsp::note::pitchClassName (k));
        key.setButtonText (name);
        key.isBlack = name.contains ("#");
        key.setTitle ("Scale note " + name);
        key.setTooltip ("Click to add or remove " + name + " from the scale (a custom scale).");
        // A click only reports the pitch class. The key does not toggle itself; its state follows
        // when setScale is called with the changed mask.
        key.onClick = [this, k]
        {
            if (onNoteClicked)
                onNoteClicked (k);
        };
        keyMenus[(size_t) k] = std::make_unique<SecondaryClick> (key, [this, &key]
                                                                 {
                                                                     if (onRightClick)
                                                                         onRightClick (key);
                                                                 });
        key.setPaintingIsUnclipped (true);
        key.setWantsKeyboardFocus (true);
        // Added hidden, since the keys belong to the 3D dial alone; setStyle shows them.
        addChildComponent (key);
    }
}

CircularAnalyser::~CircularAnalyser() = default;

CircularAnalyser::Style CircularAnalyser::styleFromSetting (const juce::String& setting)
{
    if (setting == "blueAura")
        return Style::blueAura;
    if (setting == "dial3d")
        return Style::dial3d;
    return Style::classic;
}

void CircularAnalyser::setStyle (const juce::String& setting)
{
    setStyle (styleFromSetting (setting));
}

void CircularAnalyser::setStyle (Style newStyle)
{
    // Selecting the current style again must not restart its animation. A real change resets both
    // animated states, so the new face starts from rest.
    if (newStyle == style)
        return;
    style = newStyle;
    BlueAuraRenderer::reset (auraState);
    dialState = Dial3DState();
    setTooltip (style == Style::blueAura ? kAuraTip : kClassicTip);
    for (auto& key : keys)
        key.setVisible (style == Style::dial3d);
    repaint();
}

void CircularAnalyser::setScale (juce::uint16 mask, int root)
{
    if (mask == shownMask && root == shownRoot)
        return;
    shownMask = mask;
    shownRoot = root;
    for (int k = 0; k < 12; ++k)
    {
        auto& key = keys[(size_t) k];
        // Bit k of the mask stands for pitch class k. Sending no notification matters: a notified
        // change would act as a click, and onClick would report an edit nobody made.
        key.setToggleState (((mask >> k) & 1) != 0, juce::dontSendNotification);
        key.setTitle ("Scale note " + key.getButtonText() + (k == root ? " (root)" : ""));
        key.isRoot = k == root;
        // The key cannot notice a change of isRoot by itself, so it is repainted here even if its
        // toggle state stayed the same.
        key.repaint();
    }
}

void CircularAnalyser::advanceFrame()
{
    const double dt = motion.interval;
    if (style == Style::blueAura)
    {
        if (! isVisible())
            BlueAuraRenderer::reset (auraState);
        else if (BlueAuraRenderer::step (auraState, aura, live, motion, auraPaintedBypass))
            repaint();
        // The aura eases the raw readings itself, so the shared values below stand still while it
        // is selected.
        return;
    }

    // Without a voiced reading the target is 0, so the needle value drifts back to centre and
    // starts from there at the next onset.
    const float centsTarget = live.voiced ? live.cents : 0.0f;
    if (motion.reduceMotion)
        smoothedCents = centsTarget;
    else
        smoothedCents += (centsTarget - smoothedCents) * ease (0.7f, dt);

    const float levelTarget = std::isfinite (live.inputLevel) ? std::max (0.0f, live.inputLevel) : 0.0f;
    smoothedLevel += (levelTarget - smoothedLevel) * ease (0.7f, dt);

    if (style == Style::dial3d)
        dial.step (dialState, live, smoothedCents, smoothedLevel, motion, isVisible(), *this, dialArea());
    else if (style == Style::classic && isVisible() && ! getLocalBounds().isEmpty())
        repaint();
}

void CircularAnalyser::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && onRightClick)
        onRightClick (*this);
}

void CircularAnalyser::visibilityChanged()
{
    if (isVisible())
        return;
    BlueAuraRenderer::reset (auraState);
    dialState = Dial3DState();
    dial.painted = Dial3DRenderer::PaintedDial(); // the next dial step after showing requests its regions
}

juce::Rectangle<int> CircularAnalyser::dialArea() const
{
    // The bottom 62 units are kept for the keys: a height of 260 leaves 198 for the dial, and one
    // below 62 leaves an empty area, not a negative height.
    return { 0, 0, getWidth(), std::max (getHeight(), 62) - 62 };
}

void CircularAnalyser::resized()
{
    // Seven white keys of 46 with six gaps of 4 make 346, which is centred here.
    const int left = (getWidth() - 346) / 2, height = getHeight();
    for (int k = 0; k < 12; ++k)
    {
        auto& key = keys[(size_t) k];
        // A black key takes its place from the white key before it, k - 1. C# spans 31 to 65, so
        // its centre at 48 lies in the middle of the gap between C, ending at 46, and D, starting
        // at 50.
        if (((kWhiteKeys >> k) & 1) != 0)
            key.setBounds (left + 50 * whiteIndex (k), height - 28, 46, 26);
        else
            key.setBounds (left + 31 + 50 * whiteIndex (k - 1), height - 58, 34, 26);
    }
}

void CircularAnalyser::paint (juce::Graphics& g)
{
    switch (style)
    {
        case Style::classic: paintClassic (g); break;
        case Style::blueAura: BlueAuraRenderer::paint (g, getWidth(), getHeight(), auraState, aura, motion); break;
        case Style::dial3d: dial.paint (g, dialArea(), live, smoothedCents, smoothedLevel, dialState, motion); break;
    }
}

juce::String CircularAnalyser::noteName (int note)
{
    // Note 60 gives C4 and note 0 gives C-1. The note must not be negative, because % would then
    // yield a negative pitch class.
    return juce::String (dsp::note::pitchClassName (note % 12)) + juce::String (note / 12 - 1);
}

juce::String CircularAnalyser::noReadingText()
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
}

juce::String CircularAnalyser::classicNoteText (bool voiced, int note)
{
    return voiced ? noteName (note) : noReadingText();
}

juce::String CircularAnalyser::classicCentsText (bool voiced, float cents)
{
    if (! voiced)
        return noReadingText();
    // The plus sign starts above 0.5, where the rounded number becomes positive: 0.4 shows as 0 c
    // and 0.6 as +1 c.
    return (cents > 0.5f ? "+" : "") + juce::String (juce::roundToInt (cents)) + " c";
}

void CircularAnalyser::paintClassic (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float s = std::min (w / 764.0f, h / 260.0f);
    if (s <= 0.0f)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (s).translated ((w - 764.0f * s) / 2.0f, (h - 260.0f * s) / 2.0f));

    const float bypass = motion.bypassBlend;
    const bool valid = live.voiced;
    const auto accentMix = theme::accent.interpolatedWith (theme::strokeStrong, bypass);

    const juce::Rectangle<float> face (290.0f, 32.0f, 184.0f, 184.0f);
    g.setGradientFill (juce::ColourGradient (theme::classicFaceTop, 382.0f, 30.0f, theme::classicFaceBottom, 382.0f, 220.0f, false));
    g.fillEllipse (face);
    g.setColour (theme::panelEdge);
    g.drawEllipse (face, 1.0f);

    for (int c = -50; c <= 50; c += 2)
    {
        const float a = 3.0f * (float) c;
        g.setColour (c == 0 ? theme::text : theme::strokeStrong);
        g.drawLine ({ facePoint (a, c % 10 == 0 ? 104.0f : 108.0f), facePoint (a, 115.0f) }, c == 0 ? 2.0f : 1.2f);
    }

    juce::Path inTune;
    // At 3 degrees per cent, 15 degrees either way marks 5 cents as in tune. The steps of 0.05
    // radians need not land on the end, so that point is added separately.
    const float from = juce::degreesToRadians (-15.0f), to = juce::degreesToRadians (15.0f);
    inTune.startNewSubPath (facePoint (-15.0f, 92.0f));
    for (float a = from + 0.05f; a < to; a += 0.05f)
        inTune.lineTo (facePoint (juce::radiansToDegrees (a), 92.0f));
    inTune.lineTo (facePoint (15.0f, 92.0f));
    g.setColour (accentMix.withAlpha ((juce::uint8) (valid ? 0xe6 : 0x73)));
    g.strokePath (inTune, juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (valid)
    {
        // The needle uses the eased cents, the text below the live ones, so the number can run
        // ahead of the needle. -20 cents is -60 degrees, and the clamp stops it at the end marks.
        const float a = juce::jlimit (-150.0f, 150.0f, 3.0f * smoothedCents);
        g.setColour (accentMix);
        g.drawLine ({ facePoint (a, 73.0f), facePoint (a, 101.0f) }, 2.4f);
    }

    g.setColour (juce::Colour (0xff08090a));
    g.fillEllipse (323.0f, 65.0f, 118.0f, 118.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff25282e), 382.0f, 68.0f, juce::Colour (0xff121315), 382.0f, 180.0f, false));
    g.fillEllipse (326.0f, 68.0f, 112.0f, 112.0f);
    g.setColour (theme::capEdge);
    g.drawEllipse ({ 326.5f, 68.5f, 111.0f, 111.0f }, 1.3f);

    const auto readout = valid ? theme::displayText : theme::displayMuted;
    centredText (g, "INPUT", theme::label (8.5f), theme::displayDim, { 326.0f, 82.0f, 112.0f, 12.0f });
    centredText (g, classicNoteText (valid, live.note), theme::medium (34.0f), readout, { 326.0f, 98.0f, 112.0f, 43.0f });
    centredText (g, classicCentsText (valid, live.cents), theme::mono (11.0f), readout, { 326.0f, 141.0f, 112.0f, 18.0f });
    centredText (g, "VS NEAREST NOTE", theme::label (7.5f), theme::displayFaint, { 326.0f, 156.0f, 112.0f, 12.0f });
    centredText (g, "0", theme::mono (9.0f), theme::textDim, { 369.0f, 0.0f, 26.0f, 12.0f });
    centredText (g, "-50", theme::mono (9.0f), theme::textDim, { 305.0f, 222.0f, 32.0f, 12.0f });
    centredText (g, "+50", theme::mono (9.0f), theme::textDim, { 427.0f, 222.0f, 32.0f, 12.0f });
    centredText (g, "FLAT", theme::label (8.5f), theme::textDim, { 228.0f, 111.0f, 36.0f, 14.0f }, juce::Justification::centredRight);
    centredText (g, "SHARP", theme::label (8.5f), theme::textDim, { 500.0f, 111.0f, 40.0f, 14.0f }, juce::Justification::centredLeft);

    const juce::Rectangle<float> pill (335.0f, 238.0f, 94.0f, 20.0f);
    g.setColour (theme::raised);
    g.fillRoundedRectangle (pill, 10.0f);
    g.setColour (theme::stroke);
    g.drawRoundedRectangle ({ 335.5f, 238.5f, 93.0f, 19.0f }, 10.0f, 1.0f);
    // Bypass takes precedence over a voiced reading. Testing the eased level lets Unvoiced linger
    // after the input stops: from 0.1 it takes about 20 frames at 60 Hz to fall below the
    // threshold.
    const char* status = bypass > 0.5f ? "Bypassed" : valid ? "Voice detected" : smoothedLevel > 0.0001f ? "Unvoiced" : "No input";
    centredText (g, status, theme::sans (10.0f), valid ? theme::accentText.interpolatedWith (theme::text, bypass) : theme::textDim, pill);
}
} // namespace kelmora::ui
