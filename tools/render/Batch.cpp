// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Batch.h"

#include "Names.h"
#include "Report.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kov::render
{

namespace
{
// Plans and runs a batch of renders. planBatch turns the parsed options into one RenderJob per
// readable input. It resolves -o and --report through Target and settles one output encoding
// shared by every job. It opens each input to set aside those that cannot be rendered, then checks
// that no written file collides with an input or with another output, and only then creates
// missing parent folders. runBatch hands the jobs to worker threads that claim them from a shared
// counter, while the calling thread reports progress until every job is counted. writeReports and
// warningsFor then read the outcomes, which stay in job order.
juce::File absoluteFile (const juce::String& path) { return currentFolder().getChildFile (path); }

bool endsWithSeparator (const juce::String& path)
{
    // Both '/' and the platform's own separator count, so "out/" marks a folder on every platform.
    return path.endsWithChar ('/') || path.endsWithChar (juce::File::getSeparatorChar());
}

// Whether a name looks like a file of the kind an option writes: an audio
// file for -o, a picture for --report.
bool looksLikeAFile (const juce::String& typed, bool report)
{
    // The extension comes from the resolved file; for --report the PNG test ignores case, so
    // "level.PNG" counts as a picture name.
    const auto extension = absoluteFile (typed).getFileExtension();
    return report ? extension.equalsIgnoreCase (".png") : containerForExtension (extension).has_value();
}

// Makes `folder` if it is missing, but only where its parent exists: a
// mistyped path never grows a tree of folders.
bool makeFolder (const juce::File& folder, juce::String& error)
{
    // A folder that already exists is success, not an error, so several jobs sharing one parent
    // folder pass here after the first made it.
    if (isFolder (folder))
        return true;
    if (isFile (folder))
    {
        error = folder.getFullPathName() + ": cannot create this folder (a file has that name)";
        return false;
    }
    // Only the immediate parent is checked: for "a/b/c" with "a" existing but "a/b" missing, this
    // fails instead of making both.
    if (! isFolder (folder.getParentDirectory()))
    {
        error = folder.getFullPathName() + ": cannot create this folder (" +
                folder.getParentDirectory().getFullPathName() + " does not exist)";
        return false;
    }
    if (! makeOneFolder (folder))
    {
        error = folder.getFullPathName() + ": cannot create this folder";
        return false;
    }
    return true;
}

// Where -o or --report sends a file: one file, standard output, or a folder
// that takes one file per input (always a folder with several inputs).
struct Target
{
    // resolve sets at most one of these; both stay empty when the option was not typed or names
    // standard output.
    std::optional<juce::File> folder, file;
    bool standardOutput = false;

    // Gives true with nothing set when the option is absent; on a contradiction it fills `error`
    // and gives false.
    bool resolve (const std::optional<juce::String>& typed, bool severalInputs, bool report, juce::String& error)
    {
        if (! typed.has_value())
            return true;

        const char* option = report ? "--report" : "-o";
        // "-" is settled before any path is resolved, so it never becomes a file named "-" in the
        // current folder.
        if (*typed == "-")
        {
            if (report)
            {
                error = "--report: the report is a PNG file; it cannot go to standard output";
                return false;
            }
            if (severalInputs)
            {
                error = "-o -: standard output takes the output of one input only";
                return false;
            }
            standardOutput = true;
            return true;
        }

        const auto named = absoluteFile (*typed);
        // A name is a folder when there are several inputs, when it is an existing folder, or when
        // it was typed with a trailing separator. With one input, "-o out" where no folder "out"
        // exists becomes a file named "out"; with two inputs it becomes a folder to be made.
        if (severalInputs || isFolder (named) || endsWithSeparator (*typed))
        {
            // An existing file is always refused here. With several inputs, a new name that looks
            // like an output file is refused too: "-o mix.wav" with two inputs is an error rather
            // than a folder called mix.wav.
            if (isFile (named) || (severalInputs && ! isFolder (named) && looksLikeAFile (*typed, report)))
            {
                error = named.getFullPathName() + ": with several inputs, " + option +
                        " must name a folder (an existing one, or a new one)";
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

    // The file for `input`, named `stem` + nameEnd in the folder; none if
    // nothing was typed.
    std::optional<juce::File> forInput (const juce::String& stem, const juce::String& nameEnd) const
    {
        // `file` is only set when there is a single input, so returning it regardless of the stem
        // never gives two inputs the same output.
        if (file.has_value())
            return file;
        // For example the folder "out", stem "drums" and nameEnd ".flac" give out/drums.flac.
        if (folder.has_value())
            return folder->getChildFile (stem + nameEnd);
        return std::nullopt;
    }
};

// Lists the extensions in the order containers() gives them, for the error text about an
// unwritable name.
juce::String extensionList()
{
    juce::StringArray names;
    for (const auto& info : containers())
        names.add (info.extension);
    return names.joinIntoString (", ");
}

// The encoding of one output: its container from the name (or --format for
// names the tool makes), its bits from --bits or the container's default.
bool resolveEncoding (const Options& options, const std::optional<juce::File>& namedFile, OutputEncoding& encoding,
                      juce::String& error)
{
    // Only a single named output file decides its container from its name; folder, beside-input
    // and standard outputs take --format.
    if (namedFile.has_value())
    {
        const auto extension = namedFile->getFileExtension();
        const auto container = containerForExtension (extension);
        if (! container.has_value())
        {
            error = namedFile->getFullPathName() + ": cannot write " +
                    (extension.isEmpty() ? juce::String ("a file without extension")
                                         : "'" + extension.toLowerCase() + "' files") +
                    " (name the output " + extensionList() + ")";
            return false;
        }
        // A named file and --format must agree: "-o take.flac --format wav" is refused rather than
        // one of them silently winning.
        if (options.format.has_value() && *options.format != *container)
        {
            error = namedFile->getFullPathName() + ": the name does not match --format " + infoOf (*options.format).key;
            return false;
        }
        encoding.container = *container;
    }
    else
    {
        // Without a named file and without --format, outputs are WAV.
        encoding.container = options.format.value_or (Container::wav);
    }

    const auto allowed = bitsFor (encoding.container);
    // The chosen bits, typed or default, are checked against the container's list, so a default
    // outside the list would be reported the same way as a typed value.
    encoding.bits = options.bits.value_or (defaultBitsFor (encoding.container));
    if (std::find (allowed.begin(), allowed.end(), encoding.bits) == allowed.end())
    {
        const juce::String name = infoOf (encoding.container).name;
        if (infoOf (encoding.container).lossy)
            error = name + " has no bit depth to choose (--bits)";
        else
        {
            juce::StringArray choices;
            for (int b : allowed)
                choices.add (juce::String (b));
            // The last choice is joined with "or": allowed depths 16, 24 and 32 read "16, 24 or 32
            // bits".
            const auto last = choices[choices.size() - 1];
            choices.remove (choices.size() - 1);
            error = name + " holds " + choices.joinIntoString (", ") + " or " + last + " bits, not " +
                    juce::String (encoding.bits) + " (--bits)";
        }
        return false;
    }
    return true;
}
}   // namespace

//==============================================================================
bool planBatch (const Options& options, const juce::File& standardInput, BatchPlan& plan, juce::String& error,
                int& code)
{
    // The code starts as a usage error and is raised to exitFailed only when folders start being
    // made, so every earlier return reports a problem with what was typed.
    code = exitUsage;
    // This counts typed inputs, refused ones included, so -o must name a folder with two inputs
    // even if only one of them turns out readable.
    const bool several = options.inputs.size() > 1;

    Target output, report;
    if (! output.resolve (options.output, several, false, error) ||
        ! report.resolve (options.report, several, true, error))
        return false;
    if (report.file.has_value() && ! report.file->hasFileExtension ("png"))
    {
        error = report.file->getFullPathName() + ": the report is a PNG image; name it .png";
        return false;
    }

    // Only a single output file gives a name to take the container from; with a folder, standard
    // output or no -o this stays empty.
    std::optional<juce::File> namedOutput = output.file;
    OutputEncoding encoding;
    if (! resolveEncoding (options, namedOutput, encoding, error))
        return false;

    // The container's extension, e.g. ".flac", ends every output name the tool makes itself.
    const auto nameEnd = infoOf (encoding.container).extension;
    // The suffix keeps a beside-input output from replacing its input: song.wav becomes
    // song.velmora.wav, or song.velmora-delta.wav with --delta.
    const auto suffix = options.parameters.delta ? juce::String (".velmora-delta") : juce::String (".velmora");

    // Every input is opened before anything is written: those that cannot be
    // rendered are set aside with their reasons.
    for (const auto& typed : options.inputs)
    {
        RenderJob job;
        job.input.standardInput = typed == "-";
        // An input typed as "-" reads the copy of standard input that the caller passes in.
        job.input.file = job.input.standardInput ? standardInput : absoluteFile (typed);

        // Without -o there would be no input name to put the output beside, so this ends the whole
        // plan instead of refusing one input.
        if (job.input.standardInput && ! options.output.has_value())
        {
            error = "reading standard input needs -o (a file, or - for standard output)";
            return false;
        }

        juce::String why;
        // A failure to open refuses only this input, with its reason; the loop carries on with the
        // others.
        auto opened = InputFile::open (job.input, why);
        if (opened == nullptr)
        {
            plan.refused.add (why);
            continue;
        }

        // Standard input takes the stem "stdin", so with a folder as -o its output is e.g.
        // out/stdin.wav.
        const auto stem = job.input.standardInput ? juce::String ("stdin")
                                                  : job.input.file.getFileNameWithoutExtension();
        job.parameters = options.parameters;
        job.outputEncoding = encoding;
        job.dither = options.dither;
        job.toStandardOutput = output.standardOutput;
        if (! job.toStandardOutput)
            job.output = output.forInput (stem, nameEnd)
                             .value_or (job.input.file.getSiblingFile (stem + suffix + nameEnd));

        // An empty juce::File stands for "no report"; the checks below skip it by comparing with
        // juce::File().
        job.report = report.forInput (stem, ".png").value_or (juce::File());

        // The input's sample rate and channel count are checked against the chosen encoding here,
        // so such an input is refused before rendering starts.
        if (! canWrite (job.outputEncoding, opened->getSampleRate(), opened->getNumChannels(), why))
        {
            plan.refused.add (job.input.displayName() + ": " + why);
            continue;
        }

        // The header's length feeds only the progress total.
        job.headerLength = opened->getHeaderLength();
        plan.jobs.push_back (job);
    }

    // No output may land on an input (even one set aside), and no two on
    // each other.
    std::vector<juce::File> inputFiles;
    // Every typed file input is collected, refused ones included, so an output can never overwrite
    // an input that was set aside.
    for (const auto& typed : options.inputs)
        if (typed != "-")
            inputFiles.push_back (absoluteFile (typed));

    // Each job is compared with every input and with each earlier job (j < i), so every pair of
    // jobs is checked once.
    for (size_t i = 0; i < plan.jobs.size(); ++i)
    {
        const auto& job = plan.jobs[i];
        for (const auto& input : inputFiles)
            for (const auto& written : { job.output, job.report })
                if (written != juce::File() && isSameFile (written, input))
                {
                    error = written.getFullPathName() +
                            ": is an input file; it will not be overwritten (choose another output)";
                    return false;
                }

        for (size_t j = 0; j < i; ++j)
            for (const auto& a : { job.output, job.report })
                for (const auto& b : { plan.jobs[j].output, plan.jobs[j].report })
                    if (a != juce::File() && b != juce::File() && isSameFile (a, b))
                    {
                        error = a.getFullPathName() + ": two inputs would both be written here";
                        return false;
                    }

        if (job.report != juce::File() && isSameFile (job.report, job.output))
        {
            error = job.report.getFullPathName() + ": the report and the output cannot be the same file";
            return false;
        }

        // An existing folder with an output's name cannot be written as a file, e.g. a folder
        // called song.velmora.wav beside song.wav.
        for (const auto& written : { job.output, job.report })
            if (written != juce::File() && isFolder (written))
            {
                error = written.getFullPathName() + ": is a folder";
                return false;
            }
    }

    // From here on, a failure comes from the file system rather than the command line.
    code = exitFailed;
    for (const auto& job : plan.jobs)
    {
        // Folders are made only after every check above has passed and only for planned jobs, so a
        // refused command or an all-refused batch creates nothing; standard output needs no
        // folder.
        if (! job.toStandardOutput && ! makeFolder (job.output.getParentDirectory(), error))
            return false;
        if (job.report != juce::File() && ! makeFolder (job.report.getParentDirectory(), error))
            return false;
    }

    code = exitOk;
    return true;
}

//==============================================================================
BatchResult runBatch (const std::vector<RenderJob>& jobs, int blockSize, int threads, const std::atomic<bool>& cancel,
                      const ProgressCallback& progress)
{
    BatchResult result;
    // Outcomes are sized before the threads start, so each worker writes only its own index and
    // the vector never reallocates under them.
    result.outcomes.resize (jobs.size());
    if (jobs.empty())
        return result;

    // hardware_concurrency may give 0; it is raised to 1.
    const int cores = (int) std::max (1u, std::thread::hardware_concurrency());
    // Never more workers than jobs: 3 jobs on 8 cores with threads 0 give 3 workers; with threads
    // 2 they give 2.
    const int workers = std::max (1, std::min ((int) jobs.size(), threads > 0 ? threads : cores));

    // One processor per worker, indexed by the worker's number, so no two renders share one; they
    // are created here on the calling thread.
    std::vector<std::unique_ptr<VelmoraProcessor>> processors;
    for (int w = 0; w < workers; ++w)
        processors.push_back (std::make_unique<VelmoraProcessor>());

    // One counter per job, advanced by renderFile and summed by the calling thread without a lock.
    std::vector<std::atomic<juce::int64>> samplesDone (jobs.size());
    for (auto& p : samplesDone)
        p.store (0);

    // The headers' lengths, for the progress bar only.
    juce::int64 total = 0;
    // A header can overstate the audio; the progress call below passes max(total, done) so done
    // never exceeds total.
    for (const auto& job : jobs)
        total += job.headerLength;

    std::atomic<size_t> nextJob { 0 };
    std::atomic<int> finished { 0 };
    std::mutex finishedLock;
    std::condition_variable finishedChanged;
    const double started = juce::Time::getMillisecondCounterHiRes();

    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w)
        pool.emplace_back ([&, w] {
            for (;;)
            {
                // fetch_add hands each index to exactly one worker, in job order; an index past
                // the end means no work is left and the worker ends.
                const size_t index = nextJob.fetch_add (1);
                if (index >= jobs.size())
                    break;

                // Jobs claimed after cancel are marked cancelled without rendering, but still
                // count as finished so the waiting loop ends.
                if (cancel.load())
                    result.outcomes[index].status = RenderOutcome::Status::cancelled;
                else
                    result.outcomes[index] = renderFile (*processors[(size_t) w], jobs[index], blockSize,
                                                         samplesDone[index], cancel);

                {
                    // Incrementing under the mutex keeps the notification from slipping between
                    // the waiter's check and its wait, which would leave it asleep until the
                    // timeout.
                    const std::lock_guard<std::mutex> lock (finishedLock);
                    finished.fetch_add (1);
                }
                finishedChanged.notify_all();
            }
        });

    // The calling thread reports progress, then waits at most 100 ms or until every job is
    // counted, which gives about ten calls a second.
    while (finished.load() < (int) jobs.size())
    {
        if (progress)
        {
            juce::int64 done = 0;
            for (auto& p : samplesDone)
                done += p.load();
            progress (done, std::max (total, done), finished.load(), (int) jobs.size());
        }

        std::unique_lock<std::mutex> lock (finishedLock);
        finishedChanged.wait_for (lock, std::chrono::milliseconds (100),
                                  [&] { return finished.load() >= (int) jobs.size(); });
    }

    // Every worker leaves its loop once the counter passes the last job, so these joins do not
    // wait on new work.
    for (auto& thread : pool)
        thread.join();

    if (progress)
    {
        juce::int64 done = 0;
        for (auto& p : samplesDone)
            done += p.load();
        // The last call gives done as the total, so a bar reaches its end even when headers
        // claimed more samples than were read.
        progress (done, done, (int) jobs.size(), (int) jobs.size());
    }

    result.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // The processors are deleted here, on the calling thread, after every worker has joined.
    processors.clear();
    return result;
}

juce::StringArray writeReports (const std::vector<RenderJob>& jobs, BatchResult& result,
                                const std::atomic<bool>& cancel)
{
    juce::StringArray errors;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        auto& outcome = result.outcomes[i];
        // Skipped when no report was asked, the render did not finish, or cancel was raised;
        // cancel is checked for each job, so raising it mid-loop stops the remaining reports.
        if (jobs[i].report == juce::File() || outcome.status != RenderOutcome::Status::done || cancel.load())
            continue;

        juce::String error;
        // The report's path is recorded in the stats only when it was written, so later summaries
        // name only reports that exist.
        if (writePng (jobs[i].report, drawReport (outcome.stats), error))
            outcome.stats.report = jobs[i].report;
        else
            errors.add (error);
    }
    return errors;
}

juce::String metadataDamageText (const juce::String& what)
{
    return "the metadata is damaged (" + what + "); the audio is complete and was rendered";
}

juce::StringArray warningsFor (const RenderStats& stats)
{
    juce::StringArray warnings;
    // The shortfall is described against the number of samples actually rendered.
    if (stats.shortfall.has_value())
        warnings.add (stats.input + ": " + stats.shortfall->describe (stats.numSamples));
    if (stats.metadataDamage.has_value())
        warnings.add (stats.input + ": " + metadataDamageText (*stats.metadataDamage));

    if (stats.samplesOverFullScale > 0)
    {
        // "1 sample", otherwise "N samples".
        const auto count = juce::String (stats.samplesOverFullScale) +
                           (stats.samplesOverFullScale == 1 ? " sample" : " samples");
        // The encoding decides the wording: integer outputs have clipped these samples,
        // floating-point ones still hold them.
        if (stats.outputEncoding.clipsOverFullScale())
            warnings.add (stats.output + ": " + count + " over 0 dBFS, clipped in the " +
                          stats.outputEncoding.describe() + " output (lower the level before, or write 32-bit float)");
        else
            warnings.add (stats.output + ": " + count +
                          " over 0 dBFS, kept in the floating-point output; they will clip " +
                          "wherever it is turned into integers");
    }
    return warnings;
}

}   // namespace kov::render
