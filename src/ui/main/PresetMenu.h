#pragma once

#include "processor/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The preset bar's menu: the factory presets (ids 1..10), the user's preset
    files, "Save current settings…" and "Show presets folder". User files take
    ids from firstUserId upward, above every fixed item, so no number of files
    can make an id stand for two things. Message thread.
*/
class PresetMenu
{
public:
    static constexpr int saveId = 1000;
    static constexpr int showFolderId = 1001;
    static constexpr int firstUserId = 2000;

    /** The menu for these user files (in this order), ticked as the presets are now. */
    static juce::PopupMenu build (const presets::PresetManager& presets, const juce::Array<juce::File>& userFiles);

    /** The index of the user file an id stands for among count files, or -1. */
    static int userFileIndex (int id, int count);
};
} // namespace kelmora::ui
