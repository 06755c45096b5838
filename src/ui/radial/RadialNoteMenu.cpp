/*
 * Runs the menu's life from opening to closing, with its placement and spoken announcements. open
 * attaches it to the host's parent, or to the host if there is none, coverHost fits the ring into
 * the host's area, and the component callbacks repeat that fitting when either one moves. close
 * turns the menu inert, hands the focus back and either hides it at once or leaves the timer
 * running for the fade. The closing flag guards these paths, so a late callback finds nothing to
 * do.
 */
#include "ui/radial/RadialNoteMenu.h"

#include "ui/theme/KelmoraLookAndFeel.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
float surfaceOpacity = 0.9f; // message thread only
} // namespace

//==============================================================================
RadialNoteMenu::RadialNoteMenu (RadialModel modelIn, juce::Point<float> anchorIn)
    : model (std::move (modelIn)), anchor (anchorIn)
{
    setWantsKeyboardFocus (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    setTitle ("Note tools");
    setAccessible (true);
}

RadialNoteMenu::~RadialNoteMenu()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (&outsideClicks);
    stopListening();
}

void RadialNoteMenu::setClock (Clock c) { clock = std::move (c); }
void RadialNoteMenu::setAnnouncer (Announcer a) { announcer = std::move (a); }

void RadialNoteMenu::setSurfaceOpacity (double opacity)
{
    // Non-finite input is replaced before the clamp, so NaN gives 0.9 and 0.2 gives 0.5.
    surfaceOpacity = (float) juce::jlimit (0.5, 1.0, std::isfinite (opacity) ? opacity : 0.9);
}

float RadialNoteMenu::getSurfaceOpacity() { return surfaceOpacity; }

double RadialNoteMenu::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

bool RadialNoteMenu::motionReduced() const
{
    const auto* lookAndFeel = dynamic_cast<const KelmoraLookAndFeel*> (&getLookAndFeel());
    return lookAndFeel != nullptr && lookAndFeel->getMotion().reduceMotion;
}

bool RadialNoteMenu::isArcReversed (int tool) const
{
    return validTool (tool) && arcReversed[(size_t) tool];
}

bool RadialNoteMenu::validAction (int tool, int action) const
{
    return validTool (tool) && action >= 0 && action < (int) model.tools[(size_t) tool].actions.size();
}

//==============================================================================
void RadialNoteMenu::open (juce::Component& hostIn)
{
    host = &hostIn;
    auto* parent = hostIn.getParentComponent() != nullptr ? hostIn.getParentComponent() : &hostIn;
    setVisible (true);
    parent->addChildComponent (this);
    toFront (false);

    coverHost();

    hostIn.addComponentListener (this);
    if (parent != &hostIn)
    {
        listenedParent = parent;
        parent->addComponentListener (this);
    }

    // Installing the listener in a later message keeps the press being handled during open from
    // counting as an outside click; the checks cover a menu deleted or closed before that message
    // arrives.
    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<RadialNoteMenu> (this)]
    {
        if (weak == nullptr || weak->closing)
            return;
        juce::Desktop::getInstance().addGlobalMouseListener (&weak->outsideClicks);
        weak->outsideListening = true;
    });

    openedAt = now();
    setAlpha (motionReduced() ? 1.0f : 0.0f);
    if (isShowing())
        grabKeyboardFocus();
    updateTip();

    say ("Note tools: " + model.title + " " + model.subtitle + ". Arrow keys choose a tool, Return opens it.");
    startTimer (16);
}

void RadialNoteMenu::coverHost()
{
    auto* parent = getParentComponent();
    if (parent == nullptr || host == nullptr)
        return;

    setBounds (0, 0, parent->getWidth(), parent->getHeight());
    hostBounds = host.getComponent() == parent ? parent->getLocalBounds().toFloat() : host->getBoundsInParent().toFloat();

    const float shorter = juce::jmin (hostBounds.getWidth(), hostBounds.getHeight());
    // A host 300 by 300 gives (150 - 10) / 135, clamped to 1, and one 200 across gives 90 / 135,
    // about 0.67; at the 0.45 floor the ring can be larger than the host.
    scale = juce::jlimit (0.45f, 1.0f, (shorter * 0.5f - 10.0f) / ringRadius);

    const float reach = ringRadius * scale + 10.0f;
    const auto wanted = anchor + hostBounds.getTopLeft();
    // Keeps the centre at least reach from both edges: at scale 1 and width 300 the limits are 145
    // and 155, so an anchor at 20 moves to 145. When the area is too small the limits cross and
    // the near edge wins, which also spares jlimit a reversed range.
    const auto pin = [reach] (float a, float corner, float extent)
    {
        const float low = corner + reach;
        const float high = corner + extent - reach;
        return high < low ? low : juce::jlimit (low, high, a);
    };
    centre = { pin (wanted.x, hostBounds.getX(), hostBounds.getWidth()),
               pin (wanted.y, hostBounds.getY(), hostBounds.getHeight()) };
}

void RadialNoteMenu::close (bool animated)
{
    if (closing)
        return;

    // Set before the callbacks and the focus change below, since those can lead back into close.
    closing = true;
    closeStartedAt = now();
    previewCandidate = previewTool = previewAction = -1;
    if (model.clearPreview)
        model.clearPreview();
    pendingTool = -1;

    setInterceptsMouseClicks (false, false);
    juce::Desktop::getInstance().removeGlobalMouseListener (&outsideClicks);
    outsideListening = false;
    // The host may be a container that passes the focus on to its first child:
    // the component the menu was opened for takes it back.
    auto* focusTarget = focusOnClose != nullptr ? focusOnClose.getComponent() : host.getComponent();
    // Clears host, so focusTarget has to be read before this.
    stopListening();
    if (focusTarget != nullptr && focusTarget->isShowing())
        focusTarget->grabKeyboardFocus();

    const bool fade = animated && ! motionReduced();
    if (! fade)
    {
        stopTimer();
        setVisible (false);
    }
    // During a fade onClosed is still owed: the timer keeps running and the menu stays visible.
    if (closedNotified || fade)
        return;
    postClosed();
}

void RadialNoteMenu::stopListening()
{
    if (host != nullptr)
        host->removeComponentListener (this);
    if (listenedParent != nullptr)
        listenedParent->removeComponentListener (this);
    // Nulling both pointers makes a second call, such as the destructor's after close, do nothing.
    host = nullptr;
    listenedParent = nullptr;
}

void RadialNoteMenu::postClosed()
{
    closedNotified = true;
    // The message owns a copy of onClosed, so the callback may delete this menu and the member it
    // was copied from.
    if (onClosed)
        juce::MessageManager::callAsync ([fn = onClosed] { fn(); });
}

void RadialNoteMenu::componentMovedOrResized (juce::Component&, bool, bool)
{
    if (closing)
        return;
    coverHost();
    // The centre and scale may have changed, so the open arc is searched for again and its chips
    // may swap order.
    if (arc.has_value() && validTool (openTool))
        placeArc (openTool);
    repaint();
}

void RadialNoteMenu::componentVisibilityChanged (juce::Component& component)
{
    if (! component.isVisible())
        close (false);
}

void RadialNoteMenu::OutsideClicks::mouseDown (const juce::MouseEvent& e)
{
    menu.pressedSomewhere (e.eventComponent);
}

void RadialNoteMenu::pressedSomewhere (juce::Component* pressed)
{
    if (closing || ! outsideListening)
        return;
    if (pressed != this && ! isParentOf (pressed))
        close (true);
}

//==============================================================================
void RadialNoteMenu::say (const juce::String& text) const
{
    if (text.isEmpty())
        return;
    if (announcer)
        announcer (text);
    else
        juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void RadialNoteMenu::announce() const
{
    // A focused chip takes precedence over the ring's focused tool; a disabled one is read as its
    // label, "not available", then the tool's name and value.
    if (arc.has_value() && validAction (openTool, focusAction))
    {
        const auto& tool = model.tools[(size_t) openTool];
        const auto& action = tool.actions[(size_t) focusAction];
        auto text = action.label;
        if (! action.enabled)
            text << ", not available";
        if (tool.value.isNotEmpty())
            text << ". " << tool.name << " " << tool.value;
        say (text);
    }
    else if (validTool (focusTool))
    {
        auto text = model.tools[(size_t) focusTool].name;
        if (arc.has_value() && openTool == focusTool)
            text << ", options open";
        say (text);
    }
}
} // namespace kelmora::ui
