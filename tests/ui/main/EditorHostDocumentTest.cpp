#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "processor/ara/FakeHostDocument.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "ui/main/ControlStates.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

namespace kelmora::test::editor_host_document_test
{
namespace
{
using kelmora::test::FakeAudioSource;
using kelmora::test::FakePlaybackRegion;
namespace ara = kelmora::ara;

constexpr double kRate = 48000.0;

/** A processor bound to a host document with one source, two modifications of
    it and a region of each that this instance plays; the editor opens on it. */
struct HostBoundEditor : ::testing::Test
{
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread;
    FakeAudioSource vocal { "vocal", "Vocal", kRate, juce::AudioBuffer<float> (1, (int) kRate) };
    ara::DocumentController controller;
    ara::AudioModification& lead = controller.addAudioModification (vocal);
    ara::AudioModification& harmony = controller.addAudioModification (vocal);
    // Start on the host timeline, start inside the take and length, seconds.
    FakePlaybackRegion first { lead, 1.0, 0.25, 2.0 };
    FakePlaybackRegion second { harmony, 4.0, 0.0, 1.5 };
    ara::PlaybackRenderer renderer { controller };
    KelmoraAudioProcessor processor;
    std::unique_ptr<KelmoraAudioProcessorEditor> editor;
    double time = 10.0;

    ~HostBoundEditor() override
    {
        editor.reset();
        kelmora::ui::theme::setPalette (false);
        kelmora::test::dispatchPendingMessages();
    }

    void bindAndOpen()
    {
        processor.bindToDocument (controller, &renderer, nullptr);
        editor = std::make_unique<KelmoraAudioProcessorEditor> (processor);
    }

    void play (ara::PlaybackRegion& region)
    {
        controller.beginEditing();
        renderer.addPlaybackRegion (region);
        controller.endEditing();
    }

    void stopPlaying (ara::PlaybackRegion& region)
    {
        controller.beginEditing();
        renderer.removePlaybackRegion (region);
        controller.endEditing();
    }

    /** One display frame of the view. */
    void frame()
    {
        editor->motion.time = (time += 1.0 / 60.0);
        editor->view->tick();
    }

    kelmora::manual::ManualSession* bound() const { return editor->view->boundSession; }
    kelmora::manual::ManualSession& workspaceSession() const { return editor->view->workspace->session; }
};
} // namespace

TEST_F (HostBoundEditor, BindingLocksLiveModeAndAsksForAHostRegionUntilOnePlays)
{
    // Not bound: Live mode is offered and the view follows only its own session.
    editor = std::make_unique<KelmoraAudioProcessorEditor> (processor);
    frame();
    EXPECT_TRUE (editor->view->liveButton.isEnabled());
    EXPECT_FALSE (editor->view->sessionProvider);
    editor.reset();

    bindAndOpen();
    processor.manualSession.active = true; // the Manual view
    frame();
    frame();
    EXPECT_FALSE (editor->view->liveButton.isEnabled());
    EXPECT_EQ (editor->view->liveButton.getTooltip(), kelmora::ui::ControlStates::liveTooltip (false));
    EXPECT_EQ (bound(), &processor.manualSession);
    EXPECT_EQ (editor->view->workspace->statusLabel.getText(), "Select a region in your DAW to edit its notes");
}

TEST_F (HostBoundEditor, TheViewFollowsTheSelectedRegionAndTheFirstWhenTheSelectionPlaysElsewhere)
{
    bindAndOpen();
    play (first);
    play (second);

    // No selection: the first region, with its take placed on the host timeline.
    frame();
    EXPECT_EQ (bound(), &lead.session);
    EXPECT_EQ (&workspaceSession(), &lead.session);
    EXPECT_DOUBLE_EQ (editor->view->shownSession.takeOffset, 0.25 - 1.0);
    EXPECT_DOUBLE_EQ (editor->view->shownSession.regionStart, 1.0);
    EXPECT_DOUBLE_EQ (editor->view->shownSession.regionEnd, 3.0);

    editor->onNewSelection (&second);
    frame();
    EXPECT_EQ (bound(), &harmony.session);
    EXPECT_EQ (&workspaceSession(), &harmony.session);
    EXPECT_DOUBLE_EQ (editor->view->shownSession.takeOffset, -4.0);
    EXPECT_DOUBLE_EQ (editor->view->shownSession.regionEnd, 5.5);

    // A region that does not play through this instance, then no selection at all.
    FakePlaybackRegion elsewhere { harmony, 8.0, 0.0, 1.0 };
    for (const ara::PlaybackRegion* selection : { (const ara::PlaybackRegion*) &elsewhere, (const ara::PlaybackRegion*) nullptr })
    {
        editor->onNewSelection (&second);
        frame();
        editor->onNewSelection (selection);
        frame();
        EXPECT_EQ (bound(), &lead.session);
    }

    // The last region stops playing here: the processor's own session again.
    stopPlaying (first);
    stopPlaying (second);
    frame();
    EXPECT_EQ (bound(), &processor.manualSession);
    EXPECT_EQ (editor->hostSessionView().session, nullptr);
}

TEST_F (HostBoundEditor, ASessionAboutToGoIsUnboundBeforeItIsDestroyed)
{
    bindAndOpen();
    play (first);
    play (second);
    editor->onNewSelection (&second);
    frame();
    ASSERT_EQ (bound(), &harmony.session);

    // Another session going leaves the binding and its workspace alone.
    auto* workspace = editor->view->workspace.get();
    auto& spare = controller.addAudioModification (vocal);
    controller.removeAudioModification (spare);
    EXPECT_EQ (editor->view->workspace.get(), workspace);

    // The bound one: the own session is bound and shown before the frame that
    // follows, which then binds the region still playing.
    stopPlaying (second);
    controller.removeAudioModification (harmony);
    EXPECT_EQ (bound(), &processor.manualSession);
    EXPECT_EQ (&workspaceSession(), &processor.manualSession);
    EXPECT_EQ (editor->view->shownSession.session, &processor.manualSession);
    processor.manualSession.active = true; // the Manual view
    frame();
    EXPECT_TRUE (editor->view->manualView);
    EXPECT_EQ (bound(), &lead.session);

    // A closed editor is no longer told.
    editor.reset();
    stopPlaying (first);
    controller.removeAudioModification (lead);
}
} // namespace kelmora::test::editor_host_document_test
