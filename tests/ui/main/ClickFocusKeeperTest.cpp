#include "ui/main/ClickFocusKeeper.h"

#include "support/DesktopMouse.h"
#include "support/KeeperView.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelmora::test::click_focus_keeper_test
{
namespace
{
/** A window holding three controls in Tab order (Tool, View, Other) inside a view that passes
    its focus changes on to the keeper, as the editor does. */
struct KeeperWindow
{
    ScopedMessageThread messageThread; // first in, last out: the next test starts without this one's message manager
    juce::Component window;
    KeeperView view;
    juce::TextButton tool { "Tool" }, viewButton { "View" }, other { "Other" };
    std::unique_ptr<DesktopMouse> mouse;
    juce::ComponentPeer* peer = nullptr;

    KeeperWindow()
    {
        window.setSize (320, 60);
        window.setBroughtToFrontOnMouseClick (true); // as the plug-in's and the app's windows are
        view.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (view);
        int x = 10;
        for (auto* b : { &tool, &viewButton, &other })
        {
            b->setBounds (x, 10, 90, 30);
            view.addAndMakeVisible (*b);
            x += 100;
        }
        view.keeper = std::make_unique<ui::ClickFocusKeeper> (view);
        mouse = std::make_unique<DesktopMouse> (window);
        peer = window.getPeer();
    }

    ~KeeperWindow()
    {
        mouse.reset();
        view.removeAllChildren();
    }

    void click (juce::Component& c) { mouse->click (window.getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat())); }

    /** A key as the window receives it: announced as going down, then pressed, then announced. */
    void key (const juce::KeyPress& k)
    {
        peer->handleKeyUpOrDown (true);
        peer->handleKeyPress (k);
        dispatchPendingMessages();
    }
};
} // namespace

// The standalone app's order: the window lost the focus with View focused and got it back
// (View again); a later click, an unused key, then Tab moves the focus on from the click.
TEST (ClickFocusKeeper, ATabAfterAClickMovesOnOnceTheWindowsFocusCameBack)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    KeeperWindow w;
    w.viewButton.grabKeyboardFocus();
    w.peer->handleFocusLoss();
    w.peer->handleFocusGain();
    dispatchPendingMessages();
    ASSERT_TRUE (w.viewButton.hasKeyboardFocus (false));

    w.click (w.tool);
    dispatchPendingMessages();
    ASSERT_TRUE (w.tool.hasKeyboardFocus (false));
    w.key (juce::KeyPress (juce::KeyPress::escapeKey));
    w.key (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_TRUE (w.viewButton.hasKeyboardFocus (false)) << "the first Tab reached View";
    w.key (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_TRUE (w.other.hasKeyboardFocus (false)) << "the second Tab went on";
}

// The hosts' order: the window lost the focus with Other focused, and a click on Tool comes
// before the window's focus-in. Only that focus-in handing the focus back to Other is undone;
// a move to a third component in between is the user's or the program's and stands.
TEST (ClickFocusKeeper, OnlyTheWindowsHandBackAfterAClickIsUndone)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    struct Case
    {
        const char* name;
        std::function<void (KeeperWindow&)> afterClick;
        std::function<juce::Component&(KeeperWindow&)> expected;
    };
    const std::vector<Case> cases {
        { "the window's focus-in", [] (KeeperWindow& w) { w.peer->handleFocusGain(); },
          [] (KeeperWindow& w) -> juce::Component& { return w.tool; } },
        { "a Tab", [] (KeeperWindow& w) { w.key (juce::KeyPress (juce::KeyPress::tabKey)); },
          [] (KeeperWindow& w) -> juce::Component& { return w.viewButton; } },
        { "a control giving the focus on", [] (KeeperWindow& w) { w.viewButton.grabKeyboardFocus(); },
          [] (KeeperWindow& w) -> juce::Component& { return w.viewButton; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeeperWindow w;
        w.other.grabKeyboardFocus();
        w.peer->handleFocusLoss();
        w.click (w.tool);
        ASSERT_TRUE (w.tool.hasKeyboardFocus (false));
        c.afterClick (w);
        dispatchPendingMessages();
        w.key (juce::KeyPress ('a', {}, 'a')); // the next key's press checks once more
        EXPECT_TRUE (c.expected (w).hasKeyboardFocus (false)) << "the focus is where it was moved";
    }
}
} // namespace kelmora::test::click_focus_keeper_test
