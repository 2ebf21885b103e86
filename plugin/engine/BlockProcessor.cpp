// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kov
{
namespace
{
// A sample within the input limit, or silence (NaN fails the comparison).
inline float saneOrZero (float x) noexcept { return std::abs (x) <= maxInputMagnitude ? x : 0.0f; }
}   // namespace

void BlockProcessor::prepare (double sampleRate, int outputChannels, int maximumBlockSize)
{
    engine.prepare (sampleRate, (std::size_t) std::clamp (outputChannels, 0, 2));
    bypassRamp.reset (sampleRate, bypassFadeSeconds);
    const auto channels = (std::size_t) std::max (outputChannels, 0);
    dry.assign (channels * (std::size_t) std::max (maximumBlockSize, 0), 0.0f);
    dryPointers.assign (channels, nullptr);
}

bool BlockProcessor::copyDry (const float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto count = (std::size_t) std::max (numChannels, 0);
    const auto length = (std::size_t) std::max (numSamples, 0);
    try
    {
        // Grows only when a block outgrows every one before it.
        if (dry.size() < count * length)
            dry.resize (count * length);
        if (dryPointers.size() < count)
            dryPointers.resize (count);
    }
    catch (...)   // out of memory
    {
        return false;
    }

    for (std::size_t c = 0; c < count; ++c)
    {
        dryPointers[c] = dry.data() + c * length;
        std::copy (channels[c], channels[c] + length, dryPointers[c]);
    }
    return true;
}

BlockProcessor::Result BlockProcessor::process (float* const* channels, int numChannels, int outputChannels,
                                                int numSamples, const Settings& settings) noexcept
{
    Result result;
    engine.setParameters (settings.depth, settings.sens, settings.sharpness, settings.mix);
    engine.setDetector (settings.detector);
    engine.setFocusRange (settings.lowHz, settings.highHz);
    bypassRamp.setTarget (settings.bypass ? 1.0f : 0.0f);

    if (! copyDry (channels, numChannels, numSamples))
        return result;
    result.processed = true;

    // Analysis feed, band filters and mix (or delta), for the channels the
    // engine was prepared for; the others pass their input.
    const int outs = std::min (outputChannels, numChannels);
    const int n = std::min ((int) engine.getNumChannels(), outs);
    result.engineChannels = n;
    result.peaks = engine.process (channels, (std::size_t) n, numSamples, settings.delta);

    // No NaN, infinity or sample beyond the input limit leaves the plug-in:
    // the engine takes them as 0, and so do the channels it does not process
    // and the dry side of the bypass.
    silenceOutOfRange (channels + n, outs - n, numSamples);

    result.bypassMixed = (settings.bypass || bypassRamp.isMoving()) && numSamples > 0;
    if (result.bypassMixed)
    {
        constexpr float largest = std::numeric_limits<float>::max();
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = bypassRamp.next();
            for (int c = 0; c < outs; ++c)
            {
                // Two values near the float limit can round their sum past it.
                const float mixed = saneOrZero (dryPointers[(std::size_t) c][i]) * v + channels[c][i] * (1.0f - v);
                channels[c][i] = mixed < -largest ? -largest : (largest < mixed ? largest : mixed);
            }
        }
    }
    return result;
}

void BlockProcessor::silenceOutOfRange (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = saneOrZero (channels[c][i]);
}
}   // namespace kov
