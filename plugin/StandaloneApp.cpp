// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// The Standalone program: the framework's plug-in window and audio set-up,
// with two differences for Linux users. Where a JACK server runs (JACK
// itself, or PipeWire's JACK) and the user has not chosen a device yet, it
// opens on JACK, so that its ports can be routed like any other JACK
// program's; otherwise it starts on the framework's default (ALSA). And its
// settings file is checked before the framework reads it: a damaged one is
// moved aside, so that the program always starts. Only the Standalone
// format compiles this file.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
#endif

namespace
{
// The desktop's scale as Linux desktops set it: GDK_SCALE (a whole number,
// as GTK reads it), else the X resources' Xft.dpi over 96; 0 when neither
// says. The framework reads neither (it takes the display's own scale from
// the desktop's settings daemon or the monitor's size).
double desktopScale()
{
#if JUCE_LINUX || JUCE_BSD
    if (const char* gdk = std::getenv ("GDK_SCALE"))
        if (const int scale = juce::String (gdk).getIntValue(); scale >= 1 && scale <= 4)
            return scale;

    double dpi = 0.0;
    if (auto* display = XOpenDisplay (nullptr))
    {
        if (const char* resources = XResourceManagerString (display))
            for (const auto& line : juce::StringArray::fromLines (resources))
                if (line.startsWith ("Xft.dpi:"))
                    dpi = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
        XCloseDisplay (display);
    }
    if (dpi >= 48.0 && dpi <= 480.0)
        return dpi / 96.0;
#endif
    return 0.0;
}

// The settings file the framework writes: a "PROPERTIES" element with one
// "VALUE" per setting (its name; its value as text, or as an element of its
// own), the plug-in's state among them as the framework's base-64 text. The
// framework reads it trusting every count and nesting level in it: a state
// claiming a negative or huge size makes it allocate without bound, a deep
// nesting exhausts its stack, and a FIFO in the file's place blocks it for
// good. So the program reads it first, with limits, and says why it cannot
// be used ("" when it can).
constexpr juce::int64 maxSettingsBytes = 4 << 20;
constexpr int maxSettingsDepth = 32;
constexpr juce::int64 maxStateBytes = 1 << 20;

juce::String whySettingsCannotBeRead (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat status
    {
    };
    if (::stat (path.toRawUTF8(), &status) != 0)
        return {};   // none yet
    if (! S_ISREG (status.st_mode))
        return "it is not a regular file";
    if (status.st_size > maxSettingsBytes)
        return "it is larger than settings can be";

    // Opened without blocking, and checked again once open, in case the file
    // was replaced in between.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "it cannot be opened";
    std::string text;
    struct stat opened
    {
    };
    if (::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode) && opened.st_size <= maxSettingsBytes)
    {
        text.resize ((size_t) opened.st_size);
        size_t got = 0;
        for (ssize_t n = 1; got < text.size() && n > 0; got += (size_t) std::max<ssize_t> (n, 0))
            n = ::read (fd, text.data() + got, text.size() - got);
        text.resize (got);
    }
    else
    {
        ::close (fd);
        return "it is not a regular file";
    }
    ::close (fd);

    // The nesting, counted on the text before any parser sees it.
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '<' || i + 1 >= text.size() || text[i + 1] == '?' || text[i + 1] == '!')
            continue;
        if (text[i + 1] == '/')
            --depth;
        else if (++depth > maxSettingsDepth)
            return "it is nested too deeply";
        const auto close = text.find ('>', i);
        if (close != std::string::npos && close > 0 && text[close - 1] == '/')
            --depth;
    }

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return "it is not a settings file";

    std::set<juce::String> names;
    for (const auto* value : xml->getChildIterator())
    {
        if (! value->hasTagName ("VALUE") || ! value->hasAttribute ("name"))
            return "it holds an entry that is not a setting";
        const auto name = value->getStringAttribute ("name");
        if (! names.insert (name).second)
            return "it names \"" + name + "\" twice";
        if (name != "filterState")
            continue;

        // "<size>.<characters>": a size the plug-in's state can have, and
        // characters of the framework's alphabet only.
        const auto state = value->getStringAttribute ("val");
        const auto dot = state.indexOfChar ('.');
        const auto size = state.substring (0, dot);
        if (dot <= 0 || dot > 8 || ! size.containsOnly ("0123456789") || size.getLargeIntValue() > maxStateBytes)
            return "its plug-in state has an impossible size";
        if (! state.substring (dot + 1).containsOnly (
                ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"))
            return "its plug-in state is not the framework's base-64 text";
    }
    return {};
}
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

        const auto file = options.getDefaultFile();
        const auto why = whySettingsCannotBeRead (file);
        if (why.isNotEmpty())
        {
            // Moved aside, so the framework starts from its defaults and the
            // user keeps the old file to look at.
            const juce::File aside (file.getFullPathName() + ".damaged");
            const bool moved = std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) ==
                               0;
            if (! moved)
            {
                // It cannot be moved (a read-only folder): this run keeps its
                // settings in a file of its own instead.
                options.folderName = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
                appProperties.setStorageParameters (options);
            }
            settingsWarning = "The settings in \"" + file.getFullPathName() + "\" could not be used (" + why + "). " +
                              (moved ? "They were moved to \"" + aside.getFullPathName() + "\"; the" : "The") +
                              " program starts with its defaults.";
            std::cerr << "velmora: " << settingsWarning << std::endl;
        }
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // The window at the desktop's scale, on top of what the framework
        // already applies for the display.
        if (const auto scale = desktopScale(); scale > 0.0)
        {
            const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
            const double applied = display != nullptr && display->scale > 0.0 ? display->scale : 1.0;
            juce::Desktop::getInstance().setGlobalScaleFactor ((float) (scale / applied));
        }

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

        if (settingsWarning.isNotEmpty())
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::WarningIcon)
                                              .withTitle ("Settings reset")
                                              .withMessage (settingsWarning)
                                              .withButton ("OK")
                                              .withAssociatedComponent (mainWindow.get()),
                                          nullptr);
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
    juce::String settingsWarning;   // why the settings file was set aside, if it was
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
}   // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new VelmoraStandaloneApp(); }
