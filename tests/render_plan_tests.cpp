// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// Where velmora-render's outputs go, checked in-process on the renderer's
// own planner: one table of command lines and what each must do.

#include "render_support.h"

#include "Batch.h"

using namespace render_test;
using namespace kov::render;

// Builds a scratch folder with two small WAV files, a file that is not audio and a subfolder, then
// runs each row of a table of option sets through planBatch, with that folder as the working
// directory. For each row it checks whether planning succeeded and which exit code it set. On
// failure it checks that the error contains the expected phrase and that nothing changed on disk.
// On success it checks where the first job writes and which folders now exist. A final batch
// checks that missing and non-audio inputs go to plan.refused while the readable ones become jobs.
TEST (RenderPlan, PathRules)
{
    ScratchFolder dir;
    // a.wav and b.wav are real audio files at 48000 Hz and 16 bits, so rows that need readable
    // inputs can plan jobs from them.
    writeAudio (dir ("a.wav"), noise (2, 480, 0.1f, 1), 48000.0, 16);
    writeAudio (dir ("b.wav"), noise (1, 480, 0.1f, 2), 48000.0, 16);
    // This file exists but holds no audio: one row aims -o at it with several inputs, and the
    // final batch expects it to be refused as unreadable.
    dir ("existing.wav").replaceWithText ("not audio, but a file that is there");
    dir ("folder").createDirectory();

    constexpr int ok = exitOk;
    struct Case
    {
        const char* name;
        std::vector<const char*> inputs;
        // An empty optional means the option was not given, so that Options field stays unset for
        // planBatch.
        std::optional<const char*> output, report, format;
        std::optional<int> bits;
        int code;
        const char* message;   // in the error, or (when ok) the first output's path relative to the folder
        std::vector<const char*> made = {};   // folders that must exist afterwards
    };
    const Case cases[] = {
        { "several inputs into a new folder", { "a.wav", "b.wav" }, "new", {}, {}, {}, ok, "new/a.wav", { "new" } },
        { "several inputs into an existing folder", { "a.wav", "b.wav" }, "folder", {}, {}, {}, ok, "folder/a.wav" },
        { "several inputs, -o names an audio file",
          { "a.wav", "b.wav" },
          "mix/single.wav",
          {},
          {},
          {},
          exitUsage,
          "with several inputs, -o must name a folder" },
        { "several inputs, -o names an existing file",
          { "a.wav", "b.wav" },
          "existing.wav",
          {},
          {},
          {},
          exitUsage,
          "with several inputs, -o must name a folder" },
        { "several inputs, --report names a picture",
          { "a.wav", "b.wav" },
          "folder",
          "one.png",
          {},
          {},
          exitUsage,
          "with several inputs, --report must name a folder" },
        { "several inputs to standard output",
          { "a.wav", "b.wav" },
          "-",
          {},
          {},
          {},
          exitUsage,
          "standard output takes the output of one input" },
        { "a new folder inside one that is missing",
          { "a.wav", "b.wav" },
          "missing/deeper/",
          {},
          {},
          {},
          exitFailed,
          "does not exist" },
        { "one input into a new folder", { "a.wav" }, "made/out.flac", {}, {}, {}, ok, "made/out.flac", { "made" } },
        { "one input two folders deep", { "a.wav" }, "x/y/out.wav", {}, {}, {}, exitFailed, "does not exist" },
        { "beside the input, in the format asked for", { "a.wav" }, {}, {}, "flac", {}, ok, "a.velmora.flac" },
        { "standard output", { "a.wav" }, "-", {}, "ogg", {}, ok, "" },
        { "the report to standard output",
          { "a.wav" },
          "out.wav",
          "-",
          {},
          {},
          exitUsage,
          "cannot go to standard output" },
        { "standard input without -o", { "-" }, {}, {}, {}, {}, exitUsage, "reading standard input needs -o" },
        { "onto its own input", { "a.wav" }, "a.wav", {}, {}, {}, exitUsage, "is an input file" },
        { "two inputs onto one output",
          { "a.wav", "folder/../a.wav" },
          "folder",
          {},
          {},
          {},
          exitUsage,
          "two inputs would both be written here" },
        { "FLAC at 32 bits", { "a.wav" }, "out.flac", {}, {}, 32, exitUsage, "FLAC holds 16 or 24 bits, not 32" },
        { "Ogg Vorbis with bits", { "a.wav" }, "out.ogg", {}, {}, 16, exitUsage, "Ogg Vorbis has no bit depth" },
        { "a name that does not match --format",
          { "a.wav" },
          "out.wav",
          {},
          "flac",
          {},
          exitUsage,
          "does not match --format flac" },
        { "an unknown extension", { "a.wav" }, "out.m4a", {}, {}, {}, exitUsage, "cannot write '.m4a' files" },
        { "an output that is a folder",
          { "a.wav" },
          "folder.wav/",
          {},
          {},
          {},
          exitOk,
          "folder.wav/a.wav",
          { "folder.wav" } },
    };

    // Every relative path in the table resolves against the scratch folder, so the previous
    // working directory is kept and restored after the last check.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    dir.get().setAsCurrentWorkingDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Options options;
        for (auto* input : c.inputs)
            options.inputs.push_back (input);
        if (c.output.has_value())
            options.output = juce::String (*c.output);
        if (c.report.has_value())
            options.report = juce::String (*c.report);
        if (c.format.has_value())
            options.format = containerNamed (*c.format);
        options.bits = c.bits;

        // The snapshot is taken before planning so that a refused plan can be shown to have
        // created no files or folders.
        const auto before = dir.snapshot();
        BatchPlan plan;
        juce::String error;
        int code = -1;
        const bool planned = planBatch (options, dir ("stdin-copy"), plan, error, code);

        // planBatch must return true exactly when the row expects exitOk; the error text is
        // printed to help diagnose any mismatch.
        EXPECT_EQ (planned, c.code == exitOk) << error;
        EXPECT_EQ (code, c.code) << error;
        if (c.code != exitOk)
        {
            EXPECT_NE (error.indexOf (c.message), -1) << error;
            EXPECT_EQ (dir.snapshot(), before);   // nothing made
        }
        else
        {
            ASSERT_FALSE (plan.jobs.empty());
            // An empty message on a success row means output to standard output, as in the "-" row
            // with ogg. Otherwise it is a path inside the scratch folder: for example, the row
            // that gives only --format flac expects a.velmora.flac beside a.wav.
            if (juce::String (c.message).isEmpty())
                EXPECT_TRUE (plan.jobs[0].toStandardOutput);
            else
                EXPECT_EQ (plan.jobs[0].output, dir (c.message));
            for (auto* folder : c.made)
                EXPECT_TRUE (dir (folder).isDirectory()) << folder;
        }
        // The cleanup runs for failing rows too, so a folder created by mistake cannot leak into
        // the next row's snapshot.
        for (auto* folder : c.made)
            dir (folder).deleteRecursively();
    }

    // Unreadable inputs are set aside with their reasons; the others are
    // planned.
    Options batch;
    batch.inputs = { "a.wav", "nothing.wav", "existing.wav", "b.wav" };
    batch.output = juce::String ("folder");
    BatchPlan plan;
    juce::String error;
    int code = -1;
    // Unlike the table rows, this call passes an empty File as its second argument.
    ASSERT_TRUE (planBatch (batch, {}, plan, error, code)) << error;
    EXPECT_EQ (plan.jobs.size(), 2u);
    // Refused entries follow input order, so nothing.wav is reported before existing.wav, and
    // a.wav and b.wav become the two jobs.
    ASSERT_EQ (plan.refused.size(), 2);
    EXPECT_NE (plan.refused[0].indexOf ("nothing.wav: no such file"), -1) << plan.refused[0];
    EXPECT_NE (plan.refused[1].indexOf ("existing.wav: not a readable audio file"), -1) << plan.refused[1];

    cwd.setAsCurrentWorkingDirectory();
}
