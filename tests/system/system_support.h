// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Running real programs from the system tests: the installed files' own
// checkers, a JACK server, the Standalone under Xvfb, Ardour. Each program
// is started by id and stopped by id; everything is written to a scratch
// folder of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora_system
{
namespace fs = std::filesystem;

inline std::string readText (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of the test's own, removed afterwards.
class Scratch
{
public:
    Scratch()
    {
        char pattern[] = "/tmp/velmora-system-XXXXXX";
        path = ::mkdtemp (pattern);
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }
    fs::path operator/ (const std::string& name) const { return path / name; }
    fs::path path;
};

// Whether a program is on the PATH.
inline bool haveProgram (const std::string& name)
{
    return std::system (("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// A program started in the background, its output going to files; stopped
// (SIGTERM, then SIGKILL) by its process id when destroyed.
class Program
{
public:
    Program (const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
             const fs::path& logStem)
        : outPath (logStem.string() + ".out"), errPath (logStem.string() + ".err")
    {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto equals = entry.find ('=');
            env[entry.substr (0, equals)] = equals == std::string::npos ? "" : entry.substr (equals + 1);
        }
        for (const auto& [name, value] : environment)
            env[name] = value;

        std::vector<std::string> envStrings;
        for (const auto& [name, value] : env)
            envStrings.push_back (name + "=" + value);
        std::vector<char*> envp, argv;
        for (auto& s : envStrings)
            envp.push_back (s.data());
        envp.push_back (nullptr);
        auto argCopies = args;
        for (auto& a : argCopies)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~Program() { stop(); }

    bool running()
    {
        if (pid <= 0 || ended)
            return false;
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            ended = true;
            exitStatus = status;
            return false;
        }
        return true;
    }

    // Waits up to `seconds` for the program to end by itself; the exit code,
    // or -1 if it is still running (or died of a signal).
    int wait (double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        if (! ended)
            return -1;
        return WIFEXITED (exitStatus) ? WEXITSTATUS (exitStatus) : -1;
    }

    void stop()
    {
        if (! running())
            return;
        ::kill (pid, SIGTERM);
        if (wait (5.0) == -1 && running())
        {
            ::kill (pid, SIGKILL);
            int status = 0;
            ::waitpid (pid, &status, 0);
            ended = true;
        }
    }

    std::string out() const { return readText (outPath); }
    std::string err() const { return readText (errPath); }
    pid_t id() const { return pid; }

private:
    std::string outPath, errPath;
    pid_t pid = -1;
    bool ended = false;
    int exitStatus = 0;
};

struct Result
{
    int exitCode = -1;
    std::string out, err;
};

// Runs a program to its end (or kills it after `timeout` seconds).
inline Result run (const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
                   const fs::path& logStem, double timeout = 120.0)
{
    Program program (args, environment, logStem);
    Result result;
    result.exitCode = program.wait (timeout);
    if (result.exitCode == -1)
        program.stop();
    result.out = program.out();
    result.err = program.err();
    return result;
}

// Polls `condition` every 100 ms for up to `seconds`.
template <class Condition>
bool eventually (double seconds, Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    for (;;)
    {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

// Installs the build the way a package is made (prefix /usr) into `root`;
// the installer's exit code.
inline int installInto (const fs::path& root, const Scratch& scratch, bool strip = false)
{
    std::vector<std::string> args { VELMORA_CMAKE_COMMAND, "--install", VELMORA_BUILD_DIR, "--prefix", "/usr" };
    if (strip)
        args.push_back ("--strip");
    const auto installed = run (args, { { "DESTDIR", root.string() } }, scratch / "install", 300.0);
    EXPECT_EQ (installed.exitCode, 0) << installed.out << installed.err;
    return installed.exitCode;
}

// A display of the test's own (Xvfb), by number, stopped with the test.
class VirtualDisplay
{
public:
    explicit VirtualDisplay (const Scratch& scratch)
    {
        for (number = 140; number < 400; ++number)
            if (! fs::exists ("/tmp/.X11-unix/X" + std::to_string (number)) &&
                ! fs::exists ("/tmp/.X" + std::to_string (number) + "-lock"))
                break;
        server = std::make_unique<Program> (std::vector<std::string> { "Xvfb", name(), "-screen", "0", "1280x1024x24",
                                                                       "-nolisten", "tcp", "-noreset" },
                                            std::map<std::string, std::string> {}, scratch / "xvfb");
        ready = eventually (10.0, [this] { return fs::exists ("/tmp/.X11-unix/X" + std::to_string (number)); });
    }

    std::string name() const { return ":" + std::to_string (number); }
    bool ready = false;

private:
    int number = 140;
    std::unique_ptr<Program> server;
};

}   // namespace velmora_system
