#include "manual/session/BackgroundJob.h"
#include "support/StrictXErrors.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
// Every test process runs with HOME, XDG_CONFIG_HOME and TMPDIR inside a folder
// of its own, made atomically: no test can read or write the real user's
// settings, presets or takes, and two processes that CTest starts at once never
// meet in one temporary folder.
std::filesystem::path makePrivateHome()
{
    auto pattern = (std::filesystem::temp_directory_path() / "tallowmere-tests-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();

    std::filesystem::path home (pattern);
    std::filesystem::create_directories (home / ".config");
    std::filesystem::create_directories (home / "tmp");
    setenv ("HOME", home.c_str(), 1);
    setenv ("TMPDIR", (home / "tmp").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    return home;
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = makePrivateHome();
    kelmora::test::StrictXErrors::install();
    kelmora::test::createWindowManagerAtoms();
    testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A job its owner let go of may still be ending, and may still use the folder.
    kelmora::manual::waitForJobThreads (10000);
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
