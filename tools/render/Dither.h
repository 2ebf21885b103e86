// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turning the rendered floating-point audio into 16- or 24-bit integers:
// with TPDF dither (two uniform random values of one step each, summed), so
// that quiet passages keep their detail as noise instead of turning into
// distortion, or rounded to the nearest step when dither is turned off.
// Samples beyond full scale are clipped.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace kov::render
{

class Quantiser
{
public:
    // `bits`: 16 or 24. The noise is the same on every run (a fixed seed),
    // so renders can be compared bit for bit.
    Quantiser (int bits, bool dither);

    // The first `numFrames` frames of `buffer`, interleaved, as integers in
    // the top `bits` bits of 32-bit words (libsndfile's integer form).
    void quantise (const juce::AudioBuffer<float>& buffer, int numFrames, std::vector<int>& interleaved);

private:
    float nextUniform() noexcept;   // in [-0.5, 0.5)

    int bits;
    bool dither;
    double steps;   // steps in full scale: 2^(bits - 1)
    std::uint64_t state = 0x853c49e6748fea9bULL;
};

// Samples of a block beyond full scale (magnitude above 1), over all
// channels: counted for the float and lossy outputs, which keep (or encode)
// them as they are.
juce::int64 countOverFullScale (const juce::AudioBuffer<float>& buffer, int numFrames);

}   // namespace kov::render
