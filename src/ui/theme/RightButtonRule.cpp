#include "ui/theme/RightButtonRule.h"

namespace kelmora::ui
{
namespace right_button_rule
{
/** Keeps no state, so one listener serves every root; it lives until the program ends,
    longer than any component it listens to. */
struct Listener final : juce::MouseListener
{
    void mouseDown (const juce::MouseEvent& e) override { releaseOnSecondaryPress (e); }
    void mouseDrag (const juce::MouseEvent& e) override { releaseOnSecondaryPress (e); }

    static void releaseOnSecondaryPress (const juce::MouseEvent& e)
    {
        if (e.mods.isPopupMenu())
            if (auto* button = dynamic_cast<juce::Button*> (e.eventComponent))
                RightButtonRule::release (*button);
    }
};
} // namespace right_button_rule

void RightButtonRule::applyTo (juce::Component& root)
{
    static right_button_rule::Listener listener;
    root.addMouseListener (&listener, true);
}

void RightButtonRule::release (juce::Button& button)
{
    if (button.getState() == juce::Button::buttonDown)
        button.setState (juce::Button::buttonOver);
}
} // namespace kelmora::ui
