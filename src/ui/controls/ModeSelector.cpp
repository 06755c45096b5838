/*
 * Shows a three-way choice whose state comes from a parameter. A click only writes to the
 * parameter; the attachment then calls back, and that callback updates the segments and the
 * selected index, so host automation takes the same path as a click. The per-frame step slides the
 * highlight toward the selected segment, and paint draws it beneath the child buttons.
 */
#include "ui/controls/ModeSelector.h"

#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

#include <cmath>

namespace kelmora::ui
{
ModeSelector::ModeSelector (juce::RangedAudioParameter& parameter, const theme::Motion& m)
    : motion (m), attachment (parameter, [this] (float value) { parameterChanged (value); }, nullptr)
{
    for (int i = 0; i < 3; ++i)
    {
        auto& button = segment (i);
        button.getProperties().set ("segment", true);
        button.getProperties().set ("solidOn", true);
        button.setRadioGroupId (28894);
        button.setTitle ("Mode: " + button.getButtonText());
        button.setWantsKeyboardFocus (true);
        button.setMouseClickGrabsKeyboardFocus (false);
        // The attachment takes the plain parameter value, not a normalised one, so the index is
        // passed as it is.
        button.onClick = [this, i] { attachment.setValueAsCompleteGesture ((float) i); };
        addAndMakeVisible (button);
    }
    setTitle ("Correction mode");
    // Comes last because it runs parameterChanged at once, which needs the segments set up and the
    // members declared after the attachment initialised.
    attachment.sendInitialUpdate();
}

// The attachment is declared after the segments, so it detaches from the
// parameter before they go.
ModeSelector::~ModeSelector() = default;

juce::TextButton& ModeSelector::segment (int index)
{
    return index == 0 ? naturalButton : index == 1 ? balancedButton : hardButton;
}

void ModeSelector::parameterChanged (float value)
{
    // Rounding and limiting give a valid segment index for whatever value arrives: 1.6 selects 2,
    // and 3 also selects 2.
    selected = juce::jlimit (0, 2, juce::roundToInt (value));
    for (int i = 0; i < 3; ++i)
        segment (i).setToggleState (i == selected, juce::dontSendNotification);
    repaint();
}

void ModeSelector::stepHighlight()
{
    // Read from the layout at each step, so the highlight also follows a resize.
    const float target = (float) segment (selected).getX();
    const float before = highlightX;
    // At 60 Hz each eased step covers 22% of the distance: from x 2 toward 102, the first reaches
    // 24.
    if (highlightX < 0.0f || motion.reduceMotion)
        highlightX = target;
    else
        highlightX += (target - highlightX) * (1.0f - std::pow (0.78f, 60.0f * (float) motion.interval));
    if (std::abs (highlightX - before) > 0.05f)
        repaint();
}

void ModeSelector::resized()
{
    const int b = std::max (0, getWidth() - 4), hh = std::max (0, getHeight() - 4);
    // Two 2 px gaps are taken off before dividing. A width of 200 gives 64 px segments at x 2, 68
    // and 134; any remainder of the division stays empty at the right.
    const int c = (b - 4) / 3;
    int x = 2, left = b;
    for (int i = 0; i < 3; ++i)
    {
        const int take = std::min (left, c);
        segment (i).setBounds (x, 2, take, hh);
        x += take;
        left -= take;
        const int gap = std::min (left, 2);
        x += gap;
        left -= gap;
    }
}

void ModeSelector::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto b0 = naturalButton.getBounds().toFloat();
    // The segments have equal widths, so the first one supplies the highlight's size, and its
    // position until the highlight has been placed.
    const float hx = highlightX < 0.0f ? b0.getX() : highlightX;
    const juce::Rectangle<float> highlight (hx, b0.getY(), b0.getWidth(), b0.getHeight());
    const auto fill = theme::accent.interpolatedWith (theme::strokeStrong, motion.bypassBlend);

    // The well is drawn first so that the highlight lies on it. If either call returns false, the
    // flat version below repaints the whole area.
    if (theme::drawButtonCap (g, { 0.0f, 0.0f, w, h }, theme::ButtonCap::well)
        && theme::drawButtonCap (g, highlight, theme::ButtonCap::normal))
    {
        // Inset by 1 px so that the edge of the cap stays visible around the colour.
        g.setColour (fill);
        g.fillRoundedRectangle ({ hx + 1.0f, b0.getY() + 1.0f, std::max (0.0f, b0.getWidth() - 2.0f),
                                  std::max (0.0f, b0.getHeight() - 2.0f) },
                                5.0f);
        return;
    }

    g.setColour (theme::base);
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 7.0f);
    g.setColour (theme::stroke);
    g.drawRoundedRectangle ({ 0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f) }, 7.0f, 1.0f);
    g.setColour (fill);
    g.fillRoundedRectangle (highlight, 5.0f);
}
} // namespace kelmora::ui
