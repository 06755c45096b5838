/*
 * Checks that the settings panel agrees with the stored settings, the audio parameters and the
 * roll it acts on. A fixture builds a panel on the harness's processor and settings and counts its
 * change callbacks; a test then works a control and compares the stored key, the parameter or the
 * layout with fixed values. The panel takes in state at different moments: when built, when it
 * becomes visible, when laid out and on refreshGraph. The tests therefore depend on the order of
 * these calls. One test opens the main view's own panel instead, and the footer text is checked
 * without a panel.
 */
#include "ui/main/MainViewHarness.h"

#include "ui/main/ControlStates.h"
#include "ui/main/SettingsPanel.h"
#include "ui/roll/ManualRoll.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <functional>

using kelmora::test::click;
using kelmora::test::MainViewHarness;
using kelmora::ui::SettingsPanel;

namespace
{
// The harness is a base class, so its processor and settings exist before the panel member is
// built on them and outlive it. Naming an https server in the constructor makes the update toggle
// usable, which the tests that click or read it rely on.
struct SettingsPanelTest : ::testing::Test, MainViewHarness
{
    SettingsPanelTest()
    {
        panel.onSettingsChanged = [this] { ++changes; };
        panel.setSize (1200, 860);
        panel.showUpdateServer (server);
    }

    static constexpr const char* server = "https://updates.example.com";

    // Gives the parameter in its own units, such as 442 for the tuning, not as a 0 to 1 value. The
    // id must exist: JUCE returns null for an unknown one and the result is dereferenced at once.
    float plain (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    SettingsPanel panel { processor, settings };
    int changes = 0;
};

TEST_F (SettingsPanelTest, EachPreferenceControlWritesItsKeyThenCallsBack)
{
    struct Row
    {
        const char* name;
        std::function<void()> act;
        const char* key;
        // A var lets one column hold numbers, flags and text. The checks compare its toString()
        // with the stored text, so a true flag is compared as "1".
        juce::var value;
    };
    auto& p = panel;
    // The rows run in order on one panel, so each starts from the state the row before left. The
    // toggles flip, which is why "on" must precede "off", and a combo box or slider set to the
    // value it already has sends no change. The last row asks for 10 and expects 0.5, because the
    // slider stops at its lower end of 50 %.
    const Row rows[] = {
        { "125 %", [&] { click (p.sizeButtons[2]); }, "uiScale", 1.25 },
        { "80 %", [&] { click (p.sizeButtons[0]); }, "uiScale", 0.8 },
        { "200 %", [&] { click (p.sizeButtons[4]); }, "uiScale", 2.0 },
        { "reduce motion on", [&] { click (p.reduceMotionToggle); }, "reduceMotion", true },
        { "reduce motion off", [&] { click (p.reduceMotionToggle); }, "reduceMotion", false },
        { "updates off", [&] { click (p.updateToggle); }, "checkForUpdates", false },
        { "updates on", [&] { click (p.updateToggle); }, "checkForUpdates", true },
        { "Blue Aura", [&] { p.visualizerBox.setSelectedId (2, juce::sendNotificationSync); }, "autoVisualizerStyle", "blueAura" },
        { "3D", [&] { p.visualizerBox.setSelectedId (3, juce::sendNotificationSync); }, "autoVisualizerStyle", "dial3d" },
        { "Classic", [&] { p.visualizerBox.setSelectedId (1, juce::sendNotificationSync); }, "autoVisualizerStyle", "classic" },
        { "Light", [&] { p.appearanceBox.setSelectedId (2, juce::sendNotificationSync); }, "appearance", "light" },
        { "Dark", [&] { p.appearanceBox.setSelectedId (1, juce::sendNotificationSync); }, "appearance", "dark" },
        { "sibilants", [&] { click (p.sibilantsToggle); }, "showSibilants", true },
        { "scale notes only off", [&] { click (p.scaleNotesToggle); }, "scaleNotesOnly", false },
        { "classic flat notes", [&] { click (p.noteAppearanceToggle); }, "noteAppearance", "classic" },
        { "shaded notes", [&] { click (p.noteAppearanceToggle); }, "noteAppearance", "ultra2d" },
        { "experimental", [&] { click (p.experimentalToggle); }, "experimentalAlgorithms", true },
        { "opacity 75 %", [&] { p.opacitySlider.setValue (75.0, juce::sendNotificationSync); }, "radialOpacity", 0.75 },
        { "opacity 50 %", [&] { p.opacitySlider.setValue (10.0, juce::sendNotificationSync); }, "radialOpacity", 0.5 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Taken afresh for each row, so a missing or doubled callback is reported under the row
        // that caused it.
        const int before = changes;
        // The callback sees the key written already.
        panel.onSettingsChanged = [&] { ++changes; EXPECT_EQ (settings.getValue (row.key), row.value.toString()); };
        // The combo box and slider rows notify synchronously, so the callback has run by the time
        // act() returns and the count can be checked without a message loop.
        row.act();
        EXPECT_EQ (changes, before + 1);
        EXPECT_EQ (settings.getValue (row.key), row.value.toString());
    }
    EXPECT_TRUE (panel.sizeButtons[4].getToggleState());
    EXPECT_FALSE (panel.sizeButtons[2].getToggleState()) << "one size at a time";
}

// These controls write to the processor's parameters, which are saved with the plug-in state, so
// neither a settings key nor the settings callback may be touched.
TEST_F (SettingsPanelTest, ThreeControlsAreParameters)
{
    // The click only flips the toggle, so the 0 expected below holds only if it starts on.
    ASSERT_TRUE (panel.periodDomainToggle.getToggleState());
    click (panel.periodDomainToggle);
    EXPECT_EQ (plain ("reconstructedCorrection"), 0.0f);
    click (panel.sharpJumpsToggle);
    EXPECT_EQ (plain ("sharpNoteJumps"), 1.0f);
    panel.a4Slider.setValue (442.0, juce::sendNotificationSync);
    EXPECT_NEAR (plain ("tuningA4"), 442.0f, 0.05f);
    EXPECT_EQ (changes, 0) << "parameters are not settings";
    EXPECT_FALSE (settings.containsKey ("tuningA4"));

    // Now the other direction: the parameters change first and the controls must follow. Pending
    // messages are delivered before the checks, in case an update reaches the controls through the
    // message loop.
    setPlain ("tuningA4", 430.0f);
    setPlain ("sharpNoteJumps", 0.0f);
    kelmora::test::dispatchPendingMessages();
    EXPECT_NEAR (panel.a4Slider.getValue(), 430.0, 0.05);
    EXPECT_FALSE (panel.sharpJumpsToggle.getToggleState());
}

// A build without an update server must not offer a daily check it never makes.
TEST_F (SettingsPanelTest, TheUpdateToggleSaysWhenTheBuildNamesNoServer)
{
    for (const char* address : { "", "http://updates.example.com", "https://updates.example.com/" })
    {
        SCOPED_TRACE (address);
        // Stored as on for each address, so a toggle that shows off can only owe that to the
        // address and not to the user's choice.
        settings.setValue ("checkForUpdates", true);
        panel.showUpdateServer (address);
        // Restates the rule under test: the address must use https. Plain http counts as no
        // server, although it names a host.
        const bool usable = juce::String (address).startsWith ("https");
        EXPECT_EQ (panel.updateToggle.isEnabled(), usable);
        EXPECT_EQ (panel.updateToggle.getToggleState(), usable);
        EXPECT_EQ (panel.updateToggle.getTooltip(),
                   usable ? "Once a day updates.example.com is asked whether a newer version is out; no details of "
                            "this computer are sent."
                          : "This build names no update server, so it never checks for updates.");
        panel.setVisible (true); // opening does not turn the toggle back on
        EXPECT_EQ (panel.updateToggle.getToggleState(), usable);
        panel.setVisible (false);
        EXPECT_TRUE (settings.getBoolValue ("checkForUpdates")) << "the stored choice is kept";
    }
    EXPECT_EQ (changes, 0);
}

TEST_F (SettingsPanelTest, OpeningShowsTheStoredPreferences)
{
    struct Row
    {
        double scale;
        int sizeOn; // -1 none
        const char* style;
        int styleItem;
        bool light;
    };
    // 1.1 is 0.1 away from the 100 % button and 0.15 from the 125 % one, both beyond the 0.01
    // tolerance, so no size is lit. Style names are matched with case, which is why "Dial3d"
    // selects item 1.
    const Row rows[] = {
        { 1.0, 1, "dial3d", 3, false },
        { 1.1, -1, "blueAura", 2, true },
        { 1.255, 2, "Dial3d", 1, false }, // within 0.01 of 1.25; any other style text is Classic
        { 0.8, 0, "classic", 1, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.scale);
        settings.setValue ("uiScale", row.scale);
        settings.setValue ("autoVisualizerStyle", row.style);
        // Stays "dark" in each row while the palette varies, so the two light rows show which of
        // them the appearance box follows.
        settings.setValue ("appearance", "dark");
        kelmora::ui::theme::setPalette (row.light);
        // Becoming visible is what makes the panel read the settings. It has to be hidden again at
        // the end of the row, since setting the same visibility twice changes nothing.
        panel.setVisible (true);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (panel.sizeButtons[(size_t) i].getToggleState(), i == row.sizeOn) << i;
        EXPECT_EQ (panel.visualizerBox.getSelectedId(), row.styleItem);
        EXPECT_EQ (panel.appearanceBox.getSelectedId(), row.light ? 2 : 1) << "the palette in use, not the setting";
        EXPECT_TRUE (panel.updateToggle.getToggleState());
        panel.setVisible (false);
    }
    // The palette is shared by the whole program, so it is put back to dark for the tests that
    // follow.
    kelmora::ui::theme::setPalette (false);
    EXPECT_EQ (changes, 0) << "opening writes nothing";
}

TEST_F (SettingsPanelTest, NoteEditorPreferencesAreReadOnceWhenBuilt)
{
    settings.setValue ("showSibilants", true);
    settings.setValue ("scaleNotesOnly", false);
    settings.setValue ("noteAppearance", "classic");
    settings.setValue ("experimentalAlgorithms", true);
    settings.setValue ("radialOpacity", 0.6);
    // The fixture's panel was built before these values were stored. It can therefore still show
    // the defaults below, while this second panel shows the stored choices.
    SettingsPanel built (processor, settings);
    EXPECT_TRUE (built.sibilantsToggle.getToggleState());
    EXPECT_FALSE (built.scaleNotesToggle.getToggleState());
    EXPECT_FALSE (built.noteAppearanceToggle.getToggleState());
    EXPECT_TRUE (built.experimentalToggle.getToggleState());
    // The setting is a fraction and the slider a percentage: 0.6 is shown as 60, and the default
    // of 90 below stands for 0.9.
    EXPECT_EQ (built.opacitySlider.getValue(), 60.0);

    // Defaults when nothing is stored.
    EXPECT_FALSE (panel.sibilantsToggle.getToggleState());
    EXPECT_TRUE (panel.scaleNotesToggle.getToggleState());
    EXPECT_TRUE (panel.noteAppearanceToggle.getToggleState());
    EXPECT_FALSE (panel.experimentalToggle.getToggleState());
    EXPECT_EQ (panel.opacitySlider.getValue(), 90.0);
}

TEST_F (SettingsPanelTest, TheCardFitsTheWindowAndTheGraphSectionNeedsARoll)
{
    kelmora::ui::ManualRoll roll (processor.manualSession);
    processor.manualSession.active = true;

    // The session is active but the panel has no roll yet, and both are needed for the graph
    // section. The shorter card is centred: (1200 - 460) / 2 = 370 and (860 - 670) / 2 = 95.
    EXPECT_EQ (panel.card(), juce::Rectangle<int> (370, 95, 460, 670));
    EXPECT_FALSE (panel.graphButtons[0].isVisible());

    panel.roll = &roll;
    // The roll is set before the resize because the layout decides then whether the graph section
    // has a place. At 600 px the card keeps 8 px above and below, leaving 584.
    panel.setSize (1200, 600);
    EXPECT_EQ (panel.card(), juce::Rectangle<int> (370, 8, 460, 584));
    EXPECT_EQ (panel.closeButton.getBounds(), juce::Rectangle<int> (774, 28, 32, 32));
    EXPECT_EQ (panel.updateToggle.getBounds(), juce::Rectangle<int> (636, 552, 170, 24)) << "the inner strip's last row";
    EXPECT_TRUE (panel.graphButtons[0].isVisible());
    // Too short for the whole column: the gaps between the rows give way, every row keeps
    // its height and the last one still ends above the footer.
    EXPECT_EQ (panel.graphButtons[3].getHeight(), 28);
    EXPECT_LE (panel.graphButtons[3].getBottom(), panel.updateToggle.getY());
    // The inner area starts at 370 + 24 = 394 and is 412 wide. Four gaps of 6 leave 388 for five
    // buttons, 77 each after rounding down, so the second begins at 394 + 77 + 6 = 477.
    EXPECT_EQ (panel.sizeButtons[1].getBounds(), juce::Rectangle<int> (477, 76, 77, 32));
    EXPECT_EQ (panel.experimentalToggle.getWidth(), 412) << "within the card";

    panel.setSize (1200, 860);
    EXPECT_EQ (panel.card(), juce::Rectangle<int> (370, 27, 460, 806));
    // Rows from the top: 72 header, 32 sizes, 32 gap, 24, 48 gap, 32, ... the graph buttons last.
    EXPECT_EQ (panel.appearanceBox.getBounds(), juce::Rectangle<int> (626, 27 + 20 + 72 + 32 + 32 + 24 + 48 + 4, 180, 24));
    // The last of three columns: 394 + 2 * (133 + 6) = 672.
    EXPECT_EQ (panel.graphButtons[5].getBounds(), juce::Rectangle<int> (672, 27 + 20 + 700, 133, 28));
    EXPECT_EQ (panel.graphButtons[5].getBottom(), panel.card().getBottom() - 58) << "the rows take 728 of their 766 px";

    processor.manualSession.active = false;
    // Called directly because the size is unchanged, and setting the same size again would not
    // trigger a new layout.
    panel.resized();
    EXPECT_EQ (panel.card().getHeight(), 670) << "the last row 18 px above the footer, as with the graph section";
    EXPECT_FALSE (panel.vocalHandlingToggle.isVisible());
}

TEST_F (SettingsPanelTest, GraphCommandsRunOnTheRoll)
{
    kelmora::ui::ManualRoll roll (processor.manualSession);
    processor.manualSession.active = true;

    // Without a roll every graph control is off and does nothing.
    panel.setVisible (true);
    for (auto& button : panel.graphButtons)
        EXPECT_FALSE (button.isEnabled());
    EXPECT_FALSE (panel.vocalHandlingToggle.isEnabled());

    panel.roll = &roll;
    // Assigning the roll does not update the buttons; refreshGraph works out which commands apply.
    panel.refreshGraph();
    const bool enabled[] = { false, false, true, false, true, false }; // an empty document
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (panel.graphButtons[i].isEnabled(), enabled[i]) << panel.graphButtons[i].getButtonText();
    EXPECT_FALSE (panel.vocalHandlingToggle.isEnabled()) << "no valid source";

    // The id matches no note in the empty document. A selection that is not empty is enough to
    // enable the command.
    roll.selection.insert (7);
    panel.refreshGraph();
    EXPECT_TRUE (panel.graphButtons[1].isEnabled());
    click (panel.graphButtons[1]); // Clear selection: stays open and re-evaluates
    EXPECT_TRUE (roll.selection.empty());
    EXPECT_TRUE (panel.isVisible());
    EXPECT_FALSE (panel.graphButtons[1].isEnabled());

    click (panel.graphButtons[2]); // Fit selection closes the panel
    EXPECT_FALSE (panel.isVisible());
    panel.setVisible (true);
    click (panel.graphButtons[4]); // Fit pitch range too
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (changes, 0);
}

TEST_F (SettingsPanelTest, EscapeAndAPressOutsideTheCardClose)
{
    panel.setVisible (true);
    // Escape counts only without modifiers. Returning false leaves the key unhandled, so it can go
    // on to other components.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel.isVisible());

    // Reopens the panel, hands it a press at the given point in its own coordinates and tells
    // whether it stayed open. Reopening first keeps the presses independent of each other.
    const auto press = [this] (juce::Point<float> at)
    {
        panel.setVisible (true);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent e (source, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &panel, &panel, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1,
                                  false);
        panel.mouseDown (e);
        return panel.isVisible();
    };
    const auto card = panel.card().toFloat();
    // The card's right and bottom edges are exclusive. With the card at (370, 95, 460, 670),
    // presses at (370, 95) and (829, 764) keep it open, while (369, 95) and (830, 765) close it.
    EXPECT_TRUE (press (card.getTopLeft()));
    EXPECT_TRUE (press (card.getBottomRight() - juce::Point<float> (1.0f, 1.0f)));
    EXPECT_FALSE (press (card.getTopLeft() - juce::Point<float> (1.0f, 0.0f)));
    EXPECT_FALSE (press (card.getBottomRight()));
    click (panel.closeButton);
    EXPECT_FALSE (panel.isVisible());
}

TEST_F (SettingsPanelTest, TheViewsSettingsButtonOpensThePanelOverTheWholeView)
{
    int preferenceCalls = 0;
    view->onPreferencesChanged = [&] { ++preferenceCalls; };
    // This is the panel the view owns, not the fixture's, so the change goes through the view's
    // own callback to the analyser.
    auto& shown = view->settingsPanel;
    EXPECT_FALSE (shown.isVisible());
    click (view->settingsButton);
    EXPECT_TRUE (shown.isVisible());
    EXPECT_EQ (shown.getBounds(), view->getLocalBounds());
    // JUCE paints children in order, so the last one lies on top and gets the mouse first.
    EXPECT_EQ (view->getChildren().getLast(), &shown) << "in front of everything";

    shown.visualizerBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (preferenceCalls, 1);
    EXPECT_EQ (view->analyser.style, kelmora::ui::CircularAnalyser::Style::blueAura);
}
} // namespace

namespace
{
// The latency is the sample count over the rate: 480 / 48000 is 10.0 ms. It is left out when the
// rate is 0, which could not be divided by, and when no blocks are running.
TEST (SettingsPanelFooter, NamesTheVersionAndTheLatencyWhileProcessing)
{
    using kelmora::ui::ControlStates;
    EXPECT_EQ (ControlStates::settingsFooter (true, 0.0, 480), "Tallowmere 1.0.4");
    EXPECT_EQ (ControlStates::settingsFooter (false, 48000.0, 480), "Tallowmere 1.0.4") << "prepared, no blocks";
    EXPECT_EQ (ControlStates::settingsFooter (true, 48000.0, 480),
               juce::String (juce::CharPointer_UTF8 ("Tallowmere 1.0.4  \xc2\xb7  latency 10.0 ms")));
}
} // namespace
