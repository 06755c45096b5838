/*
 * Drives the main view's preset bar, preset menu, save dialog and A/B slots, and checks the
 * outcome in the parameters, the presets folder and the shown name. A save goes from savePreset to
 * a file in that folder and then to the shown name; a load goes from the folder's file list
 * through the menu's ids to presetMenuChosen, which sets the parameters. The fixture answers the
 * view's warning and replace hooks itself, so saves finish without a box on screen. Button clicks
 * and dialog results arrive as messages, so the tests dispatch those before they look at the
 * result.
 */
#include "ui/main/MainViewHarness.h"

#include <gtest/gtest.h>

#include "ui/main/PresetMenu.h"
#include "ui/main/UserPresetFile.h"
#include "ui/theme/KelmoraLookAndFeel.h"

#include "platform/WholeFileReplace.h"
#include "support/DesktopMouse.h"
#include "support/InvalidUtf8.h"
#include "support/NewWindow.h"
#include "support/PaintProbe.h"
#include "ui/theme/Palette.h"

#include <algorithm>
#include <cstdlib>
#include <map>

using kelmora::ui::PresetMenu;
using kelmora::ui::UserPresetFile;

namespace
{
// The harness base is constructed before this constructor's body runs, so the view exists when the
// hooks are set. The hooks belong to that view object, so a test that builds another view has to
// set them again.
struct PresetFixture : ::testing::Test, kelmora::test::MainViewHarness
{
    // Counts over the whole test, while warningReasons may be cleared between cases.
    int warnings = 0;
    juce::StringArray warningReasons;
    std::vector<juce::String> replaceQuestions;
    // Read at the moment of the question, so it has to be set before the save that leads to it.
    bool replaceAnswer = false;

    PresetFixture()
    {
        view->warnPresetNotSaved = [this] (const juce::String& reason)
        {
            ++warnings;
            warningReasons.add (reason);
        };
        // The answer is given inside the call, so the save is over, one way or the other, when
        // savePreset returns.
        view->askToReplacePreset = [this] (const juce::String& name, std::function<void (bool)> answer)
        {
            replaceQuestions.push_back (name);
            answer (replaceAnswer);
        };
    }

    kelmora::presets::PresetManager& presets() { return processor.presetManager; }
    // Asks the manager afresh on each call, so it follows a test that changes presetsFolder.
    juce::File folder() { return presets().presetsFolder; }

    struct MenuEntry
    {
        int id;
        juce::String text;
        bool ticked;
        bool header;
    };

    // Flattens the top level of a menu in its order. Separators are dropped, so positions in the
    // result count section headers and items alone; submenus are not entered.
    static std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                result.push_back ({ item.itemID, item.text, item.isTicked, item.isSectionHeader });
        }
        return result;
    }

    // Lists the folder again on each call, so the result includes files written since the last
    // one.
    std::vector<MenuEntry> currentMenu()
    {
        return entries (PresetMenu::build (presets(), UserPresetFile::list (folder())));
    }

    // A failed ASSERT ends this helper but not the calling test, which goes on with the failure
    // recorded.
    void writeFile (const juce::String& name, const juce::String& xml)
    {
        folder().createDirectory();
        ASSERT_TRUE (folder().getChildFile (name).replaceWithText (xml));
    }
};
} // namespace

TEST_F (PresetFixture, PreviousAndNextWrapOverFactoryAndUserPresets)
{
    struct Row
    {
        int start; // factory index, or -1: edited settings, -2: a user preset
        int direction;
        int expected;
    };
    // The ten factory presets, 0 to 9, form a ring: 9 goes on to 0, and 0 goes back to 9. Edited
    // settings and user presets stand outside it with index -1, so next enters at 0 and previous
    // at 9.
    const Row rows[] = {
        { 0, +1, 1 }, { 9, +1, 0 }, { 0, -1, 9 }, { 5, -1, 4 },
        { -1, +1, 0 }, { -1, -1, 9 }, { -2, +1, 0 }, { -2, -1, 9 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.start) + " " + juce::String (row.direction));
        if (row.start >= 0)
        {
            presets().applyPreset (row.start);
        }
        else
        {
            presets().applyPreset (3);
            // Moving one value away from preset 3 drops the factory choice. Without this the
            // buttons would step from 3 to 4 or 2.
            setPlain ("humanize", plain ("humanize") + 7.0f);
            // Saving the edited values gives them a user preset's name, but still no factory
            // index.
            if (row.start == -2)
                ASSERT_TRUE (UserPresetFile::save (processor, "Mine", folder().getChildFile ("Mine.kmpreset")));
        }
        // Both kinds of start outside the ring report -1, so max turns the table's -2 into -1.
        ASSERT_EQ (presets().getCurrentPreset(), std::max (row.start, -1));
        (row.direction > 0 ? view->nextPresetButton : view->prevPresetButton).triggerClick();
        // triggerClick only posts the click, so nothing has changed until the messages are
        // dispatched.
        kelmora::test::dispatchPendingMessages();
        EXPECT_EQ (presets().getCurrentPreset(), row.expected);
        EXPECT_EQ (presets().getDisplayName(), kelmora::presets::PresetManager::factoryPresetName (row.expected));
    }
}

TEST_F (PresetFixture, AUserPresetIsSavedListedLoadedAndReadsBackAsXml)
{
    setPlain ("retuneSpeed", 150.0f);
    setPlain ("key", 4.0f);
    setPlain ("tuningA4", 442.5f);
    setPlain ("bypass", 1.0f);
    // The blanks around the name are trimmed before it becomes the file name, the name attribute
    // and the shown name.
    view->savePreset ("  Warm Lead  ");
    EXPECT_EQ (warnings, 0);

    const auto file = folder().getChildFile ("Warm Lead.kmpreset");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // Compared as text, because the parser used below would also accept a file with other line
    // ends or without the declaration.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KelmoraPreset");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Warm Lead");
    // The expected ids come from the processor itself, so a parameter added later has to be saved
    // too. Only bypass and liveMode are left out.
    juce::StringArray expectedIds;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() != "bypass" && ranged->getParameterID() != "liveMode")
                expectedIds.add (ranged->getParameterID());
    juce::StringArray ids;
    for (auto* child : xml->getChildWithTagNameIterator ("Param"))
    {
        ids.add (child->getStringAttribute ("id"));
        // The file holds plain values, such as 150 for the retune speed, and not the normalised 0
        // to 1 that a host works with.
        EXPECT_NEAR (child->getDoubleAttribute ("value"), plain (child->getStringAttribute ("id").toRawUTF8()), 1.0e-4);
    }
    // StringArray compares in order, so the file must follow the processor's parameter order and
    // hold no id twice.
    EXPECT_EQ (ids, expectedIds);
    EXPECT_EQ (presets().getDisplayName(), "Warm Lead");
    EXPECT_EQ (presets().currentPreset.load(), -1);

    // A second preset, then the menu: both under "Yours", the shown one ticked.
    setPlain ("retuneSpeed", 60.0f);
    view->savePreset ("bright");
    auto menu = currentMenu();
    std::vector<juce::String> userItems;
    for (const auto& e : menu)
        if (e.id >= PresetMenu::firstUserId)
        {
            userItems.push_back (e.text);
            EXPECT_EQ (e.ticked, e.text == "bright");
        }
    // The order ignores case: by character code the capital W would come before the small b.
    EXPECT_EQ (userItems, (std::vector<juce::String> { "bright", "Warm Lead" }));

    // Choosing the first preset brings its values back; bypass is not part of it.
    setPlain ("key", 0.0f);
    setPlain ("tuningA4", 440.0f);
    setPlain ("bypass", 0.0f);
    const auto files = UserPresetFile::list (folder());
    // User ids count up from firstUserId by position in the file list, so + 1 picks its second
    // entry, Warm Lead. The array passed here must be in the same order as the one the menu was
    // built from, or the id would pick another file.
    view->presetMenuChosen (PresetMenu::firstUserId + 1, files);
    EXPECT_FLOAT_EQ (plain ("retuneSpeed"), 150.0f);
    EXPECT_FLOAT_EQ (plain ("key"), 4.0f);
    EXPECT_NEAR (plain ("tuningA4"), 442.5f, 1.0e-3);
    EXPECT_FLOAT_EQ (plain ("bypass"), 0.0f);
    EXPECT_EQ (presets().getDisplayName(), "Warm Lead");

    // A factory choice from the menu.
    view->presetMenuChosen (2, files);
    // Factory ids are the index plus one, because a popup menu reports 0 when nothing was chosen.
    EXPECT_EQ (presets().getCurrentPreset(), 1);
}

TEST_F (PresetFixture, LoadingKeepsWhatTheFileLacksTurnsOffTheNewerSwitchesAndClamps)
{
    // This value and the four in the loop below are all missing from the file, yet they end
    // differently: tuningA4 keeps its 436, while the other four go to 0.
    setPlain ("tuningA4", 436.0f);
    setPlain ("ultraRetune", 12.0f);
    setPlain ("sharpNoteJumps", 1.0f);
    setPlain ("autoVocalRange", 1.0f);
    setPlain ("godMode", 50.0f);
    setPlain ("bypass", 0.0f);
    // The lower-case root and the upper-case PARAM load as well, so tag names are matched without
    // regard to case. An unknown id or a foreign element does not make the load fail.
    writeFile ("Old.kmpreset", "<kelmorapreset name=\"Old one\"><PARAM id=\"retuneSpeed\" value=\"999\"/>"
                               "<Param id=\"bypass\" value=\"1\"/><Param id=\"nothing\" value=\"3\"/>"
                               "<Param id=\"humanize\"/><Other id=\"mode\" value=\"2\"/></kelmorapreset>");
    ASSERT_TRUE (UserPresetFile::load (processor, folder().getChildFile ("Old.kmpreset")));
    EXPECT_FLOAT_EQ (plain ("retuneSpeed"), 200.0f); // clamped
    EXPECT_FLOAT_EQ (plain ("humanize"), 0.0f);      // a missing value reads as 0
    EXPECT_FLOAT_EQ (plain ("bypass"), 0.0f);
    EXPECT_NEAR (plain ("tuningA4"), 436.0f, 1.0e-3);
    for (const char* off : { "ultraRetune", "sharpNoteJumps", "autoVocalRange", "godMode" })
        EXPECT_FLOAT_EQ (plain (off), 0.0f) << off;
    EXPECT_EQ (presets().userPresetName, "Old one");
    EXPECT_EQ (presets().getDisplayName(), "Old one");

    // Unreadable files and other roots change nothing.
    const float before = plain ("retuneSpeed");
    // This file ends inside a tag and does not parse; the next one parses but has another root.
    // Both carry a 5, which would show in retuneSpeed, now at 200, if it were applied.
    writeFile ("Broken.kmpreset", "<KelmoraPreset name=\"x\"><Param id=\"retuneSpeed\" value=\"5\"");
    writeFile ("Other.kmpreset", "<SomethingElse><Param id=\"retuneSpeed\" value=\"5\"/></SomethingElse>");
    EXPECT_FALSE (UserPresetFile::load (processor, folder().getChildFile ("Broken.kmpreset")));
    EXPECT_FALSE (UserPresetFile::load (processor, folder().getChildFile ("Other.kmpreset")));
    EXPECT_FLOAT_EQ (plain ("retuneSpeed"), before);
    EXPECT_EQ (presets().userPresetName, "Old one");
}

// A preset file is outside input: bytes that are not UTF-8 never reach the XML parser, and
// the file changes nothing, as an unreadable one does. Well-formed multi-byte names load.
TEST_F (PresetFixture, APresetFileThatIsNotUtf8ChangesNothing)
{
    const std::string document = "<KelmoraPreset name=\"@\"><Param id=\"retuneSpeed\" value=\"5\"/></KelmoraPreset>";
    const auto file = folder().getChildFile ("Bytes.kmpreset");
    ASSERT_TRUE (folder().createDirectory());
    const float before = plain ("retuneSpeed");
    for (const auto& bad : kelmora::test::invalidUtf8Cases())
    {
        SCOPED_TRACE (bad.what);
        const auto bytes = textWith (bad, document);
        // Written as raw bytes, since a trip through juce::String could alter the very sequences
        // under test.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_FALSE (UserPresetFile::load (processor, file));
        EXPECT_FLOAT_EQ (plain ("retuneSpeed"), before);
    }

    auto wellFormed = document;
    // The @ gives way to text with a two-byte and a four-byte character, so the UTF-8 check has to
    // accept both lengths.
    wellFormed.replace (wellFormed.find ('@'), 1, "Ch\xc5\x93ur \xf0\x9f\x8e\xa4");
    ASSERT_TRUE (file.replaceWithData (wellFormed.data(), wellFormed.size()));
    ASSERT_TRUE (UserPresetFile::load (processor, file));
    EXPECT_FLOAT_EQ (plain ("retuneSpeed"), 5.0f);
    // fromUTF8 is needed because String's plain constructor expects ASCII text.
    EXPECT_EQ (presets().userPresetName, juce::String::fromUTF8 ("Ch\xc5\x93ur \xf0\x9f\x8e\xa4"));
}

TEST_F (PresetFixture, TheMenuListsOnlyPresetFilesAndItsIdsNeverCollide)
{
    auto withoutFiles = currentMenu();
    EXPECT_EQ (withoutFiles.front().text, "Factory");
    for (const auto& e : withoutFiles)
        EXPECT_NE (e.text, "Yours");
    // Thirteen entries: the Factory header, ten presets, and the save and folder items at
    // positions 11 and 12. ASSERT guards the indexing that follows.
    ASSERT_EQ (withoutFiles.size(), 13u);
    EXPECT_EQ (withoutFiles[1].text, "Natural Vocal Tight");
    EXPECT_EQ (withoutFiles[11].id, PresetMenu::saveId);
    EXPECT_EQ (withoutFiles[11].text, juce::String (juce::CharPointer_UTF8 ("Save current settings\xe2\x80\xa6")));
    EXPECT_EQ (withoutFiles[12].id, PresetMenu::showFolderId);
    EXPECT_EQ (withoutFiles[12].text, "Show presets folder");

    writeFile ("notes.txt", "x");
    folder().getChildFile ("Sub").createDirectory();
    writeFile ("Sub/Deep.kmpreset", "<KelmoraPreset/>");
    // Still 13, because the text file has the wrong extension and the preset in Sub is one level
    // too deep.
    EXPECT_EQ (currentMenu().size(), 13u);

    // However many files there are, every id stands for one thing.
    juce::Array<juce::File> many;
    // These files are never created; their names are enough to build the menu.
    for (int n = 0; n < 1500; ++n)
        many.add (folder().getChildFile ("P" + juce::String (n) + ".kmpreset"));
    std::set<int> ids;
    // insert reports false for an id already seen. Headers are skipped because they cannot be
    // chosen.
    for (const auto& e : entries (PresetMenu::build (presets(), many)))
        if (! e.header)
            EXPECT_TRUE (ids.insert (e.id).second) << e.id;
    EXPECT_EQ (ids.size(), 10u + 1500u + 2u);
    // Positions run from 0 to 1499. An id of a fixed item or one past the end gives -1, so the
    // caller can tell it apart from a place in the file array.
    EXPECT_EQ (PresetMenu::userFileIndex (PresetMenu::saveId, many.size()), -1);
    EXPECT_EQ (PresetMenu::userFileIndex (PresetMenu::firstUserId + 1499, many.size()), 1499);
    EXPECT_EQ (PresetMenu::userFileIndex (PresetMenu::firstUserId + 1500, many.size()), -1);
}

TEST_F (PresetFixture, SavingAsksBeforeReplacingAndWarnsWhenItCannotWrite)
{
    setPlain ("retuneSpeed", 100.0f);
    view->savePreset ("Lead");
    const auto file = folder().getChildFile ("Lead.kmpreset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (replaceQuestions.empty());

    // The same name again: asked; "no" keeps the old file.
    setPlain ("retuneSpeed", 50.0f);
    replaceAnswer = false;
    // The blanks are trimmed before the look for an existing file, so this name meets
    // Lead.kmpreset and the question comes up.
    view->savePreset (" Lead ");
    ASSERT_EQ (replaceQuestions, (std::vector<juce::String> { "Lead" }));
    // The stored speed tells the two versions apart: a value starting with 100 is the old file,
    // one starting with 50 the new.
    EXPECT_NE (file.loadFileAsString().indexOf ("\"100"), -1);

    replaceAnswer = true;
    view->savePreset ("Lead");
    EXPECT_EQ (replaceQuestions.size(), 2u);
    EXPECT_NE (file.loadFileAsString().indexOf ("\"50"), -1);
    EXPECT_EQ (presets().getDisplayName(), "Lead");

    // A name with characters a file name cannot hold: listed by its file name, not ticked.
    view->savePreset ("A/B: take?");
    bool listed = false;
    // This test has saved just two presets, so an entry other than Lead is the new one. Its text
    // comes from the altered file name and differs from the shown name, which keeps the original
    // characters, so it gets no tick.
    for (const auto& e : currentMenu())
        if (e.id >= PresetMenu::firstUserId && e.text != "Lead")
        {
            listed = true;
            EXPECT_NE (e.text, "A/B: take?");
            EXPECT_FALSE (e.ticked);
        }
    EXPECT_TRUE (listed);
    EXPECT_EQ (presets().getDisplayName(), "A/B: take?");

    // Names that leave nothing, and a folder that cannot be made, warn and change nothing.
    const auto files = UserPresetFile::list (folder()).size();
    // Nothing is left of these names once blanks and characters unfit for a file name are gone, so
    // each save ends in a warning.
    for (const char* bad : { "   ", "///", "" })
        view->savePreset (bad);
    EXPECT_EQ (warnings, 3);
    const auto blocker = home.home().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    // A plain file cannot contain a folder, so creating this one fails whatever rights the user
    // running the test has.
    presets().presetsFolder = blocker.getChildFile ("Presets");
    view->savePreset ("Nowhere");
    EXPECT_EQ (warnings, 4);
    EXPECT_EQ (presets().getDisplayName(), "A/B: take?");
    // The usable folder is put back before the count, since folder() would otherwise list the one
    // that could not be made.
    presets().presetsFolder = file.getParentDirectory();
    EXPECT_EQ (UserPresetFile::list (folder()).size(), files);
}

TEST_F (PresetFixture, AFullDiskKeepsTheSavedPresetByteForByteAndSaysWhy)
{
    setPlain ("retuneSpeed", 100.0f);
    view->savePreset ("Lead");
    const auto file = folder().getChildFile ("Lead.kmpreset");
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    // The name is already taken, so the save asks first; a yes takes it on to the write that has
    // to fail.
    replaceAnswer = true;

    struct Row
    {
        const char* disk;
        bool lies; // writes report every byte while only what fitted is kept
        const char* reason;
    };
    // The rows fail in different ways. The first gets an error from the write itself; in the
    // second the writes look complete, and only the 512 bytes really kept give it away.
    const Row rows[] = {
        { "a write that stops short, then the disk's error", false, "No space left on device" },
        { "short writes reported as whole", true, "The file was written with 512 of its " },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.disk);
        // Differs from the saved 100, so a file that was replaced after all would not match the
        // earlier bytes.
        setPlain ("retuneSpeed", 50.0f);
        warningReasons.clear();
        {
            // The limit lasts as long as this object. The inner scope ends it before the file is
            // read back.
            kelmora::WholeFileReplace::DiskRoomForTests disk (512, 28, row.lies);
            view->savePreset ("Lead");
        }
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_TRUE (after == before) << "the saved preset was replaced by " << after.getSize() << " bytes";
        // One file means that the failed attempt left nothing beside the preset, not even under a
        // temporary name.
        EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "a partial file was left";
        ASSERT_EQ (warningReasons.size(), 1);
        EXPECT_TRUE (warningReasons[0].startsWith (row.reason)) << warningReasons[0];
        EXPECT_TRUE (warningReasons[0].endsWith ("The preset saved earlier under this name is unchanged")) << warningReasons[0];
        EXPECT_EQ (presets().getDisplayName(), "Custom"); // the preset bar does not claim the unsaved values
    }

    // A new name on a full disk: no file at all, and no claim that an earlier one was kept.
    warningReasons.clear();
    {
        kelmora::WholeFileReplace::DiskRoomForTests disk (0);
        view->savePreset ("Chorus");
    }
    // The whole text is compared, so an added sentence about an earlier preset would fail here.
    EXPECT_EQ (warningReasons, juce::StringArray ("No space left on device"));
    // The one file is Lead, still there from the first save.
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST_F (PresetFixture, TheSaveDialogProposesANameSavesAndGoesAway)
{
    setPlain ("humanize", plain ("humanize") + 3.0f); // neither factory nor user: "Custom"
    ASSERT_EQ (presets().getDisplayName(), "Custom");
    view->showSaveDialog();
    ASSERT_NE (view->saveDialog, nullptr);
    EXPECT_EQ (view->saveDialog->getParentComponent(), view.get());
    EXPECT_EQ (view->saveDialog->getName(), "Save preset");
    EXPECT_EQ (view->saveDialog->getTextEditorContents ("name"), "My preset");

    view->saveDialog->getTextEditor ("name")->setText ("Verse");
    // A result of 1 saves and 0 cancels. The result is handled from the message queue, which is
    // also when the view lets go of the dialog, so both are checked after the dispatch.
    view->saveDialog->exitModalState (1);
    kelmora::test::dispatchPendingMessages();
    EXPECT_TRUE (folder().getChildFile ("Verse.kmpreset").existsAsFile());
    EXPECT_EQ (view->saveDialog, nullptr);

    // It now proposes the shown preset's name, stays centred as the view is
    // resized (the Manual view's height follows the window), and Cancel writes nothing.
    view->showSaveDialog();
    EXPECT_EQ (view->saveDialog->getTextEditorContents ("name"), "Verse");
    // Reads the dialog's place on each call, so it serves both before and after the resize.
    const auto centre = [this] { return view->saveDialog->getBounds().toFloat().getCentre(); };
    // The compact view is 820 px square, which puts its middle at (410, 410); at 1200 by 1000 the
    // middle is (600, 500). One pixel allows for rounding with odd sizes.
    EXPECT_LE (centre().getDistanceFrom ({ 410.0f, 410.0f }), 1.0f);
    view->setSize (1200, 1000);
    EXPECT_LE (centre().getDistanceFrom ({ 600.0f, 500.0f }), 1.0f) << centre().toString();
    view->saveDialog->getTextEditor ("name")->setText ("Chorus");
    view->saveDialog->exitModalState (0);
    kelmora::test::dispatchPendingMessages();
    EXPECT_FALSE (folder().getChildFile ("Chorus.kmpreset").existsAsFile());
    EXPECT_EQ (view->saveDialog, nullptr);

    // Closing the editor with the dialog open: a late answer does nothing.
    view->showSaveDialog();
    // A SafePointer turns null when its component is deleted, which shows below that the dialog
    // went together with the view.
    juce::Component::SafePointer<juce::AlertWindow> dialog (view->saveDialog.get());
    view.reset();
    EXPECT_EQ (dialog, nullptr);
    // Runs whatever is still queued now that the view is gone, so a callback that still used the
    // view would do so here.
    kelmora::test::dispatchPendingMessages();
}

TEST_F (PresetFixture, ABSlotsSwitchAndCopyIntoTheOtherSlot)
{
    setPlain ("retuneSpeed", 120.0f);
    view->slotAButton.triggerClick(); // already on A: nothing happens
    kelmora::test::dispatchPendingMessages();
    EXPECT_FALSE (processor.abCompare.isOnB());
    EXPECT_FLOAT_EQ (plain ("retuneSpeed"), 120.0f);

    // The clock is set by hand so that the end of the flash is an exact number: 10.0 plus 1.2
    // seconds is 11.2.
    motion.time = 10.0;
    view->copySlotButton.triggerClick(); // A -> B
    kelmora::test::dispatchPendingMessages();
    EXPECT_DOUBLE_EQ (view->copyFlashUntil, 11.2);

    // Changed after the copy, so A now holds 40 while B keeps 120 and the two slots can be told
    // apart.
    setPlain ("retuneSpeed", 40.0f);
    view->slotBButton.triggerClick(); // stores A (40), recalls B (120)
    kelmora::test::dispatchPendingMessages();
    EXPECT_TRUE (processor.abCompare.isOnB());
    EXPECT_FLOAT_EQ (plain ("retuneSpeed"), 120.0f);

    setPlain ("retuneSpeed", 90.0f);
    motion.time = 20.0;
    view->copySlotButton.triggerClick(); // B -> A
    kelmora::test::dispatchPendingMessages();
    EXPECT_DOUBLE_EQ (view->copyFlashUntil, 21.2);
    view->slotAButton.triggerClick();
    kelmora::test::dispatchPendingMessages();
    EXPECT_FALSE (processor.abCompare.isOnB());
    // A held 40 when it was left, so 90 shows that the copy replaced its content.
    EXPECT_FLOAT_EQ (plain ("retuneSpeed"), 90.0f);
}

TEST_F (PresetFixture, TheMenuOpensAtThePresetBarWithTwoUserPresets)
{
    // This local is destroyed before the fixture's view, so the test has to detach it from the
    // view at its end.
    kelmora::ui::KelmoraLookAndFeel lookAndFeel (motion);
    lookAndFeel.applyPalette();
    view->setLookAndFeel (&lookAndFeel);
    // On the desktop the view has a window of its own, which gives the menu a screen position to
    // open at.
    view->addToDesktop (0);
    view->setVisible (true);

    setPlain ("retuneSpeed", 150.0f);
    view->savePreset ("Airy Verse");
    setPlain ("retuneSpeed", 190.0f);
    view->savePreset ("Tight Hook");

    finishEntrance(); // the cards drawn and the preset bar labelled, as on screen
    auto* menuWindow = kelmora::test::windowOpenedBy ([&] { view->showPresetMenu(); });
    ASSERT_NE (menuWindow, nullptr);
    EXPECT_TRUE (menuWindow->isShowing());
    EXPECT_GE (menuWindow->getWidth(), view->presetButton.getWidth());

    // A picture is written only when the variable is set; the checks do not depend on it.
    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        const auto viewArea = view->getScreenBounds();
        const auto menuArea = menuWindow->getScreenBounds();
        // Drawn at twice the size, from the view's top down to the lower of the two bottoms. With
        // a view from 100 to 920 and a menu ending at 1000 the height is 2000 - 200 = 1800, enough
        // for 900 px of screen.
        juce::Image picture (juce::Image::ARGB, viewArea.getWidth() * 2, std::max (viewArea.getBottom(), menuArea.getBottom()) * 2 - viewArea.getY() * 2, true);
        juce::Graphics g (picture);
        g.drawImageAt (view->createComponentSnapshot (view->getLocalBounds(), true, 2.0f), 0, 0);
        // Both areas are in screen coordinates, so the difference of their corners, doubled, is
        // the menu's place in the picture.
        g.drawImageAt (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds(), true, 2.0f),
                       (menuArea.getX() - viewArea.getX()) * 2, (menuArea.getY() - viewArea.getY()) * 2);
        const auto file = juce::File (folder).getChildFile ("preset-menu.png");
        // FileOutputStream goes on at the end of an existing file, so an old picture has to be
        // removed first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }

    // Dismissed: nothing is applied.
    const float retune = plain ("retuneSpeed");
    juce::PopupMenu::dismissAllActiveMenus();
    kelmora::test::dispatchPendingMessages();
    EXPECT_FLOAT_EQ (plain ("retuneSpeed"), retune);
    EXPECT_EQ (presets().getDisplayName(), "Tight Hook");
    view->setLookAndFeel (nullptr);
}

// "Save current settings…" chosen in the preset menu with the keyboard, then a name typed and
// Return: the menu is gone, the dialog's name field has the keys with its text selected, and
// the typed name is what is saved.
TEST_F (PresetFixture, TheSaveDialogFromTheMenuTakesTheTypedName)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    kelmora::ui::KelmoraLookAndFeel lookAndFeel (motion);
    view->setLookAndFeel (&lookAndFeel);
    view->addToDesktop (0);
    view->setVisible (true);
    finishEntrance();
    auto& desktop = juce::Desktop::getInstance();
    // Counts the visible desktop windows apart from the view. The tests cannot name JUCE's own
    // menu window class, so the menu is recognised by this count going up.
    const auto otherWindowsShowing = [&]
    {
        int showing = 0;
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != view.get() && window->isVisible())
                ++showing;
        return showing;
    };
    // Taken before the menu opens, so that windows already there do not matter.
    const auto before = otherWindowsShowing();

    // How many other windows show at the moment the dialog is added to the view.
    struct DialogWatch : juce::ComponentListener
    {
        std::function<int()> count;
        // -1 means not recorded yet. Only the first change is kept, because later ones come after
        // the moment in question.
        int showingWithTheDialog = -1;
        void componentChildrenChanged (juce::Component&) override
        {
            if (showingWithTheDialog < 0)
                showingWithTheDialog = count();
        }
    } watch;
    watch.count = otherWindowsShowing;

    // The waits are hang guards: the menu and the dialog come when the message loop gets to them.
    view->showPresetMenu();
    ASSERT_TRUE (kelmora::test::dispatchMessagesUntil ([&] { return otherWindowsShowing() > before; }, 60000))
        << "the preset menu never showed";
    // The desktop keeps its front window last, so the menu that just opened is the last component.
    auto* menu = desktop.getComponent (desktop.getNumComponents() - 1);
    ASSERT_NE (menu, view.get());
    // Listening starts only after the menu shows, so child changes made while opening it are not
    // taken for the dialog.
    view->addComponentListener (&watch);
    // With nothing highlighted, the first Up goes to the last item, the one for the folder, and
    // the second to the save item above it.
    for (const auto key : { juce::KeyPress::upKey, juce::KeyPress::upKey, juce::KeyPress::returnKey }) // last but one item
        menu->getPeer()->handleKeyPress (juce::KeyPress (key));
    // Kept in a variable so that the listener is removed before the ASSERT. A failed ASSERT leaves
    // the test, and watch would then be destroyed while the view still held a pointer to it.
    const bool dialogShown = kelmora::test::dispatchMessagesUntil ([&] { return view->saveDialog != nullptr; }, 60000);
    view->removeComponentListener (&watch);
    ASSERT_TRUE (dialogShown) << "the save dialog never showed";
    EXPECT_EQ (watch.showingWithTheDialog, before) << "the menu is still on screen";

    auto* name = view->saveDialog->getTextEditor ("name");
    ASSERT_NE (name, nullptr);
    EXPECT_TRUE (name->hasKeyboardFocus (false));
    // With the whole text selected, the first letter typed replaces the proposed name.
    EXPECT_EQ (name->getHighlightedRegion(), juce::Range<int> (0, name->getTotalNumChars()));

    auto* peer = view->getPeer();
    // The dialog is a child of the view without a window of its own, so the keys go to the view's
    // peer, which hands them to the focused field.
    for (const auto c : juce::String ("Bridge"))
        peer->handleKeyPress (juce::KeyPress ((int) c, {}, c));
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    kelmora::test::dispatchPendingMessages();
    EXPECT_TRUE (folder().getChildFile ("Bridge.kmpreset").existsAsFile());
    // A file under the proposed name would mean that the typed letters never reached the field.
    EXPECT_FALSE (folder().getChildFile ("My preset.kmpreset").existsAsFile());
    EXPECT_EQ (view->saveDialog, nullptr);
    view->setLookAndFeel (nullptr);
}

namespace kelmora::test::main_view_presets_test
{
/** The colour most pixels of the area have: the fill that text and caret are drawn on. */
juce::Colour commonestColour (const juce::Image& image, juce::Rectangle<int> area)
{
    // Smoothed text edges spread over many rare shades, while the fill repeats one value, so the
    // highest count finds the fill. The map is ordered, so a tie goes to the lowest ARGB value.
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    const auto most = std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; });
    // For an empty area max_element returns end, which must not be read, so the result is
    // transparent black.
    return juce::Colour (most == counts.end() ? 0u : most->first);
}

// The proposed name in the Save dialog is selected, so that typing replaces it:
// in both palettes the selection stands out from the field and the selected
// name reads on it. Written as save-dialog-{dark,light}.png.
TEST_F (PresetFixture, TheSelectedNameInTheSaveDialogIsClearlyVisible)
{
    namespace theme = kelmora::ui::theme;
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    kelmora::ui::KelmoraLookAndFeel lnf { motion };
    view->setLookAndFeel (&lnf);
    DesktopMouse window (*view); // focus and the selection's look need a window
    for (bool light : { false, true })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        // The order matters: first the palette, then the look and feel's colours taken from it,
        // then the notice to the view, and only then a dialog, which is built in the new colours.
        theme::setPalette (light);
        lnf.applyPalette();
        view->sendLookAndFeelChange();
        view->showSaveDialog();
        auto* name = view->saveDialog->getTextEditor ("name");
        ASSERT_NE (name, nullptr);
        // Without a selection the fill measured below would be the field's own background, so the
        // test stops here.
        ASSERT_EQ (name->getHighlightedText(), "My preset");
        const auto field = name->createComponentSnapshot (name->getLocalBounds(), true, 1.0f);
        // The selection's fill, the field's own background, and the selected text on the fill.
        const auto textArea = name->getTextBounds ({ 0, name->getTotalNumChars() }).getBounds();
        const auto selection = commonestColour (field, textArea);
        // Four pixels in from the right edge at mid height is past the end of the short name, so
        // this is the field without text or selection.
        const auto background = kelmora::test::pixel (field, field.getWidth() - 4, field.getHeight() / 2);
        EXPECT_GE (kelmora::test::contrastRatio (selection, background), 1.5) << "the selection stands out";
        EXPECT_GE (kelmora::test::contrastIn (field, textArea), 4.5) << "the selected name reads";
        if (const char* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
            EXPECT_TRUE (kelmora::test::writePng (view->saveDialog->createComponentSnapshot (view->saveDialog->getLocalBounds(), true, 2.0f),
                                                  juce::File (dir).getChildFile (juce::String ("save-dialog-")
                                                                                 + (light ? "light" : "dark") + ".png")));
        // Each pass cancels its dialog and dispatches the result, so the next one opens a new
        // dialog in the other palette.
        view->saveDialog->exitModalState (0);
        kelmora::test::dispatchPendingMessages();
    }
    // The palette is shared by the whole process, so it goes back to dark for the tests that run
    // after this one.
    theme::setPalette (false);
    view->setLookAndFeel (nullptr);
}
} // namespace kelmora::test::main_view_presets_test
