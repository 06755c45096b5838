// MainView: key, scale and scale-note controls.

#include "ui/main/MainView.h"

#include "dsp/NoteNames.h"
#include "ui/controls/KeyScalePicker.h"
#include "ui/main/ParameterValues.h"
#include "ui/main/ScaleSelection.h"
#include "ui/theme/Popups.h"

namespace kelmora::ui
{
void MainView::wireKeyScaleControls()
{
    keyScaleButton.onClick = [this] { showKeyScaleMenu(); };
    analyser.onNoteClicked = [this] (int pitchClass) { toggleScaleNote (pitchClass); };
    analyser.onRightClick = [this] (juce::Component& at) { showMenuFor (scaleNotesMenu(), at); };
}

juce::uint16 MainView::activeScaleMask() const
{
    return ScaleSelection::current (processor.apvts).mask;
}

void MainView::toggleScaleNote (int pitchClass)
{
    // Gives the whole new mask, or nothing when the toggle is refused.
    const auto relative = ScaleSelection::toggled (processor.apvts, pitchClass);
    if (! relative.has_value())
        return; // the last note of a scale stays
    // The mask is written before the scale, so that when the scale changes to 7 the new notes are
    // already in place.
    setAsGesture (processor.apvts, "customScaleMask", (float) *relative);
    setAsGesture (processor.apvts, "scale", 7.0f);
}

void MainView::showKeyScaleMenu()
{
    // Both parameters must exist and be choices, or no picker opens, since it is filled from their
    // lists.
    auto* key = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("key"));
    auto* scale = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("scale"));
    if (key == nullptr || scale == nullptr)
        return;

    auto picker = std::make_unique<KeyScalePicker>();
    picker->setTitle ("Key and scale");
    picker->fill (key->choices, key->getIndex(), scale->choices, scale->getIndex());

    // The call-out may outlive the view's wish to be written to; the picks check first.
    juce::Component::SafePointer<MainView> view (this);
    picker->onKey = [view] (int index)
    {
        if (view != nullptr)
            setAsGesture (view->processor.apvts, "key", (float) index);
    };
    picker->onScale = [view] (int index)
    {
        if (view != nullptr)
            setAsGesture (view->processor.apvts, "scale", (float) index);
    };
    // Returns at once and hands the picker over to the call-out. The button's bounds are relative
    // to this view, which is therefore passed as the parent.
    juce::CallOutBox::launchAsynchronously (std::move (picker), keyScaleButton.getBounds(), this);
}

juce::PopupMenu MainView::scaleNotesMenu()
{
    // Read once while the menu is built, so the ticks show the scale at that moment.
    const auto mask = activeScaleMask();
    juce::Component::SafePointer<MainView> view (this);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Scale notes");
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
    {
        juce::PopupMenu::Item item (dsp::note::pitchClassName (pitchClass));
        // IDs start at 1 because a popup menu reports 0 when it is dismissed without a choice.
        item.setID (pitchClass + 1);
        // Bit n stands for pitch class n: a mask of 0xAB5 ticks 0, 2, 4, 5, 7, 9 and 11.
        item.setTicked (((mask >> pitchClass) & 1) != 0);
        // The action runs after this method has returned, so it holds the view through the safe
        // pointer and does nothing once the view is deleted.
        item.setAction ([view, pitchClass]
                        {
                            if (view != nullptr)
                                view->toggleScaleNote (pitchClass);
                        });
        menu.addItem (std::move (item));
    }
    return menu;
}
} // namespace kelmora::ui
