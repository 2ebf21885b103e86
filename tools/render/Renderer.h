// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One file through one processor: read in host-sized blocks, process,
// write, and keep the figures the summary and the report are made of.

#include "AudioFiles.h"
#include "CommandLine.h"
#include "PluginProcessor.h"

#include <array>
#include <atomic>
#include <optional>
#include <vector>

namespace kov::render
{

inline constexpr int numBands = kov::numBands;

// Peak and RMS over all channels; NaN and infinite samples count as
// silence.
struct LevelStats
{
    float peak = 0.0f;   // linear, over all channels
    double sumOfSquares = 0.0;
    juce::int64 count = 0;   // samples counted, over all channels

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);
    double rms() const { return count > 0 ? std::sqrt (sumOfSquares / (double) count) : 0.0; }
};

struct BandCutStats
{
    double centreHz = 0.0;
    double weightedSum = 0.0;   // cut in dB x samples it was read for
    double weight = 0.0;
    float maxCutDb = 0.0f;

    double meanCutDb() const { return weight > 0.0 ? weightedSum / weight : 0.0; }
};

// The cut of every band over time, for the report's heat map: the file is
// divided into `columns` equal stretches and each keeps the largest cut
// seen in it.
struct CutHistory
{
    int columns = 0;
    std::vector<float> maxCutDb;   // column-major: column c, band b at c * numBands + b
    std::vector<bool> filled;

    void reset (int numColumns);
    float at (int column, int band) const { return maxCutDb[(size_t) (column * numBands + band)]; }
    void note (int column, int band, float cutDb);
    void fillGaps();   // a stretch no block ended in takes the one before it

    // The file turned out to cover only the first `used` columns (it held
    // less than its header claimed): spread them over all columns.
    void stretchFrom (int used);
};

struct RenderStats
{
    juce::String input, output;   // as named in messages: full paths, or standard input and output
    juce::File report;            // set once the report is written
    juce::String inputFormat;     // "WAV, 16-bit"
    SettingsDescription settings;
    OutputEncoding outputEncoding;
    bool dithered = false;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numSamples = 0;   // the audio the input really held, and the output holds
    double wallSeconds = 0.0;

    LevelStats inputLevel, outputLevel;
    std::array<BandCutStats, numBands> bands {};

    // Output samples beyond full scale (0 dBFS): clipped in an integer or
    // lossy output, kept in a floating-point one.
    juce::int64 samplesOverFullScale = 0;

    // Set when the input held less audio than its header claims: it was
    // rendered as far as it went.
    std::optional<InputFile::Shortfall> shortfall;

    // Set when the audio was all there but something around it was damaged
    // (a chunk after the audio cut short): rendered, with a warning.
    std::optional<juce::String> metadataDamage;

    // Only when detail was asked for (the report).
    CutHistory history;
    std::array<double, numBands> inputBandLevelDb {};   // mean band level, in the analysis' own dB
    std::array<double, numBands> outputBandLevelDb {};

    double durationSeconds() const { return sampleRate > 0.0 ? (double) numSamples / sampleRate : 0.0; }
    double timesRealTime() const { return wallSeconds > 0.0 ? durationSeconds() / wallSeconds : 0.0; }
};

struct RenderJob
{
    InputSource input;
    juce::File output;
    bool toStandardOutput = false;
    ParameterChoice parameters;
    OutputEncoding outputEncoding;
    bool dither = true;             // integer outputs only
    juce::File report;              // where the report goes, if any
    juce::int64 headerLength = 0;   // the input's length as its header gives it (for progress)

    // History and band levels are gathered for a report only.
    bool collectDetail() const { return report != juce::File(); }
};

struct RenderOutcome
{
    enum class Status
    {
        done,
        failed,
        cancelled
    };

    Status status = Status::failed;
    juce::String error;
    RenderStats stats;
};

inline constexpr int reportColumns = 1000;

// Renders one job: sets the processor's parameters, bus layout, rate and
// block size, then streams the file through it block by block, so memory
// stays the same whatever the file's length or its header's claims.
// `samplesDone` counts progress; `cancel` is checked between blocks, and a
// cancelled or failed render leaves no output file.
RenderOutcome renderFile (VelmoraProcessor& processor, const RenderJob& job, int blockSize,
                          std::atomic<juce::int64>& samplesDone, const std::atomic<bool>& cancel);

}   // namespace kov::render
