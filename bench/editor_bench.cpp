// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of painting the whole editor once, at 100 % (800 x 500) and at
// 200 %, and of one 680 x 150 spectrum frame, into a software image (what a repaint costs the message
// thread, less the platform's blit). The processor runs audio first so the
// bars, cuts and meters show real values.
//
//   build/bench/editor_bench [frames-per-figure]
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Noise with a strong resonance, so several bands are being cut.
void runAudio (VelmoraProcessor& processor, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (3);
    double phase = 0.0;
    for (int b = 0; b < (int) (seconds * rate / blockSize); ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto s = 0.5f * (float) std::sin (phase) + 0.1f * (random.nextFloat() - 0.5f);
            phase += 2.0 * juce::MathConstants<double>::pi * 3000.0 / rate;
            block.setSample (0, i, s);
            block.setSample (1, i, s);
        }
        processor.processBlock (block, midi);
    }
}

// Median and minimum microseconds per paint over `rounds` rounds of `frames` paints.
template <typename Paint>
void measure (const char* what, int frames, Paint&& paint)
{
    constexpr int rounds = 7;
    std::vector<double> perFrame;

    for (int i = 0; i < 10; ++i)   // warm-up: glyph caches, first allocations
        paint();

    for (int r = 0; r < rounds; ++r)
    {
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i)
            paint();
        perFrame.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count() / frames);
    }

    std::sort (perFrame.begin(), perFrame.end());
    std::printf ("  %-38s median %9.1f us   min %9.1f us   (%d rounds of %d)\n", what, perFrame[rounds / 2],
                 perFrame.front(), rounds, frames);
}
}   // namespace

int main (int argc, char** argv)
{
    const int frames = argc > 1 ? std::max (1, std::atoi (argv[1])) : 200;
    juce::ScopedJuceInitialiser_GUI juceGui;

    VelmoraProcessor processor;
    runAudio (processor, 2.0);

    VelmoraEditor editor (processor);
    juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    auto* spectrum = dynamic_cast<SpectrumView*> (editor.getChildComponent (7));
    if (spectrum == nullptr)
    {
        std::fprintf (stderr, "editor_bench: no spectrum view at child 7\n");
        return 1;
    }
    juce::Image frame (juce::Image::ARGB, spectrum->getWidth(), spectrum->getHeight(), true);
    auto* meter = editor.getChildComponent (8);
    juce::Image meterImage (juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true);

    std::printf ("Editor painting into a software image\n");
    measure ("whole editor, 800 x 500", frames, [&] {
        juce::Graphics g (window);
        editor.paintEntireComponent (g, true);
    });
    // The same window at 200 %: four times the pixels, every part drawn
    // through the window's scale.
    editor.setSize (1600, 1000);
    juce::Image large (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    measure ("whole editor at 200 %, 1600 x 1000", frames, [&] {
        juce::Graphics g (large);
        editor.paintEntireComponent (g, true);
    });
    editor.setSize (800, 500);
    measure ("spectrum frame, 680 x 150", frames * 5, [&] {
        juce::Graphics g (frame);
        spectrum->paintEntireComponent (g, true);
    });
    measure ("one meter, 24 x 382", frames * 5, [&] {
        juce::Graphics g (meterImage);
        meter->paintEntireComponent (g, true);
    });
    return 0;
}
