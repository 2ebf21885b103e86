// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResonanceSuppressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kov
{
namespace
{
// The larger of two peaks; a NaN peak stays NaN.
inline float largerPeak (float a, float b) noexcept
{
    return std::isnan (a) ? a : std::isnan (b) ? b : std::max (a, b);
}
}   // namespace

ResonanceSuppressor::ResonanceSuppressor() noexcept { setWideKernelsAllowed (true); }

void ResonanceSuppressor::setWideKernelsAllowed (bool allowed) noexcept
{
    setKernels (allowed ? kernels::fastestKernels() : kernels::baselineKernels());
}

void ResonanceSuppressor::setKernels (const kernels::KernelSet& set) noexcept
{
    bank.setKernels (set);
    analysis.setKernels (set);
}

void ResonanceSuppressor::prepare (double sampleRate, std::size_t numChannels)
{
    analysis.prepare (sampleRate);
    bank.prepare (sampleRate, numChannels);
}

void ResonanceSuppressor::setParameters (float depth, float sens, float sharpness, float mix)
{
    steering = steeringFor (depth, sens, sharpness, mix);
    analysis.setSteering (steering.depthScale, steering.thresholdDb);

    if (bank.setQ (steering.q))
        for (int b = 0; b < numBands; ++b)
            bank.apply (b, analysis.cut (b), bank.designedPosition (b));
}

void ResonanceSuppressor::pushSample (float x) noexcept
{
    if (analysis.push (x))
        for (int b = 0; b < numBands; ++b)
            if (! bank.isDesignedFor (b, analysis.cut (b), analysis.filterPosition (b)))
                bank.apply (b, analysis.cut (b), analysis.filterPosition (b));
}

ResonanceSuppressor::Peaks ResonanceSuppressor::process (float* const* channels, std::size_t numChannelsToProcess,
                                                         int numSamples, bool delta) noexcept
{
    const auto n = std::min (numChannelsToProcess, maxChannels);
    Peaks peaks;

    for (int start = 0; start < numSamples; start += maxStretch)
    {
        const int length = std::min (maxStretch, numSamples - start);

        // The analysis only reads the input, so it can run ahead of the
        // cascade through the whole stretch.
        feedAnalysis (channels, n, start, length);
        const auto stretch = filterStretch (channels, n, start, length, delta);
        peaks.input = largerPeak (peaks.input, stretch.input);
        peaks.output = largerPeak (peaks.output, stretch.output);
    }
    return peaks;
}

// Pushes the stretch's mono mix to the analysis; each hop's new designs are
// kept with the index of the sample whose push ran it.
void ResonanceSuppressor::feedAnalysis (const float* const* channels, std::size_t n, int start, int length) noexcept
{
    const float* left = n > 0 ? channels[0] + start : nullptr;
    const float* right = n > 1 ? channels[1] + start : nullptr;

    numSwitches = 0;
    int i = 0;
    while (i < length)
    {
        const int run = std::min (length - i, analysis.samplesBeforeHop());
        analysis.pushRun (left != nullptr ? left + i : nullptr, right != nullptr ? right + i : nullptr, run);
        i += run;

        if (i < length)
        {
            // This push runs the hop. Its designs start from those in force
            // at its sample (the stretch's previous hop's, or the cascade's
            // own) and take its changes.
            auto& s = switches[(std::size_t) numSwitches];
            s.sample = i;
            if (numSwitches > 0)
                std::memcpy (s.coefficients, switches[(std::size_t) numSwitches - 1].coefficients,
                             sizeof (s.coefficients));
            else
                bank.getDesigns (s.coefficients);
            ++numSwitches;

            float mono = 0.0f;
            if (left != nullptr)
                mono += left[i];
            if (right != nullptr)
                mono += right[i];
            if (analysis.push (mono / (float) std::max<std::size_t> (n, 1)))
                for (int b = 0; b < numBands; ++b)
                    if (! bank.isDesignedFor (b, analysis.cut (b), analysis.filterPosition (b)))
                        bank.design (b, analysis.cut (b), analysis.filterPosition (b), s.coefficients[b]);
            ++i;
        }
    }
}

ResonanceSuppressor::Peaks ResonanceSuppressor::filterStretch (float* const* channels, std::size_t n, int start,
                                                               int length, bool delta) noexcept
{
    if (n == 0 || length <= 0)
    {
        // Nothing to filter, but the bands take the stretch's last designs
        // all the same.
        if (numSwitches > 0)
            bank.setDesigns (switches[(std::size_t) numSwitches - 1].coefficients);
        return {};
    }

    kernels::CascadeInput input;
    input.channels[0] = channels[0] + start;
    input.channels[1] = n > 1 ? channels[1] + start : nullptr;
    input.length = length;
    input.delta = delta;
    input.wetAmount = steering.mixAmount;
    input.dryAmount = 1.0f - steering.mixAmount;
    input.switches = switches.data();
    input.numSwitches = numSwitches;
    return bank.filter (input);
}
}   // namespace kov
