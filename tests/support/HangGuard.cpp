/*
 * Starts a watcher thread that sleeps until the destructor disarms it or the limit passes; in the
 * second case it prints what hung and ends the process with exit code 3.
 */
#include "support/HangGuard.h"

#include <cstdio>
#include <cstdlib>

namespace kelmora::test
{
HangGuard::HangGuard (std::string whatItGuards, std::chrono::seconds limit) : what (std::move (whatItGuards))
{
    watcher = std::thread ([this, limit]
                           {
                               std::unique_lock<std::mutex> held (lock);
                               // The predicate also covers a guard that is disarmed before the
                               // watcher begins to wait.
                               if (wake.wait_for (held, limit, [this] { return disarmed; }))
                                   return;
                               // The hung step holds threads that a normal exit would wait for.
                               std::fprintf (stderr, "\nHANG: %s did not end within %d s\n", what.c_str(),
                                             (int) limit.count());
                               std::fflush (stderr);
                               std::_Exit (3);
                           });
}

HangGuard::~HangGuard()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        disarmed = true;
    }
    wake.notify_all();
    // The watcher uses the members, so it must end before they are destroyed.
    watcher.join();
}
} // namespace kelmora::test
