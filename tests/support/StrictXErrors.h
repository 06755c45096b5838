#pragma once

#include <atomic>

namespace kelmora::test
{
/**
    The test programs' X error handler, as strict as a host whose handler ends the program on
    any X error (Ardour's does, and so does Xlib's default): an error that reaches it fails the
    running test, saying what it was and on whose connection. Save one, the framework's own:
    its focus check walks up from the window that has the keyboard focus, which on the test
    display may be another test program's window and go away between two of its requests.

    A test that provokes errors on purpose counts them in an Expected scope instead.
*/
class StrictXErrors
{
public:
    /** Once, at the start of the program, before any window opens. */
    static void install();

    /** While it lives, errors are counted, not failed. One at a time. */
    class Expected
    {
    public:
        Expected();
        ~Expected();
        int count() const { return seen.load(); }

    private:
        friend class StrictXErrors;
        std::atomic<int> seen { 0 };
    };

private:
    static std::atomic<Expected*> expected;
};
} // namespace kelmora::test
