#pragma once

#include "processor/PluginProcessor.h"
#include "processor/ara/DocumentController.h"
#include "processor/ara/PlaybackRegion.h"
#include "ui/main/DisplayAreas.h"
#include "ui/main/ClickFocusKeeper.h"
#include "ui/main/HostWindow.h"
#include "ui/main/MainView.h"
#include "ui/main/QueuedWindowEvents.h"
#include "ui/main/UncoveredWindowRepaint.h"
#include "ui/main/XErrorShield.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Motion.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

/**
    The plug-in's window: owns the look-and-feel, the tooltip window, the user
    settings file, the animation record and the main view, sizes the window for
    the square tuner view or the wide Manual view, follows the appearance,
    scale and reduce-motion preferences, and drives all per-frame work from the
    display-refresh callback.

    When a host binds the processor to its audio document, the editor shows
    the Manual session of the host's selected region (through the view's
    session provider) and listens to the document controller, so that a
    session about to be destroyed is never left bound: the view falls back to
    the processor's own session first.

    Opening and closing never wait for the audio callback: the view's
    attachments join only the parameters' own listener lists, which each
    parameter guards with a lock of its own, and nothing here joins the
    processor's listener list, which JUCE walks without a lock whenever a
    wrapper sets a parameter from its audio thread. Message thread only.
*/
class KelmoraAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                          private juce::ChangeListener,
                                          private kelmora::ara::DocumentController::Listener
{
public:
    /** displays: the displays the window can be put on; it opens on the primary one,
        and every size and resize limit is held to the one it is on. */
    explicit KelmoraAudioProcessorEditor (KelmoraAudioProcessor&,
                                          kelmora::ui::DisplayAreas displays = kelmora::ui::DisplayAreas::system());
    ~KelmoraAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;

    /** Where the view goes in a window of a given size: its design size (1200 units wide and
        at least 760 high in the Manual view, 820 square in the tuner view), its scale and the
        offset that centres it. The Manual view is laid out for the window's height where it
        takes the window's width; otherwise the view is scaled to fit whole. */
    struct Placement
    {
        juce::Point<int> designSize;
        float scale = 1.0f;
        juce::Point<int> offset;
    };
    static Placement placementFor (bool manual, int width, int height);
    void focusOfChildComponentChanged (FocusChangeType cause) override { clickFocus.ownerFocusChanged (cause); }

    /** One display frame at display time t (seconds): advances the motion record,
        runs the view's tick at most about 60 times a second and the knobs and
        meters at most about 120 times a second (60 with reduced motion). */
    void onDisplayFrame (double t);

    /** Sizes of the two layouts, and the largest sizes the window may take, at a
        scale and a stored Manual height (design units), held to a display's user
        area (empty: unknown). A window keeps 50 px of the area's height free for
        its frame; the smallest sizes win over a display too small for them. */
    struct Sizes
    {
        juce::Point<int> manual, compact;
        juce::Point<int> manualMax, compactMax;
    };
    static Sizes sizesFor (double uiScale, int manualWindowHeight, juce::Rectangle<int> displayArea);

    /** The host's view selection changed: keeps its first playback region (null: none).
        The host binding calls it; the region is only compared, never read, until it
        is met among the regions this instance plays. */
    void onNewSelection (const kelmora::ara::PlaybackRegion* firstSelectedRegion);

    /** The session the view shows for the host's document: the chosen region's
        Manual session with its take offset and region bounds; a null session when
        no region plays through this instance. */
    kelmora::ui::MainView::SessionView hostSessionView() const;

    KelmoraAudioProcessor& kelmoraProcessor;
    bool lightAppearance = false;
    const kelmora::ara::PlaybackRegion* selectedRegion = nullptr;
    kelmora::ui::theme::Motion motion { 0.0, 1.0 / 60.0, 0.0f, false };
    kelmora::ui::KelmoraLookAndFeel lookAndFeel { motion };
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<kelmora::ui::MainView> view;
    juce::TooltipWindow tooltipWindow { this, 700 };
    kelmora::ui::ClickFocusKeeper clickFocus { *this };
    kelmora::ui::QueuedWindowEvents queuedWindowEvents;
    juce::VBlankAttachment vblank;
    kelmora::ui::UncoveredWindowRepaint uncovered; // what a closed chooser, dialog or menu uncovers
    double lastAnimationTime = -1.0;
    double lastTickTime = -1.0;
    bool broughtBack = false; // the window was lost and brought back, and has not been seen on a display since
    juce::Point<int> manualSize, compactSize;
    bool manualView = false;
    const kelmora::ui::DisplayAreas displays;
    juce::Rectangle<int> userArea; // of the display the window is on (empty: unknown)
    int windowFrame = 0; // height the window around the editor adds, once it showed
    juce::Point<int> askedOfHost; // the size the editor last set itself to in a host
    /** What the host has yet to answer of askedOfHost (see hostAnswered): nothing; the request;
        the first size of all, which a host may meet with a window restored at another size;
        the window manager's resize of the host's window. */
    enum class Awaited { nothing, answer, answerToFirstSize, windowManagersResize };
    Awaited awaited = Awaited::nothing;
    std::unique_ptr<kelmora::ui::HostWindowWatch> hostWatch; // the host's windows around the editor's
    juce::Component* watchedWindow = nullptr; // the top-level component and peer the watch was made for
    juce::ComponentPeer* watchedPeer = nullptr;
    juce::Rectangle<int> shownByHost; // the part of the editor the host's windows show (empty: unknown, all)
    juce::Point<int> hostsOwnRoomAtRequest; // hostsOwnRoom() when the editor last asked the host for a size
    bool settingOwnSize = false;
    bool sizeFromHost = false; // a size a host gave that the view could not take as it is: not remembered for the view
    juce::Rectangle<int> hostFrameMeasuredAt; // the editor's bounds when the host's frame was last measured
    juce::Rectangle<int> settledBounds; // the size the editor last settled at
    juce::Rectangle<int> laidOutAt;     // the editor's bounds at its last resized()
    /** The editor looks after its own desktop window (the standalone app; a host places its
        plug-in windows itself): the window follows the display it is on, a size the program
        sets keeps it on that display, a window lost off every display comes back, and the
        window's title-bar buttons follow the right-button rule. */
    bool movesItsWindow = kelmoraProcessor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;

    /** The editor takes the whole area of the host's wrapper around it, whatever its shape: a
        host's window is not bound to the editor's limits. */
    bool fillsHostsArea = kelmoraProcessor.wrapperType == juce::AudioProcessor::wrapperType_LV2
                          || kelmoraProcessor.wrapperType == juce::AudioProcessor::wrapperType_VST3;

    /** In a host, the X errors of the plug-in's own connection (the framework's walks through the
        host's windows) never reach the host's handler; see the destructor for how long. */
    std::shared_ptr<kelmora::ui::XErrorShield> xErrorShield =
        fillsHostsArea ? std::make_shared<kelmora::ui::XErrorShield>() : nullptr;

    /** The host's window around the editor. An LV2 host may leave its window at the old size
        when the editor asks for another (Ardour's does, when it should shrink): the window
        manager is then asked for the size; a VST3 host follows the editor by itself. */
    kelmora::ui::HostWindow hostWindow = kelmoraProcessor.wrapperType == juce::AudioProcessor::wrapperType_LV2
                                             ? kelmora::ui::HostWindow::x11 (true)
                                         : kelmoraProcessor.wrapperType == juce::AudioProcessor::wrapperType_VST3
                                             ? kelmora::ui::HostWindow::x11 (false)
                                             : kelmora::ui::HostWindow();

    /** The largest interface scale at which both views fit the display as the window is now. */
    double largestScale() const;

    /** Shows the editor's alert boxes; empty: asynchronously, in the editor's look (tests record them here). */
    std::function<void (const juce::MessageBoxOptions&)> showAlert;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void sessionWillBeDestroyed (kelmora::manual::ManualSession& session) override;
    void viewSwitched (bool manual);
    void setViewLimits (bool manual, bool applyToCurrentSize = true);
    juce::Rectangle<int> areaForEditor() const;
    void fitWindowToDisplay();
    juce::Component* ownWindow() const;
    juce::Rectangle<int> outerWindowBounds() const;
    void followWindowsDisplay();
    void resizeKeepingWindowOnDisplay (int width, int height);
    void setOwnSize (int width, int height);
    void hostAnswered();
    void watchHostWindows();
    void lookAtHostWindows();
    std::optional<kelmora::ui::HostWindowWatch::Geometry> readHostWindows();
    void layOutView();
    juce::Rectangle<int> areaShown() const;
    juce::Point<int> hostsOwnRoom();
    bool sizeIsViewsOwn();
    juce::Rectangle<int> hostsArea() const;
    bool givenPartOfHostsArea (juce::Rectangle<int> before) const;
    void sizeSettled();
    void rememberManualHeight();
    int hostFrameHeight();
    void keepGrownWindowOnDisplay (juce::Rectangle<int> before);
    void parentHierarchyChanged() override;
    void rescaleHiddenLayout (double scale);
    void preferencesChanged();
    void animationStep (double t);
    void tellSettingsWereSetAside (const juce::File& setAside);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmoraAudioProcessorEditor)
};
