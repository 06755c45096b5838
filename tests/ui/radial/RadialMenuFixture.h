#pragma once

// The radial menu's test fixture: a window with a roll, a menu opened over it
// with an injected clock and announcer, and a model of numbered tools.

#include "ui/radial/RadialMenuOpening.h"
#include "ui/radial/RadialNoteMenu.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmora::test::radialmenu
{
using namespace kelmora::ui;

/** A model with the given number of actions on each tool; runs are counted. */
struct Counters
{
    std::vector<juce::String> ran;
    int rebuilds = 0;
    int clearPreviews = 0;
};

inline RadialModel makeModel (std::array<int, 8> actionCounts, Counters& counters)
{
    RadialModel model;
    model.title = "2 notes";
    model.subtitle = "C4";
    for (int t = 0; t < 8; ++t)
    {
        auto& tool = model.tools[(size_t) t];
        tool.name = "Tool" + juce::String (t);
        tool.hint = "Hint" + juce::String (t);
        tool.icon = (RadialIcon) t;
        for (int a = 0; a < actionCounts[(size_t) t]; ++a)
        {
            const auto label = "T" + juce::String (t) + "A" + juce::String (a);
            tool.actions.push_back ({ label, "does " + label, RadialIcon::up, true, [&counters, label] { counters.ran.push_back (label); } });
        }
    }
    model.clearPreview = [&counters] { ++counters.clearPreviews; };
    return model;
}

/** The point at radius (in units of the scale) and angle in degrees clockwise from straight up. */
inline juce::Point<float> polar (const RadialNoteMenu& menu, float radius, float degrees)
{
    const float a = juce::degreesToRadians (degrees);
    const float r = radius * menu.getScale();
    return menu.getCentre() + juce::Point<float> (r * std::sin (a), -r * std::cos (a));
}

inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false };
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** A component that records the wheel events and keys handed to it. */
struct RecordingComponent : juce::Component
{
    int wheels = 0;
    juce::Array<juce::KeyPress> keys;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (key);
        return true;
    }
};

/** A window holding a roll; menus open over the window (the roll's parent). */
class RadialMenuTest : public ::testing::Test
{
protected:
    RadialMenuTest()
    {
        window.setSize (800, 600);
        roll.setBounds (0, 0, 800, 600);
        window.addAndMakeVisible (roll);
    }

    RadialNoteMenu& openAt (juce::Point<float> point, std::array<int, 8> actionCounts = { 4, 3, 2, 5, 4, 1, 0, 3 })
    {
        return openWith (makeModel (actionCounts, counters), point);
    }

    RadialNoteMenu& openWith (RadialModel model, juce::Point<float> point)
    {
        return openRadialMenu (roll, slot, std::move (model), point, [this] (RadialNoteMenu& menu)
        {
            menu.setClock ([this] { return clockMs; });
            menu.setAnnouncer ([this] (const juce::String& text) { said.add (text); });
        });
    }

    /** Advances the clock and runs one timer tick. */
    void tick (RadialNoteMenu& menu, double ms)
    {
        clockMs += ms;
        menu.timerCallback();
    }

    kelmora::test::ScopedMessageThread messageThread;
    RecordingComponent window, roll;
    Counters counters;
    double clockMs = 10000.0;
    juce::StringArray said;
    std::unique_ptr<RadialNoteMenu> slot; // last: goes before the window
};
} // namespace kelmora::test::radialmenu
