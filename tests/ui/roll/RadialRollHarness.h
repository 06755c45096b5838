#pragma once

#include "ui/radial/RadialNoteMenu.h"
#include "ui/roll/ManualRoll.h"

#include "RollHarness.h"

#include <gtest/gtest.h>

namespace kelmora::test
{
/** The radial menu's tool slots, clockwise from straight up. */
namespace radialSlot
{
    enum : int
    {
        pitch = 0,
        drift,
        vibrato,
        formant,
        gain,
        reset,
        splitJoin,
        timing
    };
} // namespace radialSlot

/** A roll harness whose roll can keep a radial menu valid: shown, with Manual mode on. */
struct RadialRollHarness : RollHarness
{
    explicit RadialRollHarness (double takeSeconds = 10.0) : RollHarness (takeSeconds)
    {
        roll->setVisible (true);
        session.active = true;
    }

    /** Writes a stored property of a note outside the undo history. */
    void set (juce::int64 id, const juce::Identifier& property, const juce::var& value)
    {
        for (auto child : session.document.notes)
            if ((juce::int64) child["id"] == id)
                child.setProperty (property, value, nullptr);
    }

    /** The model of a right-click that targets the given selection. */
    ui::RadialModel modelFor (std::set<juce::int64> selection, juce::Point<float> at = { 200.0f, 150.0f })
    {
        roll->selection = std::move (selection);
        return roll->radialModel (at, true);
    }

    /** The centre of a note's box on the roll. */
    juce::Point<float> centreOf (juce::int64 id) const
    {
        const auto note = *session.document.findNote (id);
        return roll->geometry().noteBox (note, ui::effectivePitch (note)).getCentre();
    }

    juce::String archive() const { return session.document.notes.toXmlString(); }

    /** The index of the action with that label in a tool, or -1 (a failure). */
    static int indexOf (const ui::RadialTool& tool, const juce::String& label)
    {
        for (size_t i = 0; i < tool.actions.size(); ++i)
            if (tool.actions[i].label == label)
                return (int) i;
        ADD_FAILURE() << "no action " << label << " in " << tool.name;
        return -1;
    }

    static const ui::RadialAction& action (const ui::RadialModel& model, int tool, const juce::String& label)
    {
        static const ui::RadialAction none;
        const auto index = indexOf (model.tools[(size_t) tool], label);
        return index >= 0 ? model.tools[(size_t) tool].actions[(size_t) index] : none;
    }

    /** Opens the arc of a tool in the open menu and activates the chip with that label. */
    static void apply (ui::RadialNoteMenu& menu, int tool, const juce::String& label)
    {
        menu.openTool_ (tool, false);
        const auto index = indexOf (menu.getModel().tools[(size_t) tool], label);
        menu.activate ({ ui::radial::Hit::action, index });
    }
};
} // namespace kelmora::test
