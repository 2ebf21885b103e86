// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the audio callback at 48 kHz stereo with default parameters, on
// noise with resonances that come and go, for each detector: the plug-in's
// processBlock beside the straightforward per-sample form of the same
// arithmetic, the cost of one analysis hop, and what the adaptive detector
// costs over the classic one.
//
//   build/bench/processor_bench [seconds-of-audio-per-figure] [block-size]
#include "PluginProcessor.h"
#include "Parameters.h"
#include "ReferenceProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;

juce::AudioBuffer<float> testSignal (int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.1f, 0.1f);
    const double toneHz[] = { 375.0, 1664.8, 4500.0 };
    for (int i = 0; i < length; ++i)
    {
        float tones = 0.0f;
        for (int t = 0; t < 3; ++t)
        {
            // Each resonance rings for a while, then rests.
            const bool on = ((i / (int) rate) + t) % 2 == 0;
            tones += on ? 0.2f * (float) std::sin (twoPi * toneHz[t] * i / rate) : 0.0f;
        }
        buffer.setSample (0, i, dist (rng) + tones);
        buffer.setSample (1, i, dist (rng) + tones * 0.8f);
    }
    return buffer;
}

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }
}   // namespace

int main (int argc, char** argv)
{
    const double audioSeconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    const int onlyBlockSize = argc > 2 ? std::atoi (argv[2]) : 0;
    const auto source = testSignal ((int) (rate * 10.0));

    std::printf ("processBlock, 48 kHz stereo, default parameters (%.0f s of audio per figure, best of 5 rounds)\n",
                 audioSeconds);
    std::printf ("plug-in kernels on this processor: %s\n", kov::ResonanceSuppressor().getKernelsName());

    struct Figures
    {
        int blockSize;
        double plugin;
    };
    std::vector<Figures> byDetector[2];

    for (const auto detector : { kov::Detector::classic, kov::Detector::adaptive })
    {
        const bool adaptive = detector == kov::Detector::adaptive;
        std::printf ("\n%s detector\n", adaptive ? "adaptive" : "classic");
        std::printf ("  %5s  %22s  %22s  %7s  %22s  %7s  %20s\n", "block", "reference (x real time)",
                     "plug-in (x real time)", "speed-up", "SSE2 only (x real time)", "speed-up",
                     "engine alone (x r.t.)");

        // The machine is shared: each contender runs in several interleaved
        // rounds over the same stream of blocks, and its fastest round counts.
        constexpr int rounds = 5;

        for (const int blockSize : { 64, 512, 4096 })
        {
            if (onlyBlockSize > 0 && blockSize != onlyBlockSize)
                continue;

            const auto blocksPerRound = std::max (1, (int) (audioSeconds * rate / blockSize / rounds));
            const int roundLength = blocksPerRound * blockSize;
            juce::AudioBuffer<float> work (2, roundLength);

            // Times `process` over one round of blocks, in times real time. The
            // blocks are processed in place in a copy of the signal made before
            // the clock starts, with one clock reading at each end of the round.
            const auto timeRound = [&] (auto&& process) {
                for (int c = 0; c < 2; ++c)
                    for (int done = 0; done < roundLength;)
                    {
                        const int n = std::min (roundLength - done, source.getNumSamples());
                        work.copyFrom (c, done, source, c, 0, n);
                        done += n;
                    }

                const auto start = Clock::now();
                for (int b = 0; b < blocksPerRound; ++b)
                {
                    juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
                    process (block);
                }
                return (double) roundLength / rate / secondsSince (start);
            };

            kov::ReferenceProcessor reference;
            reference.prepare (rate, 2, blockSize);
            kov::ReferenceParameters defaults;
            defaults.detector = detector;

            const auto makePlugin = [&] (bool wide) {
                auto processor = std::make_unique<VelmoraProcessor>();
                processor->setWideKernelsAllowed (wide);
                auto* choice = processor->apvts.getParameter (kov::params::detector);
                choice->setValueNotifyingHost (
                    choice->convertTo0to1 (adaptive ? kov::params::adaptiveDetector : kov::params::classicDetector));
                processor->setRateAndBufferSizeDetails (rate, blockSize);
                processor->prepareToPlay (rate, blockSize);
                return processor;
            };
            const auto best = makePlugin (true), baseline = makePlugin (false);
            auto engineOnly = std::make_unique<kov::ResonanceSuppressor>();
            engineOnly->prepare (rate, 2);
            juce::MidiBuffer midi;

            // The engine without the callback around it (parameters, meters, dry
            // copy, denormal guard): what processBlock costs beyond it is paid
            // once per block.
            const auto engineAlone = [&] (juce::AudioBuffer<float>& b) {
                juce::ScopedNoDenormals noDenormals;
                auto& engine = *engineOnly;
                engine.setParameters (defaults.depth, defaults.sens, defaults.sharpness, defaults.mix);
                engine.setDetector (detector);
                engine.process (b.getArrayOfWritePointers(), 2, b.getNumSamples(), false);
            };

            double referenceSpeed = 0.0, bestSpeed = 0.0, baselineSpeed = 0.0, engineSpeed = 0.0;
            for (int round = 0; round < rounds; ++round)
            {
                referenceSpeed = std::max (referenceSpeed,
                                           timeRound ([&] (auto& b) { reference.process (b, defaults); }));
                bestSpeed = std::max (bestSpeed, timeRound ([&] (auto& b) { best->processBlock (b, midi); }));
                baselineSpeed = std::max (baselineSpeed,
                                          timeRound ([&] (auto& b) { baseline->processBlock (b, midi); }));
                engineSpeed = std::max (engineSpeed, timeRound (engineAlone));
            }

            std::printf ("  %5d  %22.1f  %22.1f  %6.2fx  %22.1f  %6.2fx  %20.1f\n", blockSize, referenceSpeed,
                         bestSpeed, bestSpeed / referenceSpeed, baselineSpeed, baselineSpeed / referenceSpeed,
                         engineSpeed);
            byDetector[adaptive ? 1 : 0].push_back ({ blockSize, bestSpeed });
        }

        // One analysis hop: 256 pushes of which the last runs the transform,
        // band levels, cuts and 22 filter designs.
        {
            auto engine = std::make_unique<kov::ResonanceSuppressor>();
            engine->prepare (rate, 2);
            engine->setParameters (55.0f, 50.0f, 55.0f, 100.0f);
            engine->setDetector (detector);
            const auto* mono = source.getReadPointer (0);
            const int hops = (int) (audioSeconds * rate / kov::hopSize);
            int pos = 0;
            const auto start = Clock::now();
            for (int h = 0; h < hops; ++h)
                for (int i = 0; i < kov::hopSize; ++i)
                {
                    engine->pushSample (mono[pos]);
                    pos = (pos + 1) % source.getNumSamples();
                }
            const double seconds = secondsSince (start);
            std::printf ("analysis hop (1024-point transform, 22 bands, 22 designs, 256 FIFO writes): %.2f us\n",
                         seconds / hops * 1e6);
        }
    }

    // The plug-in's processBlock at each block size: time per second of
    // audio with the adaptive detector over that with the classic one.
    std::printf ("\nadaptive over classic, plug-in processBlock:");
    for (std::size_t i = 0; i < byDetector[0].size() && i < byDetector[1].size(); ++i)
        std::printf ("  block %d %+.1f %%", byDetector[0][i].blockSize,
                     (byDetector[0][i].plugin / byDetector[1][i].plugin - 1.0) * 100.0);
    std::printf ("\n");
    return 0;
}
