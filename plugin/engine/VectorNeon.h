// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The NEON vector interface of arm64: two doubles to a register, like SSE2
// (see VectorSse2.h for what an interface holds). Every arm64 processor has
// it, so it is chosen when the engine is compiled, not at run time. Each
// operation is a single rounding, as in the straightforward form; nothing
// here may be fused into a multiply-add, which the build forbids.

#include "KernelBuild.h"

#include <arm_neon.h>

namespace kov::kernels
{
namespace
{
struct Neon
{
    using V = float64x2_t;
    static constexpr int width = 2;

    static VELMORA_INLINE V zero() noexcept { return vdupq_n_f64 (0.0); }
    static VELMORA_INLINE V set1 (double x) noexcept { return vdupq_n_f64 (x); }
    static VELMORA_INLINE V set (double lo, double hi) noexcept { return vsetq_lane_f64 (hi, vdupq_n_f64 (lo), 1); }
    static VELMORA_INLINE V load (const double* p) noexcept { return vld1q_f64 (p); }
    static VELMORA_INLINE void store (double* p, V x) noexcept { vst1q_f64 (p, x); }
    static VELMORA_INLINE V add (V a, V b) noexcept { return vaddq_f64 (a, b); }
    static VELMORA_INLINE V sub (V a, V b) noexcept { return vsubq_f64 (a, b); }
    static VELMORA_INLINE V mul (V a, V b) noexcept { return vmulq_f64 (a, b); }
    static VELMORA_INLINE V sqrt (V a) noexcept { return vsqrtq_f64 (a); }
    // Lanes rounded to float, and back: the rounding of each band's output.
    using F = float32x2_t;
    static VELMORA_INLINE F toFloat (V a) noexcept { return vcvt_f32_f64 (a); }
    static VELMORA_INLINE V toDouble (F f) noexcept { return vcvt_f64_f32 (f); }
    static VELMORA_INLINE void storeUpperBand (float* to, F f) noexcept { vst1_f32 (to, f); }
    static VELMORA_INLINE V fromPairs (const double* lo, const double*) noexcept { return vld1q_f64 (lo); }
    static VELMORA_INLINE void toPairs (double* lo, double*, V x) noexcept { vst1q_f64 (lo, x); }

    // One band to a register: the wavefront's moves are plain copies.
    static VELMORA_INLINE V shiftIn (V sample, V) noexcept { return sample; }
    static VELMORA_INLINE V fromBelow (V below, V) noexcept { return below; }
    static VELMORA_INLINE V takeBand (V, V from, int) noexcept { return from; }
    static VELMORA_INLINE V bandPair (V x, int) noexcept { return x; }
    // (double) (a[i] * b[i]) for the two lanes
    static VELMORA_INLINE V windowed (const float* a, const float* b) noexcept
    {
        return vcvt_f64_f32 (vmul_f32 (vld1_f32 (a), vld1_f32 (b)));
    }
    static VELMORA_INLINE V lowHalves (V a, V b) noexcept { return vzip1q_f64 (a, b); }
    static VELMORA_INLINE V highHalves (V a, V b) noexcept { return vzip2q_f64 (a, b); }
    static VELMORA_INLINE void storeLanes (double* lo, double* hi, V x) noexcept
    {
        vst1q_lane_f64 (lo, x, 0);
        vst1q_lane_f64 (hi, x, 1);
    }

    // Lanes kept where their magnitude is at most `limit`, else 0 (NaN too,
    // which compares false).
    static VELMORA_INLINE float32x4_t withinOrZero (float32x4_t x, float limit) noexcept
    {
        const uint32x4_t kept = vcleq_f32 (vabsq_f32 (x), vdupq_n_f32 (limit));
        return vreinterpretq_f32_u32 (vandq_u32 (vreinterpretq_u32_f32 (x), kept));
    }
    static VELMORA_INLINE float32x4_t saneInput (float32x4_t x) noexcept { return withinOrZero (x, maxInputMagnitude); }
    static VELMORA_INLINE float32x4_t pairOf (float a, float b) noexcept
    {
        return vsetq_lane_f32 (b, vsetq_lane_f32 (a, vdupq_n_f32 (0.0f), 0), 1);
    }

    // The two channels' input samples, each taken as 0 beyond maxInputMagnitude.
    static VELMORA_INLINE V input (float a, float b) noexcept
    {
        return vcvt_f64_f32 (vget_low_f32 (saneInput (pairOf (a, b))));
    }

    // The largest magnitude among the input samples and among the output
    // samples mixed so far, lane by lane, and the lanes that met a NaN in
    // either.
    struct Peaks
    {
        float32x4_t input = vdupq_n_f32 (0.0f), output = vdupq_n_f32 (0.0f);
        uint32x4_t nan = vdupq_n_u32 (0);

        VELMORA_INLINE void add (float32x4_t x, float32x4_t out) noexcept
        {
            input = vmaxq_f32 (input, vabsq_f32 (x));
            output = vmaxq_f32 (output, vabsq_f32 (out));
            const uint32x4_t ordered = vandq_u32 (vceqq_f32 (x, x), vceqq_f32 (out, out));
            nan = vorrq_u32 (nan, vmvnq_u32 (ordered));
        }

        // The largest of the four lanes, or NaN where a lane met one.
        VELMORA_INLINE float largest (float32x4_t peak) const noexcept
        {
            if (vmaxvq_u32 (nan) != 0)
                return vgetq_lane_f32 (vreinterpretq_f32_u32 (vdupq_n_u32 (0x7fc00000u)), 0);
            return vmaxvq_f32 (peak);
        }
        VELMORA_INLINE float inputPeak() const noexcept { return largest (input); }
        VELMORA_INLINE float outputPeak() const noexcept { return largest (output); }
    };

    // out = delta ? x - wet : wet * wetAmount + x * dryAmount, in float, where
    // x is what the channel holds (0 where that is not finite); channel 1 only
    // where `second` is set. The peaks take the channel's own values.
    static VELMORA_INLINE float32x4_t mixed (float32x4_t w, float32x4_t dry, bool delta, float wetAmount,
                                             float dryAmount) noexcept
    {
        return delta ? vsubq_f32 (dry, w)
                     : vaddq_f32 (vmulq_f32 (w, vdupq_n_f32 (wetAmount)), vmulq_f32 (dry, vdupq_n_f32 (dryAmount)));
    }

    static VELMORA_INLINE void mixOut (const float* wet, float* first, float* second, bool delta, float wetAmount,
                                       float dryAmount, Peaks& peaks) noexcept
    {
        const float32x4_t w = vcombine_f32 (vld1_f32 (wet), vdup_n_f32 (0.0f));
        const float32x4_t x = pairOf (*first, second != nullptr ? *second : 0.0f);
        const float32x4_t out = mixed (w, saneInput (x), delta, wetAmount, dryAmount);
        *first = vgetq_lane_f32 (out, 0);
        if (second != nullptr)
            *second = vgetq_lane_f32 (out, 1);
        peaks.add (x, second != nullptr ? out : vsetq_lane_f32 (vgetq_lane_f32 (out, 0), vdupq_n_f32 (0.0f), 0));
    }

    // `input` for `batch` samples of each channel, into as many pairs, and
    // `mixOut` for as many pairs.
    static constexpr int batch = 4;
    static VELMORA_INLINE void inputs (const float* first, const float* second, double (*to)[2]) noexcept
    {
        const float32x4_t a = saneInput (vld1q_f32 (first));
        const float32x4_t b = second != nullptr ? saneInput (vld1q_f32 (second)) : vdupq_n_f32 (0.0f);
        const float32x4_t lo = vzip1q_f32 (a, b), hi = vzip2q_f32 (a, b);   // a0 b0 a1 b1, a2 b2 a3 b3
        vst1q_f64 (to[0], vcvt_f64_f32 (vget_low_f32 (lo)));
        vst1q_f64 (to[1], vcvt_high_f64_f32 (lo));
        vst1q_f64 (to[2], vcvt_f64_f32 (vget_low_f32 (hi)));
        vst1q_f64 (to[3], vcvt_high_f64_f32 (hi));
    }

    static VELMORA_INLINE void mixOuts (const float (*wet)[2], float* first, float* second, bool delta, float wetAmount,
                                        float dryAmount, Peaks& peaks) noexcept
    {
        const float32x4_t w01 = vld1q_f32 (wet[0]), w23 = vld1q_f32 (wet[2]);   // both channels, two samples each
        const auto mix = [=, &peaks] (float* channel, float32x4_t w) noexcept {
            const float32x4_t x = vld1q_f32 (channel);
            const float32x4_t out = mixed (w, saneInput (x), delta, wetAmount, dryAmount);
            vst1q_f32 (channel, out);
            peaks.add (x, out);
        };
        mix (first, vuzp1q_f32 (w01, w23));
        if (second != nullptr)
            mix (second, vuzp2q_f32 (w01, w23));
    }
};
}   // namespace
}   // namespace kov::kernels
