/*
 * Lays the messages out once in the constructor to find the panel's height, then again at each
 * paint in the current text colour.
 */
#include "ui/workspace/StatusMessagePanel.h"

#include "ui/theme/Palette.h"

#include <cmath>

namespace kelmora::ui
{
StatusMessagePanel::StatusMessagePanel (const juce::StringArray& messages)
{
    setTitle ("Status");
    setDescription (messages.joinIntoString ("\n"));
    text.setText (messages.joinIntoString ("\n"));
    text.setFont (juce::Font (13.0f));
    text.setLineSpacing (3.0f);
    text.setWordWrap (juce::AttributedString::byWord);
    textLayout.createLayout (text, (float) (panelWidth - 2 * padding));
    // Rounded up so the last line fits: a text 40.2 high gives 41 + 28 = 69.
    setSize (panelWidth, (int) std::ceil (textLayout.getHeight()) + 2 * padding);
}

juce::Rectangle<float> StatusMessagePanel::textArea() const
{
    return getLocalBounds().toFloat().reduced ((float) padding);
}

void StatusMessagePanel::paint (juce::Graphics& g)
{
    // The colour is the palette's as it is now: the layout is drawn in it afresh.
    juce::AttributedString coloured (text);
    // Only the copy is coloured; its width equals the constructor's, so the lines wrap as
    // measured.
    coloured.setColour (theme::text);
    juce::TextLayout shown;
    shown.createLayout (coloured, textArea().getWidth());
    shown.draw (g, textArea());
}
} // namespace kelmora::ui
