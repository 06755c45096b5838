#pragma once

#include "ui/main/HostWindowWatch.h"

#include <functional>
#include <memory>

namespace kelmora::test
{
/**
    The host's windows as the window system would tell them, for components standing in for
    them: the editor's parent is the plug-in's window, its parent the holder the host keeps it
    in (the same size: a holder follows the plug-in's window in the stand-ins), and that one's
    parent the host's window. Each change of their bounds is told later, on the message
    thread (as the window system's events are), once the test dispatches messages.
*/
class ComponentHostWatch final : public ui::HostWindowWatch,
                                 private juce::ComponentListener,
                                 private juce::AsyncUpdater
{
public:
    ComponentHostWatch (juce::Component& editor, std::function<void()> changed);
    ~ComponentHostWatch() override;

    std::optional<Geometry> geometry() override;

    /** For HostWindow::watch. */
    static std::unique_ptr<ui::HostWindowWatch> make (juce::Component& editor, std::function<void()> changed)
    {
        return std::make_unique<ComponentHostWatch> (editor, std::move (changed));
    }

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { changed(); }

    juce::Component::SafePointer<juce::Component> plugin, window;
    std::function<void()> changed;
};
} // namespace kelmora::test
