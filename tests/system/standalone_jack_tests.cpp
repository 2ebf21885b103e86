// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// The Standalone program on a real JACK server (jackd with its dummy
// driver) and a real display (Xvfb): it opens on JACK when a server runs,
// and on ALSA when none does. Server, display and program are started and
// stopped by process id; the program's settings live in a home folder of
// the test's own.

#include "system_support.h"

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
