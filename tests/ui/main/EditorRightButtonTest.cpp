// The right mouse button on every button of the editor: a real right-click (through the
// window's peer) on each visible button of the tuner view and of the Manual view changes no
// parameter, no stored state and nothing the view shows; buttons with a secondary meaning
// may open their menu, which is closed again.

#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "support/BackgroundMessageThread.h"
#include "support/DesktopMouse.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
struct EditorRightButton : ::testing::Test
{
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    double time = 20.0;

    ~EditorRightButton() override
    {
        kelmora::ui::theme::setPalette (false);
        kelmora::test::dispatchPendingMessages();
    }

    void frames (KelmoraAudioProcessorEditor& editor, int count = 4)
    {
        for (int i = 0; i < count; ++i, time += 1.0 / 60.0)
            editor.onDisplayFrame (time);
        kelmora::test::dispatchPendingMessages();
    }

    /** Every parameter and the processor's stored state. */
    juce::String processorState()
    {
        juce::String out;
        for (auto* parameter : processor.getParameters())
            out << parameter->getName (64) << '=' << juce::String (parameter->getValue(), 6) << '\n';
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return out + block.toBase64Encoding();
    }

    /** What the view shows: each component's visibility, each button's text and toggle state. */
    static void describe (const juce::Component& c, juce::String& out)
    {
        if (dynamic_cast<const juce::TooltipWindow*> (&c) != nullptr)
            return; // shows itself while the mouse rests
        out << c.getName() << (c.isVisible() ? "+" : "-");
        if (auto* button = dynamic_cast<const juce::Button*> (&c))
            out << button->getButtonText() << (button->getToggleState() ? "[on]" : "[off]");
        out << '\n';
        for (auto* child : c.getChildren())
            describe (*child, out);
    }

    static void buttonsIn (juce::Component& c, std::vector<juce::Button*>& out)
    {
        if (auto* button = dynamic_cast<juce::Button*> (&c); button != nullptr && button->isShowing() && button->isEnabled())
            out.push_back (button);
        for (auto* child : c.getChildren())
            buttonsIn (*child, out);
    }

    /** The first line that differs, as "before -> after"; empty when none does. */
    static juce::String firstChange (const juce::String& before, const juce::String& after)
    {
        const auto a = juce::StringArray::fromLines (before), b = juce::StringArray::fromLines (after);
        for (int i = 0; i < std::max (a.size(), b.size()); ++i)
            if (a[i] != b[i])
                return a[i].substring (0, 80) + " -> " + b[i].substring (0, 80);
        return {};
    }

    static void closePopups()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        kelmora::test::dispatchPendingMessages();
    }

    /** Right-clicks every showing button of the editor; returns how many it tried. */
    int rightClickEveryButton (KelmoraAudioProcessorEditor& editor, kelmora::test::DesktopMouse& mouse)
    {
        std::vector<juce::Button*> buttons;
        buttonsIn (editor, buttons);
        for (auto* button : buttons)
        {
            const juce::Component::SafePointer<juce::Button> alive (button);
            const auto name = button->getTitle().isNotEmpty() ? button->getTitle() : button->getButtonText();
            SCOPED_TRACE (name.toStdString());
            juce::String viewBefore, viewAfter;
            describe (editor, viewBefore);
            const auto stateBefore = processorState();

            const auto at = editor.getLocalPoint (button, button->getLocalBounds().getCentre()).toFloat();
            mouse.click (at, juce::ModifierKeys::rightButtonModifier);
            frames (editor);
            closePopups();
            frames (editor);

            if (alive == nullptr)
            {
                ADD_FAILURE() << "the right-click removed the button";
                break;
            }
            describe (editor, viewAfter);
            EXPECT_EQ (firstChange (stateBefore, processorState()), "") << "a parameter or the stored state changed";
            EXPECT_EQ (firstChange (viewBefore, viewAfter), "") << "the view changed";
        }
        return (int) buttons.size();
    }
};
} // namespace

TEST_F (EditorRightButton, ARightClickOnAnyButtonOfEitherViewChangesNothing)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    auto editor = std::make_unique<KelmoraAudioProcessorEditor> (
        processor, kelmora::ui::DisplayAreas { juce::Rectangle<int> (0, 0, 1920, 1080) });
    kelmora::test::DesktopMouse mouse (*editor);
    frames (*editor, 70); // past the entrance
    const auto tuner = rightClickEveryButton (*editor, mouse);

    processor.manualSession.setActive (true);
    frames (*editor, 70);
    ASSERT_TRUE (editor->manualView);
    const auto manual = rightClickEveryButton (*editor, mouse);
    std::cout << "right-clicked " << tuner << " buttons of the tuner view and " << manual << " of the Manual view\n";
    EXPECT_GE (tuner, 20);
    EXPECT_GE (manual, 20);

    // The left button still clicks: the Manual view's tune-controls button shows the knobs.
    auto& tuneControls = editor->view->tuneControlsButton;
    ASSERT_FALSE (editor->view->retuneKnob.isShowing());
    mouse.click (editor->getLocalPoint (&tuneControls, tuneControls.getLocalBounds().getCentre()).toFloat());
    frames (*editor);
    EXPECT_TRUE (editor->view->retuneKnob.isShowing());
}

namespace
{
/** A window with the framework's own title bar and its three buttons, as the standalone
    app's window is; it counts what its buttons ask for instead of doing it. */
struct TitleBarWindow final : juce::DocumentWindow
{
    TitleBarWindow() : juce::DocumentWindow ("Tallowmere", juce::Colours::darkgrey, allButtons, false)
    {
        setUsingNativeTitleBar (false);
        setResizable (true, false);
    }
    void closeButtonPressed() override { asked.add ("close"); }
    void minimiseButtonPressed() override { asked.add ("minimise"); }
    void maximiseButtonPressed() override { asked.add ("maximise"); }

    juce::StringArray asked;
};
} // namespace

TEST_F (EditorRightButton, ARightClickOnTheWindowsOwnTitleBarButtonsClicksNone)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    auto editor = std::make_unique<KelmoraAudioProcessorEditor> (
        processor, kelmora::ui::DisplayAreas { juce::Rectangle<int> (0, 0, 1920, 1080) });
    editor->movesItsWindow = true; // the standalone's editor
    TitleBarWindow window;
    window.setContentNonOwned (editor.get(), true);
    {
        kelmora::test::DesktopMouse mouse (window);
        frames (*editor);
        const auto centreOf = [&window] (juce::Button* button)
        { return window.getLocalPoint (button, button->getLocalBounds().getCentre()).toFloat(); };
        juce::Button* const buttons[] = { window.getCloseButton(), window.getMinimiseButton(), window.getMaximiseButton() };
        for (auto* button : buttons)
        {
            ASSERT_NE (button, nullptr);
            mouse.click (centreOf (button), juce::ModifierKeys::rightButtonModifier);
            frames (*editor);
        }
        EXPECT_EQ (window.asked.joinIntoString (","), "") << "a right-click clicked a title-bar button";

        for (auto* button : buttons)
            mouse.click (centreOf (button));
        EXPECT_EQ (window.asked.joinIntoString (","), "close,minimise,maximise") << "the left button still clicks";
    }
    window.clearContentComponent();
}
