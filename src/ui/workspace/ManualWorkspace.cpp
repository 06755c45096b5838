/*
 * Builds the Manual-mode screen, lays it out and paints its toolbar, and keeps the note roll, the
 * time scroll bar and the overview strip showing the same stretch of time. The constructor makes
 * the children first, then the callbacks, then the toolbar commands. The roll's view is the shared
 * state: a change to it reaches the bar and the strip through onViewChanged, and dragging the bar
 * goes back through showRange. Those updates are sent without notification, so the two directions
 * do not feed each other. Toolbar positions are fixed pixels that resized() and paint() both spell
 * out, so a button and its painted surroundings have to move together.
 */
#include "ui/workspace/ManualWorkspace.h"

#include "manual/session/ManualSession.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/KeyNames.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Popups.h"
#include "ui/theme/Skins.h"
#include "ui/workspace/ScanCoverage.h"
#include "ui/workspace/StatusMessagePanel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelmora::ui
{
namespace
{
const juce::String timeGestures (" (also: pinch, or " + theme::commandKey() + " + wheel)");
const juce::String pitchGestures (" (also: " + theme::commandKey() + " + pinch, or Alt + wheel)");

/** Keys keep going to the roll after a click on the button. */
void noClickFocus (juce::Button& button)
{
    button.setMouseClickGrabsKeyboardFocus (false);
}

/** The flat, accented, bold look of the A/B pair and the overlay toggles. */
void styleToggle (juce::TextButton& button)
{
    for (const auto* flag : { "flat", "accentOn", "bold" })
        button.getProperties().set (flag, true);
    noClickFocus (button);
}

void showFailureInBox (juce::Component& owner, const juce::String& title, const juce::String& message)
{
    showAlertFor (owner, juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (title)
                             .withMessage (message)
                             .withButton ("OK"));
}

/** The seconds a whole text names ("1.5", "1,5", "2 s"); nothing for any other text, a
    negative or a value that is not finite. */
std::optional<double> secondsIn (juce::String text)
{
    // Traced for "1,5 s": the trim leaves it alone, the unit and the space before it go, the comma
    // becomes a point, and strtod reads 1.5. A lone "s" ends up empty and is refused below.
    text = text.trim();
    if (text.endsWithIgnoreCase ("s"))
        text = text.dropLastCharacters (1).trimEnd();
    text = text.replaceCharacter (',', '.');
    // chars points into text's own storage, so text must not change between here and the last test
    // of end.
    const auto* chars = text.toRawUTF8();
    char* end = nullptr;
    const auto value = std::strtod (chars, &end);
    // end tells how far strtod got: still at chars means no number at all, and anything but the
    // terminator means trailing text, as in "2 min". The finite test is needed because strtod also
    // accepts "inf" and "nan", and gives infinity for an overflow such as "1e999".
    if (text.isEmpty() || end == chars || *end != '\0' || ! std::isfinite (value) || value < 0.0)
        return std::nullopt;
    return value;
}

// The order is shared with ManualRoll::Tool: entry 0 gets selector id 1, and the selector's
// callback subtracts 1 again to get the tool. A name inserted here without the same change to the
// enum selects the wrong tool.
const char* const toolNames[] = { "Main", "Pitch", "Drift", "Modulation", "Formant",
                                  "Timing", "Separate", "Join", "Gain", "Transition" };
} // namespace

// scanPreview is given a function rather than a range, so it reads the roll's view as it is at
// each call. The accept count starts at the session's present value, so scans accepted before this
// workspace existed already count as seen.
ManualWorkspace::ManualWorkspace (manual::ManualSession& sessionToShow)
    : showFailure ([this] (const juce::String& title, const juce::String& message) { showFailureInBox (*this, title, message); }),
      roll (sessionToShow),
      session (sessionToShow),
      scanPreview (sessionToShow, [this] { return roll.view; }),
      seenScanAccepts (sessionToShow.scanAcceptCount)
{
    launchSaveChooser = [this] (const juce::String& title, const juce::File& initial, const juce::String& pattern,
                                ChosenFile chosen)
    {
        launchChooserInDialog (title, initial, pattern,
                               juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                   | juce::FileBrowserComponent::warnAboutOverwriting,
                               std::move (chosen));
    };
    // The children get their first states before callbacks and commands are attached, so setting
    // up neither runs a command nor stores a setting.
    buildChildren();
    installCallbacks();
    installCommands();
}

ManualWorkspace::~ManualWorkspace()
{
    timeScrollBar.removeListener (this);
}

std::array<juce::TextButton*, 4> ManualWorkspace::overlayToggles() noexcept
{
    return { &waveToggle, &originalPitchToggle, &gridToggle, &unsureToggle };
}

void ManualWorkspace::buildChildren()
{
    // A view with some width and height to start from: one second, and 48 to 72 in pitch. It is
    // assigned directly, before onViewChanged is installed, so nothing is told of it.
    roll.view = { 0.0, 1.0, 48.0f, 72.0f };

    importButton.setTooltip ("Load the vocal you recorded (export it from the DAW, starting at the project start).");
    noClickFocus (importButton);
    editedButton.setTooltip ("Hear your edits");
    styleToggle (editedButton);
    originalButton.setTooltip ("Hear the take as recorded (A/B)");
    styleToggle (originalButton);
    undoButton.setTooltip ("Undo (" + theme::commandKey() + "+Z)");
    noClickFocus (undoButton);
    redoButton.setTooltip ("Redo (" + theme::commandKey() + "+Shift+Z)");
    noClickFocus (redoButton);
    fitButton.setTooltip ("Fit the selection, or the take (F). Right-click: Smart Fit, Fit All, Fit Selection, previous view");
    noClickFocus (fitButton);
    exportButton.setTooltip ("Save the edited vocal as a WAV file, or the notes as MIDI.");
    noClickFocus (exportButton);
    cancelButton.setTooltip ("Cancel background analysis; keep the previous take");
    noClickFocus (cancelButton);

    const char* overlayTips[] = { "The recording's waveform inside each note",
                                  "Original pitch and timing in grey; corrected pitch in white",
                                  "Pitch and time grid; bar labels use the current host tempo",
                                  "Show notes the analysis is unsure of (dimmed); off hides them and keeps them out of selections" };
    // The index pairs each tip with its toggle, so overlayTips must keep the order and the length
    // of overlayToggles().
    for (size_t i = 0; i < 4; ++i)
    {
        auto& toggle = *overlayToggles()[i];
        toggle.setTooltip (overlayTips[i]);
        styleToggle (toggle);
        toggle.setClickingTogglesState (true);
        // The overlays start switched on. Without a notification this is just a first state, not a
        // choice of the user's to be stored.
        toggle.setToggleState (true, juce::dontSendNotification);
    }

    timeZoomInButton.setTooltip ("Zoom time in" + timeGestures);
    timeZoomOutButton.setTooltip ("Zoom time out" + timeGestures);
    pitchZoomInButton.setTooltip ("Zoom pitch in" + pitchGestures);
    pitchZoomOutButton.setTooltip ("Zoom pitch out" + pitchGestures);
    for (auto* zoom : { &timeZoomInButton, &timeZoomOutButton, &pitchZoomInButton, &pitchZoomOutButton })
        noClickFocus (*zoom);
    quantizeButton.setTooltip ("Quantize selected onsets to the grid (View > Grid chooses it and the strength); "
                               "Alt-drag for free timing");
    noClickFocus (quantizeButton);
    resetButton.setTooltip ("Reset selected note edits (R). Right-click for restore and copy/paste edits.");
    noClickFocus (resetButton);
    scanButton.setTooltip ("Scan Track: click, then play the vocal in the DAW; Stop finishes the scan. No file import needed.");
    noClickFocus (scanButton);
    scanButton.getProperties().set ("accentOn", true);
    viewButton.setTooltip ("Display layers only; audio processing is unchanged");

    infoLabel.setFont (theme::mono (11.0f));
    // Clicks pass through the read-out to the workspace beneath it.
    infoLabel.setInterceptsMouseClicks (false, false);

    // Ids start at 1 because a ComboBox uses 0 for "nothing selected". The key shown is id % 10,
    // so the tenth tool reads "(0)".
    for (int id = 1; id <= 10; ++id)
        toolSelector.addItem ("Tool: " + juce::String (toolNames[id - 1]) + "  (" + juce::String (id % 10) + ")", id);
    toolSelector.setSelectedId (1, juce::dontSendNotification);
    toolSelector.setTooltip ("Editing tool (keys 1-9, 0; the same key again steps through its family; ` returns to the "
                             "last tool). Main: drag pitch or timing; edges change duration. Alt: fine pitch/free "
                             "timing. Middle-drag pans. F fits the selection, Shift+F everything, B goes back to the "
                             "previous view.");

    statusLabel.setFont (juce::Font (12.5f));
    // Long messages are squeezed to as little as 70 % of their width before they are cut short; a
    // click shows the rest.
    statusLabel.setMinimumHorizontalScale (0.7f);
    statusLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    statusLabel.addMouseListener (this, false); // a click shows the whole line

    // One click opens the editor, and leaving the field keeps what was typed instead of discarding
    // it, so it still goes through applyTimelineStartText().
    timelineStartField.setEditable (true, false, false);
    timelineStartField.setJustificationType (juce::Justification::centredRight);
    timelineStartField.setFont (theme::mono (12.0f));
    timelineStartField.setTooltip ("Where the take begins on the DAW timeline, in seconds. Leave at 0 when the vocal was "
                                   "exported from the project start.");

    // The bar stays visible when the whole take fits in the view, where JUCE would otherwise hide
    // it.
    timeScrollBar.setAutoHide (false);
    timeScrollBar.addListener (this);

    // resized() uses the strip without a null test, so it has to exist before the workspace is
    // given a size.
    overview = std::make_unique<TrackOverview> (session, roll);
    // JUCE calls this when the look changes, not at construction, so the first colours are set by
    // hand.
    lookAndFeelChanged();

    // Children added later lie in front of earlier ones. scanPreview has to follow roll, because
    // resized() gives both the same bounds and the preview is to be seen on top.
    juce::Component* stack[] = { overview.get(), &infoLabel, &viewButton, &toolSelector, &waveToggle,
                                 &originalPitchToggle, &gridToggle, &unsureToggle, &cancelButton, &timeZoomInButton,
                                 &timeZoomOutButton, &pitchZoomInButton, &pitchZoomOutButton, &quantizeButton,
                                 &resetButton, &scanButton, &importButton, &undoButton, &redoButton, &fitButton,
                                 &exportButton, &algorithmButton, &editedButton, &originalButton, &statusLabel,
                                 &timelineStartField, &roll, &scanPreview, &timeScrollBar };
    for (auto* child : stack)
        addAndMakeVisible (child);
}

void ManualWorkspace::installCallbacks()
{
    // scaleSource is looked up at each call, so it can be set or replaced after construction.
    // Without one the roll is told there is no scale.
    roll.currentScale = [this]() -> std::optional<dsp::ScaleQuantizer>
    {
        if (scaleSource)
            return scaleSource();
        return std::nullopt;
    };

    roll.onViewChanged = [this]
    {
        const auto& view = roll.view;
        // The limits cover the take and the view together, since the view may reach past either
        // end. A 10 s take viewed from -0.5 to 12 gives limits of -0.5 and 12; viewed from 2 to 4
        // it gives 0 and 10.
        const auto lowest = std::min (view.start, 0.0);
        const auto highest = std::max ({ session.document.source.durationSeconds(), view.end, lowest });
        // The limits go first because setCurrentRange() clips the thumb to them. Neither call
        // notifies, otherwise scrollBarMoved() would send the roll the range it has just reported.
        timeScrollBar.setRangeLimits (lowest, highest, juce::dontSendNotification);
        timeScrollBar.setCurrentRange (view.start, view.end - view.start, juce::dontSendNotification);
        // Redraws the strip for the new view with the playhead where it last was. The test covers
        // a view change arriving before the strip exists.
        if (overview != nullptr)
            overview->tick (overview->lastPlayhead);
    };

    // While a recording runs, the roll may scroll up to where it has got.
    roll.recordingScanEnd = [this]() -> std::optional<double>
    {
        // A scan that is live but holds nothing yet gives no end, the same answer as no scan.
        const auto scan = scanCoverage (session);
        if (scan.live && scan.count > 0)
            return scan.end();
        return std::nullopt;
    };

    exportButton.onClick = [this] { showMenuFor (exportMenu(), exportButton); };
    toolSelector.onChange = [this] { roll.setTool ((ManualRoll::Tool) (toolSelector.getSelectedId() - 1)); };
    timelineStartField.onTextChange = [this] { applyTimelineStartText(); };
}

juce::String ManualWorkspace::timelineStartText() const
{
    // Three decimals and the unit, so 1.5 shows as "1.500 s". secondsIn() reads that form too, so
    // confirming the field unchanged gives the same value back.
    return juce::String (session.timelineStart.load(), 3) + " s";
}

// Only a whole number of seconds moves the take; anything else puts the shown value back.
void ManualWorkspace::applyTimelineStartText()
{
    if (const auto seconds = secondsIn (timelineStartField.getText()))
        session.setTimelineStart (*seconds);
    // Runs for accepted and refused text alike: "1,5" turns into the standard form and "abc" gives
    // way to the session's value. Notifying here would call this method again through
    // onTextChange.
    timelineStartField.setText (timelineStartText(), juce::dontSendNotification);
}

void ManualWorkspace::resized()
{
    // Both toolbar rows have fixed places; the strip, the roll and the scroll bar take up the
    // remaining size. At a height of 800 the roll runs from 120 to 776 and the bar from 778 to
    // 788. The strip and the bar share their left edge and width, so equal times line up in them.
    const auto w = getWidth(), h = getHeight();
    importButton.setBounds (16, 8, 84, 32);
    statusLabel.setBounds (108, 8, 154, 32);
    algorithmButton.setBounds (268, 8, 126, 32);
    cancelButton.setBounds (500, 8, 62, 32);
    timelineStartField.setBounds (652, 8, 90, 32);
    editedButton.setBounds (756, 11, 70, 26);
    originalButton.setBounds (827, 11, 70, 26);
    undoButton.setBounds (910, 8, 58, 32);
    redoButton.setBounds (972, 8, 58, 32);
    fitButton.setBounds (1034, 8, 44, 32);
    exportButton.setBounds (1082, 8, 72, 32);
    toolSelector.setBounds (16, 56, 120, 28);
    viewButton.setBounds (144, 56, 60, 28);
    infoLabel.setBounds (210, 56, 192, 28);
    quantizeButton.setBounds (410, 56, 64, 28);
    resetButton.setBounds (480, 56, 54, 28);
    scanButton.setBounds (540, 56, 90, 28);
    timeZoomOutButton.setBounds (665, 56, 24, 28);
    timeZoomInButton.setBounds (695, 56, 24, 28);
    pitchZoomOutButton.setBounds (761, 56, 24, 28);
    pitchZoomInButton.setBounds (791, 56, 24, 28);
    overview->setBounds (60, 92, w - 86, 24);
    roll.setBounds (12, 120, w - 24, h - 144);
    scanPreview.setBounds (roll.getBounds());
    timeScrollBar.setBounds (60, h - 22, w - 86, 10);

    // The overlay toggles get no bounds and are hidden again after buildChildren() made them
    // visible. They still hold their on/off states and their click handlers.
    for (auto* toggle : overlayToggles())
        toggle->setVisible (false);
}

// A click on the status line (not a right-click) shows the whole of it, however long.
void ManualWorkspace::mouseUp (const juce::MouseEvent& e)
{
    // The workspace receives its own mouse events here as well as the label's, so the component
    // has to be checked.
    if (e.eventComponent == &statusLabel && e.mouseWasClicked() && ! e.mods.isPopupMenu())
        showWholeStatus();
}

void ManualWorkspace::showWholeStatus()
{
    if (statusMessages.isEmpty())
        return;
    // The call-out takes ownership of the panel. The label's bounds are in the workspace's
    // coordinates, which is why the workspace is passed as the parent.
    juce::CallOutBox::launchAsynchronously (std::make_unique<StatusMessagePanel> (statusMessages),
                                            statusLabel.getBounds(), this);
}

void ManualWorkspace::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    // Leaves a one-pixel margin on each side, and gives 0 rather than a negative width while the
    // component is narrower than 2.
    const auto band = std::max (w, 2.0f) - 2.0f;
    g.setColour (theme::toolbarBand);
    g.fillRoundedRectangle (1.0f, 1.0f, band, 87.0f, 7.0f);
    g.setColour (theme::toolbarBandLow);
    // Painted over the lower half of the rounded band, which also squares off its bottom corners.
    // The divider at 88 and the base strip from 89 to 92 then fill the space down to the overview.
    g.fillRect (1.0f, 48.0f, band, 40.0f);
    g.setColour (theme::toolbarDivider);
    g.fillRect (1.0f, 88.0f, band, 1.0f);
    g.setColour (theme::base);
    g.fillRect (1.0f, 89.0f, band, 3.0f);

    // The two buttons span 756 to 897, so the well starts at 755, 9 and measures 143 by 30. It
    // goes first because the frame below is drawn over it.
    const auto pair = editedButton.getBounds().getUnion (originalButton.getBounds()).expanded (1, 2);
    theme::drawButtonCap (g, pair.toFloat(), theme::ButtonCap::well);

    g.setFont (theme::label (10.5f));
    g.setColour (theme::textDim);
    // The caption ends at 644, just left of the start field at 652; it is left out in host region
    // mode.
    if (! session.hostRegionMode)
        g.drawText ("STARTS AT", juce::Rectangle<int> (574, 17, 70, 14), juce::Justification::centredRight, false);

    g.setColour (theme::raised);
    g.fillRoundedRectangle (755.0f, 10.0f, 142.0f, 28.0f, 6.0f);
    g.setColour (theme::stroke);
    g.drawRoundedRectangle (755.5f, 10.5f, 141.0f, 27.0f, 6.0f, 1.0f);
    // Fills the single pixel between the buttons: Edited ends at 826 and Original begins at 827.
    g.fillRect (826.0f, 11.0f, 1.0f, 26.0f);

    g.setColour (theme::toolbarRule);
    g.fillRect (1.0f, 48.0f, w - 2.0f, 1.0f);

    g.setColour (theme::textDim);
    g.drawText ("TIME", juce::Rectangle<int> (630, 58, 32, 22), juce::Justification::centredRight, false);
    // The caption belongs to the pitch zoom buttons, so it is drawn for takes whose algorithm
    // works with pitch.
    if (session.document.capabilities().pitched)
        g.drawText ("PITCH", pitchCaptionArea, juce::Justification::centredRight, false);
}

// These components keep copies of the theme's colours, so the copies must be renewed when the look
// changes. paint() reads the theme directly and needs no such step.
void ManualWorkspace::lookAndFeelChanged()
{
    infoLabel.setColour (juce::Label::textColourId, theme::textDim);
    statusLabel.setColour (juce::Label::textColourId, theme::text);
    timelineStartField.setColour (juce::Label::textColourId, theme::text);
    timelineStartField.setColour (juce::Label::backgroundColourId, theme::raised);
    timelineStartField.setColour (juce::Label::outlineColourId, theme::stroke);
    timeScrollBar.setColour (juce::ScrollBar::thumbColourId, theme::scrollThumb);
    timeScrollBar.setColour (juce::ScrollBar::trackColourId, theme::scrollTrack);
}

bool ManualWorkspace::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Unmodified keys are left for others to handle. Command and Ctrl both count, so on macOS
    // either one works.
    if (! mods.isCommandDown() && ! mods.isCtrlDown())
        return false;
    // Upper case makes the comparison independent of the case in which the key code arrives; Shift
    // is judged from the modifiers alone.
    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    const auto undo = code == 'Z' && ! mods.isShiftDown();
    const auto redo = (code == 'Z' && mods.isShiftDown()) || code == 'Y';
    if (! undo && ! redo)
        return false;
    // The roll's own sequence: nothing while analysing, the key consumed either way.
    if (undo)
        roll.undo();
    else
        roll.redo();
    return true;
}

void ManualWorkspace::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    // The bar reports just its new start, so the view's present length is added to keep the zoom:
    // a view of 2 to 6 moved to 3 becomes 3 to 7.
    roll.showRange (newRangeStart, newRangeStart + (roll.view.end - roll.view.start));
}
} // namespace kelmora::ui
