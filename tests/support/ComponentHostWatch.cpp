/*
 * Listens to the editor's parent and grandparent components and reports their layout relative to
 * the parent.
 */
#include "support/ComponentHostWatch.h"

namespace kelmora::test
{
ComponentHostWatch::ComponentHostWatch (juce::Component& editor, std::function<void()> onChange)
    : plugin (editor.getParentComponent()),
      window (plugin != nullptr ? plugin->getParentComponent() : nullptr),
      changed (std::move (onChange))
{
    for (auto* watched : { plugin.getComponent(), window.getComponent() })
        if (watched != nullptr)
            watched->addComponentListener (this);
}

ComponentHostWatch::~ComponentHostWatch()
{
    // Drops a queued notification so it cannot reach this object later; components already deleted
    // read as null and are skipped.
    cancelPendingUpdate();
    for (auto* watched : { plugin.getComponent(), window.getComponent() })
        if (watched != nullptr)
            watched->removeComponentListener (this);
}

std::optional<ui::HostWindowWatch::Geometry> ComponentHostWatch::geometry()
{
    if (plugin == nullptr || window == nullptr)
        return std::nullopt;
    // With the plugin at (10, 40) in an 800 x 600 window, the rectangle starts at (-10, -40) and
    // the last pair is 790 x 560.
    const auto place = plugin->getPosition();
    return Geometry { window->getLocalBounds() - place,
                      { plugin->getWidth(), plugin->getHeight() },
                      { window->getWidth() - place.x, window->getHeight() - place.y } };
}
} // namespace kelmora::test
