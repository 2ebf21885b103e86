// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The SSE2 vector interface: two doubles to a register. Every x86-64
// processor has it; it is also the two-lane interface of the AVX2 and
// AVX-512 builds, for the cascade's input and output (one double per
// channel) and the transform's last stages.
//
// A vector interface is a struct of static operations on `V`, a register of
// `width` doubles: loads, stores, arithmetic (each one rounding, as the
// straightforward form does), the float rounding of each band's output,
// and the moves the cascade and the transform need. The cascade also asks
// of its pair interface the conversion of input samples, the mix of the
// output and the meters' peaks.

#include "KernelBuild.h"

#include <emmintrin.h>

namespace kov::kernels
{
namespace
{
struct Sse2
{
    using V = __m128d;
    static constexpr int width = 2;

    static VELMORA_INLINE V zero() noexcept { return _mm_setzero_pd(); }
    static VELMORA_INLINE V set1 (double x) noexcept { return _mm_set1_pd (x); }
    static VELMORA_INLINE V set (double lo, double hi) noexcept { return _mm_set_pd (hi, lo); }
    static VELMORA_INLINE V load (const double* p) noexcept { return _mm_loadu_pd (p); }
    static VELMORA_INLINE void store (double* p, V x) noexcept { _mm_storeu_pd (p, x); }
    static VELMORA_INLINE V add (V a, V b) noexcept { return _mm_add_pd (a, b); }
    static VELMORA_INLINE V sub (V a, V b) noexcept { return _mm_sub_pd (a, b); }
    static VELMORA_INLINE V mul (V a, V b) noexcept { return _mm_mul_pd (a, b); }
    static VELMORA_INLINE V sqrt (V a) noexcept { return _mm_sqrt_pd (a); }
    // Lanes rounded to float, and back: the rounding of each band's output.
    using F = __m128;
    static VELMORA_INLINE F toFloat (V a) noexcept { return _mm_cvtpd_ps (a); }
    static VELMORA_INLINE V toDouble (F f) noexcept { return _mm_cvtps_pd (f); }
    // The pair of floats of the register's upper band (its one band here).
    static VELMORA_INLINE void storeUpperBand (float* to, F f) noexcept
    {
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (to), _mm_castps_si128 (f));
    }
    // A register from the pairs of one band (lo) and the next (hi); one band
    // fills it here, so hi is not read.
    static VELMORA_INLINE V fromPairs (const double* lo, const double*) noexcept { return _mm_loadu_pd (lo); }
    static VELMORA_INLINE void toPairs (double* lo, double*, V x) noexcept { _mm_storeu_pd (lo, x); }

    // The wavefront's moves (see Cascade.h); with one band to a register
    // they are plain copies: the sample for register 0; a register's input,
    // from the register below; one band's pair of lanes taken in, or read
    // out.
    static VELMORA_INLINE V shiftIn (V sample, V) noexcept { return sample; }
    static VELMORA_INLINE V fromBelow (V below, V) noexcept { return below; }
    static VELMORA_INLINE V takeBand (V, V from, int) noexcept { return from; }
    static VELMORA_INLINE V bandPair (V x, int) noexcept { return x; }
    // (double) (a[i] * b[i]) for the two lanes
    static VELMORA_INLINE V windowed (const float* a, const float* b) noexcept
    {
        const __m128 x = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (a)));
        const __m128 w = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (b)));
        return _mm_cvtps_pd (_mm_mul_ps (x, w));
    }
    static VELMORA_INLINE V lowHalves (V a, V b) noexcept { return _mm_unpacklo_pd (a, b); }
    static VELMORA_INLINE V highHalves (V a, V b) noexcept { return _mm_unpackhi_pd (a, b); }
    static VELMORA_INLINE void storeLanes (double* lo, double* hi, V x) noexcept
    {
        _mm_storel_pd (lo, x);
        _mm_storeh_pd (hi, x);
    }

    // Lanes kept where their magnitude is at most `limit`, else 0 (NaN too).
    static VELMORA_INLINE __m128 withinOrZero (__m128 x, float limit) noexcept
    {
        const __m128 magnitude = _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        return _mm_and_ps (x, _mm_cmple_ps (magnitude, _mm_set1_ps (limit)));
    }
    static VELMORA_INLINE __m128 saneInput (__m128 x) noexcept { return withinOrZero (x, maxInputMagnitude); }

    // The two channels' input samples, each taken as 0 beyond maxInputMagnitude.
    static VELMORA_INLINE V input (float a, float b) noexcept
    {
        return _mm_cvtps_pd (saneInput (_mm_setr_ps (a, b, 0.0f, 0.0f)));
    }

    // The largest magnitude among the input samples and among the output
    // samples mixed so far, lane by lane, and the lanes that met a NaN in
    // either.
    struct Peaks
    {
        __m128 input = _mm_setzero_ps(), output = _mm_setzero_ps(), nan = _mm_setzero_ps();

        VELMORA_INLINE void add (__m128 x, __m128 out) noexcept
        {
            const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            input = _mm_max_ps (input, _mm_and_ps (x, magnitude));
            output = _mm_max_ps (output, _mm_and_ps (out, magnitude));
            nan = _mm_or_ps (nan, _mm_cmpunord_ps (x, out));
        }

        // The largest of the four lanes, or NaN where a lane met one.
        VELMORA_INLINE float largest (__m128 peak) const noexcept
        {
            if (_mm_movemask_ps (nan) != 0)
                return _mm_cvtss_f32 (_mm_castsi128_ps (_mm_set1_epi32 (0x7fc00000)));
            peak = _mm_max_ps (peak, _mm_movehl_ps (peak, peak));
            return _mm_cvtss_f32 (_mm_max_ss (peak, _mm_shuffle_ps (peak, peak, 1)));
        }
        VELMORA_INLINE float inputPeak() const noexcept { return largest (input); }
        VELMORA_INLINE float outputPeak() const noexcept { return largest (output); }
    };

    // out = delta ? x - wet : wet * wetAmount + x * dryAmount, in float, where
    // x is what the channel holds (0 where that is not finite); channel 1 only
    // where `second` is set. The peaks take the channel's own values.
    static VELMORA_INLINE void mixOut (const float* wet, float* first, float* second, bool delta, float wetAmount,
                                       float dryAmount, Peaks& peaks) noexcept
    {
        const __m128 w = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (wet)));
        const __m128 x = _mm_setr_ps (*first, second != nullptr ? *second : 0.0f, 0.0f, 0.0f);
        const __m128 dry = saneInput (x);
        const __m128 out = delta ? _mm_sub_ps (dry, w)
                                 : _mm_add_ps (_mm_mul_ps (w, _mm_set1_ps (wetAmount)),
                                               _mm_mul_ps (dry, _mm_set1_ps (dryAmount)));
        *first = _mm_cvtss_f32 (out);
        if (second != nullptr)
            *second = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
        peaks.add (x, second != nullptr ? out : _mm_move_ss (_mm_setzero_ps(), out));
    }

    // `input` for `batch` samples of each channel, into as many pairs, and
    // `mixOut` for as many pairs.
    static constexpr int batch = 4;
    static VELMORA_INLINE void inputs (const float* first, const float* second, double (*to)[2]) noexcept
    {
        const __m128 a = saneInput (_mm_loadu_ps (first));
        const __m128 b = second != nullptr ? saneInput (_mm_loadu_ps (second)) : _mm_setzero_ps();
        const __m128 lo = _mm_unpacklo_ps (a, b), hi = _mm_unpackhi_ps (a, b);   // a0 b0 a1 b1, a2 b2 a3 b3
        _mm_storeu_pd (to[0], _mm_cvtps_pd (lo));
        _mm_storeu_pd (to[1], _mm_cvtps_pd (_mm_movehl_ps (lo, lo)));
        _mm_storeu_pd (to[2], _mm_cvtps_pd (hi));
        _mm_storeu_pd (to[3], _mm_cvtps_pd (_mm_movehl_ps (hi, hi)));
    }

    static VELMORA_INLINE void mixOuts (const float (*wet)[2], float* first, float* second, bool delta, float wetAmount,
                                        float dryAmount, Peaks& peaks) noexcept
    {
        const __m128 w01 = _mm_loadu_ps (wet[0]), w23 = _mm_loadu_ps (wet[2]);   // both channels, two samples each
        const auto mix = [=, &peaks] (float* channel, __m128 w) noexcept {
            const __m128 x = _mm_loadu_ps (channel);
            const __m128 dry = saneInput (x);
            const __m128 out = delta ? _mm_sub_ps (dry, w)
                                     : _mm_add_ps (_mm_mul_ps (w, _mm_set1_ps (wetAmount)),
                                                   _mm_mul_ps (dry, _mm_set1_ps (dryAmount)));
            _mm_storeu_ps (channel, out);
            peaks.add (x, out);
        };
        mix (first, _mm_shuffle_ps (w01, w23, _MM_SHUFFLE (2, 0, 2, 0)));
        if (second != nullptr)
            mix (second, _mm_shuffle_ps (w01, w23, _MM_SHUFFLE (3, 1, 3, 1)));
    }
};
}   // namespace
}   // namespace kov::kernels
