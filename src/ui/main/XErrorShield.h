#pragma once

namespace kelmora::ui
{
/**
    Keeps the X errors of the plug-in's own Xlib connection (the framework's) from reaching the
    host's X error handler.

    The framework asks about windows that are not the plug-in's: at each change of any top-level
    window on the screen it walks up from the plug-in's window through the host's and the window
    manager's windows, and at each change of the keyboard focus up from the window that has it.
    Any of them may be destroyed between two of its requests (a window manager destroys a frame
    each time a window is hidden), and Xlib hands the error to the process's one handler, the
    host's, though the error is the plug-in's alone: Ardour's handler ends the program on any X
    error, and so does Xlib's default. While a shield lives, the handler in place drops the
    errors of the plug-in's connection (the request fails, which the framework takes as "no
    such window") and hands every other error to the handler it found.

    The last shield to go puts that handler back when it is still the one in place. When a
    handler of another's was put in place meanwhile, it may hand errors on to this one: this one
    then stays in its chain, and the plug-in's library stays loaded, so that no handler ever
    calls into code that is gone.

    Message thread only. Not for the standalone app, where the framework has a handler of its own.
*/
class XErrorShield
{
public:
    XErrorShield();
    ~XErrorShield();

    XErrorShield (const XErrorShield&) = delete;
    XErrorShield& operator= (const XErrorShield&) = delete;
};
} // namespace kelmora::ui
