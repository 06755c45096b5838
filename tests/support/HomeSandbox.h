#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace kelmora::test
{
/**
    Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for its
    lifetime, so that code reading or writing settings, presets or takes
    starts from an empty home. The previous values come back (or stay unset)
    and the folder is deleted on destruction. Sandboxes nest in stack order.
    Changes the process environment: test thread only, not while other
    threads read HOME.
*/
class HomeSandbox
{
public:
    HomeSandbox();
    ~HomeSandbox();

    /** The temporary home folder. */
    juce::File home() const { return folder; }

    /** Where the application data lives inside the sandbox (the ~/.config equivalent, created). */
    juce::File appDataDirectory() const { return folder.getChildFile (".config"); }

    HomeSandbox (const HomeSandbox&) = delete;
    HomeSandbox& operator= (const HomeSandbox&) = delete;

private:
    juce::File folder;
    std::optional<std::string> previousHome, previousConfigHome;
};
} // namespace kelmora::test
