// Every control on one panel bound to a real processor, painted at rest and
// with the pointer over each control in turn, in both palettes. Set
// TALLOWMERE_SCREENSHOT_DIR to a folder to have the picture written there as
// controls-gallery.png (and the dark panel at 2x as controls-gallery-2x.png)
// for a look by eye. Needs a display for the pointer (xvfb-run).

#include "ui/controls/BypassButton.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/KeyScaleButton.h"
#include "ui/controls/KeyScalePicker.h"
#include "ui/controls/Knob.h"
#include "ui/controls/LevelMeter.h"
#include "ui/controls/ModeSelector.h"
#include "ui/controls/PresetButton.h"
#include "ui/controls/SwitchButton.h"

#include "processor/PluginProcessor.h"
#include "support/DesktopMouse.h"
#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelmora::ui;

namespace
{
// The positions below are fixed numbers chosen for this size. The knob row is the widest: from x =
// 10, three large knobs of 110 and seven small ones of 80 end at 900.
constexpr int kWidth = 910, kHeight = 464;

// One row of the knob table. The parameter is the id looked up in the processor's tree, and the
// value is in that parameter's own units, not in 0..1.
struct KnobSpec
{
    const char* name;
    const char* parameter;
    Knob::Size size;
    float value;
};

// The order sets the places from left to right, and the constructor also refers to rows 0, 5 and 6
// by index. Moving a row means changing those indices too.
const KnobSpec kKnobs[] = {
    { "Retune", "retuneSpeed", Knob::Size::large, 150.0f },    { "Amount", "correctionAmount", Knob::Size::large, 80.0f },
    { "Humanize", "humanize", Knob::Size::small, 30.0f },     { "Smoothing", "smoothing", Knob::Size::small, 25.0f },
    { "Flex", "flexTune", Knob::Size::small, 0.0f },          { "", "godMode", Knob::Size::large, 60.0f },
    { "Formant", "formantShift", Knob::Size::small, -3.0f },  { "Input", "inputGain", Knob::Size::small, 0.0f },
    { "Mix", "dryWet", Knob::Size::small, 100.0f },           { "Output", "outputGain", Knob::Size::small, -6.0f },
};

// A panel that owns the controls under test and keeps them in a fixed layout. The constructor
// places them and binds the knobs, mode selector and picker to the processor's parameters, frames
// moves the animated ones on, and hoverTargets tells the caller where to point and what to expect.
// The processor and the motion object must outlive it.
class Gallery : public juce::Component
{
public:
    Gallery (KelmoraAudioProcessor& processor, theme::Motion& m) : motion (m), lnf (m)
    {
        // Set on the panel itself, so that the children added below inherit it. The destructor has
        // to take it off again.
        setLookAndFeel (&lnf);
        setSize (kWidth, kHeight);
        auto& tree = processor.apvts;

        place (previous, { 10, 10, 28, 28 });
        place (preset, { 42, 10, 200, 28 });
        preset.presetName = "Lead vocal, bright and tight";
        preset.caption = "Factory";
        place (next, { 246, 10, 28, 28 });
        place (save, { 280, 10, 28, 28 });
        place (settings, { 314, 10, 28, 28 });
        place (finderWide, { 350, 10, 130, 28 });
        place (finderSquare, { 486, 10, 40, 28 });
        place (keyScale, { 532, 10, 170, 28 });
        keyScale.keyText = "E";
        keyScale.scaleText = "Major";
        place (bypass, { 708, 10, 92, 28 });
        place (bypassed, { 806, 10, 96, 28 });
        bypassed.setToggleState (true, juce::dontSendNotification);

        mode = std::make_unique<ModeSelector> (*tree.getParameter ("mode"), motion);
        place (*mode, { 10, 52, 260, 32 });
        place (switchOff, { 280, 54, 40, 28 });
        place (switchOn, { 324, 54, 40, 28 });
        switchOn.setToggleState (true, juce::dontSendNotification);
        place (chromatic, { 370, 54, 170, 28 });
        chromatic.keyText = "C";
        chromatic.scaleText = "Chromatic";
        place (input, { 560, 58, 140, 8 });
        place (output, { 560, 72, 140, 8 });
        place (tall, { 712, 50, 8, 70 });

        int x = 10;
        for (const auto& spec : kKnobs)
        {
            // Each id in the table must exist in the processor, since the returned pointer is used
            // straight away.
            auto* parameter = tree.getParameter (spec.parameter);
            // setValueNotifyingHost takes a normalised value, so the table's value is converted
            // first. This happens before the attachment is made, which then brings the knob to the
            // parameter's range and value.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (spec.value));
            auto* knob = knobs.add (new Knob (spec.name, spec.size, motion));
            attachments.add (new juce::SliderParameterAttachment (*parameter, *knob));
            knob->unit = parameter->getLabel();
            knob->setTitle (parameter->getName (64));
            const bool large = spec.size == Knob::Size::large;
            // Both sizes share one centre line: 130 + 138 / 2 and 150 + 98 / 2 are both 199.
            place (*knob, { x, large ? 130 : 150, large ? 110 : 80, large ? 138 : 98 });
            x += large ? 110 : 80;
        }
        knobs[0]->minLabel = "SLOW";
        knobs[0]->maxLabel = "FAST";
        knobs[0]->setTitle ("Retune Speed");
        knobs[5]->emphasised = true;
        knobs[6]->labelInset = 28;

        *dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("scale")) = 1;
        // The picker is built after the scale choice has been set to index 1, so the parameter
        // already holds that choice when the picker receives it.
        picker = KeyScalePicker::forParameters (*dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("key")),
                                                *dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("scale")));
        // The picker keeps the size it came with and is only moved, to just below the large knobs,
        // which end at 268.
        place (*picker, picker->getBounds().withPosition (10, 280));
    }

    // The look and feel is a member and is destroyed before the Component base class, so the
    // pointer to it must be cleared first.
    ~Gallery() override { setLookAndFeel (nullptr); }

    /** A few display frames of the animated controls. */
    void frames (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            for (auto* knob : knobs)
                knob->tick();
            mode->stepHighlight();
            input.update (0.3f, theme::meter, theme::peakIn, motion.interval);
            output.update (0.8f, theme::meterOut, theme::peakOut, motion.interval);
            tall.update (0.5f, theme::meter, theme::peakIn, motion.interval);
        }
        // Set after the updates, so that none of them can change the flag again before the panel
        // is painted.
        output.clip = true;
    }

    void paint (juce::Graphics& g) override
    {
        // The card is inset by 2 pixels, so the outermost pixels show the plain base colour. The
        // test reads the one at (0, 0) to tell the palettes apart.
        g.fillAll (theme::base);
        theme::drawCard (g, getLocalBounds().toFloat().reduced (2.0f));
    }

    struct HoverTarget
    {
        juce::Component* control;
        juce::Point<int> point; // where the pointer goes, in the gallery
        bool answers;           // whether the control looks different under the pointer
    };

    /** Every control but the meters, each with the point to hover. */
    std::vector<HoverTarget> hoverTargets()
    {
        std::vector<HoverTarget> targets;
        for (juce::Component* c : std::initializer_list<juce::Component*> { &previous, &preset, &next, &save, &settings, &finderWide,
                                                                            &finderSquare, &keyScale, &bypass, &bypassed, &switchOff,
                                                                            &switchOn, &chromatic })
            targets.push_back ({ c, c->getBounds().getCentre(), c != &bypassed }); // bypassed always shows its hover frame
        for (auto* knob : knobs)
            targets.push_back ({ knob, knob->getBounds().getCentre(), true });
        // The inner button's bounds are relative to the selector, so the selector's own position
        // is added to get a point in the gallery. The picker's cell below needs the same step.
        targets.push_back ({ mode.get(), mode->getBounds().getTopLeft() + mode->hardButton.getBounds().getCentre(), true });
        targets.push_back ({ picker.get(), picker->getBounds().getTopLeft() + picker->scaleCells[4]->getBounds().getCentre(), true });
        return targets;
    }

    // Motion and the look and feel are declared ahead of the controls because members are
    // initialised in this order and the bypass buttons take motion in their initialisers.
    theme::Motion& motion;
    KelmoraLookAndFeel lnf;
    IconButton previous { "Previous preset", theme::Icon::chevronLeft }, next { "Next preset", theme::Icon::chevronRight },
        save { "Save preset", theme::Icon::save }, settings { "Settings", theme::Icon::settings },
        finderWide { "Scale Finder", theme::Icon::search }, finderSquare { "Scale Finder", theme::Icon::search };
    PresetButton preset { "Preset" };
    KeyScaleButton keyScale { "Key and scale" }, chromatic { "Key and scale" };
    BypassButton bypass { "Bypass", motion }, bypassed { "Bypass", motion };
    SwitchButton switchOff { "Formant" }, switchOn { "Formant" };
    LevelMeter input, output, tall;
    std::unique_ptr<ModeSelector> mode;
    juce::OwnedArray<Knob> knobs;
    // Declared after the knobs and therefore destroyed before them: an attachment unregisters
    // itself from its slider, which must still exist then.
    juce::OwnedArray<juce::SliderParameterAttachment> attachments;
    std::unique_ptr<KeyScalePicker> picker;

private:
    void place (juce::Component& c, juce::Rectangle<int> bounds)
    {
        c.setBounds (bounds);
        addAndMakeVisible (c);
    }
};

struct Panels
{
    juce::Image idle, hovered;
    juce::StringArray wrongHover; // controls whose look under the pointer is not as expected
};

// Paints the panel at rest, then visits each hover target and pastes its picture over a copy of
// the resting panel. Controls whose reaction differs from the expected one are collected by name,
// so one run reports them all. The global palette is left as set here, and the caller has to
// restore it.
Panels paintPanels (KelmoraAudioProcessor& processor, bool light, float scale)
{
    theme::setPalette (light);
    theme::Motion motion;
    Gallery gallery (processor, motion);
    // The palette is chosen before the gallery is built. The look and feel then takes it over, and
    // the children are told to read their colours again before the first picture.
    gallery.lnf.applyPalette();
    gallery.sendLookAndFeelChange();
    gallery.frames (3);

    kelmora::test::DesktopMouse mouse (gallery);
    Panels panels;
    // Taken before the first pointer move, because each hover picture is compared with this one.
    panels.idle = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, scale);
    panels.hovered = panels.idle.createCopy();
    juce::Graphics g (panels.hovered);
    // Drawing uses gallery coordinates and this transform turns them into image pixels, so the
    // same code serves both scales.
    g.addTransform (juce::AffineTransform::scale (scale));
    for (const auto& target : gallery.hoverTargets())
    {
        mouse.move (target.point.toFloat());
        // Thirty frames give the hover animations time to show before the picture is taken.
        gallery.frames (30);
        const auto area = target.control->getBounds();
        const auto hovered = gallery.createComponentSnapshot (area, true, scale);
        // The resting image is measured in pixels, so the area is scaled before cutting: at 2x, a
        // control at (10, 10) of 28 x 28 is found at (20, 20) with 56 x 56.
        const auto idle = panels.idle.getClippedImage ((area.toFloat() * scale).toNearestInt());
        const bool changed = ! kelmora::test::sameImage (hovered, idle, 2);
        // This catches both directions: a control that should react and does not, and the bypassed
        // button if it changes under the pointer.
        if (changed != target.answers)
            panels.wrongHover.add (target.control->getTitle().isNotEmpty() ? target.control->getTitle() : target.control->getName());
        g.drawImage (hovered, area.toFloat());
    }
    mouse.leave();
    return panels;
}
} // namespace

TEST (ControlsGallery, EveryControlPaintsInBothPalettesAtRestAndHovered)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;

    const auto dark = paintPanels (processor, false, 1.0f);
    const auto light = paintPanels (processor, true, 1.0f);
    // The second call left the light palette in place, and other tests share that global.
    theme::setPalette (false);

    for (const auto* panels : { &dark, &light })
        EXPECT_TRUE (panels->wrongHover.isEmpty()) << panels->wrongHover.joinIntoString (", ").toStdString();
    EXPECT_TRUE (kelmora::test::nearColour (dark.idle.getPixelAt (0, 0), juce::Colour (0xff0f1012), 8));
    EXPECT_TRUE (kelmora::test::nearColour (light.idle.getPixelAt (0, 0), juce::Colour (0xffefede8), 8));

    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        juce::Image all (juce::Image::ARGB, kWidth * 2, kHeight * 2, true);
        {
            // The inner scope ends the Graphics object, and with it the drawing, before the image
            // is written. Dark is on top and light below, with rest on the left and hover on the
            // right.
            juce::Graphics g (all);
            g.drawImageAt (dark.idle, 0, 0);
            g.drawImageAt (dark.hovered, kWidth, 0);
            g.drawImageAt (light.idle, 0, kHeight);
            g.drawImageAt (light.hovered, kWidth, kHeight);
        }
        const juce::File dir (folder);
        EXPECT_TRUE (kelmora::test::writePng (all, dir.getChildFile ("controls-gallery.png")));
        // The panel is painted anew at twice the scale and not enlarged from the picture above, so
        // text and edges come out sharp.
        const auto crisp = paintPanels (processor, false, 2.0f);
        EXPECT_TRUE (kelmora::test::writePng (crisp.hovered, dir.getChildFile ("controls-gallery-2x.png")));
        theme::setPalette (false);
    }
}
