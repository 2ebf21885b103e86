// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dither.h"

#include <cmath>

namespace kov::render
{

// For 16 bits, steps is 2^15 = 32768, so a sample of 1.0 maps to 32768 steps.
Quantiser::Quantiser (int bitsToUse, bool shouldDither)
    : bits (bitsToUse), dither (shouldDither), steps (std::ldexp (1.0, bitsToUse - 1))
{
}

float Quantiser::nextUniform() noexcept
{
    // A permuted congruential generator (PCG-XSH-RR): small, fast, and the
    // same on every platform.
    const auto old = state;
    // The state advances here, but the output below is built from the old state, so the first
    // value comes straight from the fixed seed.
    state = old * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto xorShifted = (std::uint32_t) (((old >> 18u) ^ old) >> 27u);
    const auto rotation = (std::uint32_t) (old >> 59u);
    // Rotates right by the top five state bits; the "& 31" keeps the left shift in range when the
    // rotation is 0.
    const auto value = (xorShifted >> rotation) | (xorShifted << ((32u - rotation) & 31u));
    // Dividing by 2^32 gives [0, 1); subtracting 0.5 centres it.
    return (float) ((double) value / 4294967296.0 - 0.5);
}

void Quantiser::quantise (const juce::AudioBuffer<float>& buffer, int numFrames, std::vector<int>& interleaved)
{
    const int channels = buffer.getNumChannels();
    interleaved.resize ((size_t) (numFrames * channels));
    const double largest = steps - 1.0, smallest = -steps;
    const int shift = 32 - bits;

    for (int i = 0; i < numFrames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double x = (double) buffer.getSample (c, i);
            double v = x * steps;
            if (dither)
                v += (double) nextUniform() + (double) nextUniform();
            // Rounds half up: 2.5 becomes 3, and -2.5 becomes -2.
            v = std::floor (v + 0.5);

            // For 16 bits this clips to [-32768, 32767], so an input of exactly 1.0 lands on
            // 32767.
            if (! (v <= largest))   // NaN too, though none reaches here
                v = largest;
            else if (v < smallest)
                v = smallest;

            // Multiplying in 64 bits places the value in the word's top bits without shifting a
            // negative number; for 16 bits, -1 becomes -65536.
            interleaved[(size_t) (i * channels + c)] = (int) ((std::int64_t) v * ((std::int64_t) 1 << shift));
        }
}

juce::int64 countOverFullScale (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    juce::int64 count = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* samples = buffer.getReadPointer (c);
        for (int i = 0; i < numFrames; ++i)
            count += std::abs (samples[i]) > 1.0f ? 1 : 0;
    }
    return count;
}

}   // namespace kov::render
