// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-render end to end: the built tool, run as a process on files the
// tests make, its outputs read back with JUCE's readers.

#include "render_support.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "Presets.h"
#include "DemoSignal.h"
#include "Report.h"
#include "Theme.h"

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

using namespace render_test;

namespace
{
constexpr double rate = 48000.0;

double bandCentre (int band) { return kov::bandCentreHz (band); }

std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == separator)
        {
            parts.push_back (text.substr (start, i - start));
            start = i + 1;
        }
    return parts;
}

juce::var parseJson (const std::string& text)
{
    juce::var result;
    const auto parsed = juce::JSON::parse (juce::String (text), result);
    EXPECT_TRUE (parsed.wasOk()) << parsed.getErrorMessage() << "\n" << text;
    return result;
}

class RenderTool : public ::testing::Test
{
protected:
    ScratchFolder dir;

    ToolRun run (const std::vector<std::string>& args) { return runTool (args, dir.get()); }

    // Runs and insists on success, with the tool's words on failure.
    ToolRun render (const std::vector<std::string>& args)
    {
        auto result = run (args);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        return result;
    }

    // Noise with a loud steady sine at a band centre: one clear resonance.
    juce::AudioBuffer<float> resonant (int channels, double seconds, int band = 11)
    {
        auto audio = noise (channels, (int) (seconds * rate), 0.03f, 7);
        addSine (audio, bandCentre (band), 0.25f, rate);
        return audio;
    }
};
}   // namespace

//==============================================================================
// Output shape: length, rate, channels and format follow the input and the
// options, for mono and stereo, WAV, AIFF and FLAC.
TEST_F (RenderTool, OutputKeepsTheInputsShapeInTheAskedFormat)
{
    struct Case
    {
        const char* input;
        Kind kind;
        int inputBits;
        int channels;
        double sampleRate;
        std::vector<std::string> options;
        const char* output;
        const char* format;
        int bits;
        bool isFloat;
    };

    const Case cases[] = {
        { "mono.wav", Kind::wav, 16, 1, 44100.0, {}, "mono.velmora.wav", "WAV file", 32, true },
        { "mono16.wav",
          Kind::wav,
          16,
          1,
          22050.0,
          { "-o", "out16.wav", "--bits", "16" },
          "out16.wav",
          "WAV file",
          16,
          false },
        { "stereo.aiff",
          Kind::aiff,
          24,
          2,
          48000.0,
          { "-o", "from-aiff.wav", "--bits", "24" },
          "from-aiff.wav",
          "WAV file",
          24,
          false },
        { "stereo.flac", Kind::flac, 16, 2, 96000.0, { "-o", "out.flac" }, "out.flac", "FLAC file", 24, false },
        { "mono.flac",
          Kind::flac,
          24,
          1,
          44100.0,
          { "-o", "small.flac", "--bits", "16" },
          "small.flac",
          "FLAC file",
          16,
          false },
        { "delta.wav", Kind::wav, 32, 2, 48000.0, { "--delta" }, "delta.velmora-delta.wav", "WAV file", 32, true },
        { "tofolder.wav",
          Kind::wav,
          24,
          2,
          32000.0,
          { "-o", "made/", "--format", "flac" },
          "made/tofolder.flac",
          "FLAC file",
          24,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const int length = (int) (0.7 * c.sampleRate) + 13;   // not a whole number of blocks
        writeAudio (dir (c.input), noise (c.channels, length, 0.1f, 3), c.sampleRate, c.inputBits, c.kind);

        std::vector<std::string> args { c.input };
        args.insert (args.end(), c.options.begin(), c.options.end());
        const auto result = render (args);

        // Not a terminal: no progress on stderr, only the summary on stdout.
        EXPECT_EQ (result.err, "");
        EXPECT_NE (result.out.find ("x real time"), std::string::npos);

        const auto output = readAudio (dir (c.output));
        EXPECT_EQ (output.length(), length);
        EXPECT_EQ (output.channels(), c.channels);
        EXPECT_EQ (output.sampleRate, c.sampleRate);
        EXPECT_EQ (output.formatName, c.format);
        EXPECT_EQ (output.bits, c.bits);
        EXPECT_EQ (output.isFloat, c.isFloat);
    }
}

//==============================================================================
// The point of the tool: a resonance comes out clearly lower while the rest
// of the spectrum passes nearly untouched.
TEST_F (RenderTool, ResonanceIsCutAndTheRestLeftNearlyAlone)
{
    const auto input = resonant (2, 4.0);
    writeAudio (dir ("in.wav"), input, rate, 32);

    const auto result = render ({ "in.wav", "-o", "out.wav", "--json" });
    const auto output = readAudio (dir ("out.wav")).samples;

    // Judged after the first second, once the cut has settled.
    const int from = (int) rate, to = input.getNumSamples();
    for (int channel = 0; channel < 2; ++channel)
    {
        const double sineDrop = decibels (powerAt (input, channel, bandCentre (11), rate, from, to) /
                                          powerAt (output, channel, bandCentre (11), rate, from, to));
        EXPECT_GT (sineDrop, 10.0) << "channel " << channel;

        // Noise far from the resonance, below and above it.
        for (double hz : { 250.0, 330.0, 420.0, 510.0, 5500.0, 7000.0, 8500.0, 11000.0 })
        {
            const double change = decibels (powerAt (output, channel, hz, rate, from, to) /
                                            powerAt (input, channel, hz, rate, from, to));
            EXPECT_NEAR (change, 0.0, 1.0) << hz << " Hz, channel " << channel;
        }
    }

    // The summary says the same: band 11 carries the cut.
    const auto json = parseJson (result.out);
    const auto bands = json["files"][0]["bands"];
    ASSERT_EQ (bands.size(), 22);
    for (int b = 0; b < 22; ++b)
    {
        const double meanCut = bands[b]["meanCutDb"];
        if (b == 11)
        {
            EXPECT_GT (meanCut, 10.0);
            EXPECT_LE ((double) bands[b]["maxCutDb"], 18.0);
        }
        else if (b < 9 || b > 13)
        {
            EXPECT_LT (meanCut, 0.5) << "band " << b;
        }
    }
}

//==============================================================================
// The two detectors and the focus range, from the command line to the sound
// and the summary. The material: noise falling 6 dB an octave above 250 Hz
// (as recordings fall) with a steady sine between two band centres.
TEST_F (RenderTool, DetectorAndFocusRangeShapeTheSoundAndAreReported)
{
    const double between = kov::bandCentreHz (16.5);   // 5.37 kHz
    auto input = noise (2, (int) (3.0 * rate), 0.1f, 21);
    for (int c = 0; c < 2; ++c)
    {
        float state = 0.0f;
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, state = state * 0.967f + input.getSample (c, i) * 0.25f);
    }
    addSine (input, between, 0.02f, rate);
    writeAudio (dir ("in.wav"), input, rate, 32);

    render ({ "in.wav", "-o", "adaptive.wav" });   // the default
    render ({ "in.wav", "-o", "classic.wav", "--detector", "Classic" });
    render ({ "in.wav", "-o", "focused.wav", "--low", "1000", "--high=4000" });

    // Judged after the first second, once the cuts have settled.
    const int from = (int) rate, to = input.getNumSamples();
    const auto dropAt = [&] (const char* file, double hz) {
        const auto output = readAudio (dir (file)).samples;
        return decibels (powerAt (input, 0, hz, rate, from, to) / powerAt (output, 0, hz, rate, from, to));
    };

    // The classic detector takes the tilt's low mids for excess over the
    // mean of all bands and hardly touches the sine between two centres up
    // in the highs; the adaptive one leaves the tilt and takes the sine.
    for (const double hz : { 200.0, 300.0, 450.0 })
    {
        EXPECT_NEAR (dropAt ("adaptive.wav", hz), 0.0, 1.0) << hz << " Hz";
        EXPECT_GT (dropAt ("classic.wav", hz), 3.0) << hz << " Hz";
    }
    EXPECT_GT (dropAt ("adaptive.wav", between), 6.0);
    EXPECT_LT (dropAt ("classic.wav", between), 2.0);

    // Outside the focus range nothing is cut, not even the sine.
    EXPECT_NEAR (dropAt ("focused.wav", between), 0.0, 0.1);

    // The summary names all three, in text and in JSON.
    const auto text = render ({ "in.wav", "-o", "out.wav", "--detector", "classic", "--low", "160" }).out;
    EXPECT_NE (text.find ("detector Classic, low 160 Hz, high 20.0 kHz"), std::string::npos) << text;

    const auto json = parseJson (
        render ({ "in.wav", "-o", "out.wav", "--low", "1000", "--high", "4000", "--json" }).out);
    const auto file = json["files"][0];
    EXPECT_EQ (file["settings"]["detector"].toString(), "adaptive");
    EXPECT_EQ ((double) file["settings"]["low"], 1000.0);
    EXPECT_EQ ((double) file["settings"]["high"], 4000.0);
    for (int b = 0; b < 22; ++b)
    {
        if (bandCentre (b) < 1000.0 || bandCentre (b) > 4000.0)
        {
            EXPECT_EQ ((double) file["bands"][b]["maxCutDb"], 0.0) << "band " << b;
        }
    }
}

//==============================================================================
// Mix 0 gives back exactly what came in, through float WAV and 24-bit FLAC
// (rounded, not dithered).
TEST_F (RenderTool, MixZeroReproducesTheInput)
{
    struct Case
    {
        const char* name;
        Kind kind;
        int bits;
        int channels;
    };
    for (const auto& c : { Case { "float.wav", Kind::wav, 32, 2 }, Case { "mono24.flac", Kind::flac, 24, 1 } })
    {
        SCOPED_TRACE (c.name);
        writeAudio (dir (c.name), resonant (c.channels, 1.5), rate, c.bits, c.kind);
        const auto input = readAudio (dir (c.name));

        const juce::String out = juce::String ("dry-") + c.name;
        render ({ c.name, "--mix", "0", "-o", out.toStdString(), "--bits", std::to_string (c.bits == 32 ? 32 : 24),
                  "--no-dither" });
        const auto output = readAudio (dir (out));

        EXPECT_EQ (largestDifference (input.samples, output.samples), 0.0f);
    }
}

// --delta writes exactly what normal processing removes.
TEST_F (RenderTool, DeltaIsInputMinusOutput)
{
    const auto input = resonant (2, 2.0);
    writeAudio (dir ("in.wav"), input, rate, 32);

    render ({ "in.wav", "-o", "out.wav" });
    render ({ "in.wav", "-o", "delta.wav", "--delta" });

    const auto output = readAudio (dir ("out.wav")).samples;
    const auto delta = readAudio (dir ("delta.wav")).samples;
    ASSERT_EQ (delta.getNumSamples(), input.getNumSamples());

    juce::AudioBuffer<float> removed (input);
    for (int c = 0; c < 2; ++c)
        removed.addFrom (c, 0, output, c, 0, output.getNumSamples(), -1.0f);

    EXPECT_LE (largestDifference (delta, removed), 1.0e-6f);
    EXPECT_GT (delta.getRMSLevel (0, 0, delta.getNumSamples()), 0.05f);   // something was removed
}

//==============================================================================
// A preset, by name or by index, sounds exactly like its values typed in;
// and different from the defaults.
TEST_F (RenderTool, PresetMatchesTheSameValuesSetByHand)
{
    writeAudio (dir ("in.wav"), resonant (1, 1.0, 15), rate, 32);
    render ({ "in.wav", "-o", "default.wav" });
    const auto byDefault = readAudio (dir ("default.wav")).samples;

    const auto& presets = Presets::getFactoryPresets();
    ASSERT_EQ (presets.size(), 5u);

    for (size_t index = 0; index < presets.size(); ++index)
    {
        const auto& preset = presets[index];
        SCOPED_TRACE (preset.name);

        std::vector<std::string> byHand { "in.wav", "-o", "hand.wav" };
        for (const auto& [id, value] : preset.values)
        {
            byHand.push_back ("--" + id.toStdString());
            byHand.push_back (juce::String (value).toStdString());
        }

        render ({ "in.wav", "-o", "name.wav", "--preset", preset.name.toStdString() });
        render ({ "in.wav", "-o", "index.wav", "--preset", std::to_string (index) });
        render (byHand);

        const auto byName = readAudio (dir ("name.wav")).samples;
        EXPECT_EQ (largestDifference (byName, readAudio (dir ("index.wav")).samples), 0.0f);
        EXPECT_EQ (largestDifference (byName, readAudio (dir ("hand.wav")).samples), 0.0f);
        EXPECT_GT (largestDifference (byName, byDefault), 1.0e-4f);
    }

    // Typed values go on top of the preset; names ignore case and punctuation.
    render ({ "in.wav", "-o", "mixed.wav", "--preset", "tame-cymbals", "--mix", "40" });
    render ({ "in.wav", "-o", "mixed-hand.wav", "--depth", "70", "--sens", "60", "--sharpness", "75", "--mix", "40" });
    EXPECT_EQ (largestDifference (readAudio (dir ("mixed.wav")).samples, readAudio (dir ("mixed-hand.wav")).samples),
               0.0f);
}

// The host's block size is only how the audio is handed over: the sound
// is the same for every size, including the ragged last block.
TEST_F (RenderTool, BlockSizeDoesNotChangeTheSound)
{
    auto input = resonant (2, 1.0, 6);
    input.setSize (2, input.getNumSamples() - 301, true);
    writeAudio (dir ("in.wav"), input, rate, 32);

    render ({ "in.wav", "-o", "512.wav" });
    const auto reference = readAudio (dir ("512.wav")).samples;
    EXPECT_GT (largestDifference (reference, input), 0.01f);

    for (const char* block : { "1", "100", "4096", "65536" })
    {
        SCOPED_TRACE (block);
        render ({ "in.wav", "-o", "other.wav", "--block", block });
        EXPECT_EQ (largestDifference (reference, readAudio (dir ("other.wav")).samples), 0.0f);
    }
}

// Several inputs go into one folder, rendered in parallel, each exactly as
// it would be on its own.
TEST_F (RenderTool, SeveralInputsRenderIntoAFolderAsEachWouldAlone)
{
    std::vector<std::pair<std::string, int>> inputs {
        { "a.wav", 1 }, { "b.wav", 2 }, { "c.flac", 2 }, { "d.aiff", 1 }
    };
    std::vector<std::string> args;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const auto& [name, channels] = inputs[i];
        const auto kind = name.back() == 'c' ? Kind::flac : name.back() == 'f' ? Kind::aiff : Kind::wav;
        writeAudio (dir (name), resonant (channels, 0.8 + 0.1 * (double) i, 8 + (int) i * 3), rate, 24, kind);
        args.push_back (name);
    }

    args.insert (args.end(), { "-o", "batch", "--jobs", "4", "--preset", "Surgical" });
    const auto result = render (args);
    EXPECT_NE (result.out.find ("4 files"), std::string::npos) << result.out;

    for (const auto& [name, channels] : inputs)
    {
        SCOPED_TRACE (name);
        const auto stem = juce::File (dir (name)).getFileNameWithoutExtension().toStdString();
        render ({ name, "-o", "alone.wav", "--preset", "Surgical" });
        const auto batch = readAudio (dir ("batch/" + stem + ".wav"));
        EXPECT_EQ (batch.channels(), channels);
        EXPECT_EQ (largestDifference (batch.samples, readAudio (dir ("alone.wav")).samples), 0.0f);
    }
}

//==============================================================================
// Every kind of bad input: one line on stderr, the right exit code, nothing
// written and nothing changed.
TEST_F (RenderTool, BadInputIsRefusedWithOneLineAndNothingWritten)
{
    writeAudio (dir ("in.wav"), noise (2, 4800, 0.1f, 1), rate, 24);
    writeAudio (dir ("sub/in.wav"), noise (2, 4800, 0.1f, 2), rate, 24);
    writeAudio (dir ("other.wav"), noise (1, 4800, 0.1f, 3), rate, 16);
    writeAudio (dir ("three.wav"), noise (3, 4800, 0.1f, 4), rate, 16);
    dir ("garbage.wav").replaceWithText ("RIFF? not really. Just some text pretending to be audio.");
    dir ("empty.flac").create();
    dir ("blocker").replaceWithText ("a file where a folder would have to be");
    dir ("in.wav").createSymbolicLink (dir ("link.wav"), true);
    ASSERT_EQ (std::system (
                   ("sox -n -r 8000 -c 1 '" + dir ("tone.au").getFullPathName().toStdString() + "' synth 0.1 sine 440")
                       .c_str()),
               0);

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };

    const Case cases[] = {
        // Inputs
        { { "missing.wav" }, 1, "missing.wav: no such file" },
        { { "sub" }, 1, "sub: is a folder" },
        { { "garbage.wav" }, 1, "garbage.wav: not a readable audio file" },
        { { "tone.au" }, 1, "tone.au: AU (Sun/NeXT) files are not taken" },
        { { "empty.flac" }, 1, "empty.flac: is empty" },
        { { "three.wav" }, 1, "three.wav: has 3 channels; only mono and stereo" },
        // Outputs
        { { "in.wav", "-o", "in.wav" }, 2, "in.wav: is an input file" },
        { { "in.wav", "-o", "sub/../in.wav" }, 2, "in.wav: is an input file" },
        { { "in.wav", "-o", "link.wav" }, 2, "link.wav: is an input file" },
        { { "in.wav", "other.wav", "-o", "." }, 2, "in.wav: is an input file" },
        { { "in.wav", "sub/in.wav", "-o", "out" }, 2, "two inputs would both be written here" },
        { { "in.wav", "other.wav", "-o", "other.wav" }, 2, "with several inputs, -o must name a folder" },
        { { "in.wav", "--report", "in.wav" }, 2, "the report is a PNG image" },
        { { "in.wav", "-o", "out.m4a" }, 2, "out.m4a: cannot write '.m4a' files" },
        { { "in.wav", "-o", "out.flac", "--bits", "32" }, 2, "FLAC holds 16 or 24 bits" },
        { { "in.wav", "-o", "out.wav", "--format", "flac" }, 2, "does not match --format flac" },
        { { "in.wav", "-o", "blocker/out.wav" }, 1, "blocker: cannot create this folder" },
        { { "in.wav", "-o", "/proc/velmora-out.wav" }, 1, "/proc/velmora-out.wav: cannot be written" },
        // Options
        { { "in.wav", "--preset", "Loud" }, 2, "--preset: unknown preset 'Loud'" },
        { { "in.wav", "--preset", "5" }, 2, "--preset: unknown preset '5'" },
        { { "in.wav", "--depth", "deep" }, 2, "--depth: 'deep' is not a number" },
        { { "in.wav", "--sharpness", "nan" }, 2, "--sharpness: 'nan' is not a number" },
        { { "in.wav", "--sens", "1e400" }, 2, "--sens: '1e400' is not a number" },
        { { "in.wav", "--mix", "100.5" }, 2, "--mix: '100.5' is out of range (0 to 100)" },
        { { "in.wav", "--sens=-1" }, 2, "--sens: '-1' is out of range (0 to 100)" },
        { { "in.wav", "--detector", "fancy" }, 2, "--detector: 'fancy' is not a detector (adaptive or classic)" },
        { { "in.wav", "--detector" }, 2, "--detector needs a value" },
        { { "in.wav", "--low", "10" }, 2, "--low: '10' is out of range (20 to 20000 Hz)" },
        { { "in.wav", "--high", "2e4.5" }, 2, "--high: '2e4.5' is not a number of Hz" },
        { { "in.wav", "--high=20001" }, 2, "--high: '20001' is out of range (20 to 20000 Hz)" },
        { { "in.wav", "--block", "0" }, 2, "--block: '0' is out of range" },
        { { "in.wav", "--block", "12.5" }, 2, "--block: '12.5' is not a whole number" },
        { { "in.wav", "--bits", "20" }, 2, "--bits: '20' is out of range" },
        { { "in.wav", "--jobs", "many" }, 2, "--jobs: 'many' is not a whole number" },
        { { "in.wav", "--depth" }, 2, "--depth needs a value" },
        { { "in.wav", "--loud" }, 2, "'--loud' is not an option" },
        { {}, 2, "no input files" },
        { { "--demo", "d", "in.wav" }, 2, "--demo makes its own input" },
    };

    const auto before = dir.snapshot();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto result = run (c.args);

        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_EQ (result.out, "");
        const auto lines = split (result.err, '\n');
        ASSERT_EQ (lines.size(), 2u) << result.err;   // one line and its newline
        EXPECT_EQ (lines[0].rfind ("velmora-render: ", 0), 0u) << lines[0];
        EXPECT_NE (lines[0].find (c.message), std::string::npos) << lines[0];

        EXPECT_EQ (dir.snapshot(), before);
    }
}

// Ctrl-C in the middle of a render: the unfinished output is removed, the
// exit code says so, the input is as it was.
TEST_F (RenderTool, InterruptedRunLeavesNoPartialOutput)
{
    // Long enough that the render is still running when the signal comes.
    writeAudio (dir ("long.wav"), noise (1, (int) (240 * 44100.0), 0.1f, 5), 44100.0, 16);
    const auto before = dir.snapshot();

    Process process ({ "long.wav", "-o", "long-out.wav", "--report", "long.png" }, dir.get(),
                     juce::File::getSpecialLocation (juce::File::tempDirectory));
    ASSERT_TRUE (process.started());

    // Wait until the output is being written, then interrupt.
    bool writing = false;
    for (int i = 0; i < 2000 && ! writing; ++i)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (dir.get(), false, "*.part", juce::File::findFiles))
            writing = writing || entry.getFile().getFileName().startsWith (".long-out.wav");
        if (! writing)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ASSERT_TRUE (writing) << "the render never started writing";

    process.sendSignal (SIGINT);
    const auto result = process.wait();

    EXPECT_EQ (result.exitCode, 130) << "signal " << result.signal;
    EXPECT_NE (result.err.find ("interrupted"), std::string::npos) << result.err;
    EXPECT_EQ (dir.snapshot(), before);
}

//==============================================================================
// The summary, as JSON: everything it reports agrees with the files.
TEST_F (RenderTool, JsonSummaryAgreesWithTheFiles)
{
    auto input = resonant (2, 1.5, 11);
    input.applyGain (0, 0, input.getNumSamples(), 0.5f);   // left quieter than right
    writeAudio (dir ("in.wav"), input, rate, 32);

    const auto result = render ({ "in.wav", "-o", "out.wav", "--preset", "Tame Cymbals", "--json", "--block", "300" });
    const auto json = parseJson (result.out);
    const auto file = json["files"][0];
    const auto output = readAudio (dir ("out.wav")).samples;

    EXPECT_EQ (file["input"].toString(), dir ("in.wav").getFullPathName());
    EXPECT_EQ (file["output"].toString(), dir ("out.wav").getFullPathName());
    EXPECT_EQ (file["settings"]["preset"].toString(), "Tame Cymbals");
    EXPECT_EQ ((double) file["settings"]["mix"], 90.0);
    EXPECT_EQ ((int) file["settings"]["block"], 300);
    EXPECT_EQ ((bool) file["settings"]["delta"], false);
    EXPECT_EQ ((int) file["channels"], 2);
    EXPECT_EQ ((int) file["samples"], input.getNumSamples());
    EXPECT_EQ ((double) file["sampleRate"], rate);
    EXPECT_NEAR ((double) file["durationSeconds"], 1.5, 1.0e-4);
    EXPECT_GT ((double) file["timesRealTime"], 0.0);

    auto peakDb = [] (const juce::AudioBuffer<float>& b) {
        return juce::Decibels::gainToDecibels ((double) b.getMagnitude (0, b.getNumSamples()), -1000.0);
    };
    auto rmsDb = [] (const juce::AudioBuffer<float>& b) {
        double sum = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                sum += (double) b.getSample (c, i) * b.getSample (c, i);
        return 10.0 * std::log10 (sum / (b.getNumChannels() * b.getNumSamples()));
    };
    EXPECT_NEAR ((double) file["inputLevel"]["peakDbfs"], peakDb (input), 0.01);
    EXPECT_NEAR ((double) file["inputLevel"]["rmsDbfs"], rmsDb (input), 0.01);
    EXPECT_NEAR ((double) file["outputLevel"]["peakDbfs"], peakDb (output), 0.01);
    EXPECT_NEAR ((double) file["outputLevel"]["rmsDbfs"], rmsDb (output), 0.01);

    const auto bands = file["bands"];
    ASSERT_EQ (bands.size(), 22);
    for (int b = 0; b < 22; ++b)
    {
        EXPECT_EQ ((int) bands[b]["band"], b);
        EXPECT_NEAR ((double) bands[b]["centreHz"], bandCentre (b), 0.01);
        EXPECT_GE ((double) bands[b]["maxCutDb"], (double) bands[b]["meanCutDb"]);
    }

    // The text form carries the same figures; --quiet says nothing at all.
    const auto text = render ({ "in.wav", "-o", "out.wav", "--preset", "Tame Cymbals" }).out;
    EXPECT_NE (text.find ("preset 'Tame Cymbals': depth 70%, sens 60%, sharpness 75%, mix 90%, delta Off"),
               std::string::npos)
        << text;
    EXPECT_NE (text.find ("1.66 kHz"), std::string::npos) << text;
    EXPECT_NE (text.find ("x real time"), std::string::npos) << text;

    const auto quiet = render ({ "in.wav", "-o", "out.wav", "--quiet" });
    EXPECT_EQ (quiet.out, "");
    EXPECT_EQ (quiet.err, "");
}

//==============================================================================
// The report is a PNG that shows where and when the cut happened: the
// resonant band's row turns copper once the resonance starts, quiet bands
// stay dark.
TEST_F (RenderTool, ReportShowsTheCutWhereAndWhenItHappened)
{
    // The resonance starts halfway through.
    auto input = noise (2, (int) (4.0 * rate), 0.03f, 9);
    addSine (input, bandCentre (14), 0.25f, rate, input.getNumSamples() / 2);
    writeAudio (dir ("in.wav"), input, rate, 32);

    const auto result = render ({ "in.wav", "-o", "out.wav", "--report", "pictures/report.png" });
    EXPECT_NE (result.out.find ("report.png"), std::string::npos);

    const auto image = juce::ImageFileFormat::loadFrom (dir ("pictures/report.png"));
    ASSERT_TRUE (image.isValid());

    const kov::render::ReportLayout layout;
    EXPECT_EQ (image.getWidth(), layout.width);
    EXPECT_EQ (image.getHeight(), layout.height);

    const auto& theme = kov::ui::mutableTheme();
    auto brightness = [&] (int band, double seconds) {
        const auto row = layout.bandRow (band);
        return image.getPixelAt (layout.timeToX (seconds, 4.0), row.getCentreY()).getPerceivedBrightness();
    };

    const float none = kov::render::cutColour (0.0f).getPerceivedBrightness();
    const float strong = kov::render::cutColour (9.0f).getPerceivedBrightness();
    EXPECT_NEAR (brightness (14, 1.0), none, 0.02f);
    EXPECT_GT (brightness (14, 3.0), strong);
    for (int quietBand : { 2, 6, 18 })
        EXPECT_LT (brightness (quietBand, 3.0), strong) << "band " << quietBand;

    // The level chart: the resonant band's output bar is lower than its
    // input bar (copper shorter than teal).
    const auto slot = layout.levelSlot (14);
    auto barTop = [&] (int x, juce::Colour colour) {
        for (int y = slot.getY(); y < slot.getBottom(); ++y)
            if (image.getPixelAt (x, y) == colour)
                return y;
        return slot.getBottom();
    };
    const int inTop = barTop (slot.getX() + 2, theme.teal);
    const int outTop = barTop (slot.getRight() - 3, theme.accent);
    EXPECT_LT (inTop, slot.getBottom());
    EXPECT_GT (outTop, inTop);
}

//==============================================================================
// The demo: makes its own signal, writes all four files, explains itself.
TEST_F (RenderTool, DemoWritesInputOutputDeltaAndReport)
{
    const auto result = render ({ "--demo", "demo" });

    for (const char* name : { "input.wav", "output.wav", "delta.wav", "report.png" })
    {
        EXPECT_TRUE (dir ("demo").getChildFile (name).existsAsFile()) << name;
        EXPECT_NE (result.out.find (dir ("demo").getChildFile (name).getFullPathName().toStdString()),
                   std::string::npos)
            << name;
    }
    EXPECT_NE (result.out.find ("x real time"), std::string::npos);

    const auto input = readAudio (dir ("demo/input.wav"));
    const auto output = readAudio (dir ("demo/output.wav"));
    const auto delta = readAudio (dir ("demo/delta.wav"));
    EXPECT_EQ (input.channels(), 2);
    EXPECT_EQ (output.length(), input.length());
    EXPECT_EQ (output.sampleRate, input.sampleRate);

    juce::AudioBuffer<float> removed (input.samples);
    for (int c = 0; c < 2; ++c)
        removed.addFrom (c, 0, output.samples, c, 0, output.length(), -1.0f);
    EXPECT_LE (largestDifference (delta.samples, removed), 1.0e-6f);

    // Every resonance was found and cut while it rang, those on band
    // centres and those between them. Before any rings, the bed's natural
    // tilt is left alone: the detector judges each band against the bed
    // around it, not against the mean of all bands.
    for (const auto& r : kov::render::demoResonances())
    {
        const int from = (int) ((r.startSeconds + 0.5) * input.sampleRate),
                  to = (int) (r.endSeconds * input.sampleRate);
        const double drop = decibels (powerAt (input.samples, 0, r.hz(), input.sampleRate, from, to) /
                                      powerAt (output.samples, 0, r.hz(), input.sampleRate, from, to));
        EXPECT_GT (drop, 2.0) << r.hz() << " Hz";
    }
    const double bedDrop = decibels (powerAt (input.samples, 0, bandCentre (2), input.sampleRate, 12000, 48000) /
                                     powerAt (output.samples, 0, bandCentre (2), input.sampleRate, 12000, 48000));
    EXPECT_LT (std::abs (bedDrop), 1.0);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (dir ("demo/report.png")).isValid());

    // The same signal every time; --json lists the files.
    const auto again = render ({ "--demo", "again", "--json" });
    EXPECT_TRUE (dir ("demo/input.wav").hasIdenticalContentTo (dir ("again/input.wav")));
    EXPECT_TRUE (dir ("demo/output.wav").hasIdenticalContentTo (dir ("again/output.wav")));
    const auto json = parseJson (again.out);
    EXPECT_EQ (json["demo"]["report"].toString(), dir ("again/report.png").getFullPathName());
    EXPECT_EQ (json["files"].size(), 2);
}

//==============================================================================
// The manual page is the renderer's reference: every option `--help` shows
// is in its OPTIONS, and every option there is in `--help`, each under the
// same names; and the help's words for the four knobs are the parameters'
// own descriptions.
TEST_F (RenderTool, HelpAndTheManualPageNameTheSameOptions)
{
    const auto help = render ({ "--help" }).out;

    // The help's option column: lines indented by two spaces that start
    // with a dash, up to the gap before the description.
    std::set<std::string> inHelp;
    for (const auto& line : split (help, '\n'))
    {
        if (line.rfind ("  -", 0) != 0)
            continue;
        const auto column = line.substr (2, line.find ("   ", 2) - 2);
        for (const auto& word : split (column, ' '))
        {
            auto name = word.substr (0, word.find_first_of (",|"));
            if (name.size() > 1 && name[0] == '-' && name != "-")
                inHelp.insert (name);
        }
    }

    // The manual page's tags: the line after each ".TP" in OPTIONS.
    std::ifstream page (VELMORA_RENDER_MAN_PAGE);
    ASSERT_TRUE (page.good()) << VELMORA_RENDER_MAN_PAGE;
    std::set<std::string> inPage;
    bool inOptions = false, tag = false;
    for (std::string line; std::getline (page, line);)
    {
        if (line.rfind (".SH", 0) == 0)
            inOptions = line.find ("OPTIONS") != std::string::npos;
        if (! inOptions)
            continue;
        if (line == ".TP")
        {
            tag = true;
            continue;
        }
        if (! tag)
            continue;
        tag = false;
        std::string plain;   // "\-" is a dash; fonts and quotes go
        for (size_t i = 0; i < line.size(); ++i)
        {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-')
                plain += '-', ++i;
            else if (line[i] == '\\' && i + 2 < line.size() && line[i + 1] == 'f')
                i += 2;
            else
                plain += line[i] == '"' || line[i] == ',' ? ' ' : line[i];
        }
        for (const auto& word : split (plain, ' '))
            if (word.size() > 1 && word[0] == '-' &&
                word.find_first_not_of ("-abcdefghijklmnopqrstuvwxyz") == std::string::npos)
                inPage.insert (word);
    }

    EXPECT_GT (inHelp.size(), 20u);
    EXPECT_EQ (inHelp, inPage);

    for (const auto* id : kov::params::continuous)
        EXPECT_NE (help.find (kov::params::definitionOf (id).description), std::string::npos) << id;
}
