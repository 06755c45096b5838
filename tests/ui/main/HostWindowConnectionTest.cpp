#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "processor/ProcessorFixtures.h"
#include "support/DesktopMouse.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelmora::test::host_window_connection_test
{
/** The sockets the program holds open (its connections to the X server among them). */
int openSockets()
{
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
    {
        std::error_code failed;
        if (std::filesystem::read_symlink (entry.path(), failed).string().rfind ("socket:", 0) == 0)
            ++sockets;
    }
    return sockets;
}

// A host opens and closes the plug-in's window as often as the user likes, for as long as it
// runs, and the X server takes only so many clients: the connection the editor keeps to the
// server for the host's windows goes with the editor.
TEST (HostWindowConnection, TheEditorsConnectionGoesWithTheEditor)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    HomeSandbox home;
    ScopedMessageThread messageThread;
    const auto processor = makeProcessorFor (juce::AudioProcessor::wrapperType_LV2);

    // The plug-in's window on the desktop, as the wrapper's in a host's window: the editor
    // watches the windows around it.
    const auto openAndClose = [&]
    {
        juce::Component pluginWindow;
        pluginWindow.setSize (820, 820);
        pluginWindow.addToDesktop (0);
        pluginWindow.setVisible (true);
        auto editor = std::make_unique<KelmoraAudioProcessorEditor> (*processor);
        pluginWindow.addAndMakeVisible (*editor);
        dispatchPendingMessages();
        const bool watched = editor->hostWatch != nullptr;
        pluginWindow.removeChildComponent (editor.get());
        editor.reset();
        pluginWindow.removeFromDesktop();
        dispatchPendingMessages();
        return watched;
    };
    ASSERT_TRUE (openAndClose()) << "the editor does not watch the windows around its own";
    const int before = openSockets(); // after the first window: what lives on (the framework's connection)
    for (int window = 0; window < 5; ++window)
        openAndClose();
    EXPECT_EQ (openSockets(), before) << "sockets left open by 5 windows opened and closed";

    ui::theme::setPalette (false);
    dispatchPendingMessages();
}
} // namespace kelmora::test::host_window_connection_test
