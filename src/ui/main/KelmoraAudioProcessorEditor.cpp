#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "ui/main/UserSettingsOpener.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Popups.h"
#include "ui/theme/RightButtonRule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{
namespace theme = kelmora::ui::theme;

constexpr int kTunerDesign = 820;
constexpr int kManualDesignWidth = 1200;
constexpr int kManualDesignMinHeight = 760;
constexpr double kMaxStep = 0.1;

/** Rounds halves to even, as the window sizes are specified. */
int roundEven (double value)
{
    return (int) std::nearbyint (value);
}

double clampedScale (const juce::PropertiesFile& settings)
{
    return juce::jlimit (0.8, 2.0, settings.getDoubleValue ("uiScale", 1.0));
}

bool lightAppearanceIn (const juce::PropertiesFile& settings)
{
    return settings.getValue ("appearance", "light") == "light";
}

constexpr int kHostBorder = 16; // the most a host's window may leave around the editor's window and still fit it
constexpr int kScreenMargin = 50; // of the user area's height, left to the window's frame
constexpr int kTunerMin = 656, kTunerMax = 1640;
constexpr int kManualMinWidth = 960, kManualMinHeight = 608, kManualMaxWidth = 2400, kManualMaxHeight = 1520;

/** The step interval of a frame at t after last (negative: none yet), or a
    negative value when the frame comes sooner than minimumGap. */
double stepInterval (double t, double last, double nominal, double minimumGap)
{
    const double d = t - last;
    if (last >= 0.0 && d >= 0.0 && d < minimumGap)
        return -1.0;
    if (last < 0.0 || d < 0.0)
        return nominal;
    return std::min (d, kMaxStep);
}
} // namespace

KelmoraAudioProcessorEditor::KelmoraAudioProcessorEditor (KelmoraAudioProcessor& owner, kelmora::ui::DisplayAreas displayAreas)
    : juce::AudioProcessorEditor (owner), kelmoraProcessor (owner), displays (std::move (displayAreas)),
      userArea (displays.primary())
{
    lookAndFeel.applyPalette();
    auto opened = kelmora::ui::openUserSettings (userSettingsOptions());
    settings = std::move (opened.file);
    if (opened.setAside != juce::File())
        tellSettingsWereSetAside (opened.setAside);
    motion.reduceMotion = settings->getBoolValue ("reduceMotion", false);
    lightAppearance = lightAppearanceIn (*settings);
    theme::setPalette (lightAppearance);
    lookAndFeel.applyPalette();

    theme::paletteChanges().addChangeListener (this);
    setLookAndFeel (&lookAndFeel);
    kelmora::ui::RightButtonRule::applyTo (*this); // every button in the window, call-out panels included

    view = std::make_unique<kelmora::ui::MainView> (owner, motion, *settings);
    view->onPreferencesChanged = [this] { preferencesChanged(); };
    view->onViewSwitched = [this] (bool manual) { viewSwitched (manual); };
    if (auto* controller = owner.getDocumentController())
    {
        controller->addListener (this);
        view->sessionProvider = [this] { return hostSessionView(); };
    }

    addAndMakeVisible (*view);
    setResizable (true, true);
    setViewLimits (false);

    const auto sizes = sizesFor (settings->getDoubleValue ("uiScale", 1.0),
                                 settings->getIntValue ("manualWindowHeight", 860), userArea);
    manualSize = sizes.manual;
    compactSize = sizes.compact;
    setSize (compactSize.x, compactSize.y);
    if (! movesItsWindow)
    {
        askedOfHost = compactSize; // the plug-in's wrapper asks the host for the first size
        awaited = Awaited::answerToFirstSize;
    }
    view->settingsPanel.showLargestScale (largestScale());

    vblank = juce::VBlankAttachment (this, [this] { onDisplayFrame (juce::Time::getMillisecondCounterHiRes() * 0.001); });
}

void KelmoraAudioProcessorEditor::tellSettingsWereSetAside (const juce::File& setAside)
{
    const auto options = kelmora::ui::settingsSetAsideAlert (
        "Your settings file could not be read, so the default settings are used.", setAside);
    // After the constructor, so that the alert finds the window (and a test its recorder).
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<KelmoraAudioProcessorEditor> (this), options]
                                     {
                                         if (editor == nullptr)
                                             return;
                                         if (editor->showAlert)
                                             editor->showAlert (options);
                                         else
                                             kelmora::ui::showAlertFor (*editor, options);
                                     });
}

KelmoraAudioProcessorEditor::~KelmoraAudioProcessorEditor()
{
    theme::paletteChanges().removeChangeListener (this);
    if (auto* controller = kelmoraProcessor.getDocumentController())
        controller->removeListener (this);
    vblank = juce::VBlankAttachment();
    hostWatch.reset();
    view.reset();
    setLookAndFeel (nullptr);
    // The plug-in's window goes after the editor, as the host lets go of it: the shield stays until
    // the message thread's next turn (or the end of the message loop, which deletes what waits).
    if (xErrorShield != nullptr)
        juce::MessageManager::callAsync ([shield = std::move (xErrorShield)] {});
}

KelmoraAudioProcessorEditor::Sizes KelmoraAudioProcessorEditor::sizesFor (double uiScale, int manualWindowHeight,
                                                                          juce::Rectangle<int> displayArea)
{
    const double s = juce::jlimit (0.8, 2.0, std::isfinite (uiScale) ? uiScale : 1.0);
    const bool known = ! displayArea.isEmpty();
    const int freeHeight = displayArea.getHeight() - kScreenMargin;
    const int freeWidth = displayArea.getWidth();

    Sizes sizes;
    sizes.compactMax.x = known ? juce::jlimit (kTunerMin, kTunerMax, std::min (freeHeight, freeWidth)) : kTunerMax;
    sizes.compactMax.y = sizes.compactMax.x;
    // The Manual width is also held to what leaves room for its smallest height.
    const int widthForHeight = (int) std::floor (freeHeight * (double) kManualDesignWidth / kManualDesignMinHeight);
    sizes.manualMax = known ? juce::Point<int> (juce::jlimit (kManualMinWidth, kManualMaxWidth,
                                                              std::min (freeWidth, widthForHeight)),
                                                juce::jlimit (kManualMinHeight, kManualMaxHeight, freeHeight))
                            : juce::Point<int> (kManualMaxWidth, kManualMaxHeight);

    const int side = std::min (roundEven (kTunerDesign * s), sizes.compactMax.x);
    sizes.compact = { side, side };

    const int width = std::min (roundEven (kManualDesignWidth * s), sizes.manualMax.x);
    const double manualScale = width / (double) kManualDesignWidth;
    const int screenMax = known ? freeHeight : 860;
    const int minimum = roundEven (kManualDesignMinHeight * manualScale);
    const int wanted = std::min (screenMax, roundEven (manualWindowHeight * manualScale));
    sizes.manual = { width, std::max (minimum, wanted) };
    return sizes;
}

double KelmoraAudioProcessorEditor::largestScale() const
{
    const auto largest = sizesFor (1.0, kManualDesignMinHeight, areaForEditor());
    return std::min ({ largest.compactMax.x / (double) kTunerDesign, largest.manualMax.x / (double) kManualDesignWidth,
                       largest.manualMax.y / (double) kManualDesignMinHeight });
}

juce::Rectangle<int> KelmoraAudioProcessorEditor::areaForEditor() const
{
    return userArea.withTrimmedBottom (std::max (0, windowFrame - kScreenMargin));
}

// The limits of a view, held to the display. JUCE applies limits to the size they meet, and a
// plug-in wrapper holds every size the editor takes to them: a view switch sets the new view's
// limits before its size, without applying them to the old view's size (which would be a size
// request to the host of its own). In a host they are never applied to the size the editor has:
// that is the area the host gives, whatever its shape, and the view is drawn to fit it.
void KelmoraAudioProcessorEditor::setViewLimits (bool manual, bool applyToCurrentSize)
{
    const auto largest = sizesFor (1.0, kManualDesignMinHeight, areaForEditor());
    const auto max = manual ? largest.manualMax : largest.compactMax;
    const auto min = manual ? juce::Point<int> (kManualMinWidth, kManualMinHeight) : juce::Point<int> (kTunerMin, kTunerMin);
    auto* constrainer = getConstrainer();
    if (constrainer != nullptr && (! applyToCurrentSize || fillsHostsArea))
    {
        constrainer->setFixedAspectRatio (manual ? 0.0 : 1.0);
        constrainer->setSizeLimits (min.x, min.y, max.x, max.y);
        return;
    }
    if (constrainer != nullptr && manual)
        constrainer->setFixedAspectRatio (0.0);
    setResizeLimits (min.x, min.y, max.x, max.y);
    if (auto* applied = getConstrainer(); applied != nullptr && ! manual)
        applied->setFixedAspectRatio (1.0);
}

// Around a view drawn smaller than the window (the window has another shape than the view), the
// view's own background.
void KelmoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme::window);
}

KelmoraAudioProcessorEditor::Placement KelmoraAudioProcessorEditor::placementFor (bool manual, int width, int height)
{
    if (width <= 0 || height <= 0)
        return { manual ? juce::Point<int> (kManualDesignWidth, kManualDesignMinHeight)
                        : juce::Point<int> (kTunerDesign, kTunerDesign),
                 1.0f, {} };
    if (! manual)
    {
        const float scale = (float) std::min (width, height) / (float) kTunerDesign;
        const int side = roundEven (kTunerDesign * scale);
        return { { kTunerDesign, kTunerDesign }, scale, { (width - side) / 2, (height - side) / 2 } };
    }
    const float widthScale = (float) width / (float) kManualDesignWidth;
    if (height >= roundEven (kManualDesignMinHeight * widthScale))
        return { { kManualDesignWidth, roundEven (height / widthScale) }, widthScale, {} };
    const float heightScale = (float) height / (float) kManualDesignMinHeight;
    return { { kManualDesignWidth, kManualDesignMinHeight },
             heightScale,
             { (width - roundEven (kManualDesignWidth * heightScale)) / 2, 0 } };
}

void KelmoraAudioProcessorEditor::resized()
{
    if (view == nullptr)
        return;
    const auto before = std::exchange (laidOutAt, getBounds());
    if (givenPartOfHostsArea (before))
    {
        setBounds (hostsArea());
        return;
    }
    sizeFromHost = ! settingOwnSize && ! sizeIsViewsOwn();

    // The app's own window follows the editor: a Manual window too short for the view grows back.
    // A host's window is the host's, and the view is drawn to fit it instead.
    const float widthScale = (float) getWidth() / (float) kManualDesignWidth;
    const int minimumHeight = roundEven (kManualDesignMinHeight * widthScale);
    if (manualView && ! fillsHostsArea && getHeight() < minimumHeight)
    {
        setSize (getWidth(), minimumHeight);
        return;
    }

    readHostWindows();
    layOutView();

    // In a host the size settles once the editor fills the wrapper again: until then it is the
    // host's area on its way through the limits, or the editor's own before the wrapper follows.
    if (! fillsHostsArea || getParentComponent() == nullptr || getBounds() == hostsArea())
        sizeSettled();
}

// The view is drawn whole in the part of the editor the host shows, which is all of it unless the
// host's window cuts the editor's (a host that keeps its window smaller than the editor's).
void KelmoraAudioProcessorEditor::layOutView()
{
    const auto area = areaShown();
    const auto placement = placementFor (manualView, area.getWidth(), area.getHeight());
    view->setBounds (0, 0, placement.designSize.x, placement.designSize.y);
    view->setTransform (juce::AffineTransform::scale (placement.scale)
                            .translated ((area.getPosition() + placement.offset).toFloat()));
}

juce::Rectangle<int> KelmoraAudioProcessorEditor::areaShown() const
{
    const auto shown = shownByHost.getIntersection (getLocalBounds());
    return shown.isEmpty() ? getLocalBounds() : shown;
}

// JUCE's LV2 wrapper hands the editor the host's area through the editor's limits, which leaves
// black beside the editor or cuts it when the host's window has another shape. The wrapper's area
// changed first (the editor's own sizes and the user's drags of its corner change the editor
// first): the editor takes the whole area, still inside the hand-over, so that the wrapper does
// not ask the host for the size the host has just given.
bool KelmoraAudioProcessorEditor::givenPartOfHostsArea (juce::Rectangle<int> before) const
{
    if (! fillsHostsArea || settingOwnSize || getParentComponent() == nullptr)
        return false;
    const auto area = hostsArea();
    return area != getBounds() && area != before;
}

// The wrapper has taken its new size: a size the limits left as it was is filled now, and a size
// of the editor's own that the wrapper followed settles.
void KelmoraAudioProcessorEditor::parentSizeChanged()
{
    if (! fillsHostsArea || getParentComponent() == nullptr || view == nullptr)
        return;
    const auto area = hostsArea();
    if (getBounds() != area)
        setBounds (area);
    else if (area != settledBounds)
        sizeSettled();
}

// The wrapper's area in the editor's units (a host's scale factor transforms the editor).
juce::Rectangle<int> KelmoraAudioProcessorEditor::hostsArea() const
{
    auto* wrapper = getParentComponent();
    if (wrapper == nullptr)
        return getBounds();
    const auto area = getLocalArea (wrapper, wrapper->getLocalBounds());
    return { area.getWidth(), area.getHeight() };
}

// The size the editor keeps. Every size the program sets, and the host's answer to the editor's
// request, are not the user's choice: only other sizes (the user's drags) may be remembered.
void KelmoraAudioProcessorEditor::sizeSettled()
{
    settledBounds = getBounds();
    if (settingOwnSize)
        return;
    if (awaited != Awaited::nothing)
        hostAnswered();
    else if (manualView)
        rememberManualHeight();
}

// The first size a host gives after the editor asked for one is the host's answer, however long
// the host took: no clock can tell an answer from a drag on a busy machine, the order can. A
// host whose window kept another size (Ardour's LV2 window does not shrink) hands the editor that
// size: the window manager is asked for the difference, once, and the size that brings is the
// host's too. Not for the first size of all: a host that restores its window at the size it had
// gives that size, and the restored state may switch the view to it at once. Compared in the
// host's units: a host's scale factor enlarges the editor inside its window. (A host that follows
// the request exactly gives no size at all; its windows tell that instead, see lookAtHostWindows.)
void KelmoraAudioProcessorEditor::hostAnswered()
{
    auto* host = getParentComponent();
    const bool asIfAsked = getWidth() == askedOfHost.x && getHeight() == askedOfHost.y;
    if (asIfAsked || awaited != Awaited::answer || host == nullptr || ! hostWindow.resizeBy)
    {
        awaited = Awaited::nothing;
        return;
    }
    awaited = Awaited::windowManagersResize;
    const auto wanted = host->getLocalArea (this, juce::Rectangle<int> (askedOfHost.x, askedOfHost.y));
    const auto given = host->getLocalBounds();
    hostWindow.resizeBy (*this, wanted.getWidth() - given.getWidth(), wanted.getHeight() - given.getHeight());
}

// Only a size the user can choose is the Manual height to open with: within the view's limits,
// one the view is laid out for (not drawn to fit), and one the display shows whole when the
// Manual view opens again at the user's scale.
void KelmoraAudioProcessorEditor::rememberManualHeight()
{
    if (const auto* limits = getConstrainer())
        if (getWidth() < limits->getMinimumWidth() || getWidth() > limits->getMaximumWidth()
            || getHeight() < limits->getMinimumHeight() || getHeight() > limits->getMaximumHeight())
            return;
    const auto placement = placementFor (true, getWidth(), getHeight());
    if (! placement.offset.isOrigin() || areaShown() != getLocalBounds())
        return;
    const int designHeight = placement.designSize.y;
    const auto reopened = sizesFor (settings->getDoubleValue ("uiScale", 1.0), designHeight, areaForEditor());
    if (reopened.manual.y < roundEven (designHeight * (reopened.manual.x / (double) kManualDesignWidth)))
        return;
    settings->setValue ("manualWindowHeight", designHeight);
}

void KelmoraAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    lookAndFeel.applyPalette();
    sendLookAndFeelChange();
}

void KelmoraAudioProcessorEditor::onNewSelection (const kelmora::ara::PlaybackRegion* firstSelectedRegion)
{
    selectedRegion = firstSelectedRegion;
}

kelmora::ui::MainView::SessionView KelmoraAudioProcessorEditor::hostSessionView() const
{
    kelmora::ui::MainView::SessionView shown;
    const auto* renderer = kelmoraProcessor.getPlaybackRenderer();
    if (renderer == nullptr || renderer->getPlaybackRegions().empty())
        return shown;

    // The selected region when it still plays here, else the first one.
    const auto& regions = renderer->getPlaybackRegions();
    const auto selected = std::find (regions.begin(), regions.end(), selectedRegion);
    const auto& region = selected != regions.end() ? **selected : *regions.front();

    shown.session = &region.getAudioModification().session;
    shown.takeOffset = region.getStartInAudioModificationTime() - region.getStartInPlaybackTime();
    shown.regionStart = region.getStartInPlaybackTime();
    shown.regionEnd = shown.regionStart + region.getDurationInPlaybackTime();
    return shown;
}

void KelmoraAudioProcessorEditor::sessionWillBeDestroyed (kelmora::manual::ManualSession& session)
{
    if (view != nullptr && view->boundSession == &session)
        view->bindSession (kelmoraProcessor.manualSession);
}

// A click on the button of the view shown switches nothing: its size is its own, not the other
// view's, and a size the user dragged it to stays.
void KelmoraAudioProcessorEditor::viewSwitched (bool manual)
{
    if (manual == manualView)
        return;
    manualView = manual;
    const auto before = outerWindowBounds();
    if (! sizeFromHost)
        (manual ? compactSize : manualSize) = { getWidth(), getHeight() };
    setViewLimits (manual, false);
    const auto size = manual ? manualSize : juce::Point<int> (compactSize.x, compactSize.x);
    setOwnSize (size.x, size.y);
    const juce::ScopedValueSetter<bool> own (settingOwnSize, true);
    setViewLimits (manual);
    keepGrownWindowOnDisplay (before);
    resized();
}

void KelmoraAudioProcessorEditor::preferencesChanged()
{
    motion.reduceMotion = settings->getBoolValue ("reduceMotion", false);

    const bool light = lightAppearanceIn (*settings);
    if (light != lightAppearance)
    {
        lightAppearance = light;
        theme::setPalette (light);
    }

    const double scale = clampedScale (*settings);
    rescaleHiddenLayout (scale);
    const int w = roundEven (scale * (manualView ? kManualDesignWidth : kTunerDesign));
    if (std::abs (w - getWidth()) < 2)
        return;
    // The constrainer holds the new size to the display (and resized() snaps a
    // Manual height that became too small back to the minimum).
    auto bounds = getBounds().withSize (w, manualView ? roundEven ((double) w * getHeight() / getWidth()) : w);
    if (auto* constrainer = getConstrainer())
        constrainer->checkBounds (bounds, getBounds(), {}, false, false, true, true);
    resizeKeepingWindowOnDisplay (bounds.getWidth(), bounds.getHeight());
}

// The layout not shown takes the new scale too (the Manual window keeps its aspect ratio),
// held to what the display leaves room for.
void KelmoraAudioProcessorEditor::rescaleHiddenLayout (double scale)
{
    const auto largest = sizesFor (1.0, kManualDesignMinHeight, areaForEditor());
    if (manualView)
    {
        const int side = std::min (roundEven (kTunerDesign * scale), largest.compactMax.x);
        compactSize = { side, side };
        return;
    }
    const int width = roundEven (kManualDesignWidth * scale);
    if (std::abs (width - manualSize.x) < 2)
        return;
    const double aspect = manualSize.x > 0 ? (double) manualSize.y / manualSize.x : 860.0 / kManualDesignWidth;
    const int height = std::max (roundEven (kManualDesignMinHeight * scale), roundEven (width * aspect));
    manualSize = { std::min (width, largest.manualMax.x), std::min (height, largest.manualMax.y) };
}

// The window around the editor (the standalone's title bar, a host's frame) may
// take more of the display's height than the 50 px kept free: once it shows,
// the limits make room for it and the editor shrinks until the whole window fits.
void KelmoraAudioProcessorEditor::fitWindowToDisplay()
{
    auto* window = getTopLevelComponent();
    if (userArea.isEmpty() || window == nullptr)
        return;
    int frame = window->getHeight() - getHeight();
    if (auto* peer = window->getPeer())
        if (const auto border = peer->getFrameSizeIfPresent())
            frame += border->getTopAndBottom();
    frame = std::max (frame, hostFrameHeight());
    if (frame <= windowFrame)
        return;

    windowFrame = frame;
    setViewLimits (manualView);
    if (view != nullptr)
        view->settingsPanel.showLargestScale (largestScale());
    const auto largest = sizesFor (1.0, kManualDesignMinHeight, areaForEditor());
    compactSize = { std::min (compactSize.x, largest.compactMax.x), std::min (compactSize.y, largest.compactMax.y) };
    manualSize = { std::min (manualSize.x, largest.manualMax.x), std::min (manualSize.y, largest.manualMax.y) };

    auto* constrainer = getConstrainer();
    if (constrainer == nullptr)
        return;
    // In a host only the size the editor asked for is its own to change: a size the host gave
    // (a window restored at the size it had, a window the user sized) is the host's.
    if (fillsHostsArea && juce::Point<int> (getWidth(), getHeight()) != askedOfHost)
        return;
    auto bounds = getBounds();
    constrainer->checkBounds (bounds, getBounds(), {}, false, false, true, true);
    if (bounds != getBounds())
        resizeKeepingWindowOnDisplay (bounds.getWidth(), bounds.getHeight());
}

juce::Component* KelmoraAudioProcessorEditor::ownWindow() const
{
    auto* window = getTopLevelComponent();
    if (! movesItsWindow || window == nullptr || window == this || ! window->isOnDesktop())
        return nullptr;
    return window;
}

// The window with the frame the system draws around it, on the screen.
juce::Rectangle<int> KelmoraAudioProcessorEditor::outerWindowBounds() const
{
    auto* window = ownWindow();
    if (window == nullptr)
        return {};
    auto outer = window->getScreenBounds();
    if (auto* peer = window->getPeer())
        if (const auto border = peer->getFrameSizeIfPresent())
            outer = border->addedTo (outer);
    return outer;
}

// The window stays where the user puts it, on any display. Only a window whose title bar
// shows on no display (a display went away, or it was dragged off) is brought back, once,
// inside the nearest display; and the sizes and limits follow the display it is on.
void KelmoraAudioProcessorEditor::followWindowsDisplay()
{
    auto* window = ownWindow();
    if (window == nullptr)
        return;
    auto outer = outerWindowBounds();
    const int titleHeight = std::max (1, getScreenY() - outer.getY());
    if (displays.showsPartOf (outer.withHeight (titleHeight)))
        broughtBack = false;
    else if (! broughtBack)
    {
        broughtBack = true;
        const auto nearest = displays.areaHolding (outer);
        const auto fitted = outer.constrainedWithin (nearest);
        window->setTopLeftPosition (window->getPosition() + (fitted.getPosition() - outer.getPosition()));
        outer = outerWindowBounds();
    }

    const auto area = displays.areaHolding (outer);
    if (area.isEmpty() || area == userArea)
        return;
    userArea = area;
    const auto before = outerWindowBounds();
    setViewLimits (manualView);
    keepGrownWindowOnDisplay (before);
    if (view != nullptr)
        view->settingsPanel.showLargestScale (largestScale());
}

void KelmoraAudioProcessorEditor::resizeKeepingWindowOnDisplay (int width, int height)
{
    const auto before = outerWindowBounds();
    setOwnSize (width, height);
    keepGrownWindowOnDisplay (before);
}

// A size the program sets: in a host, asked of the host, whose answer is awaited.
void KelmoraAudioProcessorEditor::setOwnSize (int width, int height)
{
    const juce::ScopedValueSetter<bool> own (settingOwnSize, true);
    if (! movesItsWindow)
    {
        askedOfHost = { width, height };
        awaited = Awaited::answer;
        hostsOwnRoomAtRequest = hostsOwnRoom();
    }
    setSize (width, height);
}

// What the host's window has beside and below the holder of the editor's window (its own panels
// and bars, or room it keeps); none while the host's windows are not known.
juce::Point<int> KelmoraAudioProcessorEditor::hostsOwnRoom()
{
    const auto geometry = hostWatch != nullptr ? hostWatch->geometry() : std::nullopt;
    return geometry ? geometry->room - geometry->holder : juce::Point<int>();
}

// In a host, the host's windows around the editor's are watched, from the moment the editor is
// inside them (again whenever it moves to other windows).
void KelmoraAudioProcessorEditor::watchHostWindows()
{
    auto* top = getTopLevelComponent();
    auto* peer = getPeer();
    if (! fillsHostsArea || ! hostWindow.watch || (top == watchedWindow && peer == watchedPeer))
        return;
    watchedWindow = top;
    watchedPeer = peer;
    hostWatch.reset();
    shownByHost = {};
    if (top != this)
        hostWatch = hostWindow.watch (*this, [this] { lookAtHostWindows(); });
    lookAtHostWindows();
}

// What the host's windows give the editor, whenever they change. A host that keeps its window's
// size (jalv.qt5 does, and so does a window the user sized) may put the editor's window into a
// holder of the asked size and show only part of it, or leave room around it: the view is drawn
// whole in the part shown, and the editor takes the room the host's window has for it. A host
// whose window fits the size asked has followed it: the request is answered. Compared in the
// host's units (a host's scale factor enlarges the editor inside its window).
void KelmoraAudioProcessorEditor::lookAtHostWindows()
{
    if (view == nullptr)
        return;
    const auto shownBefore = shownByHost;
    const auto geometry = readHostWindows();
    if (shownByHost != shownBefore)
    {
        layOutView();
        repaint();
    }
    if (! geometry || awaited == Awaited::nothing)
        return;
    auto* wrapper = getParentComponent();
    const auto asked = wrapper->getLocalArea (this, juce::Rectangle<int> (askedOfHost.x, askedOfHost.y));
    const auto near = [] (int a, int b, int tolerance) { return std::abs (a - b) <= tolerance; };
    if (! near (geometry->holder.x, asked.getWidth(), 1) || ! near (geometry->holder.y, asked.getHeight(), 1))
        return; // the host has not taken the size yet, or took another (its answer says so)
    // Answered when the host's window fits the holder, or grew or shrank with it, keeping what it
    // had of its own beside it: asking for that room would make such a host grow without end.
    const auto ownRoom = geometry->room - geometry->holder;
    if ((near (geometry->room.x, asked.getWidth(), kHostBorder) && near (geometry->room.y, asked.getHeight(), kHostBorder))
        || (near (ownRoom.x, hostsOwnRoomAtRequest.x, kHostBorder) && near (ownRoom.y, hostsOwnRoomAtRequest.y, kHostBorder)))
    {
        awaited = Awaited::nothing;
        return;
    }
    if (awaited == Awaited::windowManagersResize || geometry->room.x <= 0 || geometry->room.y <= 0)
        return; // a window manager that holds the host's window to another size; a holder placed outside
    const auto room = getLocalArea (wrapper, juce::Rectangle<int> (geometry->room.x, geometry->room.y));
    setOwnSize (room.getWidth(), room.getHeight());
    sizeFromHost = true; // the host's room, not the view's own size
}

// The host's windows as they are now, and the part of the editor they show.
std::optional<kelmora::ui::HostWindowWatch::Geometry> KelmoraAudioProcessorEditor::readHostWindows()
{
    if (hostWatch == nullptr || getParentComponent() == nullptr)
        return std::nullopt;
    auto geometry = hostWatch->geometry();
    shownByHost = geometry ? getLocalArea (getParentComponent(), geometry->shown).getIntersection (getLocalBounds())
                           : juce::Rectangle<int>();
    return geometry;
}

// Whether the editor's size is one its view takes as it is: the tuner's square, within the view's
// limits, filling the host's window. A host may hand the editor a size the view cannot take: a host that restores
// its window at the size it had (Ardour, at the Manual size) gives it to an editor that opens in
// the tuner's square, before the restored state switches the view; the editor then holds it to
// the view's limits. Such a size is the host's, not the user's choice for the view.
bool KelmoraAudioProcessorEditor::sizeIsViewsOwn()
{
    if (! manualView && getWidth() != getHeight())
        return false;
    auto bounds = getBounds();
    if (auto* constrainer = getConstrainer())
        constrainer->checkBounds (bounds, getBounds(), {}, false, false, true, true);
    if (bounds != getBounds())
        return false;
    auto* host = getParentComponent();
    if (movesItsWindow || host == nullptr)
        return true;
    return getLocalArea (host, host->getLocalBounds()).withZeroOrigin() == getLocalBounds();
}

// Measured again whenever the editor's bounds change (a round trip to the window system).
int KelmoraAudioProcessorEditor::hostFrameHeight()
{
    if (movesItsWindow || ! hostWindow.frameHeight || getBounds() == hostFrameMeasuredAt)
        return 0;
    hostFrameMeasuredAt = getBounds();
    return hostWindow.frameHeight (*this);
}

// A size the program sets keeps the window on its display: as far as the change took it
// further past the right or the bottom of the display's user area, it moves back (a window
// the user left across two displays stays across them).
void KelmoraAudioProcessorEditor::keepGrownWindowOnDisplay (juce::Rectangle<int> before)
{
    auto* window = ownWindow();
    if (window == nullptr || before.isEmpty() || userArea.isEmpty())
        return;
    const auto after = outerWindowBounds();
    const auto furtherPast = [] (int edgeBefore, int edgeAfter, int limit)
    { return std::max (0, std::max (0, edgeAfter - limit) - std::max (0, edgeBefore - limit)); };
    const int left = std::min (furtherPast (before.getRight(), after.getRight(), userArea.getRight()),
                               std::max (0, after.getX() - userArea.getX()));
    const int up = std::min (furtherPast (before.getBottom(), after.getBottom(), userArea.getBottom()),
                             std::max (0, after.getY() - userArea.getY()));
    if (left > 0 || up > 0)
        window->setTopLeftPosition (window->getPosition() - juce::Point<int> (left, up));
}

// The standalone's title bar buttons are the framework's, outside the editor: the right
// button clicks none of them either.
void KelmoraAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    watchHostWindows();
    if (! movesItsWindow)
        return;
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
        kelmora::ui::RightButtonRule::applyTo (*window);
}

void KelmoraAudioProcessorEditor::onDisplayFrame (double t)
{
    if (! isShowing())
    {
        lastAnimationTime = lastTickTime = -1.0;
        return;
    }
    motion.time = t;
    if (! std::isfinite (t) || view == nullptr)
        return;
    followWindowsDisplay();
    fitWindowToDisplay();
    if (auto* window = getTopLevelComponent())
        uncovered.frame (t, *window);

    const double tickStep = stepInterval (t, lastTickTime, 1.0 / 60.0, 0.94 / 60.0);
    if (tickStep >= 0.0)
    {
        lastTickTime = t;
        if (tickStep > 0.0)
        {
            motion.interval = tickStep;
            const float target = kelmoraProcessor.apvts.getRawParameterValue ("bypass")->load() >= 0.5f ? 1.0f : 0.0f;
            motion.bypassBlend = motion.reduceMotion
                                     ? target
                                     : motion.bypassBlend
                                           + (target - motion.bypassBlend)
                                                 * (1.0f - std::pow (0.8f, (float) (tickStep * 60.0)));
            view->tick();
        }
    }
    animationStep (t);
}

void KelmoraAudioProcessorEditor::animationStep (double t)
{
    const double rate = motion.reduceMotion ? 60.0 : 120.0;
    const double step = stepInterval (t, lastAnimationTime, 1.0 / rate, 0.94 / rate);
    if (step < 0.0)
        return;
    lastAnimationTime = t;
    if (step <= 0.0)
        return;
    motion.interval = step;
    view->animateControls();
}
