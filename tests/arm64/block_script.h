// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A fixed signal and a fixed script of parameter changes through the
// engine and the plug-in's block arithmetic, rendered the same way on every
// platform so that two renders can be compared byte for byte: the proof
// that a build for another processor sounds exactly like this one.
//
// The signal is made with additions and multiplications only (no library
// sine or random numbers, whose last bits may differ between C libraries):
// noise from a 32-bit xorshift, tones from a rotation, and bursts of NaN,
// infinities and values at the edge of the float range. The script moves
// mix, delta and sharpness, switches bypass on and off (once back before its
// ramp ends), and runs blocks from 0 to 4096 samples, larger ones than
// prepared among them. The passes listen with either detector; in those
// with the adaptive one the focus range moves too.

#include "BlockProcessor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace block_script
{
struct Pass
{
    const char* name;
    double rate;
    int channels;
    int length;
    kov::Detector detector = kov::Detector::classic;
};

// What a render holds, in this order: for each pass, its input and then its
// output, channel after channel.
inline const std::vector<Pass>& passes()
{
    static const std::vector<Pass> all { { "stereo at 48 kHz", 48000.0, 2, 120000 },
                                         { "mono at 44.1 kHz", 44100.0, 1, 44100 },
                                         { "stereo at 48 kHz, adaptive", 48000.0, 2, 120000, kov::Detector::adaptive },
                                         { "mono at 96 kHz, adaptive", 96000.0, 1, 96000, kov::Detector::adaptive } };
    return all;
}

// The signal of one pass, one vector per channel.
inline std::vector<std::vector<float>> makeSignal (const Pass& pass)
{
    std::vector<std::vector<float>> channels ((size_t) pass.channels, std::vector<float> ((size_t) pass.length));
    std::uint32_t state = 0x9e3779b9u;
    const auto noise = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((std::int32_t) state >> 8) * (0.3f / 8388608.0f);
    };
    // A tone's rotation by tan (w / 2) = t: exact arithmetic, a little off
    // the nominal frequency (which does not matter here).
    struct Tone
    {
        double cosine, sine, re = 1.0, im = 0.0;
        Tone (double hz, double rate)
        {
            const double t = 3.141592653589793 * hz / rate;
            cosine = (1.0 - t * t) / (1.0 + t * t);
            sine = 2.0 * t / (1.0 + t * t);
        }
        float next()
        {
            const double r = re * cosine - im * sine;
            im = re * sine + im * cosine;
            re = r;
            return (float) im;
        }
    };
    Tone low (1664.8, pass.rate), high (4000.0, pass.rate), top (9000.0, pass.rate);
    constexpr float largest = std::numeric_limits<float>::max();
    const float edges[] = { largest,
                            -1e38f,
                            kov::maxInputMagnitude,
                            1e30f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::infinity() };

    for (int i = 0; i < pass.length; ++i)
    {
        const float a = low.next(), b = high.next(), c = top.next();
        const int section = (i / 6000) % 4;   // noise + tone, two tones, noise, tone + bursts
        for (int ch = 0; ch < pass.channels; ++ch)
        {
            float x = 0.0f;
            switch (section)
            {
                case 0: x = 0.05f * noise() + 0.6f * a; break;
                case 1: x = 0.4f * b + (ch == 0 ? 0.3f * c : -0.3f * c); break;
                case 2: x = noise(); break;
                default: x = i % 997 < 12 ? edges[(size_t) (i / 997 + ch) % 7] : 0.5f * c + 0.02f * noise(); break;
            }
            channels[(size_t) ch][(size_t) i] = x;
        }
    }
    return channels;
}

// The script: what changes before block `index`.
inline void applyScript (int index, kov::BlockProcessor::Settings& s)
{
    switch (index % 29)
    {
        case 2: s.sharpness += 0.005f; break;   // too small to redesign
        case 3: s.sharpness += 0.3f; break;     // now it redesigns
        case 5: s.mix = 37.5f; break;
        case 7: s.delta = true; break;
        case 9: s.delta = false; break;
        case 11: s.bypass = true; break;
        case 12: s.bypass = false; break;   // back before the ramp ends
        case 15: s.bypass = true; break;
        case 19:
            s.bypass = false;
            s.mix = 100.0f;
            break;
        case 21:
            s.sharpness = 90.0f;
            s.depth = 100.0f;
            s.sens = 80.0f;
            break;
        case 25:
            s.sharpness = 10.0f;
            s.depth = 55.0f;
            s.sens = 50.0f;
            break;
        default: break;
    }

    if (s.detector == kov::Detector::adaptive)
        switch (index % 29)
        {
            case 13:
                s.lowHz = 300.0f;
                s.highHz = 7000.0f;
                break;
            case 23:
                s.lowHz = 20.0f;
                s.highHz = 20000.0f;
                break;
            default: break;
        }
}

// Every pass's input and output, as the bytes of their floats.
inline std::vector<std::uint32_t> render()
{
    const int blockSizes[] = { 1, 7, 64, 333, 512, 1000, 4096, 255, 256, 257, 0, 31, 100 };
    std::vector<std::uint32_t> out;
    const auto append = [&out] (const std::vector<float>& samples) {
        const size_t at = out.size();
        out.resize (at + samples.size());
        std::memcpy (out.data() + at, samples.data(), samples.size() * sizeof (float));
    };

    for (const auto& pass : passes())
    {
        const auto input = makeSignal (pass);
        auto output = input;
        auto engine = std::make_unique<kov::ResonanceSuppressor>();
        kov::BlockProcessor block (*engine);
        block.prepare (pass.rate, pass.channels, 512);

        kov::BlockProcessor::Settings settings;
        settings.detector = pass.detector;
        std::vector<float*> pointers ((size_t) pass.channels);
        for (int pos = 0, index = 0; pos < pass.length; ++index)
        {
            applyScript (index, settings);
            const int size = std::min (blockSizes[(size_t) index % std::size (blockSizes)], pass.length - pos);
            for (int c = 0; c < pass.channels; ++c)
                pointers[(size_t) c] = output[(size_t) c].data() + pos;
            block.process (pointers.data(), pass.channels, pass.channels, size, settings);
            pos += size;
        }
        for (const auto& channel : input)
            append (channel);
        for (const auto& channel : output)
            append (channel);
    }
    return out;
}

// Where two renders first differ, in words ("" where they do not).
inline std::string firstDifference (const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                    const char* nameA, const char* nameB)
{
    size_t at = 0;
    for (const auto& pass : passes())
        for (const char* part : { "input", "output" })
            for (int c = 0; c < pass.channels; ++c)
                for (int i = 0; i < pass.length; ++i, ++at)
                {
                    if (at >= a.size() || at >= b.size())
                    {
                        std::ostringstream s;
                        s << "the renders end early: " << a.size() << " and " << b.size() << " samples";
                        return s.str();
                    }
                    if (a[at] != b[at])
                    {
                        float x, y;
                        std::memcpy (&x, &a[at], sizeof x);
                        std::memcpy (&y, &b[at], sizeof y);
                        std::ostringstream s;
                        s << pass.name << ", " << part << ", channel " << c << ", sample " << i << ": " << nameA
                          << " 0x" << std::hex << a[at] << std::dec << " (" << x << "), " << nameB << " 0x" << std::hex
                          << b[at] << std::dec << " (" << y << ")";
                        return s.str();
                    }
                }
    if (a.size() != b.size())
        return "the renders differ in length";
    return "";
}
}   // namespace block_script
