// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vector interface in plain C++: two doubles in a struct, each
// operation written out lane by lane. What processors without a vector
// interface of their own run, and the yardstick the tests hold the others
// to (see VectorSse2.h for what an interface holds).

#include "KernelBuild.h"

#include <cmath>

namespace kov::kernels
{
namespace
{
struct Plain
{
    // Each value holds two doubles, with lane[0] as the low lane and lane[1] as the high one, in
    // the same order that set (lo, hi) fills them.
    struct V
    {
        double lane[2];
    };
    static constexpr int width = 2;

    static VELMORA_INLINE V zero() noexcept { return { { 0.0, 0.0 } }; }
    static VELMORA_INLINE V set1 (double x) noexcept { return { { x, x } }; }
    static VELMORA_INLINE V set (double lo, double hi) noexcept { return { { lo, hi } }; }
    static VELMORA_INLINE V load (const double* p) noexcept { return { { p[0], p[1] } }; }
    static VELMORA_INLINE void store (double* p, V x) noexcept
    {
        p[0] = x.lane[0];
        p[1] = x.lane[1];
    }
    static VELMORA_INLINE V add (V a, V b) noexcept { return { { a.lane[0] + b.lane[0], a.lane[1] + b.lane[1] } }; }
    static VELMORA_INLINE V sub (V a, V b) noexcept { return { { a.lane[0] - b.lane[0], a.lane[1] - b.lane[1] } }; }
    static VELMORA_INLINE V mul (V a, V b) noexcept { return { { a.lane[0] * b.lane[0], a.lane[1] * b.lane[1] } }; }
    static VELMORA_INLINE V sqrt (V a) noexcept { return { { std::sqrt (a.lane[0]), std::sqrt (a.lane[1]) } }; }
    // Each lane rounded to float and back. The rounded float passes through
    // an empty asm statement: GCC 12's SLP vectoriser otherwise drops the
    // double -> float -> double round trip of two lanes side by side.
    static VELMORA_INLINE float roundLane (double x) noexcept
    {
        auto f = (float) x;
#if defined(__GNUC__) || defined(__clang__)
        __asm__("" : "+r"(f));
#else
        // Storing to a volatile float and reading it back makes the value pass through float
        // storage, so the rounding to float survives.
        volatile float kept = f;
        f = kept;
#endif
        return f;
    }
    struct F
    {
        float lane[2];
    };
    static VELMORA_INLINE F toFloat (V a) noexcept { return { { roundLane (a.lane[0]), roundLane (a.lane[1]) } }; }
    static VELMORA_INLINE V toDouble (F f) noexcept { return { { (double) f.lane[0], (double) f.lane[1] } }; }
    static VELMORA_INLINE void storeUpperBand (float* to, F f) noexcept
    {
        to[0] = f.lane[0];
        to[1] = f.lane[1];
    }
    // One band fills the two lanes, so hi is never read; toPairs likewise writes only lo.
    static VELMORA_INLINE V fromPairs (const double* lo, const double*) noexcept { return { { lo[0], lo[1] } }; }
    // With one band to a register, each wavefront move returns one of its arguments unchanged, and
    // the other arguments go unused.
    static VELMORA_INLINE V shiftIn (V sample, V) noexcept { return sample; }
    static VELMORA_INLINE V fromBelow (V below, V) noexcept { return below; }
    static VELMORA_INLINE V takeBand (V, V from, int) noexcept { return from; }
    static VELMORA_INLINE V bandPair (V x, int) noexcept { return x; }
    static VELMORA_INLINE void toPairs (double* lo, double*, V x) noexcept
    {
        lo[0] = x.lane[0];
        lo[1] = x.lane[1];
    }
    static VELMORA_INLINE V windowed (const float* a, const float* b) noexcept
    {
        // The product is rounded to float before widening, so each lane carries one float
        // rounding: a[0]=3, b[0]=0.1f gives (double) (float) (3 * 0.1f).
        return { { (double) (a[0] * b[0]), (double) (a[1] * b[1]) } };
    }
    // With a={1,2} and b={3,4}, lowHalves gives {1,3} and highHalves gives {2,4}.
    static VELMORA_INLINE V lowHalves (V a, V b) noexcept { return { { a.lane[0], b.lane[0] } }; }
    static VELMORA_INLINE V highHalves (V a, V b) noexcept { return { { a.lane[1], b.lane[1] } }; }
    static VELMORA_INLINE void storeLanes (double* lo, double* hi, V x) noexcept
    {
        *lo = x.lane[0];
        *hi = x.lane[1];
    }
    static VELMORA_INLINE bool isNan (float x) noexcept
    {
#if defined(__GNUC__) || defined(__clang__)
        return __builtin_isnan (x);
#else
        return x != x;
#endif
    }
    static VELMORA_INLINE float withinOrZero (float x, float limit) noexcept
    {
        // NaN fails both comparisons and becomes 0, as does infinity. With limit 10, -12 becomes 0
        // while -10 and 10 are kept.
        return x <= limit && x >= -limit ? x : 0.0f;
    }
    static VELMORA_INLINE float saneInput (float x) noexcept { return withinOrZero (x, maxInputMagnitude); }
    static VELMORA_INLINE V input (float a, float b) noexcept
    {
        return { { (double) saneInput (a), (double) saneInput (b) } };
    }
    struct Peaks
    {
        // Both peaks start at 0 and only grow. A NaN leaves them unchanged, because the comparison
        // is false, and is recorded in nan instead.
        float input = 0.0f, output = 0.0f;
        bool nan = false;

        VELMORA_INLINE void add (float x, float out) noexcept
        {
            input = std::fabs (x) > input ? std::fabs (x) : input;
            output = std::fabs (out) > output ? std::fabs (out) : output;
            // Once set, the flag stays set for the life of this Peaks.
            nan = nan || isNan (x) || isNan (out);
        }
        // A single NaN in any input or output sample makes both peaks read as NaN, whatever
        // magnitudes were seen.
        VELMORA_INLINE float inputPeak() const noexcept { return nan ? std::nanf ("") : input; }
        VELMORA_INLINE float outputPeak() const noexcept { return nan ? std::nanf ("") : output; }
    };

    static VELMORA_INLINE void mixOut (const float* wet, float* first, float* second, bool delta, float wetAmount,
                                       float dryAmount, Peaks& peaks) noexcept
    {
        const auto mix = [&] (float* channel, float w) noexcept {
            // The peaks take the raw x, while the mix uses the sanitised dry value. An infinite
            // input therefore mixes as 0 but still shows as an infinite input peak.
            const float x = *channel, dry = saneInput (x);
            *channel = delta ? dry - w : w * wetAmount + dry * dryAmount;
            peaks.add (x, *channel);
        };
        mix (first, wet[0]);
        // Without a second channel, wet[1] is not read and the peaks see channel 0 alone.
        if (second != nullptr)
            mix (second, wet[1]);
    }
    static constexpr int batch = 4;
    static VELMORA_INLINE void inputs (const float* first, const float* second, double (*to)[2]) noexcept
    {
        // to[i] receives {first[i], second[i]}, with 0 in the high lane when second is null.
        for (int i = 0; i < 4; ++i)
            store (to[i], input (first[i], second != nullptr ? second[i] : 0.0f));
    }
    static VELMORA_INLINE void mixOuts (const float (*wet)[2], float* first, float* second, bool delta, float wetAmount,
                                        float dryAmount, Peaks& peaks) noexcept
    {
        // Sample i uses the pair wet[i], and one Peaks accumulates all four samples of both
        // channels.
        for (int i = 0; i < 4; ++i)
            mixOut (wet[i], first + i, second != nullptr ? second + i : nullptr, delta, wetAmount, dryAmount, peaks);
    }
};
}   // namespace
}   // namespace kov::kernels
