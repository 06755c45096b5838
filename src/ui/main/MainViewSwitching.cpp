#include "ui/main/MainView.h"

namespace kelmora::ui
{
// The handlers write the processor's own session first (it is the source of
// truth the per-frame update follows) and then update the view directly, so
// the next frame finds nothing to do.
void MainView::wireViewControls()
{
    auto& session = processor.manualSession;
    tunerViewButton.onClick = [this, &session]
    {
        session.setActive (false);
        setManualView (false);
    };
    manualViewButton.onClick = [this, &session]
    {
        session.setActive (true);
        setManualView (true);
    };
    tuneControlsButton.onClick = [this, &session]
    {
        graphExpanded = ! graphExpanded;
        session.setGraphExpanded (graphExpanded);
        resized();
        repaint();
    };
    autoRefineToggle.onClick = [this, &session] { session.setLiveAutoTune (autoRefineToggle.getToggleState()); };
}

void MainView::setManualView (bool manual)
{
    manualView = manual;

    // The tune knobs and the mode selector are left to the layout: the Manual
    // view shows them under the graph unless the graph is expanded.
    for (juce::Component* c : { (juce::Component*) &scaleFinderButton, (juce::Component*) &vocalRangeBox,
                                (juce::Component*) &analyser })
        c->setVisible (! manual);

    // Back in the tuner view the range label's cached state is made stale, so
    // that the next frame shows it again when the automatic range is on.
    if (manual)
        vocalRangeLabel.setVisible (false);
    else
        rangeLabelShown = ! rangeLabelShown;

    if (workspace != nullptr)
        workspace->setVisible (manual);
    tunerViewButton.setToggleState (! manual, juce::dontSendNotification);
    manualViewButton.setToggleState (manual, juce::dontSendNotification);

    if (onViewSwitched)
        onViewSwitched (manual);
    resized();
    repaint();
}
} // namespace kelmora::ui