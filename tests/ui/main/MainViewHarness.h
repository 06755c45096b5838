#pragma once

#include "ui/main/MainView.h"

#include "support/HomeSandbox.h"
#include "support/MessagePump.h"

#include <memory>

namespace kelmora::test
{
/** A click on a button, with the messages it posts handled. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    dispatchPendingMessages();
}

/** A main view on a fresh processor and settings file, with the motion record
    the editor would drive: frame (t) advances it as a display frame at time t
    does and runs the view's tick and then its knob and meter step, as the
    editor does on a 60 Hz display. */
struct MainViewHarness
{
    HomeSandbox home;
    ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    kelmora::ui::theme::Motion motion;
    juce::PropertiesFile settings { userSettingsOptions() };
    std::unique_ptr<kelmora::ui::MainView> view;
    double lastFrame = -1.0;

    MainViewHarness() { makeView(); }

    void makeView()
    {
        view.reset();
        view = std::make_unique<kelmora::ui::MainView> (processor, motion, settings);
        view->setSize (820, 820); // the tuner view's design size, as the editor gives it
    }

    void frame (double t)
    {
        motion.interval = lastFrame < 0.0 ? 1.0 / 60.0 : std::min (t - lastFrame, 0.1);
        motion.time = t;
        lastFrame = t;
        view->tick();
        view->animateControls();
    }

    /** Frames at 60 Hz from t until the entrance animation has ended; returns the time after them. */
    double finishEntrance (double t = 10.0)
    {
        for (int i = 0; i < 200 && ! view->introDone; ++i, t += 1.0 / 60.0)
            frame (t);
        return t;
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }

    float plain (const char* id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    void setPlain (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }
};
} // namespace kelmora::test
