#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <thread>

namespace kelmora::update
{

/** The update state file: "Orvane Audio/Kelmora Pro.update" in the user's
    configuration folder. */
juce::File updateStateFile();

/** Options of the update state file: XML, saved 3000 ms after a change. */
juce::PropertiesFile::Options updateStateOptions();

/**
    Looks at most once per 24 hours whether a newer version has been published.

    It fetches "/version.json" from the update server, whose address is a setting of
    the build, and keeps the version the file names ("latest") in a small state file
    shared by every instance on the user account. The downloaded text is only parsed
    as JSON; nothing of it is run. Every failure is silent and leaves "latest" as it
    was. One checker serves the process: hold it through
    juce::SharedResourcePointer<UpdateChecker>.

    Threads: construction, destruction, checkIfDue and latestVersion on the message
    thread; the check itself on a thread of its own that ends with the check and
    writes "latest" under the state file's lock. isEnabled and isChecking on any thread.
*/
class UpdateChecker
{
public:
    /** The build's update server and the user's state file. */
    UpdateChecker();

    /** serverAddress: base URL without the file name, "https://host[:port]" (plain
        http only on the loopback address). An empty or unusable address disables the
        checks. now gives the wall-clock time in ms since 1970 (UTC). */
    UpdateChecker (juce::String serverAddress,
                   const juce::File& stateFile,
                   std::function<juce::int64()> now);

    /** Whether checks can be made against this server address (the rules of the
        constructor's serverAddress). Any thread. */
    static bool isUsableServer (const juce::String& serverAddress);

    /** Asks a running check to stop and waits for it (it stops at its next read, or
        when the connection gives up), then closes the state file. Never kills the
        check's thread: a killed thread aborts the host. */
    ~UpdateChecker();

    /** Records enabled and, when enabled, starts a check unless one runs or the
        last one started less than 24 hours ago. Message thread. */
    void checkIfDue (bool enabled);

    /** The last value passed to checkIfDue (true before the first call). */
    bool isEnabled() const;

    /** A check is running. */
    bool isChecking() const;

    /** The newest version the server named, empty when none is known yet. */
    juce::String latestVersion() const;

    /** Tests put here what a check's thread does last, once the check is done (a pause, as a
        loaded machine may keep a thread off the processor); null: nothing. Any thread. */
    static void setThreadEndForTests (void (*atEnd)());

private:
    void runCheck();
    juce::String fetchLatest() const;
    bool saveState();

    const juce::String versionFileAddress; // empty: checks disabled
    const std::function<juce::int64()> currentTimeMs;

    juce::PropertiesFile state;
    std::atomic<bool> checking { false };
    std::atomic<bool> enabled { true };
    std::atomic<bool> stopping { false };
    std::thread checkThread; // the last check's; joined before the next one starts and at destruction

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};

} // namespace kelmora::update
