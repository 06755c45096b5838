/*
 * Walks from a window up through its parents over XCB, and selects, resizes and collects events on
 * those same windows. Requests with a reply go through replyTo, which frees the error. Those
 * without one are flushed at once, and their errors surface later in takeEvents, where they don't
 * count as changes. Waiting for replies can also pull events into XCB's queue, so ancestry empties
 * that queue after each walk and reports through changesTaken. The WM_STATE atom is cached for the
 * life of the connection.
 */
#include "ui/main/HostWindowConnection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace kelmora::ui
{
namespace host_window_connection
{
/** A reply or an error, each freed with the C library's free, as XCB allocates them. */
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype (&std::free)>;

template <typename Reply>
Owned<Reply> owned (Reply* reply)
{
    return Owned<Reply> (reply, &std::free);
}

/** The reply to a request, null when the request failed; the error is dropped. */
template <typename Reply, typename Cookie>
Owned<Reply> replyTo (xcb_connection_t* connection, Cookie cookie,
                      Reply* (*read) (xcb_connection_t*, Cookie, xcb_generic_error_t**))
{
    // Stays null when the request succeeds, and freeing null does nothing.
    xcb_generic_error_t* error = nullptr;
    auto reply = owned (read (connection, cookie, &error));
    std::free (error);
    return reply;
}
} // namespace host_window_connection

std::shared_ptr<HostWindowConnection> HostWindowConnection::open()
{
    // XCB returns a connection object even when connecting fails, so failure is tested by its
    // error state, and the failed object still has to be disconnected.
    auto* connection = xcb_connect (nullptr, nullptr);
    if (xcb_connection_has_error (connection) != 0)
    {
        xcb_disconnect (connection);
        return nullptr;
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<HostWindowConnection> (new HostWindowConnection (connection));
}

HostWindowConnection::WindowId HostWindowConnection::windowOf (juce::Component& component)
{
    auto* peer = component.getTopLevelComponent()->getPeer();
    return peer != nullptr ? (WindowId) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

HostWindowConnection::HostWindowConnection (xcb_connection_t* c) : connection (c) {}

HostWindowConnection::~HostWindowConnection()
{
    xcb_disconnect (connection);
}

// Asked again until a window manager has made the atom: one may start after the editor.
std::uint32_t HostWindowConnection::managedMark()
{
    if (wmState == 0)
    {
        const char name[] = "WM_STATE";
        // The 1 means "only if it exists": an unknown name gives atom 0, so wmState stays 0 and
        // the next reading asks again. The length, 8, leaves out the terminating zero.
        const auto cookie = xcb_intern_atom (connection, 1, sizeof (name) - 1, name);
        if (const auto reply = host_window_connection::replyTo (connection, cookie, &xcb_intern_atom_reply))
            wmState = reply->atom;
    }
    return wmState;
}

HostWindowConnection::Ancestry HostWindowConnection::ancestry (WindowId window)
{
    // The walk comes first because its waits are what may queue events; the callback runs with the
    // result already complete.
    auto found = readAncestry (window);
    if (takeEvents (false) && changesTaken)
        changesTaken();
    return found;
}

// The three requests about each window go out together, so each level costs one round trip.
HostWindowConnection::Ancestry HostWindowConnection::readAncestry (WindowId window)
{
    Ancestry found;
    const auto mark = managedMark();
    for (WindowId current = window; current != XCB_WINDOW_NONE;)
    {
        const auto treeCookie = xcb_query_tree (connection, current);
        const auto geometryCookie = xcb_get_geometry (connection, current);
        const bool marks = mark != XCB_ATOM_NONE;
        // A length of 0 fetches no data: the reply's type alone tells whether the property is
        // there.
        const auto markCookie = marks ? xcb_get_property (connection, 0, current, mark, XCB_GET_PROPERTY_TYPE_ANY, 0, 0)
                                      : xcb_get_property_cookie_t {};
        // Every reply is collected before any null check, so an early return leaves none waiting
        // in XCB.
        const auto tree = host_window_connection::replyTo (connection, treeCookie, &xcb_query_tree_reply);
        const auto geometry = host_window_connection::replyTo (connection, geometryCookie, &xcb_get_geometry_reply);
        const auto marked = marks ? host_window_connection::replyTo (connection, markCookie, &xcb_get_property_reply)
                                  : host_window_connection::owned<xcb_get_property_reply_t> (nullptr);
        if (tree == nullptr || geometry == nullptr)
            return found; // gone meanwhile: its removal is an event, and the windows are read again then
        // Reached only when the walk starts at the root itself, which gives an empty, incomplete
        // result.
        if (current == tree->root)
            break;
        found.windows.push_back ({ current,
                                   { geometry->x, geometry->y, geometry->width, geometry->height },
                                   geometry->border_width,
                                   marked != nullptr && marked->type != XCB_ATOM_NONE });
        // For a plug-in window in a holder in a frame on the root, this stops after three windows
        // without asking about the root.
        if (tree->parent == tree->root)
            break;
        current = tree->parent;
    }
    found.complete = ! found.windows.empty();
    return found;
}

void HostWindowConnection::watch (WindowId window)
{
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes (connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush (connection);
}

void HostWindowConnection::stopWatching (WindowId window)
{
    const std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes (connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush (connection);
}

void HostWindowConnection::resize (WindowId window, int width, int height)
{
    // X refuses a size of 0, and a negative one would turn into a huge unsigned number: -20
    // becomes 1. Width precedes height because values follow the order of the mask's bits.
    const std::uint32_t size[] = { (std::uint32_t) std::max (1, width), (std::uint32_t) std::max (1, height) };
    xcb_configure_window (connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush (connection);
}

bool HostWindowConnection::takeEvents (bool readConnection)
{
    const auto next = [this, readConnection]
    {
        return host_window_connection::owned (readConnection ? xcb_poll_for_event (connection)
                                                             : xcb_poll_for_queued_event (connection));
    };
    bool changed = false;
    // Drains the queue to the end, so many events give one true; a queue holding only errors gives
    // false.
    while (const auto event = next())
        if (event->response_type != 0) // 0: the error of a request without a reply
            changed = true;
    return changed;
}

int HostWindowConnection::fileDescriptor() const
{
    return xcb_get_file_descriptor (connection);
}

bool HostWindowConnection::isBroken() const
{
    return xcb_connection_has_error (connection) != 0;
}
} // namespace kelmora::ui
