// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// The Standalone program on a real JACK server (jackd with its dummy
// driver) and a real display (Xvfb): it opens on JACK when a server runs,
// and on ALSA when none does. Server, display and program are started and
// stopped by process id; the program's settings live in a home folder of
// the test's own. Damaged settings files never stop it from starting.

#include "system_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

using namespace velmora_system;

namespace
{
std::string jackPorts (const std::map<std::string, std::string>& environment, const Scratch& scratch)
{
    const auto listed = run ({ "jack_lsp" }, environment, scratch / "jack_lsp", 10.0);
    return listed.exitCode == 0 ? listed.out : std::string();
}
}   // namespace

TEST (Standalone, OpensOnARunningJackServerAndFallsBackWithoutOne)
{
    Scratch scratch;
    VirtualDisplay display (scratch);
    ASSERT_TRUE (display.ready);

    const std::string server = "velmora-test-" + std::to_string (::getpid());
    fs::create_directories (scratch / "home");
    const std::map<std::string, std::string> environment {
        { "DISPLAY", display.name() },
        { "HOME", (scratch / "home").string() },
        { "JACK_DEFAULT_SERVER", server },
        { "JACK_NO_AUDIO_RESERVATION", "1" },
    };

    {
        Program jack ({ "jackd", "--no-realtime", "--name", server, "-d", "dummy", "-r", "48000", "-p", "256" },
                      environment, scratch / "jackd");
        ASSERT_TRUE (eventually (15.0, [&] {
            return jackPorts (environment, scratch).find ("system:playback_1") != std::string::npos;
        })) << jack.err();

        Program app ({ VELMORA_STANDALONE }, environment, scratch / "standalone");
        const bool portsAppeared = eventually (30.0, [&] {
            const auto ports = jackPorts (environment, scratch);
            return ports.find ("velmora:in_1") != std::string::npos &&
                   ports.find ("velmora:out_2") != std::string::npos;
        });
        EXPECT_TRUE (portsAppeared) << jackPorts (environment, scratch) << app.err();
        EXPECT_TRUE (app.running());

        // Connected to the server's own ports, as a JACK program is.
        const auto connections = run ({ "jack_lsp", "-c", "velmora:out_1" }, environment, scratch / "connections");
        EXPECT_NE (connections.out.find ("system:playback_1"), std::string::npos) << connections.out;

        app.stop();
        jack.stop();
    }

    // No server: the program still starts, on ALSA, and shows its window.
    fs::create_directories (scratch / "home-without-jack");
    auto withoutJack = environment;
    withoutJack["HOME"] = (scratch / "home-without-jack").string();
    Program app ({ VELMORA_STANDALONE }, withoutJack, scratch / "standalone-alsa");
    const bool windowShown = eventually (30.0, [&] {
        return run ({ "xdotool", "search", "--onlyvisible", "--name", "KOV VELMORA" }, withoutJack, scratch / "xdotool",
                    10.0)
                   .exitCode == 0;
    });
    EXPECT_TRUE (windowShown) << app.err();
    EXPECT_TRUE (app.running());
    app.stop();
}

// A damaged settings file never stops the program: each one, written by the
// test, is moved aside as "<name>.damaged", the program says so on standard
// error and in its window, and starts with its defaults. Before, each of
// them crashed the program at every start (or blocked it, for the FIFO)
// until the file was deleted by hand. A sound file is read as it is.
TEST (Standalone, StartsWhateverItsSettingsFileHolds)
{
    Scratch scratch;
    VirtualDisplay display (scratch);
    ASSERT_TRUE (display.ready);

    const auto settingsWith = [] (const std::string& values) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
    };
    std::string deep = "<?xml version=\"1.0\"?>\n<PROPERTIES>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    std::string binary = "PROP";
    binary += std::string ("\xff\xff\xff\x7f", 4);   // 2^31 - 1 values, none there

    struct Case
    {
        const char* name;
        std::string contents;   // the file's bytes
        enum
        {
            file,
            fifo,
            folder
        } kind;
        bool damaged;
    };
    // clang-format off
    const Case cases[] = {
        { "sound settings", settingsWith ("  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"), Case::file, false },
        { "a state of size -1", settingsWith ("  <VALUE name=\"filterState\" val=\"-1.AAAA\"/>\n"), Case::file, true },
        { "a state of size 4294967295", settingsWith ("  <VALUE name=\"filterState\" val=\"4294967295.AAAA\"/>\n"), Case::file, true },
        { "a key twice", settingsWith ("  <VALUE name=\"filterState\" val=\"4.AAAAAB\"/>\n  <VALUE name=\"filterState\" val=\"4.AAAAAB\"/>\n"), Case::file, true },
        { "100,000 levels deep", deep, Case::file, true },
        { "the binary form claiming 2^31 values", binary, Case::file, true },
        { "a FIFO", "", Case::fifo, true },
        { "a folder", "", Case::folder, true },
    };
    // clang-format on

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto home = scratch / ("home-" + std::to_string (++n));
        const auto settings = home / ".config" / "KOV VELMORA.settings";
        fs::create_directories (settings.parent_path());
        if (c.kind == Case::fifo)
            ASSERT_EQ (::mkfifo (settings.c_str(), 0644), 0);
        else if (c.kind == Case::folder)
            fs::create_directories (settings);
        else
            std::ofstream (settings, std::ios::binary) << c.contents;

        const std::map<std::string, std::string> environment { { "DISPLAY", display.name() },
                                                               { "HOME", home.string() },
                                                               { "JACK_NO_START_SERVER", "1" } };
        Program app ({ VELMORA_STANDALONE }, environment, scratch / ("standalone-" + std::to_string (n)));
        const auto shown = [&] (const char* title) {
            return run ({ "xdotool", "search", "--onlyvisible", "--name", title }, environment,
                        scratch / ("xdotool-" + std::to_string (n)), 10.0)
                       .exitCode == 0;
        };
        EXPECT_TRUE (eventually (30.0, [&] { return shown ("KOV VELMORA"); })) << app.err();
        EXPECT_TRUE (app.running());

        const fs::path aside = settings.string() + ".damaged";
        if (c.damaged)
        {
            EXPECT_NE (app.err().find ("could not be used"), std::string::npos) << app.err();
            EXPECT_NE (app.err().find (aside.string()), std::string::npos) << app.err();
            EXPECT_TRUE (fs::exists (fs::symlink_status (aside)));
            EXPECT_TRUE (eventually (10.0, [&] { return shown ("Settings reset"); }));
        }
        else
        {
            EXPECT_EQ (app.err().find ("could not be used"), std::string::npos) << app.err();
            EXPECT_FALSE (fs::exists (aside));
            EXPECT_TRUE (fs::is_regular_file (settings));
        }
        app.stop();
    }
}

// The Standalone takes the desktop's scale as Linux desktops set it:
// GDK_SCALE, else the X resources' Xft.dpi. Its window is that much larger,
// drawn at the screen's resolution.
TEST (Standalone, OpensAtTheDesktopsScale)
{
    Scratch scratch;
    VirtualDisplay display (scratch);
    ASSERT_TRUE (display.ready);

    // The X resources, as a desktop's settings put them on the screen's root.
    const auto setResources = [&] (const std::string& text) {
        Display* x = XOpenDisplay (display.name().c_str());
        ASSERT_NE (x, nullptr);
        XChangeProperty (x, DefaultRootWindow (x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (text.data()), (int) text.size());
        XCloseDisplay (x);
    };

    const auto widthOfWindow = [&] (const std::map<std::string, std::string>& extra, const std::string& name) {
        std::map<std::string, std::string> environment { { "DISPLAY", display.name() },
                                                         { "HOME", (scratch / ("home-" + name)).string() },
                                                         { "JACK_NO_START_SERVER", "1" } };
        for (const auto& [key, value] : extra)
            environment[key] = value;
        fs::create_directories (scratch / ("home-" + name));
        Program app ({ VELMORA_STANDALONE }, environment, scratch / ("standalone-" + name));
        std::string window;
        eventually (30.0, [&] {
            window = run ({ "xdotool", "search", "--onlyvisible", "--name", "KOV VELMORA" }, environment,
                          scratch / "xdotool", 10.0)
                         .out;
            return ! window.empty();
        });
        const auto geometry = run ({ "xdotool", "getwindowgeometry", window.substr (0, window.find ('\n')) },
                                   environment, scratch / "geometry", 10.0)
                                  .out;
        app.stop();
        int width = 0, height = 0;
        const auto at = geometry.find ("Geometry: ");
        if (at != std::string::npos)
            std::sscanf (geometry.c_str() + at + 10, "%dx%d", &width, &height);
        return width;
    };

    const int plain = widthOfWindow ({}, "plain");
    ASSERT_GE (plain, 800);
    EXPECT_NEAR (widthOfWindow ({ { "GDK_SCALE", "2" } }, "gdk"), 2 * plain, 4);
    setResources ("Xft.dpi:\t144\n");
    EXPECT_NEAR (widthOfWindow ({}, "xft"), 1.5 * plain, 4);
    EXPECT_NEAR (widthOfWindow ({ { "GDK_SCALE", "1" } }, "gdk-over-xft"), plain, 4) << "GDK_SCALE comes first";
}
