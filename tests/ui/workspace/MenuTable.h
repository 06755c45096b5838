#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelmora::test
{
/**
    A pop-up menu written out as one line per item, so that a menu compares with a table:
    "# text" a section header, "---" a separator, "> text" a submenu (its items follow,
    indented by two blanks), "[x] " before a ticked item and "(off) " before a disabled one.
*/
inline std::vector<std::string> menuLines (const juce::PopupMenu& menu, const std::string& indent = {})
{
    std::vector<std::string> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        const auto text = item.text.toStdString();
        if (item.isSectionHeader)
            lines.push_back (indent + "# " + text);
        else if (item.isSeparator)
            lines.push_back (indent + "---");
        else if (item.subMenu != nullptr)
        {
            lines.push_back (indent + (item.isEnabled ? "" : "(off) ") + "> " + text);
            for (auto& line : menuLines (*item.subMenu, indent + "  "))
                lines.push_back (std::move (line));
        }
        else
            lines.push_back (indent + (item.isTicked ? "[x] " : "") + (item.isEnabled ? "" : "(off) ") + text);
    }
    return lines;
}

/** Runs the action of the enabled item with this text, searching submenus; fails the test without one. */
inline void chooseItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text == text && item.subMenu == nullptr)
        {
            ASSERT_TRUE (item.isEnabled) << text;
            ASSERT_TRUE (item.action != nullptr) << text;
            return item.action();
        }
    }
    FAIL() << "no item " << text;
}

/** A copy of the submenu with this text (searching nested submenus); empty without one. */
inline juce::PopupMenu subMenu (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text && it.getItem().subMenu != nullptr)
            return *it.getItem().subMenu;
    ADD_FAILURE() << "no submenu " << text;
    return {};
}

/** The action of the item with this text (searching submenus), for running it later; empty without one. */
inline std::function<void()> itemAction (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return it.getItem().action;
    return {};
}
} // namespace kelmora::test
