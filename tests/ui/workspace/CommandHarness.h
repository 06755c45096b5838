#pragma once

#include "WorkspaceHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kelmora::test
{
/**
    The workspace harness with its dialogs and menus caught: questions wait in `questions`
    until the test answers them, shown menus are kept with the button they were shown on,
    and the open chooser answers with `chosenFile` at once (recording what it was asked).
*/
struct CommandHarness : WorkspaceHarness
{
    struct Question
    {
        juce::String title, message, okText;
        std::function<void (int)> answer;
    };

    std::vector<Question> questions;
    std::vector<std::pair<juce::PopupMenu, juce::Component*>> shownMenus;
    std::vector<std::pair<juce::String, juce::String>> chooserAsks; // title, pattern
    juce::File chooserFolder;                                       // where the last chooser opened
    juce::File chosenFile;
    std::vector<std::pair<juce::String, juce::var>> settings;

    explicit CommandHarness (double takeSeconds = 10.0) : WorkspaceHarness (takeSeconds)
    {
        auto& w = *workspace;
        w.askToConfirm = [this] (const juce::String& title, const juce::String& message, const juce::String& okText,
                                 std::function<void (int)> answer)
        { questions.push_back ({ title, message, okText, std::move (answer) }); };
        w.showMenu = [this] (juce::PopupMenu menu, juce::Component& button) { shownMenus.emplace_back (std::move (menu), &button); };
        w.launchOpenChooser = [this] (const juce::String& title, const juce::File& folder, const juce::String& pattern,
                                      ui::ManualWorkspace::ChosenFile chosen)
        {
            chooserAsks.emplace_back (title, pattern);
            chooserFolder = folder;
            chosen (chosenFile);
        };
        w.roll.onSettingChanged = [this] (const juce::String& key, const juce::var& value) { settings.emplace_back (key, value); };
    }

    /** Answers the oldest open question: 1 the first button, 0 "Cancel". */
    void answer (int result)
    {
        ASSERT_FALSE (questions.empty());
        auto question = std::move (questions.front());
        questions.erase (questions.begin());
        question.answer (result);
    }

    /** A note edit the way a gesture makes one: one undo step, then the session hears of it. */
    void transposeNote (juce::int64 id, double semitones)
    {
        session.document.undoManager.beginNewTransaction ("Move pitch");
        session.document.transpose ({ id }, semitones);
        session.documentChanged();
    }
};
} // namespace kelmora::test
