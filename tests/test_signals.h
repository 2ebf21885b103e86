// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test signals that reach every path of the engine, with nothing but the
// standard library: the same seeds and the same samples on every platform.

#include "EngineConstants.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace test_signals
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Each kind picks one branch of make's switch.
enum class Signal
{
    noise,
    switchingResonances,
    sweep,
    silence,
    nanBursts,
    extremes
};

inline const char* name (Signal s)
{
    switch (s)
    {
        case Signal::noise: return "noise";
        case Signal::switchingResonances: return "switching resonances";
        case Signal::sweep: return "sweep";
        case Signal::silence: return "silence";
        case Signal::nanBursts: return "NaN and infinity bursts";
        case Signal::extremes: return "bursts at the edge of the float range";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// One vector of samples per channel.
using Channels = std::vector<std::vector<float>>;

// Samples are filled frame by frame, channel by channel, from one generator seeded with 1234, so
// every call with the same arguments gives the same buffer; with two channels of noise, channel 0
// takes draws 0, 2, 4… and channel 1 takes draws 1, 3, 5….
inline Channels make (Signal kind, int channels, int length, double rate)
{
    Channels buffer ((std::size_t) channels, std::vector<float> ((std::size_t) length, 0.0f));
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    double phase = 0.0;

    for (int i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
        {
            float x = 0.0f;
            switch (kind)
            {
                case Signal::noise: x = dist (rng); break;
                case Signal::switchingResonances:
                {
                    // The tone switches every 3000 samples: samples 0–2999 sit at 1664.8 Hz on
                    // every channel, samples 3000–5999 at 4000 Hz on channel 0 and 4300 Hz on
                    // channel 1.
                    const bool first = (i / 3000) % 2 == 0;
                    const double hz = first ? 1664.8 : 4000.0 + 300.0 * c;
                    x = 0.05f * dist (rng) + 0.6f * (float) std::sin (twoPi * hz * i / rate);
                    break;
                }
                case Signal::sweep:
                {
                    // The phase advances once per frame, on channel 0, which the inner loop visits
                    // first; other channels reuse it offset by c radians. The rate runs from 50 Hz
                    // at the start toward 50 × 400 = 20 kHz at the end.
                    if (c == 0)
                        phase += twoPi * (50.0 * std::pow (400.0, (double) i / length)) / rate;
                    x = 0.7f * (float) std::sin (phase + c);
                    break;
                }
                case Signal::silence: break;
                case Signal::nanBursts:
                {
                    x = dist (rng);
                    // A number is still drawn here so the noise stays aligned; samples 0–39 of
                    // every 5000 then cycle NaN, +∞, −∞.
                    const int burst = i % 5000;
                    if (burst < 40)
                        x = burst % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                           : (burst % 3 == 1 ? std::numeric_limits<float>::infinity()
                                                             : -std::numeric_limits<float>::infinity());
                    break;
                }
                case Signal::extremes:
                {
                    // 50 ms stretches at the largest float, at 1e38 and
                    // around the filters' input limit, between noise.
                    const float values[] = { std::numeric_limits<float>::max(), -1e38f, kov::maxInputMagnitude,
                                             std::nextafter (kov::maxInputMagnitude, 1e38f), 1e30f };
                    // Even stretches of 2400 samples are noise; odd stretch 1 uses values[0],
                    // stretch 3 values[1], and so on, with the sign flipping each sample.
                    const int stretch = i / 2400;
                    x = stretch % 2 == 0 ? dist (rng)
                                         : values[(size_t) (stretch / 2) % 5] * (i % 2 == 0 ? 1.0f : -1.0f);
                    break;
                }
            }
            buffer[(std::size_t) c][(std::size_t) i] = x;
        }
    return buffer;
}

// Compares the float's stored bits, so NaN matches itself and +0 differs from −0, unlike ==.
inline std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline bool sameBits (float a, float b) { return bitsOf (a) == bitsOf (b); }
}   // namespace test_signals
