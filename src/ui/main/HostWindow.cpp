#include "ui/main/HostWindow.h"

#include "ui/main/HostWindowConnection.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace kelmora::ui
{
namespace host_window
{
/**
    The plug-in's window among the windows around it (innermost first), and two of them: the
    host's top-level window (the one the window manager manages) and the outermost one (the
    window manager's frame around it, or the same window without one).
*/
struct TopLevels
{
    explicit TopLevels (std::vector<HostWindowConnection::Placed> read) : windows (std::move (read))
    {
        const auto managed = std::find_if (windows.begin(), windows.end(), [] (const auto& w) { return w.managed; });
        client = managed != windows.end() ? (size_t) (managed - windows.begin()) : windows.size() - 1;
    }

    const HostWindowConnection::Placed& plugin() const { return windows.front(); }
    const HostWindowConnection::Placed& host() const { return windows[client]; }
    size_t outermost() const { return windows.size() - 1; }

    /** Where the inside of window `from` starts in the inside of window `to` (indices). */
    juce::Point<int> offset (size_t from, size_t to) const
    {
        juce::Point<int> at;
        for (auto i = from; i < to; ++i)
            at += windows[i].bounds.getPosition() + juce::Point<int> (windows[i].border, windows[i].border);
        return at;
    }

    /** Top and bottom of a window on the screen. */
    juce::Range<int> screenSpan (size_t index) const
    {
        const int top = offset (index, windows.size()).y;
        return { top, top + windows[index].bounds.getHeight() };
    }

    std::vector<HostWindowConnection::Placed> windows;
    size_t client = 0;
};

constexpr int kHostBorder = 16; // of the host's window, left, right and below the plug-in (physical pixels)
constexpr int kHostBars = 200; // the most the host's toolbars above the plug-in take (physical pixels)

/** Whether the host's top-level window holds the plug-in alone, under at most a few bars: a
    window of its own for the plug-in, whose size follows the plug-in's and whose bars are frame.
    A host that docks the plug-in in its main window is not asked to resize that, and what lies
    above the plug-in there is no frame of the plug-in's. */
bool holdsThePluginAlone (const TopLevels& top)
{
    const auto own = top.plugin().bounds.withPosition (top.offset (0, top.client));
    const auto& host = top.host().bounds;
    const int sides = std::max ({ std::abs (own.getX()), std::abs (host.getWidth() - own.getRight()),
                                  std::abs (host.getHeight() - own.getBottom()) });
    return sides <= kHostBorder && own.getY() >= 0 && own.getY() <= kHostBars;
}

/** The windows around the editor's, when the editor's window is held in another and all of
    them could be read. */
std::optional<TopLevels> topLevelsOf (HostWindowConnection& connection, juce::Component& editor)
{
    const auto window = HostWindowConnection::windowOf (editor);
    if (window == 0)
        return std::nullopt;
    auto read = connection.ancestry (window);
    if (! read.complete || read.windows.size() < 2)
        return std::nullopt;
    return TopLevels (std::move (read.windows));
}

double scaleOf (juce::Component& editor)
{
    return editor.getTopLevelComponent()->getPeer()->getPlatformScaleFactor();
}
} // namespace host_window

HostWindow HostWindow::x11 (bool withResize)
{
    using namespace host_window;
    const auto connection = HostWindowConnection::open();
    if (connection == nullptr)
        return {};
    HostWindow host;
    host.watch = [connection] (juce::Component& editor, std::function<void()> changed)
    { return HostWindowWatch::x11 (connection, editor, std::move (changed)); };
    host.frameHeight = [connection] (juce::Component& editor)
    {
        const auto top = topLevelsOf (*connection, editor);
        if (! top || ! holdsThePluginAlone (*top))
            return 0;
        // What sits above the plug-in's window (title bar, the host's toolbar) and the window
        // manager's border below the host's window; not the host's window beyond the plug-in's
        // own, which is there only until the host follows the editor's size.
        const auto own = top->screenSpan (0);
        const auto client = top->screenSpan (top->client);
        const auto outer = top->screenSpan (top->outermost());
        const int frame = (own.getStart() - outer.getStart()) + std::max (0, outer.getEnd() - client.getEnd());
        return std::max (0, juce::roundToInt (frame / scaleOf (editor)));
    };
    if (withResize)
        host.resizeBy = [connection] (juce::Component& editor, int dw, int dh)
        {
            const auto top = topLevelsOf (*connection, editor);
            if (! top || top->client == 0 || ! holdsThePluginAlone (*top))
                return;
            const double scale = scaleOf (editor);
            const auto& size = top->host().bounds;
            connection->resize (top->host().window, size.getWidth() + juce::roundToInt (dw * scale),
                                size.getHeight() + juce::roundToInt (dh * scale));
        };
    return host;
}
} // namespace kelmora::ui
