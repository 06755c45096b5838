#pragma once

#include <juce_core/juce_core.h>

namespace kelmora::update
{

/** The decimal parts of a version: one to four parts separated by ".", each 1 to 6
    digits, white space around the whole allowed. Empty when text is not a version.
    Any thread. */
juce::Array<int> parts (const juce::String& text);

/** Whether latest names a newer version than running: parts compared from the
    first, a missing part counting as 0. False when either is not a version, and
    for equal versions (1.0 and 1.0.0 included). Any thread. */
bool isNewerVersion (const juce::String& latest, const juce::String& running);

} // namespace kelmora::update
