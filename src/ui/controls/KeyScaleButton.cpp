/*
 * Paints two texts side by side, the key and then the scale, in the room left beside a chevron.
 * The texts are plain fields read at each paint, so whoever changes them must also call repaint().
 */
#include "ui/controls/KeyScaleButton.h"

#include "ui/controls/ControlPainting.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"

namespace kelmora::ui
{
KeyScaleButton::KeyScaleButton (const juce::String& name) : juce::Button (name)
{
    setTitle (name);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

KeyScaleButton::~KeyScaleButton() = default;

void KeyScaleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    KelmoraLookAndFeel::drawControlFrame (g, { 0.0f, 0.0f, w, h }, highlighted, down, false, 0.0f, true);

    const auto content = contentBox (w, h, pressOffset (down));
    // The chevron goes first because its result limits the width of both texts.
    const float r = drawChevron (g, content);
    const float x0 = content.getX(), y = content.getY();

    const auto keyFont = theme::sans (13.5f, true);
    // The key takes its room first, with a gap of 8: if r is 100 and the key measures 20, kw is 28
    // and the scale gets 72. The cap at r keeps the scale's width from going negative.
    const float kw = std::min (r, keyFont.getStringWidthFloat (keyText) + 8.0f);
    drawLine (g, keyText, keyFont, scaleText == "Chromatic" ? theme::textFaint : theme::text, { x0, y, kw, h },
              juce::Justification::left);
    drawLine (g, scaleText, theme::sans (13.5f), theme::peakIn, { x0 + kw, y, r - kw, h }, juce::Justification::left, true);

    if (hasKeyboardFocus (false))
        drawFocusRing (g, w, h);
}
} // namespace kelmora::ui
