/*
 * Chooses the command key's name at compile time, per platform.
 */
#include "ui/theme/KeyNames.h"

namespace kelmora::ui::theme
{
juce::String commandKey()
{
#if JUCE_MAC
    return "Cmd";
#else
    return "Ctrl";
#endif
}
} // namespace kelmora::ui::theme
