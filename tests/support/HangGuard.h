#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kelmora::test
{
/**
    Ends the test process with a message when a step that should end does not:
    a hang then fails its test (and CTest reports it) instead of running until
    the suite's timeout. Meant for generous limits (tens of seconds), never as a
    timer. Leaving the scope disarms it.
*/
class HangGuard
{
public:
    HangGuard (std::string what, std::chrono::seconds limit);
    ~HangGuard();

    HangGuard (const HangGuard&) = delete;
    HangGuard& operator= (const HangGuard&) = delete;

private:
    std::string what;
    std::mutex lock;
    std::condition_variable wake;
    bool disarmed = false;
    std::thread watcher;
};
} // namespace kelmora::test
