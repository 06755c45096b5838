#include "ui/radial/RadialNoteMenu.h"

#include "ui/theme/KelmoraLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

float surfaceOpacity = 0.9f; // message thread only

/** x taken into [0, 2 pi). */
float wrapAngle (float x)
{
    auto r = std::fmod (x, twoPi);
    if (r < 0.0f)
        r += twoPi;
    return r >= twoPi ? 0.0f : r;
}

float easeOutCubic (float t)
{
    const float u = 1.0f - juce::jlimit (0.0f, 1.0f, t);
    return 1.0f - u * u * u;
}

/** Direction of tool t's sector: 0 straight up, clockwise. */
float toolDirection (int tool)
{
    return (float) tool * pi / 4.0f - pi / 2.0f;
}

void mirrorIndex (int& index, int count)
{
    if (index >= 0 && index < count)
        index = count - 1 - index;
}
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
    scale = juce::jlimit (0.45f, 1.0f, (shorter * 0.5f - 10.0f) / ringRadius);

    const float reach = ringRadius * scale + 10.0f;
    const auto wanted = anchor + hostBounds.getTopLeft();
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

    closing = true;
    closeStartedAt = now();
    previewCandidate = previewTool = previewAction = -1;
    if (model.clearPreview)
        model.clearPreview();
    pendingTool = -1;

    setInterceptsMouseClicks (false, false);
    juce::Desktop::getInstance().removeGlobalMouseListener (&outsideClicks);
    outsideListening = false;
    auto* formerHost = host.getComponent();
    stopListening();
    if (formerHost != nullptr && formerHost->isShowing())
        formerHost->grabKeyboardFocus();

    const bool fade = animated && ! motionReduced();
    if (! fade)
    {
        stopTimer();
        setVisible (false);
    }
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
    host = nullptr;
    listenedParent = nullptr;
}

void RadialNoteMenu::postClosed()
{
    closedNotified = true;
    if (onClosed)
        juce::MessageManager::callAsync ([fn = onClosed] { fn(); });
}

void RadialNoteMenu::componentMovedOrResized (juce::Component&, bool, bool)
{
    if (closing)
        return;
    coverHost();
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
radial::Hit RadialNoteMenu::hitAt (juce::Point<float> point) const
{
    const float d = distanceFromCentre (point);
    const auto rel = point - centre;
    const float theta = std::atan2 (rel.y, rel.x);

    if (d < deadZoneRadius * scale)
        return { radial::Hit::centre, -1 };
    if (d <= ringRadius * scale)
    {
        const int sector = (int) std::floor (wrapAngle (theta + 5.0f * pi / 8.0f) / (pi / 4.0f));
        return { radial::Hit::tool, juce::jlimit (0, 7, sector) };
    }
    if (! arcHasChips())
        return { radial::Hit::outside, -1 };
    if (d < arcInnerRadius * scale)
        return { radial::Hit::gap, -1 };
    if (d > arcOuterRadius * scale)
        return { radial::Hit::outside, -1 };

    const float u = wrapAngle (theta - arc->arcStart);
    if (u < (float) arc->arcCount * arc->arcStep)
        return { radial::Hit::action, juce::jlimit (0, arc->arcCount - 1, (int) std::floor (u / arc->arcStep)) };
    return { radial::Hit::gap, -1 };
}

bool RadialNoteMenu::hitTest (int x, int y)
{
    const juce::Point<float> point ((float) x, (float) y);
    if (hostBounds.contains (point))
        return true;
    const float d = distanceFromCentre (point);
    return d <= ringRadius * scale || (arcHasChips() && d <= arcOuterRadius * scale);
}

void RadialNoteMenu::predictHeading (juce::Point<float> position)
{
    headingToArc = false;
    if (! lastPointer.has_value())
    {
        lastPointer = position;
        return;
    }

    const auto delta = position - *lastPointer;
    const float length = delta.getDistanceFromOrigin();
    if (length < 4.0f)
        return;

    if (arcHasChips() && length >= 0.001f)
    {
        const auto dir = delta / length;
        const auto rel = position - centre;
        const float radius = (arcInnerRadius + arcOuterRadius) * 0.5f * scale;
        const float b = rel.x * dir.x + rel.y * dir.y;
        const float q = b * b - (rel.getDistanceSquaredFromOrigin() - radius * radius);
        if (q >= 0.0f)
        {
            const float t = std::sqrt (q) - b;
            if (t >= 0.0f)
            {
                const auto meet = rel + dir * t;
                const float angle = std::atan2 (meet.y, meet.x);
                const float span = (float) arc->arcCount * arc->arcStep + arc->arcStep;
                headingToArc = wrapAngle (angle - (arc->arcStart - arc->arcStep * 0.5f)) <= span;
            }
        }
    }
    lastPointer = position;
}

void RadialNoteMenu::hover (radial::Hit hit)
{
    const int previousTool = hoveredTool, previousAction = hoveredAction;
    const bool previousCentre = centreHovered;
    centreHovered = hit.kind == radial::Hit::centre;
    if (hit.kind != radial::Hit::outside)
        focusVisible = false;

    int candidate = -1;
    switch (hit.kind)
    {
        case radial::Hit::action:
            hoveredTool = -1;
            hoveredAction = hit.index;
            focusAction = hit.index;
            break;
        case radial::Hit::gap:
            hoveredAction = -1;
            break;
        case radial::Hit::tool:
            hoveredTool = hit.index;
            hoveredAction = -1;
            focusTool = hit.index;
            if (hit.index != openTool)
            {
                focusAction = -1;
                candidate = hit.index;
            }
            break;
        case radial::Hit::centre:
            hoveredTool = hoveredAction = -1;
            candidate = arc.has_value() ? -2 : -1;
            break;
        default:
            hoveredTool = hoveredAction = -1;
            break;
    }

    if (candidate != pendingTool)
    {
        pendingTool = candidate;
        pendingSince = now();
    }
    else if (candidate != -1 && headingToArc)
    {
        pendingSince = now(); // on the way to the open arc: crossing sectors switches nothing
    }

    if (hoveredTool != previousTool || hoveredAction != previousAction || centreHovered != previousCentre)
    {
        updateTip();
        repaintMenu();
    }
    updatePreview (false);
}

void RadialNoteMenu::mouseExit (const juce::MouseEvent&)
{
    if (closing)
        return;
    const bool changed = hoveredTool != -1 || hoveredAction != -1 || centreHovered;
    hoveredTool = hoveredAction = -1;
    centreHovered = false;
    pendingTool = -1;
    pendingSince = now();
    if (changed)
    {
        updateTip();
        repaintMenu();
    }
    updatePreview (false);
}

//==============================================================================
void RadialNoteMenu::openTool_ (int tool, bool animated)
{
    if (! validTool (tool) || model.tools[(size_t) tool].actions.empty() || (arc.has_value() && openTool == tool))
        return;

    openTool = tool;
    placeArc (tool);
    arcOpenedAt = animated ? now() : 0.0;
    hoveredAction = -1;
    const auto& t = model.tools[(size_t) tool];
    focusAction = validAction (tool, t.selected) && t.actions[(size_t) t.selected].enabled ? t.selected : -1;
    updateTip();
    updatePreview (false);
    repaintMenu();
}

void RadialNoteMenu::closeTool()
{
    focusTool = openTool;
    openTool = -1;
    arc.reset();
    hoveredAction = focusAction = pendingTool = -1;
    updateTip();
    updatePreview (false);
    repaintMenu();
}

void RadialNoteMenu::placeArc (int tool)
{
    if (! validTool (tool))
        return;

    auto& t = model.tools[(size_t) tool];
    const int n = (int) t.actions.size();
    const float direction = toolDirection (tool);
    const auto usable = getLocalBounds().toFloat().reduced (6.0f);
    const auto inside = [&usable] (juce::Point<float> p)
    {
        // Right and bottom edges excluded, as Rectangle::contains does.
        return ! usable.isEmpty() && usable.contains (p);
    };

    struct Candidate
    {
        float start = 0.0f, step = 0.0f, fraction = 0.0f;
        int grade = 0;
        float cost = 0.0f;
    };
    std::optional<Candidate> best;
    const float degree = pi / 180.0f;
    const float stepsInDegrees[] = { 30.0f, 27.0f, 24.0f, 22.0f, 20.0f };

    for (int i = 0; i <= 36; ++i)
    {
        if (best.has_value() && best->grade == 2 && (float) (i * 5) >= best->cost)
            break;

        for (float stepDegrees : stepsInDegrees)
        {
            for (int side : { 1, -1 })
            {
                const float step = stepDegrees * degree;
                const float span = (float) n * step;
                const float start = direction + (float) side * (float) i * 5.0f * degree - span * 0.5f;

                int insideCount = 0;
                for (int k = 0; k <= 8; ++k)
                {
                    const float angle = start + span * (float) k / 8.0f;
                    for (float radius : { arcOuterRadius, arcInnerRadius })
                        if (inside (centre.getPointOnCircumference (radius * scale, angle + pi / 2.0f)))
                            ++insideCount;
                }

                Candidate c;
                c.start = start;
                c.step = step;
                c.fraction = (float) insideCount / 18.0f;
                c.grade = c.fraction >= 0.999f ? (wrapAngle (direction - start) <= span ? 2 : 1) : 0;
                c.cost = (float) (i * 5) + (30.0f - stepDegrees) * 8.0f;

                const bool better = ! best.has_value() || c.grade > best->grade
                                    || (c.grade == best->grade && c.grade == 0 && c.fraction > best->fraction + 1.0e-4f)
                                    || (c.grade == best->grade && c.grade > 0 && c.cost < best->cost - 1.0e-4f);
                if (better)
                    best = c;
            }
        }
    }

    arc = Arc { best->start, n, best->step };

    const float middle = best->start + (float) n * best->step * 0.5f;
    const float sine = std::sin (middle), cosine = std::cos (middle);
    const bool reversed = std::abs (sine) >= std::abs (cosine) ? sine > 0.0f : cosine > 0.0f;
    if (reversed != arcReversed[(size_t) tool])
    {
        arcReversed[(size_t) tool] = reversed;
        std::reverse (t.actions.begin(), t.actions.end());
        mirrorIndex (t.selected, n);
        if (tool == openTool)
        {
            mirrorIndex (focusAction, n);
            hoveredAction = -1;
        }
    }
}

//==============================================================================
void RadialNoteMenu::activate (radial::Hit hit)
{
    switch (hit.kind)
    {
        case radial::Hit::centre:
            if (arc.has_value())
                closeTool();
            else
                close (true);
            break;
        case radial::Hit::tool:
            if (! validTool (hit.index))
                break;
            if (model.tools[(size_t) hit.index].click)
            {
                runAction (model.tools[(size_t) hit.index].click);
            }
            else
            {
                pendingTool = -1;
                openTool_ (hit.index, true);
            }
            break;
        case radial::Hit::action:
            if (arc.has_value() && validAction (openTool, hit.index))
                apply (openTool, hit.index);
            break;
        case radial::Hit::outside:
            close (true);
            break;
        default:
            break;
    }
}

void RadialNoteMenu::apply (int tool, int action)
{
    if (! validAction (tool, action))
        return;
    const auto& chosen = model.tools[(size_t) tool].actions[(size_t) action];
    if (! chosen.enabled)
        return;

    const auto label = chosen.label;
    const bool staysOpen = chosen.staysOpen;
    auto run = chosen.run; // the model may be replaced while it runs

    if (model.remember)
        model.remember (tool, label);

    if (! staysOpen)
    {
        runAction (run);
        return;
    }
    if (! model.stillValid())
    {
        close (false);
        return;
    }
    if (run)
        run();
    refresh();
    if (! closing && ! focusVisible)
        announce();
}

void RadialNoteMenu::runAction (const std::function<void()>& fn)
{
    auto copy = fn; // closing releases the model's own functions' owners
    if (model.stillValid())
    {
        close (true);
        if (copy)
            copy();
    }
    else
    {
        close (false);
    }
}

std::optional<std::pair<int, int>> RadialNoteMenu::repeatable() const
{
    if (! validTool (model.lastTool))
        return std::nullopt;
    const auto& tool = model.tools[(size_t) model.lastTool];
    if (! validAction (model.lastTool, tool.selected) || ! tool.actions[(size_t) tool.selected].enabled)
        return std::nullopt;
    return std::make_pair (model.lastTool, tool.selected);
}

//==============================================================================
void RadialNoteMenu::mouseMove (const juce::MouseEvent& e)
{
    if (closing)
        return;
    trackAlt (e.mods);
    predictHeading (e.position);
    hover (hitAt (e.position));
}

void RadialNoteMenu::mouseDrag (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void RadialNoteMenu::mouseDown (const juce::MouseEvent& e)
{
    if (closing)
        return;

    const auto hit = hitAt (e.position);
    const bool secondary = e.mods.isRightButtonDown() || e.mods.isCtrlDown();
    if (! secondary)
    {
        if (hit.kind == radial::Hit::outside)
        {
            close (true);
            return;
        }
        pressHit = hit;
        hover (hit);
        return;
    }

    if (hit.kind == radial::Hit::outside)
    {
        auto outsideRightClick = model.onOutsideRightClick;
        const auto inHost = e.position - hostBounds.getTopLeft();
        close (false);
        if (outsideRightClick)
            outsideRightClick (inHost);
        return;
    }

    auto showAsList = model.showAsList;
    close (false);
    if (showAsList)
        showAsList();
}

void RadialNoteMenu::mouseUp (const juce::MouseEvent& e)
{
    if (closing || e.mods.isRightButtonDown() || e.mods.isCtrlDown())
        return;

    const auto pressed = pressHit;
    pressHit = {};
    const auto hit = hitAt (e.position);
    if (pressed.kind != radial::Hit::outside && hit == pressed)
        activate (hit);
}

void RadialNoteMenu::rightDrag (juce::Point<float> pressPoint, juce::Point<float> point)
{
    if (closing || point.getDistanceFrom (pressPoint) < dragThreshold)
        return;

    predictHeading (point);
    const auto hit = hitAt (point);
    hover (hit);

    const bool fromDeadZone = distanceFromCentre (pressPoint) < deadZoneRadius * scale;
    if (hit.kind == radial::Hit::tool && ! model.tools[(size_t) hit.index].actions.empty() && ! arc.has_value()
        && fromDeadZone)
    {
        pendingTool = -1;
        openTool_ (hit.index, true);
    }
}

void RadialNoteMenu::rightRelease (juce::Point<float> pressPoint, juce::Point<float> point)
{
    if (closing || point.getDistanceFrom (pressPoint) < dragThreshold)
        return;
    const auto hit = hitAt (point);
    if (hit.kind == radial::Hit::tool || hit.kind == radial::Hit::action)
        activate (hit);
}

void RadialNoteMenu::modifierKeysChanged (const juce::ModifierKeys& mods)
{
    trackAlt (mods);
}

void RadialNoteMenu::trackAlt (const juce::ModifierKeys& mods)
{
    if (mods.isAltDown() == altDown)
        return;
    altDown = mods.isAltDown();
    // During the first 150 ms the fade-in already heads for the right target.
    if (motionReduced() || now() - openedAt >= 150.0)
        setAlpha (altDown ? 31.0f / 255.0f : 1.0f);
}

void RadialNoteMenu::setAlphaIfChanged (float alpha)
{
    if (juce::roundToInt (alpha * 255.0f) != juce::roundToInt (getAlpha() * 255.0f))
        setAlpha (alpha);
}

//==============================================================================
void RadialNoteMenu::timerCallback()
{
    const double t = now();
    const float target = altDown ? 0.12f : 1.0f;

    if (closing)
    {
        const float faded = easeOutCubic ((float) ((t - closeStartedAt) / 100.0));
        setAlphaIfChanged ((1.0f - faded) * target);
        repaint();
        if (faded >= 1.0f)
        {
            stopTimer();
            setVisible (false);
            if (! closedNotified)
                postClosed();
        }
        return;
    }

    if (model.isValid && ++validityTicks >= 6)
    {
        validityTicks = 0;
        if (! model.isValid())
        {
            close (false);
            return;
        }
    }

    if (pendingTool != -1 && t - pendingSince >= hoverDelayMs)
    {
        const int pending = pendingTool;
        pendingTool = -1;
        if (validTool (pending) && ! model.tools[(size_t) pending].actions.empty())
            openTool_ (pending, true);
        else if (arc.has_value())
            closeTool();
    }

    if (! tipVisible && tipText.isNotEmpty() && t - tipChangedAt >= 400.0)
    {
        tipVisible = true;
        repaintMenu();
    }

    updatePreview (false);

    if (paintedOpacity != surfaceOpacity)
        repaint();

    const bool reduced = motionReduced();
    if (! reduced && t - openedAt < 170.0)
    {
        setAlphaIfChanged (target * easeOutCubic ((float) ((t - openedAt) / 150.0)));
        repaint();
    }
    else
    {
        setAlphaIfChanged (target);
        if (! reduced && arc.has_value() && t - arcOpenedAt < 150.0)
            repaintMenu();
    }
}

//==============================================================================
void RadialNoteMenu::refresh()
{
    if (closing)
        return;
    if (! model.stillValid())
    {
        close (false);
        return;
    }

    if (model.rebuild)
    {
        auto fresh = model.rebuild();
        for (int i = 0; i < RadialModel::toolCount; ++i)
        {
            auto& tool = fresh.tools[(size_t) i];
            if (! arcReversed[(size_t) i])
                continue;
            std::reverse (tool.actions.begin(), tool.actions.end());
            mirrorIndex (tool.selected, (int) tool.actions.size());
        }

        const std::optional<int> openCount = arc.has_value() && validTool (openTool)
                                                 ? std::optional<int> ((int) model.tools[(size_t) openTool].actions.size())
                                                 : std::nullopt;
        model.title = std::move (fresh.title);
        model.subtitle = std::move (fresh.subtitle);
        for (size_t i = 0; i < model.tools.size(); ++i)
            model.tools[i] = std::move (fresh.tools[i]);
        model.isValid = std::move (fresh.isValid);
        model.showAsList = std::move (fresh.showAsList);
        model.onOutsideRightClick = std::move (fresh.onOutsideRightClick);
        model.unavailableReason = std::move (fresh.unavailableReason);
        model.lastTool = fresh.lastTool;
        model.remember = std::move (fresh.remember);
        model.rebuild = std::move (fresh.rebuild);
        model.clearPreview = std::move (fresh.clearPreview);

        if (openCount.has_value())
        {
            const int tool = openTool;
            const int count = (int) model.tools[(size_t) tool].actions.size();
            if (count == 0)
            {
                closeTool();
            }
            else if (count != *openCount)
            {
                arc.reset();
                openTool = -1;
                openTool_ (tool, false);
            }
        }

        const int chips = arc.has_value() && validTool (openTool) ? (int) model.tools[(size_t) openTool].actions.size() : 0;
        if (hoveredAction >= chips)
            hoveredAction = -1;
        if (focusAction >= chips)
            focusAction = -1;
    }

    const bool hadPreview = previewTool >= 0;
    previewCandidate = previewTool = previewAction = -1;
    if (hadPreview && model.clearPreview)
        model.clearPreview();

    updateTip();
    updatePreview (hadPreview);
    repaintMenu();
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

void RadialNoteMenu::updateTip()
{
    const int action = hoveredAction >= 0 ? hoveredAction : (focusVisible ? focusAction : -1);
    const int tool = hoveredTool >= 0 ? hoveredTool : (focusVisible && action < 0 ? focusTool : -1);

    juce::String text, key;
    float angle = pi / 2.0f;
    if (centreHovered)
    {
        if (arc.has_value())
        {
            text = "Back to the tools (Escape)";
        }
        else
        {
            text = "Close (Escape). Right-click the menu for every option as a list.";
            if (const auto again = repeatable())
            {
                const auto& t = model.tools[(size_t) again->first];
                text = "Return repeats " + t.name + ": " + t.actions[(size_t) again->second].label + ". " + text;
            }
        }
    }
    else if (arc.has_value() && validAction (openTool, action))
    {
        const auto& chip = model.tools[(size_t) openTool].actions[(size_t) action];
        text = chip.hint;
        if (! chip.enabled)
            text << " (" << model.unavailableReason << ")";
        else if (chip.preview)
            text << (text.endsWith (".") ? " " : ". ") << "Hold Alt to see it on the notes.";
        angle = arc->arcStart + ((float) action + 0.5f) * arc->arcStep;
    }
    else if (validTool (tool))
    {
        text = model.tools[(size_t) tool].hint;
        key = model.tools[(size_t) tool].key;
        angle = toolDirection (tool);
    }

    if (text != tipText || key != tipKey || angle != tipAngle)
    {
        const bool wasShown = tipVisible && tipText.isNotEmpty();
        tipText = text;
        tipKey = key;
        tipAngle = angle;
        tipChangedAt = now();
        tipVisible = focusVisible;
        if (wasShown || (tipVisible && tipText.isNotEmpty()))
            repaintMenu();
    }
    setHelpText (tipText);
}

void RadialNoteMenu::updatePreview (bool immediately)
{
    int key = -1;
    if (! closing && arc.has_value())
    {
        const int action = hoveredAction >= 0 ? hoveredAction : (focusVisible ? focusAction : -1);
        if (validAction (openTool, action))
        {
            const auto& chip = model.tools[(size_t) openTool].actions[(size_t) action];
            if (chip.enabled && chip.preview)
                key = openTool * 64 + action;
        }
    }

    if (key != previewCandidate)
    {
        previewCandidate = key;
        previewCandidateSince = now();
    }

    if (previewTool >= 0)
    {
        if (previewTool * 64 + previewAction == key)
            return;
        dropPreview();
    }

    if (key >= 0 && (immediately || now() - previewCandidateSince >= 150.0))
    {
        previewTool = key / 64;
        previewAction = key % 64;
        auto show = model.tools[(size_t) previewTool].actions[(size_t) previewAction].preview;
        show();
        repaint();
    }
}

void RadialNoteMenu::dropPreview()
{
    previewTool = previewAction = -1;
    if (model.clearPreview)
        model.clearPreview();
    repaint();
}

void RadialNoteMenu::repaintMenu()
{
    const float half = (arcOuterRadius + 30.0f) * scale;
    const auto bounds = getLocalBounds();
    repaint (juce::Rectangle<float> (centre.x - half, centre.y - half, 2.0f * half, 2.0f * half)
                 .getSmallestIntegerContainer()
                 .getIntersection (bounds));
    if (! lastTipBounds.isEmpty())
        repaint (lastTipBounds.expanded (2.0f).getSmallestIntegerContainer().getIntersection (bounds));
}
} // namespace kelmora::ui
