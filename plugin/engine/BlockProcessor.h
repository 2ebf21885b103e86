// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The plug-in's work on one block of the host's audio, around the engine:
// a copy of the block as it came (the dry side of the bypass and the input
// meter), the engine's filtering and mix of the channels it was prepared
// for, and the 10 ms crossfade to and from the dry signal when bypass turns
// on or off. Standard library only, like the engine, and float arithmetic
// that rounds the same on every platform.
//
// Threading: prepare() on the message thread while audio is stopped,
// process() on the audio thread. process() allocates only when a block
// outgrows the size prepare() was given, and never locks.

#include "LinearRamp.h"
#include "ResonanceSuppressor.h"

#include <cstddef>
#include <vector>

namespace kov
{
class BlockProcessor
{
public:
    // Plain parameter values, as the engine takes them; the classic
    // detector unless asked for the adaptive one (the plug-in asks for
    // whichever its parameter says).
    struct Settings
    {
        float depth = defaultDepth, sens = defaultSens, sharpness = defaultSharpness, mix = defaultMix;
        bool delta = false, bypass = false;
        Detector detector = Detector::classic;
        float lowHz = 20.0f, highHz = 20000.0f;   // the focus range: no band outside it is cut
    };

    struct Result
    {
        bool processed = false;     // false: the dry copy could not grow; the block is untouched
        bool bypassMixed = false;   // the crossfade or full bypass wrote the output
        int engineChannels = 0;     // channels the engine filtered
        ResonanceSuppressor::Peaks peaks;
    };

    explicit BlockProcessor (ResonanceSuppressor& engineToDrive) noexcept : engine (engineToDrive) {}

    // The engine takes the first two of `outputChannels`.
    void prepare (double sampleRate, int outputChannels, int maximumBlockSize);

    // One block: `numChannels` host channels of `numSamples` samples, of
    // which the first `outputChannels` are heard. Channels past the engine's
    // pass their input, and no NaN or infinity leaves.
    Result process (float* const* channels, int numChannels, int outputChannels, int numSamples,
                    const Settings& settings) noexcept;

    // The last block as it came in, before any processing.
    const float* const* dryChannels() const noexcept { return dryPointers.data(); }

    // Replaces every sample beyond kov::maxInputMagnitude, and every one
    // that is not finite, with 0.
    static void silenceOutOfRange (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    bool copyDry (const float* const* channels, int numChannels, int numSamples) noexcept;

    ResonanceSuppressor& engine;
    LinearRamp bypassRamp;
    std::vector<float> dry;
    std::vector<float*> dryPointers;
};
}   // namespace kov
