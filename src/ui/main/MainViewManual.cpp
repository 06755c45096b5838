// MainView: following the Manual session and the host in the Manual view
// (tick steps 4b and 5).

#include "ui/main/MainView.h"

#include "ui/main/ManualPlayhead.h"
#include "ui/radial/RadialNoteMenu.h"
#include "ui/roll/ManualRoll.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
// Returns the "key" parameter as a whole number, dropping any fraction. A value that isn't finite
// becomes 0, because converting NaN or infinity to int is undefined.
int keyTonic (KelmoraAudioProcessor& processor)
{
    const float key = processor.apvts.getRawParameterValue ("key")->load (std::memory_order_relaxed);
    return std::isfinite (key) ? (int) key : 0;
}
} // namespace

// Starts from the processor's own session and lets the provider replace the whole view, but only
// when it names a session. shownSession.session is therefore non-null after this call, and
// tickManualView() dereferences it without a check.
void MainView::updateSessionView()
{
    auto& own = processor.manualSession;
    SessionView view;
    view.session = &own;
    // takeOffset is added to host seconds to get take seconds, hence the minus sign. A take that
    // starts at host second 12 has offset -12, so host second 15 is take second 3.
    view.takeOffset = -own.timelineStart.load();
    if (sessionProvider)
    {
        auto provided = sessionProvider();
        if (provided.session != nullptr)
            view = std::move (provided);
    }
    shownSession = std::move (view);
    // Binding happens only when the session pointer differs from the bound one, not on each
    // update.
    if (shownSession.session != boundSession)
        bindSession (*shownSession.session);
}

void MainView::tickManualView()
{
    auto& session = *shownSession.session;
    const double offset = shownSession.takeOffset;

    // The learner must be fed before its map is read on the next step, or the effective tempo
    // would lag behind what the host has just reported.
    processor.feedTempoLearner();
    effectiveTempo = TempoFollow::effective (shownSession.tempo, processor.getTempoLearner().map,
                                             processor.hostBpm.load(), processor.timeSigNumerator.load(),
                                             processor.timeSigDenominator.load());
    const auto& source = session.document.source;
    // A source without a positive sample rate counts as 0 seconds long, which followHostTempo()
    // and showTempoNotice() take to mean that there is no take to compare.
    const double duration = source.sampleRate > 0.0 ? (double) source.length / source.sampleRate : 0.0;

    // This order matters: followHostTempo() sets tempoChange, which showTempoNotice() reads in the
    // same frame.
    followHostTempo (effectiveTempo, duration, offset);
    showTempoNotice (duration, offset, effectiveTempo);
    updateRollView (effectiveTempo, offset);
    updatePlayhead (offset);
}

// Compares the host's tempo with the one the take is held to, or records the
// host's tempo as the take's own when the take is new.
void MainView::followHostTempo (const manual::TempoMap& effective, double duration, double offset)
{
    // Cleared on each call, so a change disappears by itself once the host's tempo matches the
    // reference again.
    tempoChange.reset();
    auto& session = *shownSession.session;
    // Written as negated "greater than" tests so that NaN is turned away together with zero and
    // negative values.
    if (! (duration > 0.0) || effective.points.size() < 2 || ! (effective.bpmAt (0.0) > 0.0))
        return;

    if (const auto* reference = TempoFollow::reference (session))
    {
        // The take's range is given in host seconds. With offset -12 and a duration of 30, the
        // maps are compared from 12 to 42.
        if (const auto difference = manual::TempoMap::firstDifference (*reference, effective, -offset, duration - offset))
            tempoChange = TempoFollow::Change { difference->time, difference->bpmA, difference->bpmB };
    }
    else if (session.document.source.isValid())
    {
        // The tempo is stored with the key of the take it belongs to, and the session is told only
        // after both fields are set.
        session.takeTempo = effective;
        session.takeTempoSource = session.takeKey();
        session.changed();
    }
}

void MainView::showTempoNotice (double duration, double offset, const manual::TempoMap& effective)
{
    const bool shown = TempoFollow::noticeShown (tempoChange, dismissedNotice);
    if (shown)
    {
        const auto text = TempoFollow::noticeText (*tempoChange);
        // This runs on each tick, so the text is set and repainted only when it differs.
        if (tempoNoticeButton.getButtonText() != text)
        {
            tempoNoticeButton.setButtonText (text);
            tempoNoticeButton.repaint();
        }
        // The toggle state is used purely as the light of the notice; without dontSendNotification
        // each blink would reach the button's listeners.
        tempoNoticeButton.setToggleState (TempoFollow::noticeLit (motion.time, motion.reduceMotion),
                                          juce::dontSendNotification);
    }
    // The details always start from the host's map of this frame, also while
    // the notice shows: the call-out opened from it must see the change.
    if (duration > 0.0 && effective.points.size() >= 2)
    {
        noticeTempo = effective;
        noticeStart = -offset;
        noticeEnd = duration - offset;
    }
    if (tempoNoticeButton.isVisible() != shown)
        tempoNoticeButton.setVisible (shown);
}

void MainView::updateRollView (const manual::TempoMap& effective, double offset)
{
    auto& roll = workspace->roll;
    // The roll may be drawn on another tempo than the host's current one: rollTempo() picks it
    // from the session and the effective map.
    const auto& chosen = TempoFollow::rollTempo (*shownSession.session, effective);
    TempoFollow::syncRoll (roll, chosen, -offset, activeScaleMask(), keyTonic (processor));
    roll.rulerTip = ManualPlayhead::rulerTip (ManualPlayhead::readBridge (workspace->seekBridgeEnabled, bridge.get()));
}

void MainView::updatePlayhead (double offset)
{
    // When the snapshot yields nothing this frame, the last good copy stays in use, and its wall
    // clock time lets estimate() tell how old it is.
    if (const auto copy = processor.transportSnapshot.read())
        lastTransport = copy;

    ManualPlayhead::Placement placement;
    placement.takeOffset = offset;
    placement.regionStart = shownSession.regionStart;
    placement.regionEnd = shownSession.regionEnd;
    // Only a pointer to the session's published warp is passed on; the placement lives no longer
    // than this call.
    placement.warp = &shownSession.session->publishedWarp;

    const auto& menu = workspace->roll.radialMenu;
    // A menu that is closing already counts as closed, so playback shows as running again without
    // waiting for the menu to go.
    const bool menuOpen = menu != nullptr && ! menu->isClosing();
    const auto estimate = ManualPlayhead::estimate (lastTransport, juce::Time::getMillisecondCounterHiRes(), placement,
                                                    ManualPlayhead::readBridge (workspace->seekBridgeEnabled, bridge.get()),
                                                    menuOpen);
    workspace->tick (estimate.playhead, estimate.playing);
}
} // namespace kelmora::ui
