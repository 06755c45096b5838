#include "host/LoopbackHttpServer.h"
#include "processor/UpdateChecker.h"
#include "support/HomeSandbox.h"
#include "support/InvalidUtf8.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
using kelmora::test::HomeSandbox;
using kelmora::test::LoopbackHttpServer;
using kelmora::update::UpdateChecker;

constexpr juce::int64 day = 86'400'000;
constexpr juce::int64 startTime = 1'700'000'000'000; // some wall-clock time in ms

class UpdateCheckerFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (server.isListening()); }

    std::unique_ptr<UpdateChecker> makeChecker (const juce::String& address)
    {
        return std::make_unique<UpdateChecker> (address, kelmora::update::updateStateFile(),
                                                [this] { return now.load(); });
    }

    std::unique_ptr<UpdateChecker> makeChecker() { return makeChecker (server.address()); }

    void serveLatest (const juce::String& body, int status = 200, const juce::String& headers = {})
    {
        server.serve ("/version.json", { status, body, headers, 0 });
    }

    // Waits (bounded) until the running check has finished.
    static void waitForCheck (const UpdateChecker& checker)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20'000;
        while (checker.isChecking() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (2);
        ASSERT_FALSE (checker.isChecking()) << "the check did not finish";
    }

    static void checkNow (UpdateChecker& checker)
    {
        checker.checkIfDue (true);
        waitForCheck (checker);
    }

    // The state file as another instance would read it from disk.
    static juce::String storedValue (const juce::String& key)
    {
        juce::PropertiesFile onDisk (kelmora::update::updateStateFile(), kelmora::update::updateStateOptions());
        return onDisk.getValue (key);
    }

    static void writeState (const juce::String& key, const juce::String& value)
    {
        juce::PropertiesFile onDisk (kelmora::update::updateStateFile(), kelmora::update::updateStateOptions());
        onDisk.setValue (key, value);
        onDisk.getFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (onDisk.save());
    }

    HomeSandbox sandbox; // outlives every checker of a test
    LoopbackHttpServer server;
    std::atomic<juce::int64> now { startTime };
};

TEST_F (UpdateCheckerFixture, StoresTheNewestVersionInTheUserStateFile)
{
    EXPECT_EQ (kelmora::update::updateStateFile(),
               sandbox.appDataDirectory().getChildFile ("Orvane Audio/Kelmora Pro.update"));
    EXPECT_EQ (kelmora::update::updateStateOptions().getDefaultFile(), kelmora::update::updateStateFile());
    ASSERT_FALSE (kelmora::update::updateStateFile().exists());

    serveLatest (R"({"name": "Tallowmere", "latest": " 2.0 ", "notes": [1, 2]})");
    auto checker = makeChecker();
    EXPECT_TRUE (checker->isEnabled());
    checkNow (*checker);

    EXPECT_EQ (server.requestedPaths(), "/version.json");
    EXPECT_EQ (checker->latestVersion(), "2.0");
    EXPECT_EQ (storedValue ("latest"), "2.0");
    EXPECT_EQ (storedValue ("lastCheck"), juce::String (startTime));
    EXPECT_TRUE (juce::XmlDocument::parse (kelmora::update::updateStateFile()) != nullptr) << "stored as XML";
}

TEST_F (UpdateCheckerFixture, StoresAnOlderVersionAsTheServerNamesIt)
{
    writeState ("latest", "3.0");
    serveLatest (R"({"latest": "1.0.3"})");
    auto checker = makeChecker();
    checkNow (*checker);
    EXPECT_EQ (storedValue ("latest"), "1.0.3");
}

TEST_F (UpdateCheckerFixture, ReadsANumberAsText)
{
    serveLatest (R"({"latest": 2})");
    auto checker = makeChecker();
    checkNow (*checker);
    EXPECT_EQ (storedValue ("latest"), "2");
}

TEST_F (UpdateCheckerFixture, FailedChecksKeepTheLastGoodVersion)
{
    const juce::String good = R"({"latest": "9.9"})";
    const auto address = server.address();

    struct Case
    {
        const char* name;
        LoopbackHttpServer::Response response;
    };
    const Case cases[] = {
        { "status 404", { 404, good, {}, 0 } },
        { "status 500", { 500, good, {}, 0 } },
        { "status 204", { 204, {}, {}, 0 } },
        { "redirect", { 302, {}, "Location: " + address + "/moved.json\r\n", 0 } },
        { "not JSON", { 200, "latest=9.9", {}, 0 } },
        { "cut JSON", { 200, R"({"latest": "9.9")", {}, 0 } },
        { "JSON array", { 200, R"(["9.9"])", {}, 0 } },
        { "no latest member", { 200, R"({"version": "9.9"})", {}, 0 } },
        { "suffix", { 200, R"({"latest": "9.9-beta"})", {}, 0 } },
        { "five parts", { 200, R"({"latest": "9.9.9.9.9"})", {}, 0 } },
        { "seven digits", { 200, R"({"latest": "1234567"})", {}, 0 } },
        { "empty part", { 200, R"({"latest": "9..9"})", {}, 0 } },
        { "empty latest", { 200, R"({"latest": ""})", {}, 0 } },
        // Bytes that are not UTF-8 are no text: they never reach the JSON parser.
        { "not UTF-8", { 200, juce::String (juce::CharPointer_UTF8 ("{\"latest\": \"9.9\", \"x\": \"\xc0\xaf\"}")), {}, 0 } },
        { "cut inside a UTF-8 sequence", { 200, juce::String (juce::CharPointer_UTF8 ("{\"latest\": \"9.9\", \"x\": \"\xf4")), {}, 0 } },
        // The member lies beyond the first 4096 bytes, so the text read is cut JSON.
        { "body over 4096 bytes", { 200, R"({"padding": ")" + juce::String::repeatedString ("x", 4100) + R"(", "latest": "9.9"})", {}, 0 } },
    };

    server.serve ("/moved.json", { 200, good, {}, 0 });
    auto checker = makeChecker();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeState ("latest", "1.0.0");
        server.serve ("/version.json", c.response);
        const auto before = server.requestCount();

        now += day; // each case is due
        checkNow (*checker);

        EXPECT_EQ (server.requestCount(), before + 1) << "exactly one request, no redirect followed";
        EXPECT_EQ (storedValue ("latest"), "1.0.0");
        EXPECT_EQ (storedValue ("lastCheck"), juce::String (now.load())) << "a failed check still counts";
    }
    EXPECT_FALSE (server.requestedPaths().contains ("/moved.json"));
}

TEST_F (UpdateCheckerFixture, ReadsABodyOfExactly4096Bytes)
{
    const juce::String head = R"({"latest": "4.0", "padding": ")";
    const juce::String tail = R"("})";
    const auto body = head + juce::String::repeatedString ("x", 4096 - head.length() - tail.length()) + tail;
    ASSERT_EQ (body.getNumBytesAsUTF8(), 4096u);

    serveLatest (body);
    auto checker = makeChecker();
    checkNow (*checker);
    EXPECT_EQ (storedValue ("latest"), "4.0");
}

TEST_F (UpdateCheckerFixture, UnreachableServerFailsSilently)
{
    int closedPort = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        closedPort = probe.getBoundPort();
    }
    auto checker = makeChecker ("http://127.0.0.1:" + juce::String (closedPort));
    checkNow (*checker);
    EXPECT_TRUE (checker->latestVersion().isEmpty());
    EXPECT_EQ (storedValue ("lastCheck"), juce::String (startTime));
}

TEST_F (UpdateCheckerFixture, ChecksAtMostOncePer24Hours)
{
    serveLatest (R"({"latest": "2.0"})");
    auto checker = makeChecker();
    checkNow (*checker);
    ASSERT_EQ (server.requestCount(), 1);

    now = startTime + day - 1;
    checkNow (*checker);
    EXPECT_EQ (server.requestCount(), 1);
    EXPECT_EQ (storedValue ("lastCheck"), juce::String (startTime));

    now = startTime + day;
    checkNow (*checker);
    EXPECT_EQ (server.requestCount(), 2);
    EXPECT_EQ (storedValue ("lastCheck"), juce::String (startTime + day));
}

TEST_F (UpdateCheckerFixture, HonoursACheckMadeByAnotherInstance)
{
    serveLatest (R"({"latest": "2.0"})");
    auto checker = makeChecker();

    // Another process checked after this checker opened the state file.
    writeState ("lastCheck", juce::String (startTime - 1000));
    checkNow (*checker);
    EXPECT_EQ (server.requestCount(), 0);
}

TEST_F (UpdateCheckerFixture, ALastCheckInTheFutureDoesNotBlockChecks)
{
    writeState ("lastCheck", juce::String (startTime + 30 * day));
    serveLatest (R"({"latest": "2.0"})");
    auto checker = makeChecker();
    checkNow (*checker);
    EXPECT_EQ (server.requestCount(), 1);
    EXPECT_EQ (storedValue ("lastCheck"), juce::String (startTime));
}

// The state file is parsed as it is opened and before each check: one that is not UTF-8 is set
// aside unread, and the check goes ahead as after any damaged file.
TEST_F (UpdateCheckerFixture, AStateFileThatIsNotUtf8IsSetAsideAndTheCheckGoesAhead)
{
    serveLatest (R"({"latest": "2.0"})");
    const auto file = kelmora::update::updateStateFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto writeBytes = [&] (const kelmora::test::InvalidUtf8& bad)
    {
        const auto bytes = textWith (bad, "<PROPERTIES><VALUE name=\"lastCheck\" val=\"" + std::to_string (now.load())
                                              + "\"/><VALUE name=\"x\" val=\"@\"/></PROPERTIES>");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    };

    for (const auto& bad : kelmora::test::invalidUtf8Cases())
    {
        SCOPED_TRACE (bad.what);
        now += day;
        writeBytes (bad); // read as the checker opens it
        auto checker = makeChecker();
        auto before = server.requestCount();
        checkNow (*checker);
        EXPECT_EQ (server.requestCount(), before + 1);
        EXPECT_EQ (storedValue ("latest"), "2.0");

        now += day;
        writeBytes (bad); // read again before the next check
        before = server.requestCount();
        checkNow (*checker);
        EXPECT_EQ (server.requestCount(), before + 1);
        EXPECT_EQ (storedValue ("lastCheck"), juce::String (now.load()));
        EXPECT_TRUE (file.getSiblingFile (file.getFileName() + ".damaged").existsAsFile());
    }
}

TEST_F (UpdateCheckerFixture, DisabledChecksStartNothing)
{
    serveLatest (R"({"latest": "2.0"})");
    auto checker = makeChecker();
    checker->checkIfDue (false);
    EXPECT_FALSE (checker->isEnabled());
    EXPECT_FALSE (checker->isChecking());
    EXPECT_FALSE (kelmora::update::updateStateFile().exists());

    checkNow (*checker);
    EXPECT_TRUE (checker->isEnabled());
    EXPECT_EQ (server.requestCount(), 1);
}

TEST_F (UpdateCheckerFixture, OneCheckAtATime)
{
    server.serve ("/version.json", { 200, R"({"latest": "2.0"})", {}, 400 });
    auto checker = makeChecker();
    checker->checkIfDue (true);
    ASSERT_TRUE (checker->isChecking());

    now += 2 * day;
    checker->checkIfDue (true);
    waitForCheck (*checker);
    EXPECT_EQ (server.requestCount(), 1);
    EXPECT_EQ (storedValue ("lastCheck"), juce::String (startTime));
}

TEST_F (UpdateCheckerFixture, DestructionEndsARunningCheck)
{
    server.serve ("/version.json", { 200, R"({"latest": "2.0"})", {}, 300 });
    auto checker = makeChecker();
    checker->checkIfDue (true);

    // Destroy it while the server is still holding the answer back.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (server.requestCount() == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);
    ASSERT_EQ (server.requestCount(), 1);
    checker.reset();

    EXPECT_EQ (storedValue ("lastCheck"), juce::String (startTime));
}

TEST_F (UpdateCheckerFixture, AsksOnlyAUsableServer)
{
    // The version file is only ever fetched over https, or plain http on loopback;
    // a local file must never stand in for the server.
    const auto localFile = sandbox.home().getChildFile ("version.json");
    ASSERT_TRUE (localFile.replaceWithText (R"({"latest": "7.0"})"));

    for (const auto& address : { juce::String(), juce::String ("   "), localFile.getParentDirectory().getFullPathName(),
                                 juce::URL (localFile.getParentDirectory()).toString (false),
                                 "ftp://127.0.0.1:" + juce::String (server.port()) })
    {
        auto checker = makeChecker (address);
        checker->checkIfDue (true);
        EXPECT_FALSE (checker->isChecking()) << address;
        waitForCheck (*checker);
        EXPECT_TRUE (checker->latestVersion().isEmpty()) << address;
    }
    EXPECT_FALSE (kelmora::update::updateStateFile().exists());
    EXPECT_EQ (server.requestCount(), 0);
}

/** The ids of this process's threads. */
std::set<juce::String> threadIds()
{
    std::set<juce::String> ids;
    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        ids.insert (entry.getFileName());
    return ids;
}

/** Holds each of the given threads up for 0.8 s, as a loaded machine may keep a thread
    off the processor; returns once the signals are sent. */
void holdUp (const std::set<juce::String>& threads)
{
    struct sigaction slow {};
    slow.sa_handler = [] (int)
    {
        const timespec pause { 0, 800'000'000 };
        nanosleep (&pause, nullptr);
    };
    sigaction (SIGUSR2, &slow, nullptr);
    for (const auto& id : threads)
        syscall (SYS_tgkill, getpid(), id.getIntValue(), SIGUSR2);
}

// A host closes the plug-in's window (the last one lets the checker go) on a loaded
// machine: a thread of the checker may take longer to end than a thread pool waits
// (half a second) before it kills the thread, which aborts the whole host.
TEST_F (UpdateCheckerFixture, GoesWithoutKillingAThreadThatIsSlowToEnd)
{
    serveLatest (R"({"latest": "2.0"})");
    for (const bool checked : { false, true })
    {
        SCOPED_TRACE (checked ? "after a check" : "before any check");
        now += 2 * day;
        const auto before = threadIds();
        auto checker = makeChecker();
        if (checked)
            checkNow (*checker);
        std::set<juce::String> started;
        for (const auto& id : threadIds())
            if (before.count (id) == 0)
                started.insert (id);
        holdUp (started);
        checker.reset(); // the old pool killed its held-up thread here, and the kill aborted
        juce::Thread::sleep (900);
        signal (SIGUSR2, SIG_DFL);
    }
    EXPECT_EQ (storedValue ("latest"), "2.0");
}

std::atomic<int> checkThreadsEnded { 0 };

/** The end of a check's thread on a loaded machine: it comes a while after the check is done. */
void endSlowly()
{
    juce::Thread::sleep (300);
    ++checkThreadsEnded;
}

// Run in a process of their own (gtest runs these suites first): a std::thread replaced while it
// can still be joined ends the process with "terminate called without an active exception",
// which here fails this test instead of ending the test program.
class UpdateCheckerDeathTest : public UpdateCheckerFixture
{
};

// The plug-in stays open for days: each day's check runs on the checker of the day before,
// whose thread is slow to end. The next check joins it before it starts: it neither replaces
// it while it can still be joined nor leaves it running.
TEST_F (UpdateCheckerDeathTest, EachCheckJoinsThePreviousChecksThread)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe"); // the server's thread runs in the child too
    constexpr int checks = 3;
    serveLatest (R"({"latest": "2.0"})");
    const auto checkAfterCheck = [this]
    {
        UpdateChecker::setThreadEndForTests (endSlowly);
        auto checker = makeChecker();
        for (int check = 0; check < checks; ++check)
        {
            now += day;
            checker->checkIfDue (true);
            if (checkThreadsEnded.load() != check)
            {
                std::cerr << "a check started while the previous check's thread still ran" << std::endl;
                std::_Exit (1);
            }
            const auto deadline = juce::Time::getMillisecondCounter() + 20'000;
            while (checker->isChecking() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (2);
        }
        checker.reset();
        UpdateChecker::setThreadEndForTests (nullptr);
        if (checkThreadsEnded.load() != checks || server.requestCount() != checks)
        {
            std::cerr << "checks made: " << server.requestCount() << ", threads ended: " << checkThreadsEnded.load()
                      << ", of " << checks << std::endl;
            std::_Exit (2);
        }
        std::_Exit (0);
    };
    EXPECT_EXIT (checkAfterCheck(), ::testing::ExitedWithCode (0), "");
}

TEST (UpdateCheckerShared, IsOneObjectForTheProcess)
{
    HomeSandbox sandbox;
    juce::SharedResourcePointer<UpdateChecker> first;
    juce::SharedResourcePointer<UpdateChecker> second;
    EXPECT_EQ (&first.get(), &second.get());
    EXPECT_TRUE (first->isEnabled());
}

} // namespace
