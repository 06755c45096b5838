/*
 * Builds the preset menu and maps a chosen id back to a user file.
 */
#include "ui/main/PresetMenu.h"

namespace kelmora::ui
{
juce::PopupMenu PresetMenu::build (const presets::PresetManager& presets, const juce::Array<juce::File>& userFiles)
{
    const int current = presets.getCurrentPreset();
    const auto displayName = presets.getDisplayName();

    juce::PopupMenu menu;
    menu.addSectionHeader ("Factory");
    // Ids start at 1 because a popup menu returns 0 when it is dismissed.
    for (int i = 0; i < presets::PresetManager::kNumFactoryPresets; ++i)
        menu.addItem (i + 1, presets::PresetManager::factoryPresetName (i), true, i == current);

    if (! userFiles.isEmpty())
    {
        menu.addSectionHeader ("Yours");
        for (int n = 0; n < userFiles.size(); ++n)
        {
            const auto name = userFiles[n].getFileNameWithoutExtension();
            // A user file is ticked by name, and only while no factory preset is current (negative
            // index).
            menu.addItem (firstUserId + n, name, true, current < 0 && name == displayName);
        }
    }

    menu.addSeparator();
    menu.addItem (saveId, juce::String (juce::CharPointer_UTF8 ("Save current settings\xe2\x80\xa6")));
    menu.addItem (showFolderId, "Show presets folder");
    return menu;
}

int PresetMenu::userFileIndex (int id, int count)
{
    const int index = id - firstUserId;
    // With 3 files, 2002 gives 2, while 2003 and saveId give -1.
    return id >= firstUserId && index < count ? index : -1;
}
} // namespace kelmora::ui
