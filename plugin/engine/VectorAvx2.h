// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The AVX2 vector interface, four doubles to a register, and the pair
// interface of the AVX2 and AVX-512 builds: SSE2's, with the cascade's input
// conversion and mix eight samples at a time. Compiled only into the AVX2
// and AVX-512 kernel sources (see VectorSse2.h for what an interface holds).

#include "VectorSse2.h"

#include <immintrin.h>

namespace kov::kernels
{
namespace
{
// Four lanes: two bands of both channels in the cascade, four butterflies
// in the transform.
struct Avx2
{
    using V = __m256d;
    static constexpr int width = 4;

    static VELMORA_INLINE V zero() noexcept { return _mm256_setzero_pd(); }
    static VELMORA_INLINE V set1 (double x) noexcept { return _mm256_set1_pd (x); }
    static VELMORA_INLINE V load (const double* p) noexcept { return _mm256_loadu_pd (p); }
    static VELMORA_INLINE void store (double* p, V x) noexcept { _mm256_storeu_pd (p, x); }
    static VELMORA_INLINE V add (V a, V b) noexcept { return _mm256_add_pd (a, b); }
    static VELMORA_INLINE V sub (V a, V b) noexcept { return _mm256_sub_pd (a, b); }
    static VELMORA_INLINE V mul (V a, V b) noexcept { return _mm256_mul_pd (a, b); }
    static VELMORA_INLINE V sqrt (V a) noexcept { return _mm256_sqrt_pd (a); }
    using F = __m128;
    static VELMORA_INLINE F toFloat (V a) noexcept { return _mm256_cvtpd_ps (a); }
    static VELMORA_INLINE V toDouble (F f) noexcept { return _mm256_cvtps_pd (f); }
    // The pair of floats of the register's upper band (lanes 2 and 3).
    static VELMORA_INLINE void storeUpperBand (float* to, F f) noexcept
    {
        _mm_storeh_pi (reinterpret_cast<__m64*> (to), f);
    }
    // A register from two pairs of lanes (one band's two channels each).
    static VELMORA_INLINE V fromPairs (const double* lo, const double* hi) noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (lo)), _mm_loadu_pd (hi), 1);
    }
    static VELMORA_INLINE void toPairs (double* lo, double* hi, V x) noexcept
    {
        _mm_storeu_pd (lo, _mm256_castpd256_pd128 (x));
        _mm_storeu_pd (hi, _mm256_extractf128_pd (x, 1));
    }
    static VELMORA_INLINE V windowed (const float* a, const float* b) noexcept
    {
        return _mm256_cvtps_pd (_mm_mul_ps (_mm_loadu_ps (a), _mm_loadu_ps (b)));
    }
    // The wavefront's moves with two bands to a register (see Cascade.h):
    // register 0 takes the new sample in its lower band beside the last
    // register's lower band's previous output (for its upper band); a
    // register's input is its lower neighbour's upper band and its own lower
    // band; one band's pair of lanes taken in, or read out.
    static VELMORA_INLINE V shiftIn (__m128d sample, V last) noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (sample), _mm256_castpd256_pd128 (last), 1);
    }
    static VELMORA_INLINE V fromBelow (V below, V self) noexcept { return _mm256_permute2f128_pd (below, self, 0x21); }
    static VELMORA_INLINE V takeBand (V x, V from, int band) noexcept
    {
        return band == 0 ? from : _mm256_blend_pd (x, from, 0xc);
    }
    static VELMORA_INLINE __m128d bandPair (V x, int band) noexcept
    {
        return band == 0 ? _mm256_castpd256_pd128 (x) : _mm256_extractf128_pd (x, 1);
    }

    // Rows a, b, c, d become columns: a = (a0, b0, c0, d0) and so on.
    static VELMORA_INLINE void transpose (V& a, V& b, V& c, V& d) noexcept
    {
        const V ab0 = _mm256_unpacklo_pd (a, b), ab1 = _mm256_unpackhi_pd (a, b);
        const V cd0 = _mm256_unpacklo_pd (c, d), cd1 = _mm256_unpackhi_pd (c, d);
        a = _mm256_permute2f128_pd (ab0, cd0, 0x20);
        b = _mm256_permute2f128_pd (ab1, cd1, 0x20);
        c = _mm256_permute2f128_pd (ab0, cd0, 0x31);
        d = _mm256_permute2f128_pd (ab1, cd1, 0x31);
    }
};

// The pair interface of the AVX2 builds: the SSE2 one, with the input
// conversion and the mix eight samples at a time.
struct Avx2Pairs : Sse2
{
    static constexpr int batch = 8;

    struct Peaks
    {
        Sse2::Peaks single;   // the samples mixed one at a time
        __m256 input = _mm256_setzero_ps(), output = _mm256_setzero_ps(), nan = _mm256_setzero_ps();

        VELMORA_INLINE void add (__m256 x, __m256 out) noexcept
        {
            const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
            input = _mm256_max_ps (input, _mm256_and_ps (x, magnitude));
            output = _mm256_max_ps (output, _mm256_and_ps (out, magnitude));
            nan = _mm256_or_ps (nan, _mm256_cmp_ps (x, out, _CMP_UNORD_Q));
        }
        VELMORA_INLINE Sse2::Peaks all() const noexcept
        {
            const auto fold = [] (__m128 a, __m256 b) noexcept {
                return _mm_max_ps (a, _mm_max_ps (_mm256_castps256_ps128 (b), _mm256_extractf128_ps (b, 1)));
            };
            Sse2::Peaks p;
            p.input = fold (single.input, input);
            p.output = fold (single.output, output);
            p.nan = _mm_or_ps (single.nan, _mm_or_ps (_mm256_castps256_ps128 (nan), _mm256_extractf128_ps (nan, 1)));
            return p;
        }
        VELMORA_INLINE float inputPeak() const noexcept { return all().inputPeak(); }
        VELMORA_INLINE float outputPeak() const noexcept { return all().outputPeak(); }
    };

    static VELMORA_INLINE void mixOut (const float* wet, float* first, float* second, bool delta, float wetAmount,
                                       float dryAmount, Peaks& peaks) noexcept
    {
        Sse2::mixOut (wet, first, second, delta, wetAmount, dryAmount, peaks.single);
    }

    static VELMORA_INLINE __m256 withinOrZero (__m256 x, float limit) noexcept
    {
        const __m256 magnitude = _mm256_and_ps (x, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)));
        return _mm256_and_ps (x, _mm256_cmp_ps (magnitude, _mm256_set1_ps (limit), _CMP_LE_OQ));
    }

    static VELMORA_INLINE void inputs (const float* first, const float* second, double (*to)[2]) noexcept
    {
        const __m256 a = withinOrZero (_mm256_loadu_ps (first), maxInputMagnitude);
        const __m256 b = second != nullptr ? withinOrZero (_mm256_loadu_ps (second), maxInputMagnitude)
                                           : _mm256_setzero_ps();
        const __m256 lo = _mm256_unpacklo_ps (a, b), hi = _mm256_unpackhi_ps (a, b);   // a0 b0 a1 b1 | a4 b4 a5 b5, ...
        _mm256_storeu_pd (to[0], _mm256_cvtps_pd (_mm256_castps256_ps128 (lo)));
        _mm256_storeu_pd (to[2], _mm256_cvtps_pd (_mm256_castps256_ps128 (hi)));
        _mm256_storeu_pd (to[4], _mm256_cvtps_pd (_mm256_extractf128_ps (lo, 1)));
        _mm256_storeu_pd (to[6], _mm256_cvtps_pd (_mm256_extractf128_ps (hi, 1)));
    }

    static VELMORA_INLINE void mixOuts (const float (*wet)[2], float* first, float* second, bool delta, float wetAmount,
                                        float dryAmount, Peaks& peaks) noexcept
    {
        const __m256 w0 = _mm256_loadu_ps (wet[0]), w1 = _mm256_loadu_ps (wet[4]);   // both channels, four samples each
        // Each channel's eight samples: the shuffle gives 0 1 4 5 | 2 3 6 7.
        const auto channel = [] (__m256 shuffled) noexcept {
            return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (shuffled), _MM_SHUFFLE (3, 1, 2, 0)));
        };
        const auto mix = [=, &peaks] (float* to, __m256 w) noexcept {
            const __m256 x = _mm256_loadu_ps (to);
            const __m256 dry = withinOrZero (x, maxInputMagnitude);
            const __m256 out = delta ? _mm256_sub_ps (dry, w)
                                     : _mm256_add_ps (_mm256_mul_ps (w, _mm256_set1_ps (wetAmount)),
                                                      _mm256_mul_ps (dry, _mm256_set1_ps (dryAmount)));
            _mm256_storeu_ps (to, out);
            peaks.add (x, out);
        };
        mix (first, channel (_mm256_shuffle_ps (w0, w1, _MM_SHUFFLE (2, 0, 2, 0))));
        if (second != nullptr)
            mix (second, channel (_mm256_shuffle_ps (w0, w1, _MM_SHUFFLE (3, 1, 3, 1))));
    }
};
}   // namespace
}   // namespace kov::kernels
