// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The audio callback in its straightforward per-sample form, on the
// reference engine: the yardstick the plug-in's processBlock is held to,
// bit for bit, by the tests, and measured against by the benchmarks.

#include "ReferenceSuppressor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kov
{
// Plain parameter values passed on every call; the defaults are the values the tests use for a
// fresh plug-in.
struct ReferenceParameters
{
    float depth = 55.0f, sens = 50.0f, sharpness = 55.0f, mix = 100.0f;
    bool delta = false, bypass = false;
    Detector detector = Detector::adaptive;
    float lowHz = 20.0f, highHz = 20000.0f;
};

// Holds the engine, a linear bypass ramp and a copy of each block's input; prepare must run before
// process.
class ReferenceProcessor
{
    static constexpr float maxFinite = std::numeric_limits<float>::max();
    // NaN fails the comparison, so it maps to 0, as do infinity and any magnitude above
    // kov::maxInputMagnitude.
    static float saneOrZero (float x) { return std::abs (x) <= kov::maxInputMagnitude ? x : 0.0f; }

public:
    void prepare (double sampleRate, int channels, int samplesPerBlock)
    {
        outs = channels;
        // The engine filters at most two channels; outs keeps the full count, and the channels
        // beyond the engine's are passed through further down.
        engine->prepare (sampleRate, (std::size_t) juce::jmin (channels, 2));
        bypassRamp.reset (sampleRate, kov::bypassFadeSeconds);
        dryBuffer.setSize (channels, samplesPerBlock);
    }

    void process (juce::AudioBuffer<float>& buffer, const ReferenceParameters& p)
    {
        juce::ScopedNoDenormals noDenormals;
        const int numSamples = buffer.getNumSamples();

        engine->setParameters (p.depth, p.sens, p.sharpness, p.mix);
        engine->setDetector (p.detector);
        engine->setFocusRange (p.lowHz, p.highHz);
        // Measured on the input before the buffer is overwritten in place.
        inputPeak = buffer.getMagnitude (0, numSamples);
        bypassRamp.setTargetValue (p.bypass ? 1.0f : 0.0f);
        // The dry copy is taken before the in-place loop because the bypass crossfade needs the
        // unprocessed input.
        dryBuffer.makeCopyOf (buffer, true);

        const int n = juce::jmin ((int) engine->getNumChannels(), outs);
        // jmax keeps the divisor at 1 when no channel is processed.
        const auto norm = (float) juce::jmax (n, 1);

        for (int i = 0; i < numSamples; ++i)
        {
            float mono = 0.0f;
            for (int c = 0; c < n; ++c)
                mono += buffer.getSample (c, i);
            // The analysis sample is pushed before the channels are filtered, so a hop that it
            // completes already applies to this sample.
            engine->pushSample (mono / norm);

            for (int c = 0; c < n; ++c)
            {
                const float x = buffer.getSample (c, i);
                const float wet = engine->processSample ((std::size_t) c, x);
                const float mix = engine->getMixAmount();
                const float dry = saneOrZero (x);
                // Delta ignores the mix and outputs dry − wet; otherwise a mix of 1 gives wet
                // alone and a mix of 0 gives dry alone.
                buffer.setSample (c, i, p.delta ? dry - wet : wet * mix + dry * (1.0f - mix));
            }
        }

        // Channels the engine does not process pass their input, but never
        // a NaN or an infinity.
        for (int c = n; c < outs; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, saneOrZero (buffer.getSample (c, i)));

        // The crossfade runs while bypass is on or while the ramp is still moving back; with
        // bypass off and the ramp settled, the ramp is not touched.
        if ((p.bypass || bypassRamp.isSmoothing()) && numSamples > 0)
            for (int i = 0; i < numSamples; ++i)
            {
                // v = 1 means fully dry; one ramp value is drawn per sample and shared by every
                // channel.
                const float v = bypassRamp.getNextValue();
                for (int c = 0; c < outs; ++c)
                {
                    const float mixed = saneOrZero (dryBuffer.getSample (c, i)) * v +
                                        buffer.getSample (c, i) * (1.0f - v);
                    // Clamping caps an overflowing sum at ±max float.
                    buffer.setSample (c, i, juce::jlimit (-maxFinite, maxFinite, mixed));
                }
            }

        outputPeak = buffer.getMagnitude (0, numSamples);
    }

    const ReferenceSuppressor& getEngine() const { return *engine; }

    float inputPeak = 0.0f, outputPeak = 0.0f;

private:
    std::unique_ptr<ReferenceSuppressor> engine = std::make_unique<ReferenceSuppressor>();
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassRamp;
    juce::AudioBuffer<float> dryBuffer;
    int outs = 2;
};
}   // namespace kov
