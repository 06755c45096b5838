// One life of the standalone app without its window, which the processor tests start and
// kill: the processor as the app's window builds it (restored from the settings file when
// that holds a state), the app's autosave into that file, a take imported and its first
// note transposed as a user would, then the message loop until the process is killed.
//
//     tallowmere_standalone_life <settings file> <take file> <semitones>
//
// Prints "edited" once the edit is made; exits with 1 when the take does not load. With
// TALLOWMERE_LIFE_NO_COPY set, no working copy can be written (the state carries the take); with
// TALLOWMERE_LIFE_SYNC_HANGS set, every sync of the settings file waits for good (a disk that
// stopped answering), so that the process is killed in the middle of a save.

#include "processor/PluginProcessor.h"
#include "processor/StateAutosave.h"
#include "platform/WholeFileReplace.h"
#include "platform/WholeSavedSettings.h"

#include "support/MessagePump.h"

#include <cstdlib>
#include <iostream>
#include <optional>

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::cerr << "usage: tallowmere_standalone_life <settings file> <take file> <semitones>" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceLife;
    std::optional<kelmora::WholeFileReplace::SyncForTests> hangingSyncs;
    if (std::getenv ("TALLOWMERE_LIFE_SYNC_HANGS") != nullptr)
        hangingSyncs.emplace ([] (int) -> int
                              {
                                  for (;;)
                                      juce::Thread::sleep (1000);
                              });
    // Opened as the app opens its own: written only whole, by the autosave.
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    kelmora::WholeSavedSettings settings { juce::File (argv[1]), options };

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<KelmoraAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);

    // What JUCE's standalone holder does when it starts.
    juce::MemoryBlock saved;
    if (saved.fromBase64Encoding (settings.getValue (kelmora::StateAutosave::stateKey)) && saved.getSize() > 0)
        processor->setStateInformation (saved.getData(), (int) saved.getSize());

    kelmora::StateAutosave autosave ([&processor] { return processor.get(); }, settings);

    // The import as the workspace starts it; the session's own timer takes it from there.
    auto& session = processor->manualSession;
    if (std::getenv ("TALLOWMERE_LIFE_NO_COPY") != nullptr)
        session.workingCopyWriter = [] (const juce::File&, const juce::MemoryBlock&, const std::function<bool (float)>&)
        { return juce::Result::fail ("No space left on device"); };
    const juce::File take (argv[2]);
    if (session.checkImportFile (take).failed())
        return 1;
    session.startLoad (take, false);
    using State = kelmora::manual::ManualSession::State;
    kelmora::test::dispatchMessagesUntil ([&] { return session.state != State::analysing; }, 300000);
    const bool bound = session.state == State::ready || session.state == State::rendering; // the first render may run
    if (! bound || session.document.notes.getNumChildren() == 0)
    {
        std::cerr << "the take did not load: " << session.getStatusText() << std::endl;
        return 1;
    }

    session.document.transpose ({ session.document.getNote (0).id }, juce::String (argv[3]).getDoubleValue());
    session.documentChanged();
    std::cout << "edited" << std::endl;

    for (;;)
        kelmora::test::dispatchMessagesUntil ([] { return false; }, 60000);
}
