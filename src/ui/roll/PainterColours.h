/*
 * Fixed ARGB constants, fully opaque (alpha 0xff); drawing code thins them with withAlpha where it
 * needs to. Being inline, they can be included from several source files without duplicate
 * definitions.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelmora::manual::painterColours
{
// The Manual view's own colours: the same in both palettes.
inline const juce::Colour keyWhite { 0xffd9dadd };
inline const juce::Colour keyBlack { 0xff25272c };
inline const juce::Colour keyOut { 0xffa4a7ad };
inline const juce::Colour accent { 0xffe5484d };
inline const juce::Colour blobTop { 0xfff05d68 };
inline const juce::Colour blobBottom { 0xffbd3847 };
inline const juce::Colour unsureTop { 0xff8a8e97 };
inline const juce::Colour unsureBottom { 0xff4a4d55 };
inline const juce::Colour ghost { 0xff7e838c };
inline const juce::Colour curveBetween { 0xff6e747e };
} // namespace kelmora::manual::painterColours
