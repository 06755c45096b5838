#pragma once

#include "ui/main/MainView.h"

#include "support/HomeSandbox.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace kelmora::test
{
/** A main view on a fresh processor, with the settings file and presets folder in a sandboxed home. */
struct MainViewHarness : ::testing::Test
{
    HomeSandbox home;
    ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    ui::theme::Motion motion;
    juce::PropertiesFile settings { userSettingsOptions() };
    std::unique_ptr<ui::MainView> view;

    MainViewHarness()
    {
        view = std::make_unique<ui::MainView> (processor, motion, settings);
        view->setSize (820, 820);
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
    float plain (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }
    void set (const char* id, float value) { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (value)); }
};
} // namespace kelmora::test
