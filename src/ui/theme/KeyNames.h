#pragma once

#include <juce_core/juce_core.h>

namespace kelmora::ui::theme
{
/** The name that texts give the command modifier (juce::ModifierKeys::commandModifier),
    as this platform's keyboards print it: "Cmd" on macOS, "Ctrl" elsewhere. */
juce::String commandKey();
} // namespace kelmora::ui::theme
