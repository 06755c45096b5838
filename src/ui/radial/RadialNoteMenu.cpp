#include "ui/radial/RadialNoteMenu.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"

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

juce::Point<float> pointAt (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle) };
}

/** The annular sector between radii inner and outer from angle `from` to `to`,
    shortened by gap pixels of arc length at each end. */
juce::Path sectorShape (juce::Point<float> centre, float outer, float inner, float from, float to, float gap)
{
    constexpr float quarter = juce::MathConstants<float>::halfPi; // addCentredArc counts from twelve o'clock
    const float gapOuter = gap / juce::jmax (outer, 1.0f), gapInner = gap / juce::jmax (inner, 1.0f);
    juce::Path path;
    path.startNewSubPath (pointAt (centre, outer, from + gapOuter));
    path.addCentredArc (centre.x, centre.y, outer, outer, 0.0f, from + gapOuter + quarter, to - gapOuter + quarter, false);
    path.lineTo (pointAt (centre, inner, to - gapInner));
    path.addCentredArc (centre.x, centre.y, inner, inner, 0.0f, to - gapInner + quarter, from + gapInner + quarter, false);
    path.closeSubPath();
    return path;
}

juce::PathStrokeType thinStroke (float width)
{
    return { width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}

/** drawFittedText's box: each of x, y, width and height to its nearest integer. */
juce::Rectangle<int> nearestInts (float x, float y, float w, float h)
{
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}

juce::Rectangle<int> nearestInts (juce::Rectangle<float> r)
{
    return nearestInts (r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour top, juce::Colour bottom)
{
    g.setGradientFill (juce::ColourGradient (top, centre.x, centre.y - radius, bottom, centre.x, centre.y + radius, false));
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

/** The keys of tools 0 to 7, in sector order. */
constexpr juce::juce_wchar toolKeys[RadialModel::toolCount] = { '2', '3', '4', '5', '9', 'r', '7', '6' };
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
    // The host may be a container that passes the focus on to its first child:
    // the component the menu was opened for takes it back.
    auto* focusTarget = focusOnClose != nullptr ? focusOnClose.getComponent() : host.getComponent();
    stopListening();
    if (focusTarget != nullptr && focusTarget->isShowing())
        focusTarget->grabKeyboardFocus();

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

    wheelTool = -1; // a press ends a wheel series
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
    if (tipVisible && tipText.isNotEmpty())
        repaint (getTipBounds().expanded (2.0f).getSmallestIntegerContainer().getIntersection (bounds));
}

juce::Rectangle<float> RadialNoteMenu::getTipBounds() const
{
    if (tipText.isEmpty())
        return {};

    const float s = scale;
    const auto font = theme::sans (11.5f * s);
    const float textWidth = font.getStringWidthFloat (tipText) + 2.0f * s;
    const float wrapWidth = 240.0f * s;
    const int lines = juce::jlimit (1, 3, (int) std::ceil (textWidth * (textWidth > wrapWidth ? 1.12f : 1.0f) / wrapWidth));
    const float lineHeight = font.getHeight() > 0.0f ? font.getHeight() : font.getAscent() + font.getDescent();
    const bool hasKey = tipKey.isNotEmpty();
    const float width = juce::jmin (wrapWidth, textWidth) + (hasKey ? 22.0f * s : 0.0f) + 18.0f * s;
    const float height = juce::jmax (hasKey ? 16.0f * s : 0.0f, (float) lines * lineHeight * 1.1f) + 12.0f * s;

    const float clearance = 214.0f * s;
    const auto distance = [this] (juce::Rectangle<float> box) { return box.getConstrainedPoint (centre).getDistanceFrom (centre); };
    const auto placeAt = [&] (float angle, float radius)
    {
        const float c = std::cos (angle), sn = std::sin (angle);
        const auto p = pointAt (centre, radius, angle);
        if (std::abs (c) >= std::abs (sn))
            return juce::Rectangle<float> (c > 0.0f ? p.x : p.x - width, p.y - height * 0.5f, width, height);
        return juce::Rectangle<float> (p.x - width * 0.5f, sn > 0.0f ? p.y : p.y - height, width, height);
    };

    const float menuWidth = (float) getWidth(), menuHeight = (float) getHeight();
    juce::Rectangle<float> best;
    float bestDistance = -1.0f;
    for (int k : { 0, 1, -1, 2, -2, 3, -3, 4 })
    {
        const float angle = tipAngle + (float) k * pi / 4.0f;
        float radius = 224.0f * s;
        auto box = placeAt (angle, radius);
        while (distance (box) < clearance && radius <= 414.0f * s)
        {
            radius += 4.0f * s;
            box = placeAt (angle, radius);
        }

        const float w = juce::jlimit (0.0f, juce::jmax (menuWidth - 8.0f, 0.0f), box.getWidth());
        const float h = juce::jlimit (0.0f, juce::jmax (menuHeight - 8.0f, 0.0f), box.getHeight());
        const juce::Rectangle<float> placed (juce::jlimit (4.0f, juce::jmax (4.0f, menuWidth - 4.0f - w), box.getX()),
                                             juce::jlimit (4.0f, juce::jmax (4.0f, menuHeight - 4.0f - h), box.getY()), w, h);
        const float d = distance (placed);
        if (d >= clearance)
            return placed;
        if (d > bestDistance)
        {
            best = placed;
            bestDistance = d;
        }
    }
    return best;
}

//==============================================================================
int RadialNoteMenu::wheelTarget (juce::Point<float> position) const
{
    const auto hit = hitAt (position);
    if (hit.kind == radial::Hit::tool)
        return hit.index;
    // The dead zone, the gap and the whole band of an open arc step the open tool.
    if (arc.has_value() && hit.kind != radial::Hit::outside)
        return openTool;
    return -1;
}

void RadialNoteMenu::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (closing)
        return;

    const int tool = wheelTarget (e.position);
    if (! validTool (tool) || ! model.tools[(size_t) tool].step)
    {
        juce::Component::mouseWheelMove (e, wheel); // hands it on to the parent
        return;
    }
    if (wheel.isInertial)
        return;

    float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;

    const double time = now();
    const bool repeated = tool == wheelTool && time - wheelAt < 700.0;
    if (! repeated)
    {
        wheelRemainder = 0.0f;
        wheelChanged = false;
    }

    int steps = 0;
    if (wheel.isSmooth)
    {
        const float accumulated = delta + wheelRemainder;
        steps = (int) (accumulated / 0.05f + std::copysign (0.001f, accumulated));
        wheelRemainder = accumulated - (float) steps * 0.05f;
    }
    else
    {
        steps = delta > 0.0f ? 1 : (delta < 0.0f ? -1 : 0);
    }
    wheelTool = tool;
    wheelAt = time;
    if (steps == 0)
        return;

    if (! model.stillValid())
    {
        close (false);
        return;
    }

    auto step = model.tools[(size_t) tool].step; // refresh replaces the model's functions
    const bool changed = step (juce::jlimit (-4, 4, steps), repeated && wheelChanged);
    if (changed)
        wheelChanged = true;
    refresh();

    if (changed && ! closing)
    {
        const auto& stepped = model.tools[(size_t) tool];
        say (stepped.name + " " + (stepped.value.isNotEmpty() ? stepped.value : model.title + " " + model.subtitle));
    }
}

//==============================================================================
bool RadialNoteMenu::keyPressed (const juce::KeyPress& key)
{
    if (closing)
        return false;

    wheelTool = -1; // any key ends a wheel series
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const bool commandHeld = mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
    const bool plain = ! commandHeld && ! mods.isShiftDown();

    if (code == juce::KeyPress::escapeKey && plain)
    {
        if (arc.has_value())
            closeTool();
        else
            close (true);
        return true;
    }

    if (code == juce::KeyPress::returnKey && mods.isShiftDown())
    {
        const int tool = arc.has_value() ? openTool : focusTool;
        if (validTool (tool) && model.tools[(size_t) tool].click)
            activate ({ radial::Hit::tool, tool });
        return true;
    }

    focusVisible = true;

    if (! commandHeld)
    {
        const auto lower = [] (juce::juce_wchar c) { return juce::CharacterFunctions::toLowerCase (c); };
        for (int tool = 0; tool < RadialModel::toolCount; ++tool)
            if (lower ((juce::juce_wchar) code) == toolKeys[tool] || lower (key.getTextCharacter()) == toolKeys[tool])
                return handleToolKey (tool);
    }

    if (code == juce::KeyPress::tabKey)
    {
        handleTab (mods.isShiftDown());
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey
        || code == juce::KeyPress::rightKey)
    {
        handleArrow (code);
        return true;
    }
    if (code == juce::KeyPress::returnKey && plain)
    {
        handleReturn();
        return true;
    }

    if (mods.isCtrlDown() || mods.isCommandDown() || key.getTextCharacter() <= 32)
        return host != nullptr && host->keyPressed (key);
    return true; // other printable keys do nothing, and go nowhere else
}

bool RadialNoteMenu::handleToolKey (int tool)
{
    if (arc.has_value() && openTool == tool)
    {
        if (validAction (tool, focusAction))
            apply (tool, focusAction);
    }
    else
    {
        focusTool = tool;
        focusAction = -1;
        if (! model.tools[(size_t) tool].actions.empty())
        {
            pendingTool = -1;
            openTool_ (tool, true);
        }
    }
    afterKey();
    return true;
}

void RadialNoteMenu::handleTab (bool backwards)
{
    if (arc.has_value() && validTool (openTool))
    {
        const int n = (int) model.tools[(size_t) openTool].actions.size();
        if (! validAction (openTool, focusAction))
            focusAction = backwards ? n - 1 : 0;
        else
            focusAction = (focusAction + n + (backwards ? -1 : 1)) % n;
    }
    else
    {
        focusTool = validTool (focusTool) ? (focusTool + (backwards ? 7 : 1)) % RadialModel::toolCount : 0;
        focusAction = -1;
    }
    afterKey();
}

void RadialNoteMenu::handleArrow (int code)
{
    if (arc.has_value() && validTool (openTool))
    {
        const int n = (int) model.tools[(size_t) openTool].actions.size();
        const bool upOrRight = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
        const int direction = upOrRight != arcReversed[(size_t) openTool] ? 1 : -1;
        if (validAction (openTool, focusAction))
            focusAction = juce::jlimit (0, n - 1, focusAction + direction);
        else
            focusAction = direction > 0 ? n / 2 : (n - 1) / 2;
    }
    else
    {
        const int target = code == juce::KeyPress::upKey ? 0 : code == juce::KeyPress::rightKey ? 2 : code == juce::KeyPress::downKey ? 4 : 6;
        if (! validTool (focusTool))
        {
            focusTool = target;
        }
        else
        {
            const int clockwise = (target - focusTool + RadialModel::toolCount) % RadialModel::toolCount;
            if (clockwise == 4)
                focusTool = target; // opposite: straight there
            else if (clockwise != 0)
                focusTool = (focusTool + (clockwise < 4 ? 1 : 7)) % RadialModel::toolCount;
        }
        focusAction = -1;
    }
    afterKey();
}

void RadialNoteMenu::handleReturn()
{
    if (arc.has_value() && validAction (openTool, focusAction))
    {
        apply (openTool, focusAction);
    }
    else if (validTool (focusTool))
    {
        const int tool = focusTool;
        if (model.tools[(size_t) tool].actions.empty())
        {
            activate ({ radial::Hit::tool, tool });
        }
        else
        {
            openTool_ (tool, true);
            const auto& actions = model.tools[(size_t) tool].actions;
            const int from = validAction (tool, focusAction) ? focusAction : 0;
            focusAction = 0;
            for (int i = from; i < (int) actions.size(); ++i)
                if (actions[(size_t) i].enabled)
                {
                    focusAction = i;
                    break;
                }
        }
    }
    else if (! arc.has_value())
    {
        if (const auto again = repeatable())
            apply (again->first, again->second);
    }
    afterKey();
}

void RadialNoteMenu::afterKey()
{
    if (! closing)
        announce();
    updateTip();
    repaintMenu();
}

//==============================================================================
void RadialNoteMenu::paint (juce::Graphics& g)
{
    const double time = now();
    const bool animate = ! motionReduced();
    const float o = surfaceOpacity;
    paintedOpacity = o;
    const float s = scale;
    // The display's own pixel scale, read before the zoom so that the opening
    // animation does not render the shadow again on every frame.
    const float pixelScale = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);

    float zoom = 1.0f;
    if (closing)
    {
        const float u = 1.0f - juce::jlimit (0.0f, 1.0f, (float) ((time - closeStartedAt) / 100.0));
        zoom = 0.96f + 0.04f * u * u * u;
    }
    else if (animate)
    {
        zoom = 0.92f + 0.08f * easeOutCubic ((float) ((time - openedAt) / 150.0));
    }

    g.setColour (theme::gridBackground.withAlpha ((juce::uint8) (previewTool >= 0 ? 0x26 : 0x66)));
    g.fillRect (hostBounds);

    g.addTransform (juce::AffineTransform (zoom, 0.0f, (1.0f - zoom) * centre.x, 0.0f, zoom, (1.0f - zoom) * centre.y));

    if (shadowCache.image.isNull() || shadowCache.scale != s || shadowCache.opacity != o || shadowCache.pixelScale != pixelScale)
        renderShadow (o, pixelScale);
    const float side = 2.0f * (ringRadius + 30.0f) * s;
    g.setOpacity (1.0f);
    g.drawImage (shadowCache.image, { centre.x - side * 0.5f, centre.y - side * 0.5f, side, side });

    fillCircle (g, centre, ringRadius * s, theme::radialRaised.withAlpha (o), theme::radialBody.withAlpha (o));

    if (arc.has_value() && validTool (openTool))
        paintArc (g, o, animate, time);
    paintSectors (g);

    g.setColour (theme::radialSeparator);
    for (int j = 0; j < RadialModel::toolCount; ++j)
    {
        const float boundary = toolDirection (j) - pi / 8.0f;
        g.drawLine ({ pointAt (centre, 47.0f * s, boundary), pointAt (centre, 133.0f * s, boundary) }, s);
    }
    const float ring = ringRadius * s;
    g.drawEllipse (centre.x - ring, centre.y - ring, 2.0f * ring, 2.0f * ring, s);

    paintCentre (g, o);
    paintTip (g);
}

void RadialNoteMenu::renderShadow (float opacity, float pixelScale)
{
    const float s = scale;
    int pixels = juce::roundToInt (2.0f * (ringRadius + 30.0f) * s * pixelScale);
    if (pixels < 2)
        pixels = 1;

    shadowCache.image = juce::Image (juce::Image::ARGB, pixels, pixels, true);
    juce::Graphics shadowGraphics (shadowCache.image);
    shadowGraphics.addTransform (juce::AffineTransform::scale (pixelScale));
    juce::Path body;
    body.addEllipse (30.0f * s, 30.0f * s, 270.0f * s, 270.0f * s);
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f * opacity), (int) (22.0f * s), { 0, (int) (5.0f * s) })
        .drawForPath (shadowGraphics, body);
    shadowCache.scale = s;
    shadowCache.opacity = opacity;
    shadowCache.pixelScale = pixelScale;
}

void RadialNoteMenu::paintArc (juce::Graphics& g, float o, bool animate, double time)
{
    const float s = scale;
    const float e = animate ? easeOutCubic ((float) ((time - arcOpenedAt) / 130.0)) : 1.0f;
    const float inner = (ringRadius + 8.0f * e) * s;
    const float outer = inner + 69.0f * s * e;
    const auto& tool = model.tools[(size_t) openTool];
    const int n = juce::jmin (arc->arcCount, (int) tool.actions.size());
    const float start = arc->arcStart, step = arc->arcStep;

    const auto band = sectorShape (centre, outer, 134.0f * s, start, start + (float) arc->arcCount * step, 0.0f);
    paintBandShadow (g, band, outer, juce::Colours::black.withAlpha (0.35f * o * e));
    g.setColour (theme::radialBody.withAlpha (o * e));
    g.fillPath (band);

    const float axis = toolDirection (openTool);
    const float glowRadius = ringRadius * s - 1.0f;
    juce::Path glow;
    glow.addCentredArc (centre.x, centre.y, glowRadius, glowRadius, 0.0f, axis - pi / 8.0f + pi / 2.0f, axis + pi / 8.0f + pi / 2.0f, true);
    for (auto [alpha, width] : { std::pair { 0.10f, 6.0f }, { 0.28f, 3.0f }, { 0.90f, 1.4f } })
    {
        g.setColour (theme::radialAccent.withAlpha (alpha * e));
        g.strokePath (glow, thinStroke (width * s));
    }

    for (int i = 0; i < n; ++i)
    {
        const auto& action = tool.actions[(size_t) i];
        const float from = start + (float) i * step;
        const auto chip = sectorShape (centre, outer, inner, from, from + step, 1.5f * s);
        const bool hot = action.enabled && i == hoveredAction;
        const bool chosen = i == tool.selected;

        g.setColour (hot ? theme::radialHover.withAlpha (e) : theme::radialRaised.withAlpha (o * e));
        g.fillPath (chip);
        if (chosen && action.enabled && ! hot)
        {
            g.setColour (theme::radialHover.withAlpha (0.55f * e));
            g.fillPath (chip);
        }

        if (hot)
            g.setColour (theme::radialAccent.withAlpha (0.9f * e));
        else if (chosen && action.enabled)
            g.setColour (theme::radialAccent.withAlpha (0.5f * e));
        else
            g.setColour (theme::radialSeparator.withAlpha (e));
        g.strokePath (chip, thinStroke (hot ? 1.4f * s : s));

        if (focusVisible && i == focusAction)
        {
            g.setColour (theme::radialAccent.withAlpha (e));
            g.strokePath (sectorShape (centre, outer - 2.0f * s, inner + 2.0f * s, from, from + step, 4.0f * s), thinStroke (1.6f * s));
        }

        const auto text = (! action.enabled ? theme::radialDisabled : hot || chosen ? theme::radialText : theme::radialTextDim).withAlpha (e);
        const auto mid = pointAt (centre, (inner + outer) * 0.5f, from + step * 0.5f);
        drawRadialIcon (g, action.icon, { mid.x, mid.y - 11.0f * s }, 14.0f * s, hot ? theme::radialAccent.withAlpha (e) : text);

        const float labelWidth = 80.0f * s * step / (pi / 6.0f);
        g.setColour (text);
        g.setFont (theme::sans (11.5f * s));
        g.drawFittedText (action.label, nearestInts (mid.x - labelWidth * 0.5f, mid.y - 5.0f * s, labelWidth, 26.0f * s),
                          juce::Justification::centred, 2, 0.85f);
    }
}

void RadialNoteMenu::paintBandShadow (juce::Graphics& g, const juce::Path& band, float outer, juce::Colour colour)
{
    const int radius = (int) (10.0f * scale);
    if (radius <= 0)
        return;

    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    auto& cache = bandShadow;
    if (cache.mask.isNull() || cache.centre != centre || cache.scale != scale || cache.start != arc->arcStart
        || cache.step != arc->arcStep || cache.count != arc->arcCount || cache.outer != outer || cache.pixelScale != pixelScale)
    {
        // The blur DropShadow::drawForPath applies (at the logical size, as it
        // does), drawn in white into a coverage mask of the whole band (not only
        // the present clip), then brought to the display's pixels once as a
        // black image: drawn with the shadow's alpha it needs no mask clip.
        const auto area = band.getBounds().getSmallestIntegerContainer().expanded (radius + 1);
        juce::Image logical (juce::Image::SingleChannel, juce::jmax (area.getWidth(), 1), juce::jmax (area.getHeight(), 1), true);
        {
            juce::Graphics maskGraphics (logical);
            maskGraphics.setOrigin (-area.getPosition());
            juce::DropShadow (juce::Colours::white, radius, {}).drawForPath (maskGraphics, band);
        }

        const auto physical = (area.toFloat() * pixelScale).getSmallestIntegerContainer();
        cache = { juce::Image (juce::Image::ARGB, juce::jmax (physical.getWidth(), 1), juce::jmax (physical.getHeight(), 1), true),
                  physical.getPosition(), centre, scale, arc->arcStart, arc->arcStep, outer, pixelScale, arc->arcCount };
        juce::Graphics physicalGraphics (cache.mask);
        physicalGraphics.setColour (juce::Colours::black);
        physicalGraphics.drawImageTransformed (logical,
                                               juce::AffineTransform::scale (pixelScale)
                                                   .translated ((float) area.getX() * pixelScale - (float) physical.getX(),
                                                                (float) area.getY() * pixelScale - (float) physical.getY()),
                                               true);
    }
    g.setColour (colour); // an image is drawn at the alpha of the colour set
    g.drawImageTransformed (cache.mask,
                            juce::AffineTransform::translation ((float) cache.origin.x, (float) cache.origin.y).scaled (1.0f / pixelScale));
}

void RadialNoteMenu::paintSectors (juce::Graphics& g) const
{
    const float s = scale;
    for (int j = 0; j < RadialModel::toolCount; ++j)
    {
        const auto& tool = model.tools[(size_t) j];
        const float axis = toolDirection (j);
        const float from = axis - pi / 8.0f, to = axis + pi / 8.0f;
        const bool open = arc.has_value() && j == openTool;
        const bool hovered = j == hoveredTool;

        if (open || hovered)
        {
            const auto sector = sectorShape (centre, 133.0f * s, 47.0f * s, from, to, s);
            if (open)
                g.setGradientFill (juce::ColourGradient (theme::radialActive, pointAt (centre, ringRadius * s, axis), theme::radialHover,
                                                         pointAt (centre, deadZoneRadius * s, axis), false));
            else
                g.setColour (theme::radialHover);
            g.fillPath (sector);
            g.setColour (theme::radialAccent.withAlpha ((juce::uint8) (open ? 0xd9 : 0x80)));
            g.strokePath (sector, thinStroke (1.2f * s));
        }

        if (focusVisible && j == focusTool && focusAction == -1)
        {
            g.setColour (theme::radialAccent);
            g.strokePath (sectorShape (centre, 131.0f * s, 50.0f * s, from, to, 3.5f * s), thinStroke (1.6f * s));
        }

        const bool lit = open || hovered;
        const bool empty = tool.isEmpty();
        const auto anchor = pointAt (centre, 92.5f * s, axis);
        const auto iconColour = empty ? theme::radialDisabled : lit ? theme::radialText : theme::radialTextDim.brighter (0.1f);
        drawRadialIcon (g, tool.icon, { anchor.x, anchor.y - 9.0f * s }, 18.0f * s, iconColour);

        g.setColour (empty ? theme::radialDisabled : lit ? theme::radialText : theme::radialTextDim);
        g.setFont (theme::sans (12.0f * s));
        g.drawText (tool.name, juce::Rectangle<float> (anchor.x - 37.0f * s, anchor.y + 3.5f * s, 74.0f * s, 15.0f * s),
                    juce::Justification::centred, false);

        if (tool.modified)
        {
            const auto marker = pointAt (centre, 129.0f * s, axis);
            const float radius = 2.25f * s;
            g.setColour (theme::radialAccent.withAlpha ((juce::uint8) 0xf2));
            g.fillEllipse (marker.x - radius, marker.y - radius, 2.0f * radius, 2.0f * radius);
        }
    }
}

void RadialNoteMenu::paintCentre (juce::Graphics& g, float o) const
{
    const float s = scale;
    const float disc = deadZoneRadius * s;
    fillCircle (g, centre, disc, theme::radialRaised.withAlpha (o), theme::radialBody.withAlpha (o));
    g.setColour (centreHovered ? theme::radialAccent : theme::radialAccent.withAlpha ((juce::uint8) 0xcc));
    g.drawEllipse (centre.x - disc, centre.y - disc, 2.0f * disc, 2.0f * disc, centreHovered ? 2.0f * s : 1.5f * s);

    // Which tool and chip the centre speaks of.
    int tool = -1, action = -1;
    if (arc.has_value() && validTool (openTool))
    {
        tool = openTool;
        action = hoveredAction >= 0 ? hoveredAction : (focusVisible && focusAction >= 0 ? focusAction : -1);
        if (! validAction (tool, action))
            action = -1;
    }
    else
    {
        tool = hoveredTool >= 0 ? hoveredTool : (focusVisible && focusTool >= 0 ? focusTool : -1);
    }
    const RadialTool* t = validTool (tool) ? &model.tools[(size_t) tool] : nullptr;
    const RadialAction* a = t != nullptr && action >= 0 ? &t->actions[(size_t) action] : nullptr;
    const bool shown = a != nullptr && a->enabled && a->value.isNotEmpty();

    juce::String title = model.title, subtitle = model.subtitle;
    auto titleColour = theme::radialText, subtitleColour = theme::radialTextDim;
    if (t != nullptr && t->value.isNotEmpty())
    {
        title = shown ? a->value : t->value;
        subtitle = shown ? "from " + t->value : t->name;
        titleColour = shown ? theme::radialAccent : theme::radialText;
    }
    else if (t != nullptr && shown)
    {
        subtitle = a->value;
        subtitleColour = theme::radialAccent;
    }

    const auto subtitleFont = theme::sans (10.5f * s);
    g.setColour (titleColour);
    g.setFont (theme::sans (16.0f * s, true));
    g.drawFittedText (title, nearestInts (centre.x - 39.0f * s, centre.y - 18.0f * s, 78.0f * s, 20.0f * s), juce::Justification::centred, 1, 0.6f);
    g.setColour (subtitleColour);
    g.setFont (subtitleFont);
    g.drawFittedText (subtitle, nearestInts (centre.x - 39.0f * s, centre.y, 78.0f * s, 14.0f * s), juce::Justification::centred, 1, 0.7f);

    if (arc.has_value() && validTool (openTool))
    {
        g.setColour (theme::radialTextDim);
        g.drawText (juce::String::fromUTF8 ("\xe2\x80\xb9 back"),
                    juce::Rectangle<float> (centre.x - 26.0f * s, centre.y + 16.5f * s, 52.0f * s, 13.0f * s), juce::Justification::centred, false);
        return;
    }

    const auto again = repeatable();
    if (! again.has_value())
        return;
    const auto& label = model.tools[(size_t) again->first].actions[(size_t) again->second].label;
    const auto hintFont = theme::sans (9.5f * s);
    const float w = juce::jmin (64.0f * s, hintFont.getStringWidthFloat (label));
    const float left = centre.x - (10.0f * s + w) * 0.5f, y = centre.y + 23.0f * s, u = 7.0f * s;

    juce::Path arrow; // a return key's bent arrow
    arrow.startNewSubPath (left + u, y - 0.45f * u);
    arrow.lineTo (left + u, y + 0.15f * u);
    arrow.lineTo (left, y + 0.15f * u);
    arrow.startNewSubPath (left + 0.35f * u, y - 0.2f * u);
    arrow.lineTo (left, y + 0.15f * u);
    arrow.lineTo (left + 0.35f * u, y + 0.5f * u);
    g.setColour (theme::radialAccent.withAlpha ((juce::uint8) 0xe6));
    g.strokePath (arrow, juce::PathStrokeType (1.1f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setFont (hintFont);
    g.drawFittedText (label, nearestInts (left + 10.0f * s, y - 6.5f * s, 2.0f * s + w, 13.0f * s), juce::Justification::centredLeft, 1, 0.7f);
}

void RadialNoteMenu::paintTip (juce::Graphics& g)
{
    lastTipBounds = {};
    if (! tipVisible || tipText.isEmpty())
        return;

    const float s = scale;
    const auto box = getTipBounds();
    g.setColour (theme::radialRaised.withAlpha ((juce::uint8) 0xf7));
    g.fillRoundedRectangle (box, 6.0f * s);
    g.setColour (theme::radialSeparator);
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (box.getWidth() - 1.0f, 0.0f),
                            juce::jmax (box.getHeight() - 1.0f, 0.0f), 6.0f * s, 1.0f);

    auto content = juce::Rectangle<float> (box.getX() + 9.0f * s, box.getY() + 6.0f * s, juce::jmax (box.getWidth() - 18.0f * s, 0.0f),
                                           juce::jmax (box.getHeight() - 12.0f * s, 0.0f));
    if (tipKey.isNotEmpty())
    {
        const float badgeSide = 16.0f * s;
        const juce::Rectangle<float> badge (content.getX() + (juce::jmin (content.getWidth(), badgeSide) - badgeSide) * 0.5f,
                                            content.getY() + (content.getHeight() - badgeSide) * 0.5f, badgeSide, badgeSide);
        g.setColour (theme::radialAccent.withAlpha ((juce::uint8) 0xe6));
        g.drawRoundedRectangle (badge, 3.0f * s, 1.2f * s);
        g.setFont (theme::sans (10.5f * s, true));
        g.drawText (tipKey, badge, juce::Justification::centred, false);
        content.removeFromLeft (juce::jmin (content.getWidth(), badgeSide));
        content.removeFromLeft (juce::jmin (content.getWidth(), 6.0f * s));
    }

    g.setColour (theme::radialText);
    g.setFont (theme::sans (11.5f * s));
    g.drawFittedText (tipText, nearestInts (content), juce::Justification::centredLeft, 3, 0.85f);
    lastTipBounds = box;
}
} // namespace kelmora::ui
