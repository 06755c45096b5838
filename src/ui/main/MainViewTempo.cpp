// MainView: the tempo pill and the tempo details call-out.

#include "ui/main/MainView.h"

#include "ui/main/TempoChangePanel.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
const juce::String noVocalText = "The tempo choices apply to a vocal in Manual mode. Import or record one there, "
                                 "then click the tempo again.";

/** The tempo pill's text for the host's tempo and signature. */
juce::String pillText (double bpm, int numerator, int denominator)
{
    // With 128 BPM in 4/4 this gives "TEMPO 128.00 BPM", a middle dot and "4/4". Zero, a negative
    // value or NaN falls through to the text for no tempo.
    if (bpm > 0.0)
        return "TEMPO " + juce::String (bpm, 2) + " BPM" + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "))
               + juce::String (numerator) + "/" + juce::String (denominator);
    return "TEMPO  no tempo from the DAW";
}

// The call-out takes ownership of the content and opens inside the parent, so the area is in the
// parent's coordinates.
void launchCallOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area, juce::Component& parent)
{
    juce::CallOutBox::launchAsynchronously (std::move (content), area, &parent);
}

/** What OK stores: the constant tempo at the take's start, or the host's varying map. */
juce::String applyTempoChoice (MainView* view, const manual::TempoMap& map, double start, const juce::String& takeKey,
                               bool constant, bool stretch)
{
    // An empty string means there is nothing to report: the result both here and after a
    // successful store. Any other text is a reason why nothing was stored.
    if (view == nullptr || view->boundSession == nullptr)
        return {};
    auto& session = *view->boundSession;
    // The map was made for the take shown when the call-out opened: never store it for another.
    if (session.takeKey() != takeKey)
        return "The vocal changed while this was open. Close it and click the tempo again.";
    // All checks run on this local copy before the first write, so a refused choice leaves the
    // session exactly as it was.
    auto chosen = constant ? manual::TempoMap::constantFrom (map, start) : map;
    if (chosen.points.size() < 2)
        return "The host gives no usable tempo at the vocal's start, so nothing was stored.";
    if (! session.document.source.isValid())
        return "The vocal is no longer available, so nothing was stored.";
    if (const auto refusal = session.tempoChoiceRefusal (chosen, stretch); refusal.isNotEmpty())
        return refusal;

    // The four fields form one choice and are written together; the take key lets belongsToTake()
    // recognise later which take it was made for. documentChanged() comes last so that it
    // announces the complete choice.
    session.tempoChoice = std::move (chosen);
    session.tempoChoiceMode = constant ? 0 : 1;
    session.tempoChoiceStretch = stretch;
    session.tempoChoiceSource = takeKey;
    session.documentChanged();
    return {};
}
} // namespace

void MainView::buildTempoControls()
{
    tempoPill.setTitle ("Tempo");
    tempoPill.setTooltip ("The DAW's current tempo and time signature. Click to choose how the Manual vocal follows "
                          "the tempo.");
    tempoPill.setWantsKeyboardFocus (true);
    // The pill can be reached by keyboard, but a mouse click doesn't take the focus from where the
    // user was working.
    tempoPill.setMouseClickGrabsKeyboardFocus (false);
    // The pill and the notice button open the same details and differ only in the area the
    // call-out points to.
    tempoPill.onClick = [this] { showTempoNoticeDetails (tempoPill.getBounds()); };
    addAndMakeVisible (tempoPill);
    tempoNoticeButton.onClick = [this] { showTempoNoticeDetails (tempoNoticeButton.getBounds()); };
}

void MainView::updateTempoPill()
{
    const auto text = pillText (processor.hostBpm.load(), processor.timeSigNumerator.load(),
                                processor.timeSigDenominator.load());
    // The text width plus 12 px on each side. The pill is then centred in the footer: an area at x
    // = 16, 800 wide, puts a pill of 200 at 16 + 400 - 100 = 316.
    const int width = juce::roundToInt (TempoPill::font().getStringWidthFloat (text)) + 24;
    const juce::Rectangle<int> bounds (footerArea.getX() + footerArea.getWidth() / 2 - width / 2, footerArea.getY(),
                                       width, footerArea.getHeight());
    // Bounds and text are compared first, so repeated updates cause no layout or repaint while
    // nothing changes.
    if (tempoPill.getBounds() != bounds)
        tempoPill.setBounds (bounds);
    if (tempoPill.getButtonText() != text)
    {
        tempoPill.setButtonText (text);
        tempoPill.repaint();
    }
}

void MainView::showTempoNoticeDetails (juce::Rectangle<int> area)
{
    // Without a bound session, a valid vocal or a map of at least two points there is nothing to
    // choose, so a short explanation is shown instead of the panel.
    if (boundSession == nullptr || ! boundSession->document.source.isValid() || noticeTempo.points.size() < 2)
    {
        auto label = std::make_unique<juce::Label> (juce::String(), noVocalText);
        label->setJustificationType (juce::Justification::centredLeft);
        label->setSize (320, 48);
        launchCallOut (std::move (label), area, *this);
        return;
    }

    const auto notice = tempoChange.value_or (TempoFollow::Change {});
    // Copies, because the Manual tick keeps overwriting noticeTempo and its range while the
    // call-out is open. The user's answer must apply to the map that was shown.
    const auto map = noticeTempo;
    const double start = noticeStart, end = noticeEnd;
    // The host counts as variable when its map differs, somewhere in the take's range, from a
    // constant map made from the tempo at the start. A steady 120 shows no difference; 120 moving
    // to 126 within the take does.
    const bool variable = manual::TempoMap::firstDifference (manual::TempoMap::constantFrom (map, start), map, start, end)
                              .has_value();
    auto& session = *boundSession;
    const auto takeKey = session.takeKey();
    // The stretch option is preset from the stored choice only if that choice was made for this
    // take; one left from another vocal is ignored.
    const bool stretch = TempoFollow::belongsToTake (session.tempoChoice, session.tempoChoiceSource, takeKey)
                         && session.tempoChoiceStretch;
    const auto prompt = tempoChange.has_value()
                            ? "The host's tempo changed after this vocal came in. Is the new tempo constant or variable?"
                            : "Is the host's tempo constant or variable?";

    auto panel = std::make_unique<TempoChangePanel> (prompt, map.bpmAt (start), variable, stretch,
                                                     session.hostRegionMode);
    // The call-out can outlive the view, so both callbacks go through a SafePointer;
    // applyTempoChoice() receives null once the view is gone.
    juce::Component::SafePointer<MainView> self (this);
    panel->onApply = [self, map, start, takeKey] (bool constant, bool stretchOn)
    { return applyTempoChoice (self.getComponent(), map, start, takeKey, constant, stretchOn); };
    panel->onCancel = [self, notice]
    {
        // Cancel remembers the change that was open, and showTempoNotice() passes it to
        // noticeShown(). When the panel was opened without a tempo change there is nothing to
        // remember.
        if (self != nullptr && notice.toBpm > 0.0)
            self->dismissedNotice = TempoFollow::hundredths (notice);
    };
    launchCallOut (std::move (panel), area, *this);
}
} // namespace kelmora::ui
