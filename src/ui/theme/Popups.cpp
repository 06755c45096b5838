/*
 * Ties a menu or an alert box to a component and opens it without blocking, so the callback runs
 * after the call has returned.
 */
#include "ui/theme/Popups.h"

namespace kelmora::ui
{
void showMenuFor (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> chosen,
                  juce::PopupMenu::Options options)
{
    menu.setLookAndFeel (&target.getLookAndFeel());
    // Replaces a target component already set in the caller's options.
    menu.showMenuAsync (options.withTargetComponent (&target), std::move (chosen));
}

void showAlertFor (juce::Component& owner, const juce::MessageBoxOptions& options, std::function<void (int)> answer)
{
    const auto withOwner = options.withAssociatedComponent (&owner);
    if (answer)
        juce::AlertWindow::showAsync (withOwner, std::move (answer));
    else
        juce::AlertWindow::showAsync (withOwner, nullptr);
}
} // namespace kelmora::ui
