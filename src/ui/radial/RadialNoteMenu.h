#pragma once

#include "ui/radial/RadialHit.h"
#include "ui/radial/RadialModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

namespace kelmora::ui
{
/**
    The radial note menu: a ring of eight tools around the clicked point, each of
    which can open an arc of action chips. It covers its host's parent (the host
    being the component it serves), follows the host as it moves or resizes,
    closes on a click elsewhere, and fades in and out. It never looks at the
    document: every effect goes through the functions of its RadialModel.

    Coordinates are the menu's own, which equal its parent's (the menu covers the
    parent from 0, 0). Angles are radians, 0 pointing right, clockwise on screen.
    Times are milliseconds of the injected clock (getMillisecondCounterHiRes
    unless a test sets another).

    Message thread only. A menu is deleted only from a later message (onClosed or
    a deferred deletion), never from within one of its own handlers.
*/
class RadialNoteMenu : public juce::Component, public juce::Timer, public juce::ComponentListener
{
public:
    using Clock = std::function<double()>;
    using Announcer = std::function<void (const juce::String&)>;

    /** Radii in units of the scale s. */
    static constexpr float deadZoneRadius = 44.0f;
    static constexpr float ringRadius = 135.0f;
    static constexpr float arcInnerRadius = 143.0f;
    static constexpr float arcOuterRadius = 212.0f;
    /** How long the pointer rests on a tool before its arc opens. */
    static constexpr double hoverDelayMs = 90.0;
    /** A right-drag from the press point must travel this far before it counts. */
    static constexpr float dragThreshold = 10.0f;

    /** Geometry of the open arc: chip i covers arcStart + i arcStep .. + arcStep. */
    struct Arc
    {
        float arcStart = 0.0f;
        int arcCount = 0;
        float arcStep = 0.0f;
    };

    /** anchor: the clicked point in host coordinates. */
    RadialNoteMenu (RadialModel model, juce::Point<float> anchor);
    ~RadialNoteMenu() override;

    /** Posted once after the menu has closed; the owner deletes the menu from it. */
    std::function<void()> onClosed;

    /** Gets the keyboard focus back when the menu closes (the component the menu
        was opened for); while unset or gone, the host gets it. */
    juce::Component::SafePointer<juce::Component> focusOnClose;

    /** Replaces the clock (milliseconds); set before open. */
    void setClock (Clock clock);
    /** Replaces the accessibility announcer. The default posts through JUCE's
        announcement service with medium priority, which speaks only while an
        assistive client is active (and does nothing on Linux in JUCE 7). */
    void setAnnouncer (Announcer announcer);

    /** The surface opacity of the menu's body, chips and centre (0.9 until set).
        The main view sets it from the "radialOpacity" setting; clamped to 0.5..1. */
    static void setSurfaceOpacity (double opacity);
    static float getSurfaceOpacity();

    //==============================================================================
    /** Places a new menu over its host: adds it as the topmost child of the host's
        parent (or the host itself), covers it, starts listening, fades in,
        takes the keyboard focus, announces the opening and starts the timer. */
    void open (juce::Component& host);
    /** Starts closing; one-way, a second call does nothing. Not animated (or with
        reduced motion) it hides at once and posts onClosed; otherwise the timer
        fades it out over 100 ms first. */
    void close (bool animated);
    /** Recomputes the bounds, the host area, the scale and the centre. */
    void coverHost();

    /** What lies under a point (menu coordinates). */
    radial::Hit hitAt (juce::Point<float> point) const;
    /** Updates the heading prediction with a new pointer position. */
    void predictHeading (juce::Point<float> position);
    /** Pointer hover over a target. */
    void hover (radial::Hit hit);
    /** Opens tool t's arc; nothing when it has no actions or is already open. */
    void openTool_ (int tool, bool animated);
    /** Runs what a click on the target means. */
    void activate (radial::Hit hit);
    /** Takes a rebuilt model after an edit made elsewhere (or by a stay-open action). */
    void refresh();

    /** The roll's right-button drag that opened the menu, points in menu
        coordinates: nothing within 10 px of the press; then hover, and a tool
        with actions reached from the dead zone opens at once. */
    void rightDrag (juce::Point<float> pressPoint, juce::Point<float> point);
    /** Its release: on a tool or a chip (and 10 px or more from the press point)
        activates it; elsewhere nothing, the menu stays open. */
    void rightRelease (juce::Point<float> pressPoint, juce::Point<float> point);

    /** The tip box for the current tip text, key and angle, placed outside the
        ring (214 s from the centre where it can be) and inside the menu; empty
        when the tip has no text. */
    juce::Rectangle<float> getTipBounds() const;

    /** A press seen by the desktop-wide listener on the given component: one
        outside the menu closes it with animation, once the listener is installed. */
    void pressedSomewhere (juce::Component* pressed);

    //==============================================================================
    // State read by the owner, by painting and by tests.
    const RadialModel& getModel() const noexcept { return model; }
    bool isClosing() const noexcept { return closing; }
    juce::Point<float> getCentre() const noexcept { return centre; }
    float getScale() const noexcept { return scale; }
    juce::Rectangle<float> getHostBounds() const noexcept { return hostBounds; }
    const std::optional<Arc>& getArc() const noexcept { return arc; }
    bool isArcReversed (int tool) const;
    int getOpenTool() const noexcept { return openTool; }
    int getHoveredTool() const noexcept { return hoveredTool; }
    int getHoveredAction() const noexcept { return hoveredAction; }
    int getFocusAction() const noexcept { return focusAction; }
    int getPendingTool() const noexcept { return pendingTool; }
    bool isHeadingToArc() const noexcept { return headingToArc; }
    bool isListeningOutside() const noexcept { return outsideListening; }
    int getPreviewTool() const noexcept { return previewTool; }
    const juce::String& getTipText() const noexcept { return tipText; }
    const juce::String& getTipKey() const noexcept { return tipKey; }
    bool isTipVisible() const noexcept { return tipVisible; }
    int getFocusTool() const noexcept { return focusTool; }
    bool isFocusVisible() const noexcept { return focusVisible; }
    int getWheelTool() const noexcept { return wheelTool; }
    float getWheelRemainder() const noexcept { return wheelRemainder; }
    /** The body's drop shadow as last rendered by paint (empty before the first paint). */
    const juce::Image& getShadowImage() const noexcept { return shadowCache.image; }
    juce::Rectangle<float> getLastTipBounds() const noexcept { return lastTipBounds; }

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void timerCallback() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;

private:
    /** Closes the menu on a press anywhere outside it, once installed. */
    class OutsideClicks : public juce::MouseListener
    {
    public:
        explicit OutsideClicks (RadialNoteMenu& owner) : menu (owner) {}
        void mouseDown (const juce::MouseEvent&) override;

    private:
        RadialNoteMenu& menu;
    };

    double now() const;
    bool motionReduced() const;
    float distanceFromCentre (juce::Point<float> point) const { return point.getDistanceFrom (centre); }
    bool arcHasChips() const { return arc.has_value() && arc->arcCount > 0; }
    bool validTool (int tool) const { return tool >= 0 && tool < RadialModel::toolCount; }
    bool validAction (int tool, int action) const;

    void closeTool();
    void placeArc (int tool);
    void apply (int tool, int action);
    void runAction (const std::function<void()>& fn);
    std::optional<std::pair<int, int>> repeatable() const;
    void trackAlt (const juce::ModifierKeys& mods);
    void setAlphaIfChanged (float alpha);
    void postClosed();
    void stopListening();

    void announce() const;
    void say (const juce::String& text) const;
    void updateTip();
    void updatePreview (bool now);
    void dropPreview();
    void repaintMenu();

    int wheelTarget (juce::Point<float> position) const;
    bool handleToolKey (int tool);
    void handleTab (bool backwards);
    void handleArrow (int keyCode);
    void handleReturn();
    void afterKey();

    /** Paint's steps, all in menu coordinates after the zoom. */
    void renderShadow (float opacity, float pixelScale);
    void paintArc (juce::Graphics& g, float opacity, bool animate, double time);
    void paintBandShadow (juce::Graphics& g, const juce::Path& band, float outer, juce::Colour colour);
    void paintSectors (juce::Graphics& g) const;
    void paintCentre (juce::Graphics& g, float opacity) const;
    void paintTip (juce::Graphics& g);

    /** The body's drop shadow, kept for the scale, surface opacity and pixel scale it was drawn at. */
    struct ShadowCache
    {
        juce::Image image;
        float scale = 0.0f, opacity = 0.0f, pixelScale = 0.0f;
    };

    Clock clock;
    Announcer announcer;

    RadialModel model;
    juce::Point<float> anchor;
    juce::Rectangle<float> hostBounds;
    std::optional<juce::Point<float>> lastPointer;
    bool headingToArc = false;
    std::array<bool, RadialModel::toolCount> arcReversed {};
    juce::Point<float> centre;
    float scale = 1.0f;
    std::optional<Arc> arc;
    juce::Component::SafePointer<juce::Component> host;
    juce::Component::SafePointer<juce::Component> listenedParent;
    OutsideClicks outsideClicks { *this };
    int hoveredTool = -1, hoveredAction = -1, openTool = -1, focusTool = -1, focusAction = -1;
    bool centreHovered = false, focusVisible = false;
    int pendingTool = -1; ///< waiting for the hover delay; -2 = back to the ring
    double pendingSince = 0.0, openedAt = 0.0, arcOpenedAt = 0.0, closeStartedAt = 0.0;
    radial::Hit pressHit;
    float paintedOpacity = -1.0f;
    int validityTicks = 0;
    bool closing = false, closedNotified = false, outsideListening = false;
    juce::String tipText, tipKey;
    float tipAngle = juce::MathConstants<float>::halfPi;
    double tipChangedAt = 0.0;
    bool tipVisible = false;
    juce::Rectangle<float> lastTipBounds;
    int previewTool = -1, previewAction = -1, previewCandidate = -1;
    double previewCandidateSince = 0.0;
    bool altDown = false;
    int wheelTool = -1; ///< tool of the running wheel series, -1 for none
    double wheelAt = 0.0;
    float wheelRemainder = 0.0f;
    bool wheelChanged = false;
    ShadowCache shadowCache;

    /** The blurred coverage of the arc's band at the display's pixels, kept
        while the band keeps its place and size (it grows for 130 ms after
        opening, then stays); drawn on every paint in the shadow's colour. */
    struct BandShadow
    {
        juce::Image mask;
        juce::Point<int> origin;
        juce::Point<float> centre;
        float scale = 0.0f, start = 0.0f, step = 0.0f, outer = 0.0f, pixelScale = 0.0f;
        int count = 0;
    };
    BandShadow bandShadow;

    JUCE_DECLARE_NON_COPYABLE (RadialNoteMenu)
};
} // namespace kelmora::ui
