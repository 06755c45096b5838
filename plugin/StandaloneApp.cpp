// The standalone application: JUCE's plug-in window and audio device handling,
// with what a Linux desktop expects of an app. Its own settings live beside the
// company's other files; the window says plainly when no audio device could be
// opened; without a display it says so on one line and fails instead of
// crashing; SIGTERM (a session manager at logout) and SIGINT quit the way the
// close button does, keeping the plug-in's state, which is also saved a few seconds
// after every change, so that a crash loses little.

// Before JUCE's plug-in headers, which define Component as a macro.
#include "ui/main/FileChooserKeys.h"
#include "ui/theme/Popups.h"

#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "platform/DataFolders.h"
#include "processor/StateFile.h"
#include "platform/WholeSavedSettings.h"
#include "ui/main/UserSettingsOpener.h"
#include "processor/StateAutosave.h"

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr const char* kNoDeviceNotice = "No audio device could be opened. Choose one under Options.";

/** The app's own properties file (window place, audio device, last plug-in state). */
juce::PropertiesFile::Options standaloneSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.folderName = kelmora::propertiesFolderName();
    options.osxLibrarySubFolder = "Application Support";
    // Saved by the app's autosave and at the quit, never a few seconds after any change.
    options.millisecondsBeforeSaving = -1;
    return options;
}

//==============================================================================
/** JUCE's plug-in window with a notice over its top edge while no audio device is open, and
    state choosers that the keyboard drives and that give the keys back to the editor. */
class StandaloneWindow final : public juce::StandaloneFilterWindow,
                               private juce::ChangeListener,
                               private juce::FocusChangeListener
{
public:
    explicit StandaloneWindow (juce::PropertySet* settings)
        : juce::StandaloneFilterWindow (JucePlugin_Name,
                                        juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                            juce::ResizableWindow::backgroundColourId),
                                        settings, false)
    {
        notice.setText (kNoDeviceNotice, juce::dontSendNotification);
        notice.setJustificationType (juce::Justification::centred);
        notice.setColour (juce::Label::backgroundColourId, juce::Colour (0xffb3261e));
        notice.setColour (juce::Label::textColourId, juce::Colours::white);
        Component::addChildComponent (notice); // JUCE's plug-in headers define Component as juce::Component

        getDeviceManager().addChangeListener (this);
        showDeviceState();
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ~StandaloneWindow() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        chooserKeys = nullptr;
        getDeviceManager().removeChangeListener (this);
        // A state file being written is finished, however long a slow disk takes: the pool's own
        // end would stop its thread after a few seconds and leave the save undone.
        while (stateFiles.getNumJobs() > 0)
            juce::Thread::sleep (10);
    }

    /** Quits the way the app does, which keeps the app's own state (JUCE's window would save another). */
    void closeButtonPressed() override
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        const auto content = getContentComponentBorder().subtractedFrom (getLocalBounds());
        notice.setBounds (content.withHeight (std::min (28, content.getHeight())));
        notice.toFront (false);
    }

private:
    void globalFocusChanged (Component* focused) override
    {
        if (auto* editor = getAudioProcessor() != nullptr ? getAudioProcessor()->getActiveEditor() : nullptr)
            if (focused != nullptr && editor->isParentOf (focused))
                lastFocusInEditor = focused;
    }

    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem,
        loadStateItem,
        resetStateItem
    };

    /** JUCE's Options menu, whose state items write the file whole and say why when they cannot
        (JUCE's own would put a cut-off file in place of the old one on a full disk), and whose
        choosers are taken over for the keyboard. */
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveStateItem, TRANS ("Save current state..."));
        menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetStateItem, TRANS ("Reset to default state"));

        Component::SafePointer<StandaloneWindow> self (this);
        menu.showMenuAsync (juce::PopupMenu::Options(), [self] (int result)
                            {
                                if (self != nullptr && result != 0)
                                    self->chooseMenuItem (result);
                            });
    }

    void chooseMenuItem (int item)
    {
        if (item == saveStateItem || item == loadStateItem)
            chooseStateFile (item == saveStateItem);
        else
            handleMenuResult (item);
    }

    void chooseStateFile (bool save)
    {
        // The Options button holds the keys now: they go back to what held them in the editor.
        auto* editor = getAudioProcessor() != nullptr ? getAudioProcessor()->getActiveEditor() : nullptr;
        chooserKeys = editor != nullptr ? std::make_unique<kelmora::ui::FileChooserKeys> (*editor, lastFocusInEditor.get()) : nullptr;
        auto& holder = *pluginHolder;
        stateChooser = std::make_unique<juce::FileChooser> (save ? TRANS ("Save current state") : TRANS ("Load a saved state"),
                                                            holder.getLastFile());
        const auto chooserFlags = juce::FileBrowserComponent::canSelectFiles
                           | (save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                                   : juce::FileBrowserComponent::openMode);
        Component::SafePointer<StandaloneWindow> self (this);
        stateChooser->launchAsync (chooserFlags, [self, save] (const juce::FileChooser& chooser)
                                   {
                                       if (self != nullptr && self->chooserKeys != nullptr)
                                           self->chooserKeys->giveKeysBack(); // a desktop dialog program is only seen to finish
                                       const auto file = chooser.getResult();
                                       if (self == nullptr || file == juce::File() || self->pluginHolder->processor == nullptr)
                                           return;
                                       self->pluginHolder->setLastFile (chooser);
                                       if (save)
                                           self->saveState (file);
                                       else
                                           self->loadState (file);
                                   });
        if (chooserKeys != nullptr)
            chooserKeys->takeOverLaunchedDialog();
    }

    // The state carries the take: its file is written and read on a worker, not here.
    void saveState (const juce::File& file)
    {
        auto state = std::make_shared<juce::MemoryBlock>();
        pluginHolder->processor->getStateInformation (*state);
        Component::SafePointer<StandaloneWindow> self (this);
        stateFiles.addJob ([self, file, state]
                           {
                               const auto written = kelmora::StateFile::write (file, *state);
                               juce::MessageManager::callAsync ([self, written]
                                                                {
                                                                    if (self != nullptr && written.failed())
                                                                        self->warn (TRANS ("Error whilst saving"), written);
                                                                });
                           });
    }

    void loadState (const juce::File& file)
    {
        Component::SafePointer<StandaloneWindow> self (this);
        stateFiles.addJob ([self, file]
                           {
                               auto state = std::make_shared<juce::MemoryBlock>();
                               const auto read = kelmora::StateFile::read (file, *state);
                               juce::MessageManager::callAsync ([self, read, state]
                                                                {
                                                                    if (self == nullptr || self->pluginHolder->processor == nullptr)
                                                                        return;
                                                                    if (read.failed())
                                                                        self->warn (TRANS ("Error whilst loading"), read);
                                                                    else
                                                                        self->pluginHolder->processor->setStateInformation (
                                                                            state->getData(), (int) state->getSize());
                                                                });
                           });
    }

    void warn (const juce::String& title, const juce::Result& failure)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, failure.getErrorMessage(), {}, this);
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { showDeviceState(); }

    void showDeviceState()
    {
        const bool noDevice = getDeviceManager().getCurrentAudioDevice() == nullptr;
        if (noDevice && ! notice.isVisible())
            std::cerr << JucePlugin_Name << ": " << kNoDeviceNotice << std::endl;

        notice.setVisible (noDevice);
        notice.toFront (false);
    }

    juce::Label notice;
    juce::WeakReference<Component> lastFocusInEditor;
    std::unique_ptr<kelmora::ui::FileChooserKeys> chooserKeys;
    std::unique_ptr<juce::FileChooser> stateChooser;
    juce::ThreadPool stateFiles { 1 }; // last: the window waits for its writes before it goes
};

//==============================================================================
/** Turns SIGTERM and SIGINT into a quit request on the message thread. */
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequest)
    {
        if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        writeEnd = pipeEnds[1];
        juce::LinuxEventLoop::registerFdCallback (pipeEnds[0],
                                                  [request = std::move (onQuitRequest)] (int fd)
                                                  {
                                                      char drained[16];
                                                      while (::read (fd, drained, sizeof (drained)) > 0) {}
                                                      request();
                                                  });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : { SIGTERM, SIGINT })
            sigaction (signal, &action, nullptr);
    }

    ~QuitSignals()
    {
        if (writeEnd < 0)
            return;

        for (const int signal : { SIGTERM, SIGINT })
            std::signal (signal, SIG_DFL);
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
        writeEnd = -1;
        ::close (pipeEnds[0]);
        ::close (pipeEnds[1]);
    }

private:
    // Only async-signal-safe work here: one byte into the pipe wakes the message loop.
    static void onSignal (int)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);
    }

    static inline volatile std::sig_atomic_t writeEnd = -1;
    int pipeEnds[2] { -1, -1 };
};

//==============================================================================
class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // A damaged settings file (bytes that are not UTF-8 are never parsed) is kept beside
        // the new one; one that cannot be moved is left alone and the app starts on defaults.
        auto opened = kelmora::ui::openUserSettings (standaloneSettingsOptions());
        settings = std::move (opened.file);
        settingsSetAside = opened.setAside;
        if (settingsSetAside != juce::File())
            std::cerr << JucePlugin_Name << ": the settings file could not be read and was kept as "
                      << settingsSetAside.getFullPathName() << std::endl;
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Without an X display JUCE finds no screen to put the window on.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::cerr << JucePlugin_Name << ": no display to open the window on (is DISPLAY set?)" << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
        window = std::make_unique<StandaloneWindow> (settings.get());
        window->setVisible (true);
        autosave = std::make_unique<kelmora::StateAutosave> (
            [this] { return window != nullptr ? window->pluginHolder->processor.get() : nullptr; },
            *settings);
        if (settingsSetAside != juce::File())
            saySettingsWereSetAside();
    }

    void shutdown() override
    {
        quitSignals = nullptr;
        // The last state taken is written first, however long a slow disk takes. The copies the
        // settings name stay held until their last write below (the audio device's state is saved
        // as the window goes): no sweep elsewhere removes them meanwhile.
        if (autosave != nullptr)
            autosave->finishWrites();
        const auto held = autosave != nullptr ? autosave->copiesTheSettingsMayName()
                                              : std::vector<std::shared_ptr<const kelmora::manual::WorkingCopyLease>>();
        autosave = nullptr; // before the processor it listens to
        window = nullptr;
        if (const auto saved = settings->saveWholeIfNeeded(); saved.failed())
            std::cerr << JucePlugin_Name << ": the settings were not saved: " << saved.getErrorMessage() << std::endl;
    }

    /** The close button, the window manager, SIGTERM and SIGINT: keep the state, then quit. */
    void systemRequestedQuit() override
    {
        // The app's own state, which names the take's working copy (JUCE's holder would save the
        // take's bytes); written on its queue, which the app waits for as it ends.
        if (autosave != nullptr)
            autosave->saveNow();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
            return;
        }
        quit();
    }

private:
    /** On screen, over the window: the last state is gone, and where the unreadable file was kept. */
    void saySettingsWereSetAside()
    {
        const auto alert = kelmora::ui::settingsSetAsideAlert (
            "The app's settings file could not be read, so the app starts on its default settings, "
            "without its last state.",
            settingsSetAside);
        juce::MessageManager::callAsync ([shown = Component::SafePointer<StandaloneWindow> (window.get()), alert]
                                         {
                                             if (shown == nullptr)
                                                 return;
                                             // In the editor's look, as the editor's own alerts.
                                             auto* processor = shown->pluginHolder->processor.get();
                                             auto* editor = processor != nullptr ? processor->getActiveEditor() : nullptr;
                                             kelmora::ui::showAlertFor (editor != nullptr ? static_cast<Component&> (*editor) : *shown, alert);
                                         });
    }

    std::unique_ptr<kelmora::WholeSavedSettings> settings;
    juce::File settingsSetAside; // where an unreadable settings file was kept at the start
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<kelmora::StateAutosave> autosave;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
