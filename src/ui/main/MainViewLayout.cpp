#include "ui/main/MainView.h"

namespace kelmora::ui
{
namespace
{
// The Manual view's cards for a graph card 406 px high in a 760 px view; the
// lower cards and their controls follow the graph card's real height.
constexpr int kGraphTop = 62;
constexpr int kDefaultGraphBottom = 468; // graph card top + 406
constexpr int kLowerCardsGap = 12;
constexpr int kMinimumGraph = 260;
constexpr int kBelowGraph = 354; // lower cards, footer and margins under the graph card
constexpr int kAboveAndBelowExpanded = 104;

} // namespace

int MainView::graphHeightLimit() const
{
    return std::max (kMinimumGraph, getHeight() - kBelowGraph);
}

// Where each control sits in the two views (x, y, width, height). An empty
// Manual place: the control is placed by the Manual steps or not at all.
std::vector<MainView::Place> MainView::places()
{
    return {
        { &prevPresetButton, { 404, 10, 32, 32 }, { 16, 50, 32, 32 } },
        { &presetButton, { 440, 10, 248, 32 }, { 56, 50, 608, 32 } },
        { &nextPresetButton, { 692, 10, 32, 32 }, { 672, 50, 32, 32 } },
        { &savePresetButton, { 732, 10, 32, 32 }, { 712, 50, 32, 32 } },
        { &updateButton, { 772, 13, 70, 26 }, { 420, 13, 100, 26 } },
        { &slotAButton, { 850, 13, 35, 26 }, { 537, 13, 35, 26 } },
        { &slotBButton, { 886, 13, 35, 26 }, { 573, 13, 35, 26 } },
        { &copySlotButton, { 922, 13, 34, 26 }, { 609, 13, 34, 26 } },
        { &settingsButton, { 966, 10, 32, 32 }, { 654, 10, 32, 32 } },
        { &liveButton, { 1008, 10, 56, 32 }, { 752, 50, 52, 32 } },
        { &bypassButton, { 1072, 10, 112, 32 }, { 696, 10, 108, 32 } },
        { &tunerViewButton, { 241, 13, 64, 26 }, { 241, 13, 64, 26 } },
        { &manualViewButton, { 306, 13, 96, 26 }, { 306, 13, 96, 26 } },
        { &keyScaleButton, {}, { 28, 104, 196, 32 } },
        { &scaleFinderButton, { 272, 70, 128, 32 }, { 230, 104, 128, 32 } },
        { &vocalRangeBox, { 410, 70, 104, 32 }, { 366, 104, 116, 32 } },
        { &vocalRangeLabel, { 522, 70, 352, 32 }, { 36, 154, 560, 20 } },
        { modeSelector.get(), {}, { 562, 104, 230, 32 } },
        { &analyser, {}, { 28, 152, 764, 292 } },
        { &retuneKnob, { 32, 520, 140, 156 }, { 32, 498, 140, 132 } },
        { &amountKnob, { 172, 520, 140, 156 }, { 172, 498, 140, 132 } },
        { &humanizeKnob, { 330, 540, 70, 120 }, { 328, 498, 74, 132 } },
        { &smoothingKnob, { 400, 540, 74, 120 }, { 402, 498, 74, 132 } },
        { &flexKnob, { 474, 540, 66, 120 }, { 476, 498, 66, 132 } },
        { &godModeKnob, { 584, 500, 220, 176 }, { 576, 484, 220, 146 } },
        { &formantKnob, { 848, 516, 80, 106 }, { 32, 680, 90, 94 } },
        { &formantSwitch, { 898, 515, 28, 16 }, { 96, 680, 28, 16 } },
        { &inputKnob, { 928, 516, 80, 106 }, { 132, 680, 90, 94 } },
        { &mixKnob, { 1008, 516, 80, 106 }, { 232, 680, 90, 94 } },
        { &outputKnob, { 1088, 516, 80, 106 }, { 332, 680, 90, 94 } },
        { &inputMeter, { 880, 642, 300, 6 }, { 488, 696, 312, 8 } },
        { &outputMeter, { 880, 664, 300, 6 }, { 488, 720, 312, 8 } },
    };
}

// Every control at its Manual-view place (lower cards as for the default graph
// height), with the Manual cards.
void MainView::placeManualDefaults()
{
    for (const auto& p : places())
        if (! p.manual.isEmpty())
            p.control->setBounds (p.manual);

    mainCard = { 16, kGraphTop, 1168, 406 };
    correctionCard = { 16, 480, 540, 236 };
    godModeCard = { 568, 480, 252, 236 };
    outputCard = { 832, 480, 352, 236 };
    footerArea = { 16, 730, 1168, 18 };
    if (workspace != nullptr)
        workspace->setBounds (mainCard);
}

// The graph card takes the height the user gave it (or all of it when the tune
// controls are hidden); the lower cards and their controls move with its bottom.
void MainView::fitManualGraph()
{
    const int h = graphExpanded ? getHeight() - kAboveAndBelowExpanded
                                : juce::jlimit (kMinimumGraph, graphHeightLimit(), graphHeight);
    mainCard.setHeight (h);
    const int lowerTop = mainCard.getY() + h + kLowerCardsGap;
    for (auto* card : { &correctionCard, &godModeCard, &outputCard })
        card->setY (lowerTop);

    const int shift = mainCard.getY() + h - kDefaultGraphBottom;
    for (auto* knob : knobs())
        knob->setTopLeftPosition (knob->getPosition().translated (0, shift));
    for (juce::Component* c : { (juce::Component*) &formantSwitch, (juce::Component*) &inputMeter,
                                (juce::Component*) &outputMeter, (juce::Component*) &keyScaleButton })
        c->setTopLeftPosition (c->getPosition().translated (0, shift));

    modeSelector->setBounds (330, mainCard.getBottom() + 20, 210, 26);
    if (workspace != nullptr)
        workspace->setBounds (mainCard);
    footerArea.setY (getHeight() - 30);
    graphDivider.setBounds (16, mainCard.getBottom() + 1, 1168, 10);

    autoRefineToggle.setBounds (856, 118, 110, 28);
    tuneControlsButton.setBounds (976, 118, 202, 28);
    const juce::String text = graphExpanded ? "Show Tune Controls" : "Hide Tune Controls";
    if (tuneControlsButton.getButtonText() != text)
        tuneControlsButton.setButtonText (text); // repaints the button
}

void MainView::applyLayoutVisibility()
{
    tuneControlsButton.setVisible (manualView);
    autoRefineToggle.setVisible (manualView);

    tempoNoticeButton.setBounds (mainCard.getRight() - 284, mainCard.getY() + 172, 250, 26);
    if (! manualView)
        tempoNoticeButton.setVisible (false); // in the Manual view the per-frame update decides

    graphDivider.setVisible (manualView && ! graphExpanded);

    const bool tuneControls = ! (manualView && graphExpanded);
    for (auto* knob : knobs())
        knob->setVisible (tuneControls);
    for (juce::Component* c : { (juce::Component*) &formantSwitch, (juce::Component*) &inputMeter,
                                (juce::Component*) &outputMeter, (juce::Component*) modeSelector.get() })
        c->setVisible (tuneControls);
    keyScaleButton.setVisible (true);
}

void MainView::placeCompact()
{
    for (const auto& p : places())
        p.control->setBounds (p.compact);

    mainCard = { 16, 94, 788, 362 };
    correctionCard = { 16, 468, 540, 170 };
    godModeCard = { 568, 468, 236, 170 };
    outputCard = { 16, 650, 788, 132 };
    footerArea = { 16, 794, 788, 18 };
}

void MainView::resized()
{
    placeManualDefaults();
    if (manualView)
        fitManualGraph();
    applyLayoutVisibility();

    if (manualView)
    {
        // On the workspace's top bar.
        keyScaleButton.setBounds (mainCard.getX() + 400, mainCard.getY() + 8, 166, 32);
        keyScaleButton.toFront (false);
    }
    else
    {
        placeCompact();
        vocalRangeLabel.toFront (false);
    }

    updateTempoPill();
    scaleFinderPanel.setBounds (getLocalBounds());
    settingsPanel.setBounds (getLocalBounds());
    // An open panel stays over the controls the layout has just brought forward.
    for (auto* panel : { (juce::Component*) &scaleFinderPanel, (juce::Component*) &settingsPanel })
        if (panel->isVisible())
            panel->toFront (false);
    if (saveDialog != nullptr)
        saveDialog->setCentrePosition (getWidth() / 2, getHeight() / 2);
}

// The divider under the Manual graph card: a drag changes the card's height,
// the release stores it.
void MainView::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &graphDivider)
        dragStartHeight = mainCard.getHeight();
}

void MainView::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == &graphDivider)
        dragGraph (e.getOffsetFromDragStart().y);
}

void MainView::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != &graphDivider)
        return;
    // A release without movement stores the height on screen, which a short
    // window may have clamped below the stored one.
    dragGraph (e.getOffsetFromDragStart().y);
    settings.setValue ("manualGraphHeight", graphHeight);
}

void MainView::dragGraph (int distance)
{
    graphHeight = juce::jlimit (kMinimumGraph, graphHeightLimit(), dragStartHeight + distance);
    resized();
    repaint();
}
} // namespace kelmora::ui
