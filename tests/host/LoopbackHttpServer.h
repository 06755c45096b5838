#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>

namespace kelmora::test
{

/**
    A tiny HTTP/1.1 server on 127.0.0.1 for tests: it answers each request with the
    canned response of its path (404 for unknown paths) and closes the connection.
    Listens on a free port chosen by the system; only the loopback address, and every
    wait is bounded so that a broken client cannot hang the suite.
*/
class LoopbackHttpServer final : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::String body;
        juce::String extraHeaders; // each line ending in \r\n
        int delayMs = 0;           // wait before answering
    };

    LoopbackHttpServer() : juce::Thread ("loopback http")
    {
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~LoopbackHttpServer() override
    {
        stopThread (5000); // the accept loop polls every 50 ms
        listener.close();
    }

    bool isListening() const { return isThreadRunning(); }
    int port() const { return listener.getBoundPort(); }
    juce::String address() const { return "http://127.0.0.1:" + juce::String (port()); }

    void serve (const juce::String& path, Response response)
    {
        const std::lock_guard lock (mutex);
        routes[path] = std::move (response);
    }

    /** Requests answered so far, and the paths asked for (space separated). */
    int requestCount() const { return requests.load(); }
    juce::String requestedPaths() const
    {
        const std::lock_guard lock (mutex);
        return paths.trim();
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 50) != 1)
                continue;

            if (std::unique_ptr<juce::StreamingSocket> client { listener.waitForNextConnection() })
                answer (*client);
        }
    }

    void answer (juce::StreamingSocket& client)
    {
        const auto path = readRequestPath (client);
        if (path.isEmpty())
            return;

        Response response { 404, "not found", {}, 0 };
        {
            const std::lock_guard lock (mutex);
            paths << path << ' ';
            if (const auto found = routes.find (path); found != routes.end())
                response = found->second;
        }
        ++requests;

        if (response.delayMs > 0)
            wait (response.delayMs);

        const auto body = response.body.toStdString();
        const auto head = "HTTP/1.1 " + juce::String (response.status) + " Canned\r\n"
                          + "Content-Type: application/json\r\n"
                          + "Content-Length: " + juce::String ((int) body.size()) + "\r\n"
                          + response.extraHeaders + "Connection: close\r\n\r\n";
        const auto raw = head.toStdString() + body;
        client.write (raw.data(), (int) raw.size());
    }

    // The path of the request line, reading the headers for at most 2 s.
    static juce::String readRequestPath (juce::StreamingSocket& client)
    {
        juce::MemoryOutputStream received;
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        char buffer[1024];

        while (! received.toString().contains ("\r\n\r\n") && juce::Time::getMillisecondCounter() < deadline)
        {
            if (client.waitUntilReady (true, 50) != 1)
                continue;
            const auto got = client.read (buffer, (int) sizeof (buffer), false);
            if (got <= 0)
                break;
            received.write (buffer, (size_t) got);
        }

        // "GET /version.json HTTP/1.1"
        return received.toString().upToFirstOccurrenceOf ("\r\n", false, false)
            .fromFirstOccurrenceOf (" ", false, false)
            .upToFirstOccurrenceOf (" ", false, false);
    }

    juce::StreamingSocket listener;
    mutable std::mutex mutex;
    std::map<juce::String, Response> routes;
    juce::String paths;
    std::atomic<int> requests { 0 };
};

} // namespace kelmora::test
