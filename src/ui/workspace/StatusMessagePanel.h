#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The whole of the status line, opened by a click on it: each message on a line of its
    own, wrapped at the panel's width, the panel as tall as the text. Its colours follow
    the palette when painted. Message thread only.
*/
class StatusMessagePanel final : public juce::Component
{
public:
    static constexpr int panelWidth = 380, padding = 14;

    explicit StatusMessagePanel (const juce::StringArray& messages);

    /** The text as laid out in the panel. */
    const juce::TextLayout& layout() const noexcept { return textLayout; }

    /** Where the text is drawn. */
    juce::Rectangle<float> textArea() const;

    void paint (juce::Graphics&) override;

private:
    juce::AttributedString text;
    juce::TextLayout textLayout;
};
} // namespace kelmora::ui
