// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-render: the Velmora processor without a host. Runs audio files
// through the same VelmoraProcessor the plug-in formats wrap, prints what it
// did, and draws a report of the cuts. This file reads the command line and
// talks to the terminal; the work is in the renderer's library.

#include "AudioFiles.h"
#include "Batch.h"
#include "CommandLine.h"
#include "DemoSignal.h"
#include "Names.h"
#include "Renderer.h"
#include "Summary.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace kov::render;

namespace
{
//==============================================================================
// Standard input, output and error that were closed when the tool started.
// Each is opened on /dev/null before anything else runs: otherwise the next
// descriptor made (JUCE's message-queue socket, an audio file) would take
// its number, and audio meant for standard output would be written into it,
// or '-' would wait on it for ever.
std::array<bool, 3> closedAtStart {};

void openClosedStandardDescriptors()
{
    for (int fd = 0; fd < 3; ++fd)
    {
        if (::fcntl (fd, F_GETFD) != -1 || errno != EBADF)
            continue;

        closedAtStart[(size_t) fd] = true;
        const int opened = ::open ("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd)
        {
            ::dup2 (opened, fd);
            ::close (opened);
        }
    }
}

//==============================================================================
// Ctrl-C and SIGTERM: the handler only raises a flag; the renders look at it
// between blocks (and the copy of standard input while it waits), and every
// unfinished output is removed on the way out.
std::atomic<bool> interrupted { false };
static_assert (std::atomic<bool>::is_always_lock_free);

void onInterrupt (int) { interrupted.store (true); }

void installSignalHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    action.sa_flags = 0;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGHUP, &action, nullptr);

    // A reader that goes away turns into a write error, not a silent death.
    std::signal (SIGPIPE, SIG_IGN);
}

//==============================================================================
// Text for people goes to standard output, unless the audio does.
struct Console
{
    bool audioOnStandardOutput = false;

    void error (const juce::String& message) const
    {
        std::fprintf (stderr, "velmora-render: %s\n", visibleName (message).toRawUTF8());
        std::fflush (stderr);
    }

    void text (const juce::String& text) const
    {
        auto* stream = audioOnStandardOutput ? stderr : stdout;
        std::fputs (visibleName (text).toRawUTF8(), stream);
        std::fflush (stream);
    }
};

// The progress bar: on a terminal only, redrawn in place on stderr.
class ProgressBar
{
public:
    explicit ProgressBar (bool shouldShow) : visible (shouldShow) {}

    void show (juce::int64 done, juce::int64 total, int filesDone, int files)
    {
        if (! visible)
            return;

        const double fraction = total > 0 ? juce::jlimit (0.0, 1.0, (double) done / (double) total) : 1.0;
        const int width = 32;
        const int filled = (int) (fraction * width);
        const juce::String bar = juce::String::repeatedString ("#", filled) +
                                 juce::String::repeatedString (".", width - filled);
        const juce::String line = "\r  rendering [" + bar + "] " +
                                  juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + "%  " +
                                  juce::String (filesDone) + "/" + juce::String (files) +
                                  (files == 1 ? " file " : " files ");
        std::fputs (line.toRawUTF8(), stderr);
        std::fflush (stderr);
        drawn = true;
    }

    void clear()
    {
        if (! drawn)
            return;
        std::fputs ("\r\033[K", stderr);
        std::fflush (stderr);
        drawn = false;
    }

private:
    bool visible;
    bool drawn = false;
};

BatchResult render (const std::vector<RenderJob>& jobs, const Options& options)
{
    ProgressBar bar (! options.quiet && isatty (STDERR_FILENO) != 0);
    auto result = runBatch (jobs, options.blockSize, options.jobs, interrupted,
                            [&bar] (juce::int64 done, juce::int64 total, int filesDone, int files) {
                                bar.show (done, total, filesDone, files);
                            });
    bar.clear();
    return result;
}

// Prints the reasons and warnings on stderr, then the summaries; gives the
// exit code.
int finish (const Console& console, const Options& options, const juce::StringArray& refused,
            const std::vector<RenderJob>& jobs, BatchResult& result, const juce::StringPairArray& demoFiles = {},
            bool summariseFirstOnly = false)
{
    auto failures = refused;
    for (const auto& line : writeReports (jobs, result, interrupted))
        failures.add (line);

    std::vector<RenderStats> done;
    bool shortfall = false;
    for (const auto& outcome : result.outcomes)
    {
        if (outcome.status == RenderOutcome::Status::done)
        {
            done.push_back (outcome.stats);
            shortfall = shortfall || outcome.stats.shortfall.has_value();
        }
        else if (outcome.status == RenderOutcome::Status::failed)
        {
            failures.add (outcome.error);
        }
    }

    for (const auto& line : failures)
        console.error (line);
    for (const auto& stats : done)
        for (const auto& line : warningsFor (stats))
            console.error ("warning: " + line);

    if (interrupted.load())
    {
        console.error ("interrupted; unfinished outputs removed");
        return exitInterrupted;
    }

    if (options.json)
        console.text (summaryJson (done, result.wallSeconds, demoFiles, failures));
    else if (! options.quiet)
    {
        for (size_t i = 0; i < done.size() && (! summariseFirstOnly || i == 0); ++i)
            console.text (summaryText (done[i]) + "\n");
        if (done.size() > 1 && ! summariseFirstOnly)
            console.text (totalsText (done, result.wallSeconds));
    }

    return failures.isEmpty() && ! shortfall ? exitOk : exitFailed;
}

//==============================================================================
int runFiles (const Options& options, Console& console)
{
    const bool readsStandardInput = std::find (options.inputs.begin(), options.inputs.end(), juce::String ("-")) !=
                                    options.inputs.end();
    if (readsStandardInput && closedAtStart[STDIN_FILENO])
    {
        console.error ("'-' reads audio from standard input, which was closed when velmora-render started");
        return exitUsage;
    }
    if (options.output == juce::String ("-") && closedAtStart[STDOUT_FILENO])
    {
        console.error ("-o - writes audio to standard output, which was closed when velmora-render started");
        return exitUsage;
    }

    StandardInputCopy standardInput;
    if (readsStandardInput)
    {
        if (isatty (STDIN_FILENO) != 0)
        {
            console.error ("'-' reads audio from standard input, which is a terminal here (pipe a file in)");
            return exitUsage;
        }

        juce::String error;
        if (! standardInput.make (interrupted, error))
        {
            if (interrupted.load())
            {
                console.error ("interrupted; unfinished outputs removed");
                return exitInterrupted;
            }
            console.error (error);
            return exitFailed;
        }
    }

    BatchPlan plan;
    juce::String error;
    int code = exitOk;
    if (! planBatch (options, standardInput.getFile(), plan, error, code))
    {
        console.error (error);
        return code;
    }

    console.audioOnStandardOutput = std::any_of (plan.jobs.begin(), plan.jobs.end(),
                                                 [] (const auto& j) { return j.toStandardOutput; });

    auto result = render (plan.jobs, options);
    return finish (console, options, plan.refused, plan.jobs, result);
}

int runDemo (const Options& options, const Console& console)
{
    const auto folder = currentFolder().getChildFile (*options.demoFolder);
    if (! isFolder (folder) && ! makeFolderTree (folder))
    {
        console.error (folder.getFullPathName() + ": cannot create this folder");
        return exitFailed;
    }

    const auto inputFile = folder.getChildFile ("input.wav");
    const auto outputFile = folder.getChildFile ("output.wav");
    const auto deltaFile = folder.getChildFile ("delta.wav");
    const auto reportFile = folder.getChildFile ("report.png");

    // The input is written as 32-bit float, so the renders read back exactly
    // the samples that were made.
    juce::String error;
    const auto signal = makeDemoSignal();
    if (! writeAudioFile (inputFile, signal, demoSampleRate, OutputEncoding { Container::wav, 32 }, error))
    {
        console.error (error);
        return exitFailed;
    }

    RenderJob normal;
    normal.input.file = inputFile;
    normal.output = outputFile;
    normal.parameters = options.parameters;
    normal.dither = options.dither;
    normal.report = reportFile;
    normal.outputEncoding = { Container::wav, options.bits.value_or (defaultBitsFor (Container::wav)) };
    normal.headerLength = signal.getNumSamples();

    RenderJob delta = normal;
    delta.output = deltaFile;
    delta.parameters.delta = true;
    delta.report = juce::File();

    const std::vector<RenderJob> jobs { normal, delta };
    auto result = render (jobs, options);

    juce::StringPairArray demoFiles;
    demoFiles.set ("folder", folder.getFullPathName());
    demoFiles.set ("input", inputFile.getFullPathName());
    demoFiles.set ("output", outputFile.getFullPathName());
    demoFiles.set ("delta", deltaFile.getFullPathName());
    demoFiles.set ("report", reportFile.getFullPathName());

    const bool allDone = ! interrupted.load() &&
                         std::all_of (result.outcomes.begin(), result.outcomes.end(),
                                      [] (const auto& o) { return o.status == RenderOutcome::Status::done; });

    if (allDone && ! options.json && ! options.quiet)
    {
        console.text ("Demo written to " + folder.getFullPathName() + "\n" + "  input   " +
                      inputFile.getFullPathName() + "\n" + "          " + juce::String (demoSeconds, 0) + " s of " +
                      demoDescription() + "\n" + "  output  " + outputFile.getFullPathName() + "\n" + "  delta   " +
                      deltaFile.getFullPathName() + "   (what was removed)\n" + "  report  " +
                      reportFile.getFullPathName() + "\n\n");

        // The delta render's figures add nothing to the output's: show one.
        return finish (console, options, {}, jobs, result, {}, true);
    }

    return finish (console, options, {}, jobs, result, demoFiles);
}
}   // namespace

//==============================================================================
int main (int argc, char* argv[])
{
    openClosedStandardDescriptors();

    // Graphics and fonts (for the report) need JUCE's GUI subsystems; no
    // window is ever opened, so no display is needed.
    juce::ScopedJuceInitialiser_GUI juceSystems;
    installSignalHandlers();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (nameFromBytes (argv[i]));   // names are bytes: kept exactly

    Console console;
    Options options;
    {
        // Option values are checked against a processor's own parameters.
        VelmoraProcessor reference;
        auto parsed = parseCommandLine (args, reference);
        if (! parsed.ok())
        {
            console.error (parsed.error);
            return exitUsage;
        }
        options = parsed.options;

        if (options.help)
        {
            console.text (usageText (reference));
            return exitOk;
        }
    }

    if (options.version)
    {
        console.text ("velmora-render " + juce::String (JucePlugin_VersionString) + "\n");
        return exitOk;
    }

    return options.demoFolder.has_value() ? runDemo (options, console) : runFiles (options, console);
}
