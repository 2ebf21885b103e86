// Cost of the audio callback at 48 kHz stereo with default parameters, on
// noise with resonances that come and go: the plug-in's processBlock beside
// the straightforward per-sample form of the same arithmetic, and the cost of
// one analysis hop.
//
//   build/bench/processor_bench [seconds-of-audio-per-figure]
#include "PluginProcessor.h"
#include "ReferenceProcessor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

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

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}
} // namespace

int main (int argc, char** argv)
{
    const double audioSeconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    const auto source = testSignal ((int) (rate * 10.0));

    std::printf ("processBlock, 48 kHz stereo, default parameters (%.0f s of audio per figure)\n", audioSeconds);
    std::printf ("  %5s  %22s  %22s  %7s  %22s  %7s\n", "block", "reference (x real time)", "plug-in (x real time)",
                 "speed-up", "SSE2 only (x real time)", "speed-up");

    for (const int blockSize : { 64, 512, 4096 })
    {
        const auto totalBlocks = (long) (audioSeconds * rate / blockSize);
        juce::AudioBuffer<float> block (2, blockSize);

        // Times `process` over the same stream of blocks.
        const auto timeIt = [&] (auto&& process)
        {
            double busy = 0.0;
            int pos = 0;
            for (long b = 0; b < totalBlocks; ++b)
            {
                if (pos + blockSize > source.getNumSamples())
                    pos = 0;
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, source, c, pos, blockSize);
                pos += blockSize;

                const auto start = Clock::now();
                process (block);
                busy += secondsSince (start);
            }
            return (double) totalBlocks * blockSize / rate / busy;
        };

        kov::ReferenceProcessor reference;
        reference.prepare (rate, 2, blockSize);
        const kov::ReferenceParameters defaults;
        const double referenceSpeed = timeIt ([&] (auto& b) { reference.process (b, defaults); });

        const auto pluginSpeed = [&] (bool avx2)
        {
            VelmoraProcessor processor;
            processor.suppressor.setAvx2Allowed (avx2);
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
            juce::MidiBuffer midi;
            return timeIt ([&] (auto& b) { processor.processBlock (b, midi); });
        };
        const double best = pluginSpeed (true), baseline = pluginSpeed (false);

        std::printf ("  %5d  %22.1f  %22.1f  %6.2fx  %22.1f  %6.2fx\n", blockSize, referenceSpeed, best,
                     best / referenceSpeed, baseline, baseline / referenceSpeed);
    }

    // One analysis hop: 256 pushes of which the last runs the transform,
    // band levels, cuts and 22 filter designs.
    {
        auto engine = std::make_unique<kov::ResonanceSuppressor>();
        engine->prepare (rate, 2);
        engine->setParameters (55.0f, 50.0f, 55.0f, 100.0f);
        const auto* mono = source.getReadPointer (0);
        const int hops = (int) (audioSeconds * rate / kov::ResonanceSuppressor::hopSize);
        int pos = 0;
        const auto start = Clock::now();
        for (int h = 0; h < hops; ++h)
            for (int i = 0; i < kov::ResonanceSuppressor::hopSize; ++i)
            {
                engine->pushSample (mono[pos]);
                pos = (pos + 1) % source.getNumSamples();
            }
        const double seconds = secondsSince (start);
        std::printf ("analysis hop (1024-point transform, 22 bands, 22 designs, 256 FIFO writes): %.2f us\n",
                     seconds / hops * 1e6);
    }
    return 0;
}
