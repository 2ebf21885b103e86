// velmora-render: the Velmora processor without a host. Runs audio files
// through the same VelmoraProcessor the plug-in formats wrap, prints what it
// did, and draws a report of the cuts.

#include "AudioFiles.h"
#include "CommandLine.h"
#include "DemoSignal.h"
#include "Renderer.h"
#include "Report.h"
#include "Summary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#if JUCE_WINDOWS
 #include <io.h>
 #define VELMORA_ISATTY(fd) _isatty (fd)
#else
 #include <unistd.h>
 #define VELMORA_ISATTY(fd) isatty (fd)
#endif

using namespace kov::render;

namespace
{
//==============================================================================
// Ctrl-C: the handler only raises a flag; the render loops look at it
// between blocks, and every unfinished output is removed on the way out.
std::atomic<bool> interrupted { false };
static_assert (std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt (int)
{
    interrupted.store (true);
}

void installInterruptHandlers()
{
#if JUCE_WINDOWS
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    action.sa_flags = 0;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGHUP, &action, nullptr);
#endif
}

//==============================================================================
void printError (const juce::String& message)
{
    std::fprintf (stderr, "velmora-render: %s\n", message.toRawUTF8());
    std::fflush (stderr);
}

void printOut (const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stdout);
    std::fflush (stdout);
}

//==============================================================================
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
        const juce::String bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled);
        const juce::String line = "\r  rendering [" + bar + "] " + juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + "%  "
                                + juce::String (filesDone) + "/" + juce::String (files) + (files == 1 ? " file " : " files ");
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

//==============================================================================
struct RunResult
{
    std::vector<RenderOutcome> outcomes;   // in job order
    double wallSeconds = 0.0;
};

// Renders all jobs on a small pool of threads, each owning a processor of
// its own; the main (message) thread creates and deletes the processors and
// shows the progress.
RunResult renderAll (const std::vector<RenderJob>& jobs, const Options& options)
{
    RunResult result;
    result.outcomes.resize (jobs.size());

    const int cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const int workers = std::max (1, std::min ((int) jobs.size(), options.jobs > 0 ? options.jobs : cores));

    std::vector<std::unique_ptr<VelmoraProcessor>> processors;
    for (int w = 0; w < workers; ++w)
        processors.push_back (std::make_unique<VelmoraProcessor>());

    std::vector<std::atomic<juce::int64>> progress (jobs.size());
    for (auto& p : progress)
        p.store (0);

    juce::int64 totalSamples = 0;
    for (const auto& job : jobs)
        if (auto opened = openInput (job.input); opened.reader != nullptr)
            totalSamples += opened.reader->lengthInSamples;

    std::atomic<size_t> nextJob { 0 };
    std::atomic<int> finished { 0 };
    std::mutex finishedLock;
    std::condition_variable finishedChanged;
    const double started = juce::Time::getMillisecondCounterHiRes();

    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
    {
        threads.emplace_back ([&, w]
        {
            for (;;)
            {
                const size_t index = nextJob.fetch_add (1);
                if (index >= jobs.size())
                    break;

                if (interrupted.load())
                    result.outcomes[index].status = RenderOutcome::Status::cancelled;
                else
                    result.outcomes[index] = renderFile (*processors[(size_t) w], jobs[index], options.blockSize, progress[index], interrupted);

                {
                    const std::lock_guard<std::mutex> lock (finishedLock);
                    finished.fetch_add (1);
                }
                finishedChanged.notify_all();
            }
        });
    }

    ProgressBar bar (! options.quiet && VELMORA_ISATTY (2));
    while (finished.load() < (int) jobs.size())
    {
        juce::int64 done = 0;
        for (auto& p : progress)
            done += p.load();
        bar.show (done, totalSamples, finished.load(), (int) jobs.size());

        std::unique_lock<std::mutex> lock (finishedLock);
        finishedChanged.wait_for (lock, std::chrono::milliseconds (100),
                                  [&] { return finished.load() >= (int) jobs.size(); });
    }

    for (auto& thread : threads)
        thread.join();

    bar.show (totalSamples, totalSamples, (int) jobs.size(), (int) jobs.size());
    bar.clear();

    result.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    processors.clear();
    return result;
}

// Draws and writes the reports of the finished renders that asked for one.
bool writeReports (const std::vector<RenderJob>& jobs, RunResult& run)
{
    bool ok = true;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        auto& outcome = run.outcomes[i];
        if (jobs[i].report == juce::File() || outcome.status != RenderOutcome::Status::done || interrupted.load())
            continue;

        juce::String error;
        if (writePng (jobs[i].report, drawReport (outcome.stats), error))
            outcome.stats.report = jobs[i].report;
        else
        {
            printError (error);
            ok = false;
        }
    }
    return ok;
}

// Prints errors, then the summaries; returns the exit code.
int finish (const RunResult& run, const Options& options, bool reportsOk, const juce::StringPairArray& demoFiles = {})
{
    std::vector<RenderStats> done;
    bool failed = ! reportsOk;

    for (const auto& outcome : run.outcomes)
    {
        if (outcome.status == RenderOutcome::Status::done)
            done.push_back (outcome.stats);
        else if (outcome.status == RenderOutcome::Status::failed)
        {
            printError (outcome.error);
            failed = true;
        }
    }

    if (interrupted.load())
    {
        printError ("interrupted; unfinished outputs removed");
        return exitInterrupted;
    }

    if (options.json)
        printOut (summaryJson (done, run.wallSeconds, demoFiles));
    else if (! options.quiet)
    {
        for (const auto& stats : done)
            printOut (summaryText (stats) + "\n");
        if (done.size() > 1)
            printOut (totalsText (done, run.wallSeconds));
    }

    return failed ? exitFailed : exitOk;
}

//==============================================================================
juce::File absoluteFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool endsWithSeparator (const juce::String& path)
{
    return path.endsWithChar ('/') || path.endsWithChar (juce::File::getSeparatorChar());
}

juce::String extensionFor (std::optional<OutputFormat> format)
{
    return format == OutputFormat::flac ? ".flac" : ".wav";
}

bool makeFolder (const juce::File& folder, juce::String& error)
{
    if (folder.isDirectory())
        return true;
    if (folder.existsAsFile() || ! folder.createDirectory().wasOk())
    {
        error = folder.getFullPathName() + ": cannot create this folder";
        return false;
    }
    return true;
}

// Where -o or --report sends a file: one file, or a folder that takes one
// file per input (always a folder with several inputs).
struct Target
{
    std::optional<juce::File> folder, file;

    // Reads what was typed for `option`; false, with `error` set, for a file
    // where a folder must be.
    bool resolve (const std::optional<juce::String>& typed, bool severalInputs, const char* option, juce::String& error)
    {
        if (! typed.has_value())
            return true;

        const auto named = absoluteFile (*typed);
        if (severalInputs || named.isDirectory() || endsWithSeparator (*typed))
        {
            if (named.existsAsFile())
            {
                error = named.getFullPathName() + ": with several inputs, " + option + " must name a folder";
                return false;
            }
            folder = named;
        }
        else
        {
            file = named;
        }
        return true;
    }

    // The file for `input`, named `input` + nameEnd in the folder; none if
    // nothing was typed.
    std::optional<juce::File> forInput (const juce::File& input, const juce::String& nameEnd) const
    {
        if (file.has_value())
            return file;
        if (folder.has_value())
            return folder->getChildFile (input.getFileNameWithoutExtension() + nameEnd);
        return std::nullopt;
    }
};

// Works out every output (and report) and checks them all before anything
// is rendered, so a bad command line writes nothing. On failure `code` says
// whose fault it is: a file on disk (exitFailed) or what was typed (exitUsage).
bool planJobs (const Options& options, std::vector<RenderJob>& jobs, juce::String& error, int& code)
{
    code = exitFailed;
    for (const auto& input : options.inputs)
    {
        auto opened = openInput (input);
        if (opened.reader == nullptr)
        {
            error = opened.error;
            return false;
        }
    }

    // From here on, until folders are made, the paths typed are at fault.
    code = exitUsage;

    const bool several = options.inputs.size() > 1;
    Target output, report;
    if (! output.resolve (options.output, several, "-o", error))
        return false;
    if (output.file.has_value() && options.format.has_value()
        && output.file->getFileExtension().toLowerCase() != extensionFor (options.format))
    {
        error = output.file->getFullPathName() + ": the name does not match --format " + formatName (*options.format).toLowerCase();
        return false;
    }

    if (! report.resolve (options.report, several, "--report", error))
        return false;
    if (report.file.has_value() && ! report.file->hasFileExtension ("png"))
    {
        error = report.file->getFullPathName() + ": the report is a PNG image; name it .png";
        return false;
    }

    const auto suffix = options.parameters.delta ? juce::String (".velmora-delta") : juce::String (".velmora");

    for (const auto& input : options.inputs)
    {
        RenderJob job;
        job.input = input;
        job.parameters = options.parameters;

        job.output = output.forInput (input, extensionFor (options.format))
                         .value_or (input.getSiblingFile (input.getFileNameWithoutExtension() + suffix
                                                          + extensionFor (options.format)));

        if (! resolveOutputEncoding (job.output, options.bits, job.outputEncoding, error))
            return false;

        job.report = report.forInput (input, ".png").value_or (juce::File());
        job.collectDetail = job.report != juce::File();

        jobs.push_back (job);
    }

    // No output may land on an input, and no two on each other.
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        for (const auto& input : options.inputs)
        {
            for (const auto& written : { jobs[i].output, jobs[i].report })
                if (written != juce::File() && isSameFile (written, input))
                {
                    error = written.getFullPathName() + ": is an input file; it will not be overwritten (choose another output)";
                    return false;
                }
        }

        for (size_t j = 0; j < i; ++j)
            for (const auto& a : { jobs[i].output, jobs[i].report })
                for (const auto& b : { jobs[j].output, jobs[j].report })
                    if (a != juce::File() && b != juce::File() && isSameFile (a, b))
                    {
                        error = a.getFullPathName() + ": two inputs would both be written here";
                        return false;
                    }

        if (jobs[i].report != juce::File() && isSameFile (jobs[i].report, jobs[i].output))
        {
            error = jobs[i].report.getFullPathName() + ": the report and the output cannot be the same file";
            return false;
        }
    }

    for (const auto& job : jobs)
    {
        code = exitUsage;
        if (job.output.isDirectory())
        {
            error = job.output.getFullPathName() + ": is a folder";
            return false;
        }
        code = exitFailed;
        if (! makeFolder (job.output.getParentDirectory(), error))
            return false;
        if (job.report != juce::File() && ! makeFolder (job.report.getParentDirectory(), error))
            return false;
    }

    return true;
}

int runFiles (const Options& options)
{
    std::vector<RenderJob> jobs;
    juce::String error;
    int code = exitOk;
    if (! planJobs (options, jobs, error, code))
    {
        printError (error);
        return code;
    }

    auto run = renderAll (jobs, options);
    const bool reportsOk = writeReports (jobs, run);
    return finish (run, options, reportsOk);
}

//==============================================================================
int runDemo (const Options& options)
{
    const auto folder = absoluteFile (*options.demoFolder);
    juce::String error;
    if (! makeFolder (folder, error))
    {
        printError (error);
        return exitFailed;
    }

    const auto inputFile = folder.getChildFile ("input.wav");
    const auto outputFile = folder.getChildFile ("output.wav");
    const auto deltaFile = folder.getChildFile ("delta.wav");
    const auto reportFile = folder.getChildFile ("report.png");

    RenderJob normal;
    normal.input = inputFile;
    normal.output = outputFile;
    normal.parameters = options.parameters;
    normal.report = reportFile;
    normal.collectDetail = true;

    RenderJob delta;
    delta.input = inputFile;
    delta.output = deltaFile;
    delta.parameters = options.parameters;
    delta.parameters.delta = true;

    for (auto* job : { &normal, &delta })
        if (! resolveOutputEncoding (job->output, options.bits, job->outputEncoding, error))
        {
            printError (error);
            return exitUsage;
        }

    // The input is written as 32-bit float, so the renders read back exactly
    // the samples that were made.
    if (! writeAudioFile (inputFile, makeDemoSignal(), demoSampleRate, OutputEncoding { OutputFormat::wav, 32 }, error))
    {
        printError (error);
        return exitFailed;
    }

    const std::vector<RenderJob> jobs { normal, delta };
    auto run = renderAll (jobs, options);
    const bool reportsOk = writeReports (jobs, run);

    juce::StringPairArray demoFiles;
    demoFiles.set ("folder", folder.getFullPathName());
    demoFiles.set ("input", inputFile.getFullPathName());
    demoFiles.set ("output", outputFile.getFullPathName());
    demoFiles.set ("delta", deltaFile.getFullPathName());
    demoFiles.set ("report", reportFile.getFullPathName());

    const bool allDone = reportsOk && ! interrupted.load()
                      && std::all_of (run.outcomes.begin(), run.outcomes.end(),
                                      [] (const auto& o) { return o.status == RenderOutcome::Status::done; });

    if (allDone && ! options.json && ! options.quiet)
    {
        std::set<int> bands;
        for (const auto& r : demoResonances())
            bands.insert (r.band);
        juce::StringArray where;
        for (int band : bands)
            where.add (juce::String ((int) std::lround (kov::ResonanceSuppressor::bandCentreHz (band))) + " Hz");

        printOut ("Demo written to " + folder.getFullPathName() + "\n"
                  + "  input   " + inputFile.getFullPathName() + "\n"
                  + "          " + juce::String (demoSeconds, 0) + " s of noise with resonances ringing at "
                  + where.joinIntoString (", ") + "\n"
                  + "  output  " + outputFile.getFullPathName() + "\n"
                  + "  delta   " + deltaFile.getFullPathName() + "   (what was removed)\n"
                  + "  report  " + reportFile.getFullPathName() + "\n\n");

        // The delta render's figures add nothing to the output's: show one.
        RunResult shown;
        shown.wallSeconds = run.wallSeconds;
        shown.outcomes.push_back (run.outcomes.front());
        return finish (shown, options, reportsOk);
    }

    return finish (run, options, reportsOk, demoFiles);
}
} // namespace

//==============================================================================
int main (int argc, char* argv[])
{
    // Graphics and fonts (for the report) need JUCE's GUI subsystems; no
    // window is ever opened, so no display is needed.
    juce::ScopedJuceInitialiser_GUI juceSystems;
    installInterruptHandlers();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    {
        // Option values are checked against a processor's own parameters.
        VelmoraProcessor reference;
        auto parsed = parseCommandLine (args, reference);
        if (! parsed.ok())
        {
            printError (parsed.error);
            return exitUsage;
        }
        options = parsed.options;

        if (options.help)
        {
            printOut (usageText (reference));
            return exitOk;
        }
    }

    if (options.version)
    {
        printOut ("velmora-render " + juce::String (JucePlugin_VersionString) + "\n");
        return exitOk;
    }

    audioFormats();   // set up once, before any worker thread reads files

    return options.demoFolder.has_value() ? runDemo (options) : runFiles (options);
}
