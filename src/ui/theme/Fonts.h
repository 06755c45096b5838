#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelmora::ui::theme
{
/*
    The interface's faces, embedded with the program: Geist Regular, Medium and
    SemiBold and Geist Mono Regular. Each is created from its embedded data on first
    use. A face that cannot be created falls back to the default font (for mono: the
    platform's monospaced font) at the asked height. Message thread only.
*/

/** SemiBold when bold, else Regular. */
juce::Font sans (float size, bool bold = false);

/** Medium, for the knobs and the live displays. */
juce::Font medium (float size);

/** Geist Mono Regular. */
juce::Font mono (float size);

/** Regular, slightly spaced out (extra kerning 0.06), for small captions. */
juce::Font label (float size);

/** The Regular face itself (null when it could not be created): the look-and-feel
    installs it as its default sans-serif typeface. */
juce::Typeface::Ptr regularTypeface();
} // namespace kelmora::ui::theme
