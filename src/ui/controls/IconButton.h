#pragma once

#include "ui/theme/Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    A button showing one of the theme's icons on a button cap: the preset arrows,
    save and settings. With Icon::search it is the Scale Finder button: the
    finder's lamp picture in a square-ish button, and in a button more than twice
    as wide as tall the picture with the button's name beside it inside a
    gradient outline. Message thread only.
*/
class IconButton : public juce::Button
{
public:
    IconButton (const juce::String& name, theme::Icon icon);
    ~IconButton() override;

    theme::Icon icon;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    void paintFinderPicture (juce::Graphics&, juce::Rectangle<float> area, bool lit, juce::Colour fallback);
    void paintWideFinder (juce::Graphics&, juce::Point<float> offset, bool highlighted, bool disabled);

    JUCE_DECLARE_NON_COPYABLE (IconButton)
};
} // namespace kelmora::ui
