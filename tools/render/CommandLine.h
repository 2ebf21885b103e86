// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// velmora-render's command line: what the user asked for, checked against
// the processor's own parameters and programs, so that ranges, snapping and
// value texts are exactly the plug-in's.

#include <juce_audio_processors/juce_audio_processors.h>

#include "AudioFiles.h"
#include "Parameters.h"

#include <array>
#include <optional>
#include <vector>

namespace kov::render
{

// Exit codes of the tool.
enum ExitCode
{
    exitOk = 0,
    exitFailed = 1,         // a file could not be read, written or rendered
    exitUsage = 2,          // the command line itself is wrong
    exitInterrupted = 130   // Ctrl-C (128 + SIGINT)
};

// The four continuous parameters the command line can set, in host order.
inline constexpr auto continuousParameterIds = kov::params::continuous;

// Parameter values as asked for: a factory program first (if any), then the
// explicit values on top of it, then delta. Bypass always stays off.
struct ParameterChoice
{
    std::optional<int> program;
    std::array<std::optional<float>, continuousParameterIds.size()> values;
    bool delta = false;
    std::optional<float> detector;   // the detector's plain value (its choice's index)
    std::optional<float> lowHz, highHz;
};

struct Options
{
    ParameterChoice parameters;
    int blockSize = 512;
    std::optional<int> bits;              // --bits; the format's default when absent
    bool dither = true;                   // --no-dither turns it off
    std::optional<Container> format;      // --format (or --type), for outputs the tool names and standard output
    std::vector<juce::String> inputs;     // as typed; "-" is standard input
    std::optional<juce::String> output;   // -o, as typed (a file, a folder, or "-" for standard output)
    std::optional<juce::String> report;   // --report, as typed
    std::optional<juce::String> demoFolder;
    int jobs = 0;   // 0: one per core
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

struct ParseResult
{
    Options options;
    juce::String error;   // empty when the command line is good
    bool ok() const { return error.isEmpty(); }
};

// Parses argv[1..]. `processor` is consulted for parameter ranges and the
// program list; its parameter values are left as they were.
ParseResult parseCommandLine (const juce::StringArray& args, juce::AudioProcessor& processor);

juce::String usageText (juce::AudioProcessor& processor);

// Finds a parameter by its ID through the generic processor interface.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id);

// Sets the processor's parameters as chosen: program, explicit values
// (through the parameters' own conversion, which snaps to their grid),
// delta; bypass off. Call on the thread that owns the processor, before it
// is prepared.
void applyParameters (juce::AudioProcessor& processor, const ParameterChoice& choice);

// Matches a program by index ("0".."4") or by name, ignoring case, spaces
// and punctuation ("vocal-de-harsh" finds "Vocal De-Harsh").
std::optional<int> findProgram (juce::AudioProcessor& processor, const juce::String& nameOrIndex);

// The settings a render ran with, as the processor reports them.
struct SettingsDescription
{
    struct Value
    {
        juce::String id;
        float plain = 0.0f;
        juce::String text;   // the parameter's own value text ("55%", "Off")
    };

    juce::String presetName;     // empty when no preset was asked for
    std::vector<Value> values;   // depth, sens, sharpness, mix, delta, detector, low, high
    int blockSize = 512;

    juce::String toText() const;   // "depth 55%, sens 50%, ..."
};

SettingsDescription describeSettings (juce::AudioProcessor& processor, const ParameterChoice& choice, int blockSize);

// Strict number parsing: the whole text must be one finite decimal number.
std::optional<double> parseNumber (const juce::String& text);

}   // namespace kov::render
