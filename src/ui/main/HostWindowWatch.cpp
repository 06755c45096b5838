#include "ui/main/HostWindowWatch.h"

#include "ui/main/HostWindowConnection.h"

#include <algorithm>
#include <vector>

namespace kelmora::ui
{
namespace host_window_watch
{
/**
    Watches every window around the plug-in's for changes of size, place and parent, on the
    editor's connection to the X server, whose events wake the framework's event loop. Only the
    windows around the plug-in's now are watched: a frame the window manager dropped is let go.
*/
class X11HostWindowWatch final : public HostWindowWatch,
                                 private juce::AsyncUpdater
{
public:
    X11HostWindowWatch (std::shared_ptr<HostWindowConnection> c, HostWindowConnection::WindowId pluginWindow,
                        double scaleFactor, std::function<void()> onChange)
        : connection (std::move (c)), plugin (pluginWindow), scale (scaleFactor), changed (std::move (onChange)),
          descriptor (connection->fileDescriptor())
    {
        // Told once the reading is done with: a frame measure or a resize reads these windows too.
        connection->changesTaken = [this] { triggerAsyncUpdate(); };
        chain();
        if (descriptor >= 0)
            juce::LinuxEventLoop::registerFdCallback (descriptor, [this] (int) { readEvents(); });
    }

    ~X11HostWindowWatch() override
    {
        connection->changesTaken = nullptr;
        cancelPendingUpdate();
        stopListening();
        for (const auto window : watched)
            connection->stopWatching (window);
    }

    std::optional<Geometry> geometry() override
    {
        const auto windows = chain();
        if (windows.size() < 3)
            return std::nullopt; // the plug-in's window is not held by a window of a host's (or one went meanwhile)

        // What the windows around the plug-in's show, in its pixels: not bound by the plug-in's
        // own size, which the program may be changing at this moment.
        auto origin = windows[0].bounds.getPosition();
        auto shown = windows[1].bounds.withZeroOrigin() - origin;
        for (size_t i = 2; i < windows.size(); ++i)
        {
            origin += windows[i - 1].bounds.getPosition();
            shown = shown.getIntersection (windows[i].bounds.withZeroOrigin() - origin);
        }
        const auto& holder = windows[1].bounds;
        const auto& around = windows[2].bounds;
        return Geometry { toLogical (shown),
                          toLogical (holder.withZeroOrigin()).getBottomRight(),
                          toLogical ({ around.getWidth() - holder.getX(), around.getHeight() - holder.getY() }).getBottomRight() };
    }

private:
    juce::Rectangle<int> toLogical (juce::Rectangle<int> physical) const
    {
        return (physical.toDouble() / scale).toNearestInt();
    }

    /** The plug-in's window and every window around it up to the screen's own, each watched
        from now on; empty when one of them went away while they were read. */
    std::vector<HostWindowConnection::Placed> chain()
    {
        auto read = connection->ancestry (plugin);
        for (const auto& placed : read.windows)
            watch (placed.window);
        if (! read.complete)
            return {};
        forgetAllBut (read.windows);
        return std::move (read.windows);
    }

    void watch (HostWindowConnection::WindowId window)
    {
        if (std::find (watched.begin(), watched.end(), window) != watched.end())
            return;
        watched.push_back (window);
        connection->watch (window);
    }

    /** Lets go of the windows no longer around the plug-in's (a window manager's old frame). */
    void forgetAllBut (const std::vector<HostWindowConnection::Placed>& windows)
    {
        const auto gone = std::remove_if (watched.begin(), watched.end(), [&] (auto window)
        {
            const bool around = std::any_of (windows.begin(), windows.end(), [&] (const auto& placed) { return placed.window == window; });
            if (! around)
                connection->stopWatching (window);
            return ! around;
        });
        watched.erase (gone, watched.end());
    }

    void readEvents()
    {
        const bool anyChange = connection->takeEvents (true);
        if (connection->isBroken())
            stopListening(); // the server is gone: nothing more will come
        if (! anyChange)
            return;
        chain(); // a window the plug-in's was moved into is watched too
        cancelPendingUpdate(); // what the reading took is told now
        changed();
    }

    void stopListening()
    {
        if (const auto registered = std::exchange (descriptor, -1); registered >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (registered);
    }

    void handleAsyncUpdate() override { changed(); }

    const std::shared_ptr<HostWindowConnection> connection;
    const HostWindowConnection::WindowId plugin;
    const double scale;
    const std::function<void()> changed;
    std::vector<HostWindowConnection::WindowId> watched;
    int descriptor; // registered with the event loop; -1 once let go
};
} // namespace host_window_watch

std::unique_ptr<HostWindowWatch> HostWindowWatch::x11 (std::shared_ptr<HostWindowConnection> connection,
                                                       juce::Component& editor, std::function<void()> changed)
{
    auto* peer = editor.getTopLevelComponent()->getPeer();
    if (peer == nullptr || connection == nullptr)
        return nullptr;
    return std::make_unique<host_window_watch::X11HostWindowWatch> (std::move (connection), HostWindowConnection::windowOf (editor),
                                                                    peer->getPlatformScaleFactor(), std::move (changed));
}
} // namespace kelmora::ui
