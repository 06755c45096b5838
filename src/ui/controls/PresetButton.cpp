/*
 * Paints a button that shows a preset name, a caption and a chevron, handing out the width from
 * the right so that the name gets whatever the other two leave.
 */
#include "ui/controls/PresetButton.h"

#include "ui/controls/ControlPainting.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"

namespace kelmora::ui
{
PresetButton::PresetButton (const juce::String& name) : juce::Button (name)
{
    setTitle (name);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

PresetButton::~PresetButton() = default;

void PresetButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    KelmoraLookAndFeel::drawControlFrame (g, { 0.0f, 0.0f, w, h }, highlighted, down, false, 0.0f, true);

    const auto content = contentBox (w, h, pressOffset (down));
    // The result is used as the width left beside the chevron. If it is 150, the gap leaves 144,
    // the caption takes 60 at the right and the name gets 84; the minimums keep the widths from
    // going below zero.
    float r = drawChevron (g, content);
    r -= std::min (r, 6.0f);
    const float x0 = content.getX(), y = content.getY();

    const float captionWidth = std::min (r, 60.0f);
    drawLine (g, caption, theme::sans (11.0f), theme::textDim, { x0 + r - captionWidth, y, captionWidth, h },
              juce::Justification::right);
    drawLine (g, presetName, theme::sans (13.0f), theme::text, { x0, y, r - captionWidth, h },
              juce::Justification::left, true);

    if (hasKeyboardFocus (false))
        drawFocusRing (g, w, h);
}
} // namespace kelmora::ui
