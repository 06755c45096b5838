#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <algorithm>
#include <cmath>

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

int primaryScreenHeight()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return roundEven (display->userArea.getHeight());
    return 0;
}

void setTunerLimits (juce::AudioProcessorEditor& editor)
{
    editor.setResizeLimits (656, 656, 1640, 1640);
    if (auto* constrainer = editor.getConstrainer())
        constrainer->setFixedAspectRatio (1.0);
}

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

KelmoraAudioProcessorEditor::KelmoraAudioProcessorEditor (KelmoraAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), kelmoraProcessor (owner)
{
    lookAndFeel.applyPalette();
    settings = std::make_unique<juce::PropertiesFile> (userSettingsOptions());
    motion.reduceMotion = settings->getBoolValue ("reduceMotion", false);
    lightAppearance = lightAppearanceIn (*settings);
    theme::setPalette (lightAppearance);
    lookAndFeel.applyPalette();

    theme::paletteChanges().addChangeListener (this);
    setLookAndFeel (&lookAndFeel);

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
    setTunerLimits (*this);

    const auto sizes = sizesFor (settings->getDoubleValue ("uiScale", 1.0),
                                 settings->getIntValue ("manualWindowHeight", 860), primaryScreenHeight());
    manualSize = sizes.manual;
    compactSize = sizes.compact;
    setSize (compactSize.x, compactSize.y);

    vblank = juce::VBlankAttachment (this, [this] { onDisplayFrame (juce::Time::getMillisecondCounterHiRes() * 0.001); });
}

KelmoraAudioProcessorEditor::~KelmoraAudioProcessorEditor()
{
    theme::paletteChanges().removeChangeListener (this);
    if (auto* controller = kelmoraProcessor.getDocumentController())
        controller->removeListener (this);
    vblank = juce::VBlankAttachment();
    view.reset();
    setLookAndFeel (nullptr);
}

KelmoraAudioProcessorEditor::Sizes KelmoraAudioProcessorEditor::sizesFor (double uiScale, int manualWindowHeight,
                                                                          int screenHeight)
{
    const double s = juce::jlimit (0.8, 2.0, std::isfinite (uiScale) ? uiScale : 1.0);
    const int screenMax = screenHeight > 0 ? screenHeight - 50 : 860;
    const int minimum = roundEven (kManualDesignMinHeight * s);
    const int wanted = std::min (screenMax, roundEven (manualWindowHeight * s));
    return { { roundEven (kManualDesignWidth * s), std::max (minimum, wanted) },
             { roundEven (kTunerDesign * s), roundEven (kTunerDesign * s) } };
}

void KelmoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme::base);
}

void KelmoraAudioProcessorEditor::resized()
{
    if (view == nullptr)
        return;

    const float base = manualView ? (float) kManualDesignWidth : (float) kTunerDesign;
    const float scale = (float) getWidth() / base;
    if (! manualView)
    {
        view->setBounds (0, 0, kTunerDesign, kTunerDesign);
        view->setTransform (juce::AffineTransform::scale (scale));
        return;
    }

    const int minimumHeight = roundEven (kManualDesignMinHeight * scale);
    if (getHeight() < minimumHeight)
    {
        setSize (getWidth(), minimumHeight);
        return;
    }
    const int designHeight = roundEven (getHeight() / scale);
    view->setBounds (0, 0, kManualDesignWidth, designHeight);
    view->setTransform (juce::AffineTransform::scale (scale));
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

void KelmoraAudioProcessorEditor::viewSwitched (bool manual)
{
    manualView = manual;
    if (manual)
    {
        compactSize = { getWidth(), getHeight() };
        if (auto* constrainer = getConstrainer())
            constrainer->setFixedAspectRatio (0.0);
        setResizeLimits (960, 608, 2400, 1520);
        setSize (manualSize.x, manualSize.y);
    }
    else
    {
        manualSize = { getWidth(), getHeight() };
        setTunerLimits (*this);
        setSize (compactSize.x, compactSize.x);
    }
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

    const int w = roundEven (clampedScale (*settings) * (manualView ? kManualDesignWidth : kTunerDesign));
    if (std::abs (w - getWidth()) >= 2)
        setSize (w, manualView ? roundEven ((double) w * getHeight() / getWidth()) : w);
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

    for (auto* knob : view->knobs())
        if (knob->isShowing() && knob->tick())
            knob->repaint();

    const bool audible = view->lastAudioTime >= 0.0 && motion.time - view->lastAudioTime < 0.1;
    auto& readout = kelmoraProcessor.liveReadout;
    const auto feed = [&] (kelmora::ui::LevelMeter& meter, std::atomic<bool>& clipped, float level,
                           juce::Colour colour, juce::Colour peak)
    {
        if (clipped.exchange (false) && ! meter.clip)
        {
            meter.clip = true;
            meter.repaint();
        }
        if (meter.update (audible ? level : 0.0f, colour, peak, step))
            meter.repaint();
    };
    feed (view->inputMeter, readout.inputClipped, readout.inputLevel.load (std::memory_order_relaxed), theme::meter,
          theme::peakIn);
    feed (view->outputMeter, readout.outputClipped, readout.outputLevel.load (std::memory_order_relaxed),
          theme::meterOut, theme::peakOut);
}
