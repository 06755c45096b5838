#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelmora::ui
{
/*
    Menus and alert boxes open windows of their own on the desktop, which take JUCE's
    default look unless they are given one: these show them in the look-and-feel of the
    component they belong to, so that they follow the editor's palette. Message thread.
*/

/** Shows menu asynchronously, attached to target and in target's look-and-feel; chosen
    (when set) receives the item id, 0 when nothing was chosen. */
void showMenuFor (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> chosen = {},
                  juce::PopupMenu::Options options = {});

/** Shows an asynchronous alert box in owner's look-and-feel; answer (when set) receives the
    index of the button, 1 for the first of two, 0 for the last. */
void showAlertFor (juce::Component& owner, const juce::MessageBoxOptions& options, std::function<void (int)> answer = {});
} // namespace kelmora::ui
