// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// The Standalone program: the framework's plug-in window and audio set-up,
// with one difference for Linux users. Where a JACK server runs (JACK
// itself, or PipeWire's JACK) and the user has not chosen a device yet, it
// opens on JACK, so that its ports can be routed like any other JACK
// program's; otherwise it starts on the framework's default (ALSA). Only
// the Standalone format compiles this file.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
class VelmoraStandaloneApp : public juce::JUCEApplication
{
public:
    VelmoraStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto* settings = appProperties.getUserSettings();
        const bool deviceChosenBefore = settings->containsKey ("audioSetup");

        mainWindow =
            std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                                                juce::ResizableWindow::backgroundColourId),
                                                            settings, false, juce::String(), nullptr,
                                                            juce::Array<juce::StandalonePluginHolder::PluginInOuts>());

        if (! deviceChosenBefore)
            openOnJackIfRunning (mainWindow->getDeviceManager());

        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    // A JACK server that answers lists at least one device (a client with
    // ports); without one the scan finds none and nothing changes.
    static void openOnJackIfRunning (juce::AudioDeviceManager& devices)
    {
        for (auto* type : devices.getAvailableDeviceTypes())
        {
            if (type->getTypeName() != "JACK")
                continue;

            type->scanForDevices();
            if (type->getDeviceNames (false).isEmpty())
                return;

            devices.setCurrentAudioDeviceType (type->getTypeName(), true);
            return;
        }
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
}   // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new VelmoraStandaloneApp(); }
