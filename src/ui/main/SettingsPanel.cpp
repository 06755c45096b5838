/*
 * Builds, lays out and paints a settings card over a dimmed backdrop, and carries its choices to
 * three places. Preferences go through write into the user settings and on to a callback, tuning
 * controls are bound to processor parameters by attachments, and graph controls run commands on
 * the note roll while there is one. Opening the panel makes visibilityChanged lay it out, refresh
 * the graph controls and reload part of the preferences, in that order. Layout, painting and the
 * test for outside clicks share card(), whose height depends on graphShown.
 */
#include "ui/main/SettingsPanel.h"

#include "processor/UpdateChecker.h"

#include "ui/main/KeyboardFocus.h"
#include "ui/main/ControlStates.h"
#include "ui/main/UserSettingsKeys.h"
#include "ui/roll/ManualRoll.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
// Sibling buttons with the same non-zero group id exclude one another in JUCE.
constexpr int kSizeGroup = 20782;

/** One row of the card's column, under a gap. */
struct CardRow
{
    // The gap lies above the row and may shrink in a short card; the height is kept.
    int gap, height;
};

// The column from the title down; the graph section's rows follow while it shows. At full
// size the last row ends 18 px above the footer (the version line and the update toggle).
constexpr CardRow kPlainRows[] = { { 0, 32 },  { 16, 16 }, { 8, 32 },  { 8, 16 },  { 8, 24 },  { 24, 16 },
                                   { 8, 32 },  { 8, 24 },  { 8, 24 },  { 16, 16 }, { 6, 28 },  { 18, 16 },
                                   { 8, 24 },  { 8, 24 },  { 8, 24 },  { 8, 24 },  { 10, 16 }, { 6, 28 } };
// Caption, vocal handling toggle and two rows of buttons. The take calls in resized repeat the
// numbers of both tables in the same order, so a row changed here has to be changed there too.
constexpr CardRow kGraphRows[] = { { 18, 16 }, { 8, 24 }, { 8, 28 }, { 6, 28 } };
constexpr int kColumnTop = 20, kFooterGap = 18, kFooterHeight = 24, kCardPadding = 16;

// Full height of the card: 78 px of fixed parts (20 + 18 + 24 + 16) plus the rows. The plain rows
// come to 592, which gives 670; the graph rows add 136, which gives 806.
constexpr int columnHeight (bool graph)
{
    int height = kColumnTop + kFooterGap + kFooterHeight + kCardPadding;
    for (const auto& row : kPlainRows)
        height += row.gap + row.height;
    if (graph)
        for (const auto& row : kGraphRows)
            height += row.gap + row.height;
    return height;
}
constexpr int kGraphCard = columnHeight (true), kPlainCard = columnHeight (false);
// A changed row or margin stops the build here until the new total is entered.
static_assert (kGraphCard == 806);
const char* const kGraphTexts[] = { "Select all", "Clear selection", "Fit selection (F)",
                                    "Previous view (B)", "Fit pitch range", "Restore all notes" };
// Entry i belongs to text i in kGraphTexts. The numbers are cast to ManualRoll::GraphCommand, so
// they must follow that enum; 5 is left out because it belongs to the vocal handling toggle, not
// to a button.
constexpr int kGraphCommands[] = { 0, 1, 2, 3, 4, 6 };
constexpr int kVocalHandlingCommand = 5;

/** Adds controls to the panel, shown, taking focus from the keyboard only. */
void addControls (juce::Component& panel, std::initializer_list<juce::Component*> controls)
{
    for (auto* c : controls)
    {
        keyboardFocusOnly (*c);
        panel.addAndMakeVisible (*c);
    }
}

juce::String updateTooltip (const juce::String& serverAddress)
{
    if (! update::UpdateChecker::isUsableServer (serverAddress))
        return "This build names no update server, so it never checks for updates.";
    const auto host = juce::URL (serverAddress.trim()).getDomain();
    return "Once a day " + host + " is asked whether a newer version is out; no details of this computer are sent.";
}

/** The visualizer box's item for a stored style, and the style an item stores. */
int visualizerItem (const juce::String& style)
{
    // An unknown or empty style falls back to item 1, which visualizerStyle writes back as
    // "classic".
    return style == "blueAura" ? 2 : style == "dial3d" ? 3 : 1;
}

const char* visualizerStyle (int item)
{
    return item == 2 ? "blueAura" : item == 3 ? "dial3d" : "classic";
}
} // namespace

// The order matters: readNoteEditorPreferences must come after buildNoteEditorControls, because a
// slider clamps its value to the range it has at that moment. The size, motion, visualizer and
// appearance controls get their values later, from syncFromSettings at each opening.
SettingsPanel::SettingsPanel (KelmoraAudioProcessor& owner, juce::PropertiesFile& userSettings)
    : processor (owner), settings (userSettings)
{
    setWantsKeyboardFocus (true);
    closeButton.setTooltip ("Close settings");
    closeButton.onClick = [this] { setVisible (false); };
    addControls (*this, { &closeButton });

    buildPreferenceControls();
    buildParameterControls();
    buildNoteEditorControls();
    buildGraphControls();
    lookAndFeelChanged();
    readNoteEditorPreferences();
    setVisible (false);
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::buildPreferenceControls()
{
    for (size_t i = 0; i < sizeButtons.size(); ++i)
    {
        auto& button = sizeButtons[i];
        // The factor is shown as a whole percentage: 1.25 would read "125 %".
        button.setButtonText (juce::String (juce::roundToInt (kSizes[i] * 100.0)) + " %");
        button.setRadioGroupId (kSizeGroup);
        button.setClickingTogglesState (true);
        button.getProperties().set ("accentOn", true);
        // The radio group switches the other buttons off with a notification of
        // their own: only the button that came on writes.
        button.onClick = [this, i]
        {
            if (sizeButtons[i].getToggleState())
                write ("uiScale", kSizes[i]);
        };
    }

    reduceMotionToggle.onClick = [this] { write ("reduceMotion", reduceMotionToggle.getToggleState()); };
    // Sets the toggle's tooltip, enabled state and tick together from the server address this
    // build was compiled with.
    showUpdateServer (TALLOWMERE_UPDATE_SERVER);
    updateToggle.onClick = [this] { write ("checkForUpdates", updateToggle.getToggleState()); };

    // Item ids count from 1, since JUCE uses 0 for "nothing selected". They must agree with
    // visualizerItem and visualizerStyle, so a new entry has to be added in all three places.
    visualizerBox.addItemList ({ "Classic", "Blue Aura", "3D" }, 1);
    visualizerBox.setTitle ("Auto visualizer style");
    visualizerBox.setTooltip ("Auto Mode display only. Does not change tuning, latency or automation.");
    visualizerBox.onChange = [this] { write ("autoVisualizerStyle", visualizerStyle (visualizerBox.getSelectedId())); };

    appearanceBox.addItemList ({ "Dark", "Light" }, 1);
    appearanceBox.setTitle ("Appearance");
    appearanceBox.setTooltip ("Light (off-white, the default) or dark. Display only: does not change the sound.");
    appearanceBox.onChange = [this] { write ("appearance", appearanceBox.getSelectedId() == 2 ? "light" : "dark"); };

    presetsFolderButton.onClick = [this]
    {
        // An unset folder is ignored. createDirectory also succeeds when the folder is already
        // there, so the folder is created on first use and shown only once it exists.
        const auto folder = processor.presetManager.presetsFolder;
        if (folder != juce::File() && folder.createDirectory().wasOk())
            folder.revealToUser();
    };

    for (auto& button : sizeButtons)
        addControls (*this, { &button });
    addControls (*this, { &reduceMotionToggle, &updateToggle, &visualizerBox, &appearanceBox, &presetsFolderButton });
}

// These controls belong to processor parameters, not to the user settings: the attachments carry
// changes both ways, so there is no call to write and nothing to reload on opening. An attachment
// has to be destroyed before the control it refers to.
void SettingsPanel::buildParameterControls()
{
    using Attachments = juce::AudioProcessorValueTreeState;
    periodDomainToggle.setTooltip ("Use period-domain Flex mapping and time-based correction-ratio smoothing. Turn off "
                                   "to use the legacy correction engine.");
    periodDomainAttachment = std::make_unique<Attachments::ButtonAttachment> (processor.apvts, "reconstructedCorrection",
                                                                              periodDomainToggle);
    sharpJumpsToggle.setTooltip ("Tighter resynthesis overlap for sharper, more robotic note jumps in Hard mode. "
                                 "Retune, Flex and Amount still apply.");
    sharpJumpsAttachment = std::make_unique<Attachments::ButtonAttachment> (processor.apvts, "sharpNoteJumps",
                                                                            sharpJumpsToggle);
    a4Slider.setTitle ("A4 reference");
    a4Slider.setTooltip ("Frequency of A4 used by the tuning grid.");
    a4Slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 76, 24);
    a4Slider.setTextValueSuffix (" Hz");
    // The attachment also gives the slider its range from the parameter, which is why no setRange
    // appears here.
    a4Attachment = std::make_unique<Attachments::SliderAttachment> (processor.apvts, "tuningA4", a4Slider);

    addControls (*this, { &periodDomainToggle, &sharpJumpsToggle, &a4Slider });
}

void SettingsPanel::buildNoteEditorControls()
{
    sibilantsToggle.setTooltip ("Draws the detected s / sh / breath regions at the foot of the note editor. Display "
                                "only: the audio is unchanged.");
    sibilantsToggle.onClick = [this] { write ("showSibilants", sibilantsToggle.getToggleState()); };
    scaleNotesToggle.setTooltip ("Rows and keys outside the selected key and scale are left out of the grid and "
                                 "keyboard (display only).");
    scaleNotesToggle.onClick = [this] { write ("scaleNotesOnly", scaleNotesToggle.getToggleState()); };
    noteAppearanceToggle.setTooltip ("How notes are drawn in the note editor: shaded (each note lit like a tube, "
                                     "following its loudness) or Classic flat. Display only: notes, edits and sound "
                                     "are unchanged.");
    // The setting is a string rather than a flag, so the toggle state is translated here;
    // Keys::ultraNotes does the reverse when the preferences are read.
    noteAppearanceToggle.onClick = [this]
    { write ("noteAppearance", noteAppearanceToggle.getToggleState() ? "ultra2d" : "classic"); };
    experimentalToggle.setTooltip (
        "Offers Poly Sustain (held chords: organ, pads, strings) and Poly Attack (struck chords: piano, guitar) in "
        "the Algorithm menu: edit one note of a chord. A prototype: the other notes are kept as steady as the "
        "separation allows; listen before relying on it. Automatic never picks it.");
    experimentalToggle.onClick = [this] { write ("experimentalAlgorithms", experimentalToggle.getToggleState()); };

    opacitySlider.setTitle ("Radial menu opacity");
    opacitySlider.setTooltip ("How solid the right-click radial menu is: lower shows more of the notes underneath.");
    // The slider works in percent while the setting holds a fraction: 85 on the slider is stored
    // as 0.85, and readNoteEditorPreferences multiplies by 100 again.
    opacitySlider.setRange (50.0, 100.0, 1.0);
    opacitySlider.setTextValueSuffix (" %");
    opacitySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 76, 24);
    opacitySlider.onValueChange = [this] { write ("radialOpacity", opacitySlider.getValue() / 100.0); };

    addControls (*this, { &sibilantsToggle, &scaleNotesToggle, &noteAppearanceToggle, &experimentalToggle,
                          &opacitySlider });
}

void SettingsPanel::buildGraphControls()
{
    vocalHandlingToggle.setTooltip ("Level and timing handling for sibilants and breaths in the current take");
    // The click has already flipped the tick by the time this runs; refreshGraph then sets it from
    // the document, so the tick follows what the command really did.
    vocalHandlingToggle.onClick = [this] { runGraphCommand (kVocalHandlingCommand); };
    keyboardFocusOnly (vocalHandlingToggle);
    // Added hidden, unlike the controls that go through addControls: resized decides when the
    // graph section shows.
    addChildComponent (vocalHandlingToggle);

    for (size_t i = 0; i < graphButtons.size(); ++i)
    {
        auto& button = graphButtons[i];
        button.setButtonText (kGraphTexts[i]);
        button.onClick = [this, i] { runGraphCommand (kGraphCommands[i]); };
        keyboardFocusOnly (button);
        addChildComponent (button);
    }
    // Index 5 is "Restore all notes", which runs command 6.
    graphButtons[5].setTooltip ("Restore all detected notes and discard corrections");
}

// Sends no notifications, so loading a value does not trigger the handlers that would write it
// back and call onSettingsChanged.
void SettingsPanel::readNoteEditorPreferences()
{
    using Keys = UserSettingsKeys;
    sibilantsToggle.setToggleState (Keys::readBool (settings, "showSibilants"), juce::dontSendNotification);
    scaleNotesToggle.setToggleState (Keys::readBool (settings, "scaleNotesOnly"), juce::dontSendNotification);
    noteAppearanceToggle.setToggleState (Keys::ultraNotes (settings), juce::dontSendNotification);
    experimentalToggle.setToggleState (Keys::readBool (settings, "experimentalAlgorithms"), juce::dontSendNotification);
    opacitySlider.setValue (Keys::radialOpacity (settings) * 100.0, juce::dontSendNotification);
}

void SettingsPanel::showUpdateServer (const juce::String& serverAddress)
{
    // updatesPossible must be set before showUpdateChoice, which reads it.
    updatesPossible = update::UpdateChecker::isUsableServer (serverAddress);
    updateToggle.setTooltip (updateTooltip (serverAddress));
    updateToggle.setEnabled (updatesPossible);
    showUpdateChoice();
}

// The stored choice stays as it is, for a build that can check.
void SettingsPanel::showUpdateChoice()
{
    // Without a usable server the toggle shows off even when the stored setting is true.
    updateToggle.setToggleState (updatesPossible && UserSettingsKeys::readBool (settings, "checkForUpdates"),
                                 juce::dontSendNotification);
}

void SettingsPanel::syncFromSettings()
{
    using Keys = UserSettingsKeys;
    const double scale = settings.getDoubleValue ("uiScale", (double) Keys::defaultOf ("uiScale"));
    // The tolerance absorbs rounding in the stored number. A stored scale that is not within 0.01
    // of one of the sizes leaves the whole row unlit.
    for (size_t i = 0; i < sizeButtons.size(); ++i)
        sizeButtons[i].setToggleState (std::abs (kSizes[i] - scale) < 0.01, juce::dontSendNotification);
    reduceMotionToggle.setToggleState (Keys::readBool (settings, "reduceMotion"), juce::dontSendNotification);
    showUpdateChoice();
    visualizerBox.setSelectedId (visualizerItem (Keys::readString (settings, "autoVisualizerStyle")),
                                 juce::dontSendNotification);
    // The palette in use, not the setting: what the user sees is what the box says.
    appearanceBox.setSelectedId (theme::isLight() ? 2 : 1, juce::dontSendNotification);
}

// Stores first and notifies second, so a listener that reads the settings finds the new value. The
// callback runs on every write, also when the value has not changed.
void SettingsPanel::write (const juce::String& name, const juce::var& value)
{
    settings.setValue (name, value);
    if (onSettingsChanged)
        onSettingsChanged();
}

void SettingsPanel::runGraphCommand (int command)
{
    if (roll == nullptr)
    {
        // The click flipped the tick although no command can run; refreshGraph puts it back to
        // off.
        if (command == kVocalHandlingCommand)
            refreshGraph();
        return;
    }
    roll->graphCommand ((ManualRoll::GraphCommand) command);
    // The two fits and "Previous view" close the panel, uncovering the view they act on. The other
    // commands keep it open, and since they may change what can run next, the controls are
    // refreshed.
    if (command == 2 || command == 3 || command == 4)
        setVisible (false);
    else
        refreshGraph();
}

void SettingsPanel::refreshGraph()
{
    const auto enable = [] (juce::Component& c, bool on)
    {
        if (c.isEnabled() != on)
            c.setEnabled (on);
    };
    // Without a roll every button is disabled; otherwise the roll decides for each command.
    for (size_t i = 0; i < graphButtons.size(); ++i)
        enable (graphButtons[i], roll != nullptr && roll->canRun ((ManualRoll::GraphCommand) kGraphCommands[i]));
    enable (vocalHandlingToggle,
            roll != nullptr && roll->canRun ((ManualRoll::GraphCommand) kVocalHandlingCommand));
    vocalHandlingToggle.setToggleState (roll != nullptr && roll->session.document.getVocalHandling(),
                                        juce::dontSendNotification);
}

// Needs both a roll and an active manual session. Painting and mouse clicks ask this afresh,
// whereas the children keep the bounds and visibility of the last resized, so resized has to run
// after either condition changes.
bool SettingsPanel::graphShown() const
{
    return roll != nullptr && processor.manualSession.active.load();
}

juce::Rectangle<int> SettingsPanel::cardFor (juce::Rectangle<int> panel, bool graph)
{
    // Keeps 8 px free above and below in a low panel. With the graph section, a panel 900 high
    // gets the full 806 at y = 47, and one 700 high gets a card of 684 at y = 8.
    const int height = std::min (panel.getHeight() - 16, graph ? kGraphCard : kPlainCard);
    return { (panel.getWidth() - cardWidth) / 2, (panel.getHeight() - height) / 2, cardWidth, height };
}

juce::Rectangle<int> SettingsPanel::card() const
{
    return cardFor (getLocalBounds(), graphShown());
}

void SettingsPanel::visibilityChanged()
{
    // Hiding needs no work, as everything is brought up to date at the next opening.
    if (! isVisible())
        return;
    // The manual session may have started or ended while the panel was hidden, so the card height
    // and the graph controls' visibility are worked out again before anything is refreshed.
    resized();
    refreshGraph();
    syncFromSettings();
    // The panel can be visible inside a hidden parent, where it cannot take focus. Focus is what
    // lets Escape reach keyPressed.
    if (isShowing())
        grabKeyboardFocus();
    repaint();
}

bool SettingsPanel::keyPressed (const juce::KeyPress& key)
{
    // Only a plain Escape is consumed; for other keys false lets JUCE offer them to the parent.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    setVisible (false);
    return true;
}

void SettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on a control go to that control, so this sees only the backdrop and the bare card.
    if (! card().contains (e.getPosition()))
        setVisible (false);
}

void SettingsPanel::resized()
{
    const auto c = card();
    const int x = c.getX() + 24;
    closeButton.setBounds (c.getX() + 404, c.getY() + 20, 32, 32);

    // The card less 16 px at the top and bottom; paint builds the same strip to clip its text. The
    // max keeps the height from going negative in a very low card.
    const auto strip = juce::Rectangle<int> (c.getX(), c.getY() + 16, cardWidth, std::max (0, c.getHeight() - 32));
    const int bottomHeight = std::min (24, strip.getHeight());
    // Placed from the bottom of the card, not from the column, so its top edge marks where the
    // rows must end.
    updateToggle.setBounds (c.getX() + 266, strip.getBottom() - bottomHeight, 170, bottomHeight);

    // A card shorter than its column (the Manual view of a small window) narrows the gaps
    // between the rows, the rows themselves keep their height.
    const bool graph = graphShown();
    // The footer gap is counted with the others, so it shrinks in the same proportion.
    int rowsHeight = 0, gaps = kFooterGap;
    const auto count = [&rowsHeight, &gaps] (const auto& rows)
    {
        for (const auto& row : rows)
        {
            rowsHeight += row.height;
            gaps += row.gap;
        }
    };
    count (kPlainRows);
    if (graph)
        count (kGraphRows);
    // At full height the room equals the gaps: for the graph card 766 - 20 - 512 = 234, so the
    // scale is 1. A card of 689 leaves 117, so the scale is 0.5 and a gap of 8 becomes 4. Negative
    // room gives 0, and the rows then follow each other without gaps.
    const int room = updateToggle.getY() - (c.getY() + kColumnTop) - rowsHeight;
    const double gapScale = juce::jlimit (0.0, 1.0, (double) room / gaps);
    int top = c.getY() + kColumnTop;
    const auto take = [&top, gapScale] (int gap, int height)
    {
        // Rounding down keeps the scaled gaps from adding up to more than the room there is.
        top += (int) std::floor (gap * gapScale);
        // Only y and height matter to place; captions take their x and width afterwards.
        const juce::Rectangle<int> row (0, top, cardWidth, height);
        top += height;
        return row;
    };
    const auto place = [] (juce::Component& control, juce::Rectangle<int> row, int left, int width)
    { control.setBounds (left, row.getY(), width, row.getHeight()); };

    titleArea = take (0, 32).withX (x).withWidth (412);
    sizesCaption = take (16, 16).withX (x).withWidth (412);
    const auto sizes = take (8, 32);
    // Buttons are 77 wide at a pitch of 83, which leaves 6 px between them.
    for (int i = 0; i < (int) sizeButtons.size(); ++i)
        place (sizeButtons[(size_t) i], sizes, c.getX() + 24 + 83 * i, 77);
    // Stays at x = 0, because paint shifts this row twice, once for each of the two captions that
    // share it. The presets caption works the same way.
    motionCaption = take (8, 16);
    const auto motionRow = take (8, 24);
    place (reduceMotionToggle, motionRow, x, 200);
    place (visualizerBox, motionRow, c.getX() + 256, 180);
    presetsCaption = take (24, 16);
    const auto presetRow = take (8, 32);
    place (presetsFolderButton, presetRow, x, 170);
    const int boxHeight = std::min (24, presetRow.getHeight());
    // Centred in the taller row it shares with the folder button: 24 in 32 leaves 4 px above.
    appearanceBox.setBounds (c.getX() + 256, presetRow.getY() + (presetRow.getHeight() - boxHeight) / 2, 180, boxHeight);
    place (periodDomainToggle, take (8, 24), x, 360);
    place (sharpJumpsToggle, take (8, 24), x, 360);
    a4Caption = take (16, 16).withX (x).withWidth (412);
    place (a4Slider, take (6, 28), x, 412);
    noteEditorCaption = take (18, 16).withX (x).withWidth (412);
    place (sibilantsToggle, take (8, 24), x, 400);
    place (scaleNotesToggle, take (8, 24), x, 400);
    place (noteAppearanceToggle, take (8, 24), x, 400);
    place (experimentalToggle, take (8, 24), x, 412);
    opacityCaption = take (10, 16).withX (x).withWidth (412);
    place (opacitySlider, take (6, 28), x, 412);
    // The graph rows are laid out even when the section is hidden; they then fall below the plain
    // column, and the visibility set at the end keeps them off the card.
    graphCaption = take (18, 16).withX (x).withWidth (412);
    place (vocalHandlingToggle, take (8, 24), x, 400);
    const auto firstRow = take (8, 28);
    const auto secondRow = take (6, 28);
    for (int i = 0; i < 3; ++i)
    {
        // Three columns of 133 px with 6 px between them: 24, 163 and 302 from the card's left
        // edge. Buttons 0 to 2 fill the first row and 3 to 5 the second.
        place (graphButtons[(size_t) i], firstRow, i == 0 ? x : c.getX() + (i == 1 ? 163 : 302), 133);
        place (graphButtons[(size_t) i + 3], secondRow, i == 0 ? x : c.getX() + (i == 1 ? 163 : 302), 133);
    }

    vocalHandlingToggle.setVisible (graph);
    for (auto& button : graphButtons)
        button.setVisible (graph);
}

// Affects only which sizes can be picked. The stored scale is not touched, so a size that no
// longer fits can stay lit while disabled.
void SettingsPanel::showLargestScale (double scale)
{
    for (size_t i = 0; i < sizeButtons.size(); ++i)
    {
        // The small margin lets a size through when the limit is equal to it but for
        // floating-point rounding.
        const bool fits = kSizes[i] <= scale + 1.0e-9;
        sizeButtons[i].setEnabled (fits);
        sizeButtons[i].setTooltip (fits ? juce::String() : "Larger than this display leaves room for");
    }
}

juce::String SettingsPanel::bottomLine() const
{
    // The sample rate and latency are read at each paint, so a change shows with the next repaint.
    return ControlStates::settingsFooter (processing, processor.getSampleRate(), processor.getLatencySamples());
}

void SettingsPanel::paint (juce::Graphics& g)
{
    const auto c = card();
    const float cx = (float) c.getX(), cy = (float) c.getY(), ch = (float) c.getHeight();
    const int x = c.getX() + 24;

    // A translucent veil over the whole panel, so what lies behind stays faintly visible.
    g.fillAll (theme::base.withAlpha ((juce::uint8) 0xB8));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    // The shadow's width here and the outline's 459 below are written out, so they must be changed
    // together with cardWidth.
    g.fillRoundedRectangle (cx - 4.0f, cy + 4.0f, 468.0f, ch + 8.0f, 14.0f);
    g.setColour (theme::surface);
    g.fillRoundedRectangle (cx, cy, (float) cardWidth, ch, 10.0f);
    g.setColour (theme::panelEdge);
    // The half-pixel inset centres the one-pixel line on whole pixels, which keeps straight edges
    // sharp.
    g.drawRoundedRectangle (cx + 0.5f, cy + 0.5f, 459.0f, ch - 1.0f, 10.0f, 1.0f);

    const auto strip = juce::Rectangle<int> (c.getX(), c.getY() + 16, cardWidth, std::max (0, c.getHeight() - 32));
    g.setColour (theme::text);
    g.setFont (theme::sans (15.0f, true));
    g.drawText ("Settings", titleArea.getIntersection (strip), juce::Justification::centredLeft, true);

    g.setFont (theme::label (11.0f));
    g.setColour (theme::textDim);
    const auto caption = [&] (const char* text, juce::Rectangle<int> area)
    {
        // In a card too low for its rows, a caption is cut at the strip or dropped, not drawn past
        // the card's edge.
        area = area.getIntersection (strip);
        if (! area.isEmpty())
            g.drawText (text, area, juce::Justification::centredLeft, true);
    };
    caption ("INTERFACE SIZE", sizesCaption);
    caption ("MOTION", motionCaption.withX (x).withWidth (232));
    caption ("AUTO VISUALIZER", motionCaption.withX (c.getX() + 256).withWidth (180));
    caption ("PRESETS", presetsCaption.withX (x).withWidth (232));
    caption ("APPEARANCE", presetsCaption.withX (c.getX() + 256).withWidth (180));
    caption ("A4 REFERENCE", a4Caption);
    caption ("NOTE EDITOR", noteEditorCaption);
    caption ("RADIAL MENU OPACITY", opacityCaption);
    // The area is set even when the section is hidden. In a full plain card it starts 630 px down,
    // inside the strip, so without this test the caption would run into the footer line.
    if (graphShown())
        caption ("GRAPH", graphCaption);

    const int lineHeight = std::min (18, strip.getHeight());
    g.setFont (theme::mono (11.0f));
    g.setColour (theme::textFaint);
    g.drawText (bottomLine(), juce::Rectangle<int> (x, strip.getBottom() - lineHeight, 412, lineHeight),
                juce::Justification::centredLeft, true);
}

// JUCE calls this when the look and feel changes, and the constructor calls it once for the first
// colours. setColour stores a copy in the slider, so a new palette reaches the sliders only
// through here, while paint reads the theme each time it draws.
void SettingsPanel::lookAndFeelChanged()
{
    for (auto* slider : { &a4Slider, &opacitySlider })
    {
        slider->setColour (juce::Slider::trackColourId, theme::accent);
        slider->setColour (juce::Slider::backgroundColourId, theme::stroke);
        slider->setColour (juce::Slider::thumbColourId, theme::text);
        slider->setColour (juce::Slider::textBoxTextColourId, theme::text);
        slider->setColour (juce::Slider::textBoxOutlineColourId, theme::stroke);
        slider->setColour (juce::Slider::textBoxBackgroundColourId, theme::raised);
    }
}
} // namespace kelmora::ui
