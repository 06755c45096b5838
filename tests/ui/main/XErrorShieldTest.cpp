#include <gtest/gtest.h> // before the X11 headers, whose macros (None, ...) it would trip over

// JUCE's X11 declarations come with the X11 headers: compiled on its own (cmake/UnitySolo.cmake).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/main/KelmoraAudioProcessorEditor.h"
#include "ui/main/XErrorShield.h"

#include "processor/ProcessorFixtures.h"
#include "support/DesktopMouse.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/StrictXErrors.h"
#include "ui/theme/Palette.h"

#include <memory>
#include <optional>

namespace kelmora::test::x_error_shield_test
{
using DisplayPtr = std::unique_ptr<Display, decltype (&XCloseDisplay)>;

/** A request on a window that does not exist, as one the window manager has just destroyed. */
void askAboutAGoneWindow (Display* display)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, 0x1fffff0, &attributes);
    XSync (display, False);
}

XErrorHandler handedOn = nullptr;

/** A handler another library of the host's process puts in place later, handing errors on. */
int anothersHandler (Display* display, XErrorEvent* error)
{
    return handedOn (display, error);
}

// The host's handler (the test program's strict one, counted here) hears every X error but those
// of the plug-in's own connection while a shield lives, and all of them again once the last
// shield is gone; also when another handler was put in place after the shield's, and taken away.
TEST (XErrorShield, ThePluginsOwnErrorsNeverReachTheHostsHandlerWhileAShieldLives)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ScopedMessageThread messageThread;
    auto* plugins = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (plugins, nullptr);
    DisplayPtr hosts { XOpenDisplay (nullptr), &XCloseDisplay };
    const StrictXErrors::Expected heard;
    const auto heardAfter = [&] (Display* display)
    {
        const int before = heard.count();
        askAboutAGoneWindow (display);
        return heard.count() - before;
    };

    {
        std::optional<ui::XErrorShield> first;
        first.emplace();
        {
            const ui::XErrorShield second;
            EXPECT_EQ (heardAfter (plugins), 0);
        }
        EXPECT_EQ (heardAfter (plugins), 0) << "one shield still lives";
        EXPECT_EQ (heardAfter (hosts.get()), 1) << "the host's own errors are the host's";

        handedOn = XSetErrorHandler (&anothersHandler);
        first.reset();
        EXPECT_EQ (heardAfter (plugins), 0) << "another's handler hands errors on to the shield's";
        EXPECT_EQ (heardAfter (hosts.get()), 1);
        XSetErrorHandler (handedOn); // the other takes its handler away again
        const ui::XErrorShield third;
        EXPECT_EQ (heardAfter (plugins), 0);
    }
    EXPECT_EQ (heardAfter (plugins), 1) << "the host's handler is back in place";
    EXPECT_EQ (heardAfter (hosts.get()), 1);
}

// The editor in a host holds a shield from its start until the message thread's next turn after
// it goes, when the host has let go of the plug-in's window too (the framework destroys that
// window after the editor, and a window the host destroyed first is an error of the plug-in's).
TEST (XErrorShield, AnEditorInAHostShieldsTheHostUntilTheTurnAfterItGoes)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    HomeSandbox home;
    ScopedMessageThread messageThread;
    const auto processor = makeProcessorFor (juce::AudioProcessor::wrapperType_VST3);
    auto* plugins = juce::XWindowSystem::getInstance()->getDisplay();
    const StrictXErrors::Expected heard;
    const auto heardAfter = [&]
    {
        const int before = heard.count();
        askAboutAGoneWindow (plugins);
        return heard.count() - before;
    };

    auto editor = std::make_unique<KelmoraAudioProcessorEditor> (*processor);
    EXPECT_EQ (heardAfter(), 0);
    editor.reset();
    EXPECT_EQ (heardAfter(), 0) << "as the host lets go of the plug-in's window";
    dispatchPendingMessages();
    EXPECT_EQ (heardAfter(), 1) << "the host's handler is back in place";

    ui::theme::setPalette (false);
    dispatchPendingMessages();
}
} // namespace kelmora::test::x_error_shield_test
