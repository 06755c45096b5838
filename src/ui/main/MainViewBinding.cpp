// MainView: the Manual workspace binding, the view preferences and the ruler seek.

#include "ui/main/MainView.h"

#include "manual/analysis/AlgorithmCatalog.h"
#include "ui/main/ManualCorrectionSource.h"
#include "ui/main/RulerSeek.h"
#include "ui/main/ScaleSelection.h"
#include "ui/main/UserSettingsKeys.h"
#include "ui/radial/RadialNoteMenu.h"

namespace kelmora::ui
{
std::unique_ptr<ManualWorkspace> MainView::createWorkspace (kelmora::manual::ManualSession& session)
{
    auto created = std::make_unique<ManualWorkspace> (session);
    created->setTitle ("Manual workspace");
    return created;
}

void MainView::bindSession (kelmora::manual::ManualSession& session)
{
    boundSession = &session;
    // Bound from outside a frame (a host session going away): until the next
    // frame the view shows this session, never the one it replaced.
    if (shownSession.session != &session)
    {
        shownSession = {};
        shownSession.session = &session;
    }

    // The new workspace exists (and everything that points at a roll points at its
    // roll) before the old one and its roll are deleted.
    auto previous = std::move (workspace);
    workspace = createWorkspace (session);
    if (previous != nullptr)
        removeChildComponent (previous.get());
    previous.reset();

    workspace->correctionParams = [this] { return ManualCorrectionSource::read (processor); };
    workspace->scaleSource = [this] { return ScaleSelection::current (processor.apvts); };

    // Applied before the roll can store settings, so applying never writes them back.
    applyEditorPreferences();
    wireWorkspace();

    settingsPanel.roll = &workspace->roll;
    settingsPanel.refreshGraph();

    addChildComponent (*workspace);
    keyScaleButton.toFront (false);
    workspace->setVisible (manualView);
    workspace->setBounds (mainCard);
    for (auto* above : { (juce::Component*) &tuneControlsButton, (juce::Component*) &autoRefineToggle,
                         (juce::Component*) &tempoNoticeButton })
        if (above->getParentComponent() == this)
            above->toFront (false);
}

void MainView::wireWorkspace()
{
    auto& roll = workspace->roll;
    roll.onSettingChanged = [this] (const juce::String& key, const juce::var& value) { settings.setValue (key, value); };
    workspace->setSeekBridge = [this] (bool on)
    {
        settings.setValue ("flStudioSeekBridge", on);
        applyEditorPreferences();
    };
    roll.onSeek = [this] (double seconds, bool immediate) { return seekHost (seconds, immediate); };
}

void MainView::applyEditorPreferences()
{
    analyser.setStyle (UserSettingsKeys::readString (settings, "autoVisualizerStyle"));
    RadialNoteMenu::setSurfaceOpacity (UserSettingsKeys::radialOpacity (settings));

    if (workspace != nullptr)
    {
        const bool bridgeOn = UserSettingsKeys::readBool (settings, "flStudioSeekBridge");
        workspace->seekBridgeEnabled = bridgeOn;
        // Once obtained the bridge stays with the view; switching it off only stops its use.
        if (bridgeOn && isFLStudioHost())
            bridge = processor.getFLStudioBridge();

        auto& roll = workspace->roll;
        roll.setFollowPlayhead (UserSettingsKeys::readBool (settings, "manualFollowPlayhead"));
        roll.setShowSibilants (UserSettingsKeys::readBool (settings, "showSibilants"));

        const char* overlayKeys[] = { "manualWaveform", "manualOriginalCurve", "manualGrid", "manualUnsure" };
        std::array<bool, 4> overlays {};
        for (size_t i = 0; i < overlays.size(); ++i)
        {
            overlays[i] = UserSettingsKeys::readBool (settings, overlayKeys[i]);
            workspace->overlayToggles()[i]->setToggleState (overlays[i], juce::dontSendNotification);
        }
        roll.setOverlays (overlays[0], overlays[1], overlays[2], overlays[3]);

        roll.extras.scaleNotesOnly = UserSettingsKeys::readBool (settings, "scaleNotesOnly");
        roll.extras.ultraNotes = UserSettingsKeys::ultraNotes (settings);
        roll.repaint();
    }

    kelmora::manual::setExperimentalAlgorithms (UserSettingsKeys::readBool (settings, "experimentalAlgorithms"));
    if (boundSession != nullptr)
        boundSession->defaultAlgorithm = UserSettingsKeys::defaultAlgorithm (
            settings, kelmora::manual::experimentalAlgorithmsEnabled());
}

void MainView::settingsChanged()
{
    applyEditorPreferences();
    updateChecker->checkIfDue (UserSettingsKeys::readBool (settings, "checkForUpdates"));
    if (onPreferencesChanged)
        onPreferencesChanged();
}

bool MainView::seekHost (double takeSeconds, bool immediate)
{
    if (workspace == nullptr || ! workspace->seekBridgeEnabled || bridge == nullptr || boundSession == nullptr
        || ! isFLStudioHost())
        return false;

    const auto hostSeconds = RulerSeek::hostSeconds (boundSession->publishedWarp, boundSession->timelineStart.load(),
                                                     takeSeconds);
    return hostSeconds.has_value() && RulerSeek::send (*bridge, *hostSeconds, immediate);
}
} // namespace kelmora::ui
