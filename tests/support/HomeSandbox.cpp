/*
 * Redirects two environment variables to a fresh folder and puts them back on destruction. The
 * earlier values are read in the initialiser list, before either is overwritten.
 */
#include "support/HomeSandbox.h"

#include "support/ScratchFolder.h"

#include <cstdlib>

namespace kelmora::test
{
namespace
{
// Copies the text, since a later setenv can invalidate getenv's pointer, and keeps unset apart
// from empty.
std::optional<std::string> readVariable (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

void restoreVariable (const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv (name, value->c_str(), 1);
    else
        unsetenv (name);
}
} // namespace

HomeSandbox::HomeSandbox()
    : folder (ScratchFolder::makeUniqueFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), "tallowmere-home")),
      previousHome (readVariable ("HOME")),
      previousConfigHome (readVariable ("XDG_CONFIG_HOME"))
{
    appDataDirectory().createDirectory();
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", appDataDirectory().getFullPathName().toRawUTF8(), 1);
}

HomeSandbox::~HomeSandbox()
{
    restoreVariable ("HOME", previousHome);
    restoreVariable ("XDG_CONFIG_HOME", previousConfigHome);
    // Deleted last, once neither variable points into it.
    folder.deleteRecursively();
}
} // namespace kelmora::test
