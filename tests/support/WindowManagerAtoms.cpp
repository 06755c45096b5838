/*
 * Interns a fixed list of window-manager atom names over an X connection of its own, kept in a
 * function-local static.
 */
#include "support/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace kelmora::test
{
void createWindowManagerAtoms()
{
    // A failed open is stored as null too, so later calls do not try again.
    static ::Display* const connection = []
    {
        auto* d = XOpenDisplay (nullptr);
        if (d == nullptr)
            return d;
        // False for only_if_exists makes the server create a missing name.
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE_NORMAL" })
            XInternAtom (d, name, False);
        XSync (d, False);
        return d;
    }();
    (void) connection;
}
} // namespace kelmora::test
