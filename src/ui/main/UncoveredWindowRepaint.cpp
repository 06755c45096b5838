/*
 * Watches the window count and the keyboard focus from frame to frame and turns a drop or a return
 * into two repaints.
 */
#include "ui/main/UncoveredWindowRepaint.h"

namespace kelmora::ui
{
namespace
{
// Long enough for a window manager to remove the closed window's frame.
constexpr double kSecondRepaintDelay = 0.3;
} // namespace

UncoveredWindowRepaint::UncoveredWindowRepaint (std::function<int()> count, std::function<bool()> foreground)
    : countWindows (std::move (count)), inForeground (std::move (foreground))
{
}

int UncoveredWindowRepaint::defaultCount()
{
    return juce::Desktop::getInstance().getNumComponents();
}

void UncoveredWindowRepaint::frame (double t, juce::Component& window)
{
    const int count = countWindows();
    const bool foreground = inForeground();
    // The first frame has lastCount at -1, so it can only record the count. Focus counts on its
    // return, not while it is held.
    const bool closed = (lastCount >= 0 && count < lastCount) || (foreground && ! wasInForeground);
    lastCount = count;
    wasInForeground = foreground;
    if (closed)
    {
        window.repaint();
        // Another closing before this is due pushes the second repaint back.
        secondRepaintAt = t + kSecondRepaintDelay;
    }
    else if (secondRepaintAt >= 0.0 && t >= secondRepaintAt)
    {
        window.repaint();
        secondRepaintAt = -1.0;
    }
}
} // namespace kelmora::ui
