#pragma once

#include "ui/radial/RadialIcon.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace kelmora::ui
{
/** One chip of a tool's arc in the radial note menu. A plain value: the model
    builder fills it, the menu only reads it and calls its functions (each may
    be empty and is checked before a call). */
struct RadialAction
{
    RadialAction() = default;
    RadialAction (juce::String labelIn, juce::String hintIn, RadialIcon iconIn, bool enabledIn, std::function<void()> runIn,
                  juce::String valueIn = {}, bool staysOpenIn = false, std::function<void()> previewIn = {})
        : label (std::move (labelIn)), hint (std::move (hintIn)), icon (iconIn), enabled (enabledIn), run (std::move (runIn)),
          value (std::move (valueIn)), staysOpen (staysOpenIn), preview (std::move (previewIn))
    {
    }

    juce::String label;                 ///< chip text; the roll remembers the last applied action by it
    juce::String hint;                  ///< tip while hovered or focused
    RadialIcon icon {};
    bool enabled = false;               ///< disabled chips are dimmed and do nothing
    std::function<void()> run;          ///< performs the action
    juce::String value;                 ///< value text, e.g. the result of one step
    bool staysOpen = false;             ///< applying leaves the menu open
    std::function<void()> preview;      ///< shows the effect on the notes before applying
};
} // namespace kelmora::ui
