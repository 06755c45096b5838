// JUCE's X11 declarations (its display connection) come with the X11 headers, which only a
// source compiled on its own may include (see cmake/UnitySolo.cmake).
#if defined (__linux__) || defined (__FreeBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "ui/main/XErrorShield.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace kelmora::ui
{
#if JUCE_LINUX || JUCE_BSD
namespace x_error_shield
{
int shields = 0;
bool inChain = false; // the handler is in place, or in the chain of one put in place after it
XErrorHandler found = nullptr;

bool isThePluginsConnection (::Display* display)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr && display == windowSystem->getDisplay();
}

int dropThePluginsErrors (::Display* display, XErrorEvent* error)
{
    if (isThePluginsConnection (display))
        return 0;
    return found != nullptr ? found (display, error) : 0;
}

// The library is never unloaded from now on: a handler that holds on to this one may call it
// until the program ends.
void keepLibraryLoaded()
{
    Dl_info library {};
    if (dladdr ((void*) &dropThePluginsErrors, &library) != 0 && library.dli_fname != nullptr)
        dlopen (library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace x_error_shield

XErrorShield::XErrorShield()
{
    using namespace x_error_shield;
    if (shields++ > 0 || inChain)
        return;
    found = XSetErrorHandler (&dropThePluginsErrors);
    inChain = true;
}

XErrorShield::~XErrorShield()
{
    using namespace x_error_shield;
    if (--shields > 0)
        return;
    const auto inPlace = XSetErrorHandler (found);
    if (inPlace == &dropThePluginsErrors)
    {
        inChain = false;
        return;
    }
    XSetErrorHandler (inPlace); // another's, which may hand errors on to this one
    keepLibraryLoaded();
}
#else
XErrorShield::XErrorShield() = default;
XErrorShield::~XErrorShield() = default;
#endif
} // namespace kelmora::ui
