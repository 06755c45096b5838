#include "processor/UpdateChecker.h"

#include "platform/DataFolders.h"
#include "platform/Utf8Text.h"
#include "processor/UpdateVersion.h"

#include <system_error>

// The update server is chosen when the program is built; without one no check is made.
#ifndef TALLOWMERE_UPDATE_SERVER
 #define TALLOWMERE_UPDATE_SERVER ""
#endif

namespace kelmora::update
{
namespace
{
constexpr juce::int64 checkIntervalMs = 86'400'000; // 24 hours
constexpr int connectionTimeoutMs = 8000;
constexpr int maxBodyBytes = 4096;
const char* const lastCheckKey = "lastCheck";
const char* const latestKey = "latest";
std::atomic<void (*)()> threadEndForTests { nullptr };

// Version data is fetched over TLS; plain http is accepted only on this machine's
// loopback address (local test servers), where nobody on the path can alter it.
bool isUsableServer (const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    const auto host = url.getDomain().upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if (host.isEmpty())
        return false;
    if (scheme == "https")
        return true;
    return scheme == "http" && (host == "127.0.0.1" || host == "localhost");
}

juce::String versionFileAddressFor (juce::String serverAddress)
{
    serverAddress = serverAddress.trim();
    while (serverAddress.endsWithChar ('/'))
        serverAddress = serverAddress.dropLastCharacters (1);

    const juce::URL url (serverAddress + "/version.json");
    return serverAddress.isNotEmpty() && isUsableServer (url) ? url.toString (false) : juce::String();
}

// The "latest" member of a JSON text as trimmed text, or empty when the text is not
// a JSON object with that member.
juce::String latestMemberOf (const juce::String& text)
{
    const auto json = juce::JSON::parse (text);
    return json["latest"].toString().trim();
}
/** The state file to open: one whose bytes are not UTF-8 is set aside first, as the parser
    would read past them; none (nothing read, nothing saved) when it cannot be moved. */
juce::File readableStateFile (const juce::File& file)
{
    bool readable = true;
    setAsideUnlessUtf8 (file, readable);
    return readable ? file : juce::File();
}
} // namespace

juce::File updateStateFile()
{
    return companyDataFolder().getChildFile ("Kelmora Pro.update");
}

juce::PropertiesFile::Options updateStateOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kelmora Pro";
    options.filenameSuffix = ".update";
    options.folderName = propertiesFolderName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

UpdateChecker::UpdateChecker()
    : UpdateChecker (TALLOWMERE_UPDATE_SERVER, updateStateFile(), [] { return juce::Time::currentTimeMillis(); })
{
}

UpdateChecker::UpdateChecker (juce::String serverAddress,
                              const juce::File& stateFile,
                              std::function<juce::int64()> now)
    : versionFileAddress (versionFileAddressFor (std::move (serverAddress))),
      currentTimeMs (std::move (now)),
      state (readableStateFile (stateFile), updateStateOptions())
{
}

UpdateChecker::~UpdateChecker()
{
    stopping.store (true);
    if (checkThread.joinable())
        checkThread.join();
}

void UpdateChecker::checkIfDue (bool shouldCheck)
{
    enabled.store (shouldCheck);
    if (! shouldCheck || versionFileAddress.isEmpty())
        return;

    if (checking.exchange (true))
        return; // a check is running

    // Another instance or process may have checked meanwhile (and the file must still be UTF-8).
    if (readableStateFile (state.getFile()) != juce::File())
        state.reload();
    const auto lastCheck = state.getValue (lastCheckKey).getLargeIntValue();
    const auto now = currentTimeMs();

    // A time in the future can only come from a clock that was set back or a damaged
    // file; it must not silence the checks until that time comes.
    const bool checkedRecently = lastCheck <= now && now - lastCheck < checkIntervalMs;
    if (checkedRecently)
    {
        checking.store (false);
        return;
    }

    // The check counts as made when it starts, so a failing server is asked once a day.
    state.setValue (lastCheckKey, juce::String (now));
    saveState();

    // The previous check has cleared `checking`, so its thread is past its work and ending.
    if (checkThread.joinable())
        checkThread.join();
    try
    {
        checkThread = std::thread ([this] { runCheck(); });
    }
    catch (const std::system_error&)
    {
        checking.store (false); // no thread to be had: this check is skipped
    }
}

void UpdateChecker::runCheck()
{
    juce::Thread::setCurrentThreadName ("Tallowmere update");

    const auto latest = fetchLatest();
    if (latest.isNotEmpty())
    {
        state.setValue (latestKey, latest);
        saveState();
    }

    checking.store (false);
    if (auto* atEnd = threadEndForTests.load())
        atEnd();
}

juce::String UpdateChecker::fetchLatest() const
{
    int status = 0;
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (connectionTimeoutMs)
                             .withNumRedirectsToFollow (0)
                             .withStatusCode (&status);

    const auto stream = juce::URL (versionFileAddress).createInputStream (options);
    if (stream == nullptr || status != 200)
        return {};

    // Read no more than the limit, and stop early when the checker is going away.
    juce::MemoryBlock body;
    char chunk[1024];
    while (static_cast<int> (body.getSize()) < maxBodyBytes)
    {
        if (stopping.load())
            return {};

        const auto wanted = juce::jmin (static_cast<int> (sizeof (chunk)), maxBodyBytes - static_cast<int> (body.getSize()));
        const auto got = stream->read (chunk, wanted);
        if (got <= 0)
            break;
        body.append (chunk, static_cast<size_t> (got));
    }

    const auto latest = latestMemberOf (utf8Text (body.getData(), body.getSize()));
    return parts (latest).isEmpty() ? juce::String() : latest;
}

bool UpdateChecker::saveState()
{
    state.getFile().getParentDirectory().createDirectory();
    return state.save();
}

bool UpdateChecker::isUsableServer (const juce::String& serverAddress)
{
    return versionFileAddressFor (serverAddress).isNotEmpty();
}

bool UpdateChecker::isEnabled() const { return enabled.load(); }
bool UpdateChecker::isChecking() const { return checking.load(); }
juce::String UpdateChecker::latestVersion() const { return state.getValue (latestKey); }

void UpdateChecker::setThreadEndForTests (void (*atEnd)())
{
    threadEndForTests.store (atEnd);
}

} // namespace kelmora::update
