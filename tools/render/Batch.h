// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A run of velmora-render over its inputs: where every output and report
// goes (checked in full before anything is written), the renders on a pool
// of threads, the reports, and the exit code.

#include "Renderer.h"

#include <atomic>
#include <functional>
#include <vector>

namespace kov::render
{

struct BatchPlan
{
    std::vector<RenderJob> jobs;
    juce::StringArray refused;   // one line for each input that cannot be rendered
};

// Opens every input first: those that cannot be read (or whose audio the
// output cannot take) are refused, each with its one-line reason, and the
// others planned. Then works out every output and report. With several
// inputs, -o and --report must name folders (an existing one, or a new one
// whose parent exists), never a file. No output may land on an input or on
// another output.
//
// Gives false, with `error` and `code`, when the command line itself cannot
// be carried out: exitUsage for what was typed, exitFailed for a folder that
// cannot be made. Folders are made only once everything else has been
// checked, and only when something will be rendered. `standardInput` is the
// copy of standard input, for an input typed as "-".
bool planBatch (const Options& options, const juce::File& standardInput, BatchPlan& plan, juce::String& error,
                int& code);

struct BatchResult
{
    std::vector<RenderOutcome> outcomes;   // in job order
    double wallSeconds = 0.0;
};

// Called on the calling thread about ten times a second while renders run:
// samples done and expected, files finished and in all.
using ProgressCallback = std::function<void (juce::int64 done, juce::int64 total, int filesDone, int files)>;

// Renders the jobs on up to `threads` threads (0: one per core), each with a
// processor of its own that the calling thread creates and deletes. Once
// `cancel` is raised, the renders stop at their next block and leave no
// output.
BatchResult runBatch (const std::vector<RenderJob>& jobs, int blockSize, int threads, const std::atomic<bool>& cancel,
                      const ProgressCallback& progress = {});

// Draws and writes the report of each finished render that asked for one
// (on the calling thread, which must be the message thread). Gives the
// errors, one line each.
juce::StringArray writeReports (const std::vector<RenderJob>& jobs, BatchResult& result,
                                const std::atomic<bool>& cancel);

// One line for each thing about a finished render that the user must know:
// an input shorter than its header claims, damaged metadata around complete
// audio, output beyond 0 dBFS.
juce::StringArray warningsFor (const RenderStats& stats);

// "the metadata is damaged (<what>); the audio is complete and was rendered"
juce::String metadataDamageText (const juce::String& what);

}   // namespace kov::render
