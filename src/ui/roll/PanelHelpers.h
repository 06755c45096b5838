#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/** Takes over a value still being typed into the slider's text box, as if Return had been pressed. */
void commitSliderText (juce::Slider& slider);

/** Closes the call-out box the component sits in, when it sits in one. */
void dismissEnclosingCallOut (juce::Component& component);
} // namespace kelmora::ui
