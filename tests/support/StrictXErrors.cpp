#include <gtest/gtest.h> // before the X11 headers, whose macros (None, ...) it would trip over

// JUCE's X11 declarations (its display connection) come with the X11 headers: compiled on its
// own (cmake/UnitySolo.cmake).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "support/StrictXErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xproto.h>

#include <cstdio>

namespace kelmora::test
{
std::atomic<StrictXErrors::Expected*> StrictXErrors::expected { nullptr };

namespace strict_x_errors
{
bool isTheFrameworks (::Display* display)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr && display == windowSystem->getDisplay();
}

/** JUCE's XWindowSystem::isFocused: a QueryTree on its own connection, up from the focus window. */
bool isTheFrameworksFocusCheck (::Display* display, const XErrorEvent& error)
{
    return isTheFrameworks (display) && error.error_code == BadWindow && error.request_code == X_QueryTree;
}
} // namespace strict_x_errors

void StrictXErrors::install()
{
    XSetErrorHandler ([] (::Display* display, XErrorEvent* error)
    {
        if (auto* scope = expected.load())
        {
            ++scope->seen;
            return 0;
        }
        if (strict_x_errors::isTheFrameworksFocusCheck (display, *error))
            return 0;
        char text[160] = {};
        XGetErrorText (display, error->error_code, text, (int) sizeof (text));
        char resource[32] = {};
        std::snprintf (resource, sizeof (resource), "0x%lx", error->resourceid);
        ADD_FAILURE() << "an X error reached the program's handler (a strict host ends here): " << text << ", request "
                      << (int) error->request_code << "." << (int) error->minor_code << " on " << resource << ", on "
                      << (strict_x_errors::isTheFrameworks (display) ? "the framework's connection" : "a connection of its own");
        return 0;
    });
}

StrictXErrors::Expected::Expected()
{
    expected.store (this);
}

StrictXErrors::Expected::~Expected()
{
    expected.store (nullptr);
}
} // namespace kelmora::test
