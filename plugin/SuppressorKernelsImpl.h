// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The inner loops of the engine, written once over a small vector interface
// and compiled by each kernel source for its instruction set. Everything
// here has internal linkage and uses no inline standard-library code (the
// C library's memcmp and memcpy are compiled elsewhere), so that no AVX2
// build of a shared inline function can stand in for the baseline one.
//
// Every lane of every vector does exactly the arithmetic of the
// straightforward per-sample form, operation for operation, so each build
// gives the same result to the bit: only independent work runs side by side.
// (The one exception, the transform's stage of length 4, leaves out sums and
// products with zeros that cannot change a magnitude; see `firstStages`.)

#include "SuppressorKernels.h"

// VELMORA_KERNELS_PORTABLE builds the plain C++ kernels on x86 too, so the
// tests can hold them to the others.
#if ! defined(VELMORA_KERNELS_PORTABLE) \
    && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
 #include <emmintrin.h>
 #define VELMORA_KERNELS_SSE2 1
#else
 #define VELMORA_KERNELS_SSE2 0
#endif
#if defined(__AVX2__)
 #include <immintrin.h>
#endif

#if ! VELMORA_KERNELS_SSE2
 #include <cmath>
#endif
#include <cstring>
#include <type_traits>
#include <utility>

namespace kov::kernels
{
namespace
{

#if defined(__GNUC__) || defined(__clang__)
 #define VELMORA_INLINE inline __attribute__ ((always_inline))
#else
 #define VELMORA_INLINE __forceinline
#endif

//==============================================================================
// Vector interfaces: `V` holds `width` doubles. The cascade's input and
// output, one double per channel, go through a two-lane interface (SSE2 in
// both x86 builds), which also runs the transform's last stages where the
// registers hold two lanes.

#if VELMORA_KERNELS_SSE2
struct Sse2
{
    using V = __m128d;
    static constexpr int width = 2;

    static VELMORA_INLINE V zero() noexcept                       { return _mm_setzero_pd(); }
    static VELMORA_INLINE V set1 (double x) noexcept              { return _mm_set1_pd (x); }
    static VELMORA_INLINE V set (double lo, double hi) noexcept   { return _mm_set_pd (hi, lo); }
    static VELMORA_INLINE V load (const double* p) noexcept       { return _mm_loadu_pd (p); }
    static VELMORA_INLINE void store (double* p, V x) noexcept    { _mm_storeu_pd (p, x); }
    static VELMORA_INLINE V add (V a, V b) noexcept               { return _mm_add_pd (a, b); }
    static VELMORA_INLINE V sub (V a, V b) noexcept               { return _mm_sub_pd (a, b); }
    static VELMORA_INLINE V mul (V a, V b) noexcept               { return _mm_mul_pd (a, b); }
    static VELMORA_INLINE V sqrt (V a) noexcept                   { return _mm_sqrt_pd (a); }
    // Lanes rounded to float, and back: the rounding of each band's output.
    using F = __m128;
    static VELMORA_INLINE F toFloat (V a) noexcept                { return _mm_cvtpd_ps (a); }
    static VELMORA_INLINE V toDouble (F f) noexcept               { return _mm_cvtps_pd (f); }
    // The pair of floats of the register's upper band (its one band here).
    static VELMORA_INLINE void storeUpperBand (float* to, F f) noexcept
    {
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (to), _mm_castps_si128 (f));
    }
    // A register from the pairs of one band (lo) and the next (hi); one band
    // fills it here, so hi is not read.
    static VELMORA_INLINE V fromPairs (const double* lo, const double*) noexcept { return _mm_loadu_pd (lo); }
    static VELMORA_INLINE void toPairs (double* lo, double*, V x) noexcept      { _mm_storeu_pd (lo, x); }
    // (double) (a[i] * b[i]) for the two lanes
    static VELMORA_INLINE V windowed (const float* a, const float* b) noexcept
    {
        const __m128 x = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (a)));
        const __m128 w = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (b)));
        return _mm_cvtps_pd (_mm_mul_ps (x, w));
    }
    static VELMORA_INLINE V lowHalves (V a, V b) noexcept         { return _mm_unpacklo_pd (a, b); }
    static VELMORA_INLINE V highHalves (V a, V b) noexcept        { return _mm_unpackhi_pd (a, b); }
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
    static VELMORA_INLINE __m128 saneInput (__m128 x) noexcept   { return withinOrZero (x, maxInputMagnitude); }
    static VELMORA_INLINE __m128 finiteOrZero (__m128 x) noexcept { return withinOrZero (x, maxFiniteFloat); }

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
        VELMORA_INLINE float inputPeak() const noexcept  { return largest (input); }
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
        const __m128 dry = finiteOrZero (x);
        const __m128 out = delta ? _mm_sub_ps (dry, w)
                                 : _mm_add_ps (_mm_mul_ps (w, _mm_set1_ps (wetAmount)), _mm_mul_ps (dry, _mm_set1_ps (dryAmount)));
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

    static VELMORA_INLINE void mixOuts (const float (*wet)[2], float* first, float* second, bool delta,
                                        float wetAmount, float dryAmount, Peaks& peaks) noexcept
    {
        const __m128 w01 = _mm_loadu_ps (wet[0]), w23 = _mm_loadu_ps (wet[2]);   // both channels, two samples each
        const auto mix = [=, &peaks] (float* channel, __m128 w) noexcept
        {
            const __m128 x = _mm_loadu_ps (channel);
            const __m128 dry = finiteOrZero (x);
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
#endif

#if ! VELMORA_KERNELS_SSE2
// Plain C++ with the same interface, where there is no SSE2.
struct Portable
{
    struct V
    {
        double lane[2];
    };
    static constexpr int width = 2;

    static VELMORA_INLINE V zero() noexcept                       { return { { 0.0, 0.0 } }; }
    static VELMORA_INLINE V set1 (double x) noexcept              { return { { x, x } }; }
    static VELMORA_INLINE V set (double lo, double hi) noexcept   { return { { lo, hi } }; }
    static VELMORA_INLINE V load (const double* p) noexcept       { return { { p[0], p[1] } }; }
    static VELMORA_INLINE void store (double* p, V x) noexcept    { p[0] = x.lane[0]; p[1] = x.lane[1]; }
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
        __asm__ ("" : "+r" (f));
#else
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
    static VELMORA_INLINE V fromPairs (const double* lo, const double*) noexcept { return { { lo[0], lo[1] } }; }
    static VELMORA_INLINE void toPairs (double* lo, double*, V x) noexcept
    {
        lo[0] = x.lane[0];
        lo[1] = x.lane[1];
    }
    static VELMORA_INLINE V windowed (const float* a, const float* b) noexcept
    {
        return { { (double) (a[0] * b[0]), (double) (a[1] * b[1]) } };
    }
    static VELMORA_INLINE V lowHalves (V a, V b) noexcept  { return { { a.lane[0], b.lane[0] } }; }
    static VELMORA_INLINE V highHalves (V a, V b) noexcept { return { { a.lane[1], b.lane[1] } }; }
    static VELMORA_INLINE void storeLanes (double* lo, double* hi, V x) noexcept
    {
        *lo = x.lane[0];
        *hi = x.lane[1];
    }
    static VELMORA_INLINE float withinOrZero (float x, float limit) noexcept
    {
        return x <= limit && x >= -limit ? x : 0.0f;
    }
    static VELMORA_INLINE float saneInput (float x) noexcept    { return withinOrZero (x, maxInputMagnitude); }
    static VELMORA_INLINE float finiteOrZero (float x) noexcept { return withinOrZero (x, maxFiniteFloat); }
    static VELMORA_INLINE V input (float a, float b) noexcept
    {
        return { { (double) saneInput (a), (double) saneInput (b) } };
    }
    struct Peaks
    {
        float input = 0.0f, output = 0.0f;
        bool nan = false;

        VELMORA_INLINE void add (float x, float out) noexcept
        {
            input = std::fabs (x) > input ? std::fabs (x) : input;
            output = std::fabs (out) > output ? std::fabs (out) : output;
            nan = nan || x != x || out != out;
        }
        VELMORA_INLINE float inputPeak() const noexcept  { return nan ? std::nanf ("") : input; }
        VELMORA_INLINE float outputPeak() const noexcept { return nan ? std::nanf ("") : output; }
    };

    static VELMORA_INLINE void mixOut (const float* wet, float* first, float* second, bool delta, float wetAmount,
                                       float dryAmount, Peaks& peaks) noexcept
    {
        const auto mix = [&] (float* channel, float w) noexcept
        {
            const float x = *channel, dry = finiteOrZero (x);
            *channel = delta ? dry - w : w * wetAmount + dry * dryAmount;
            peaks.add (x, *channel);
        };
        mix (first, wet[0]);
        if (second != nullptr)
            mix (second, wet[1]);
    }
    static constexpr int batch = 4;
    static VELMORA_INLINE void inputs (const float* first, const float* second, double (*to)[2]) noexcept
    {
        for (int i = 0; i < 4; ++i)
            store (to[i], input (first[i], second != nullptr ? second[i] : 0.0f));
    }
    static VELMORA_INLINE void mixOuts (const float (*wet)[2], float* first, float* second, bool delta,
                                        float wetAmount, float dryAmount, Peaks& peaks) noexcept
    {
        for (int i = 0; i < 4; ++i)
            mixOut (wet[i], first + i, second != nullptr ? second + i : nullptr, delta, wetAmount, dryAmount, peaks);
    }
};
#endif

#if defined(__AVX2__)
// Four lanes: two bands of both channels in the cascade, four butterflies
// in the transform.
struct Avx2
{
    using V = __m256d;
    static constexpr int width = 4;

    static VELMORA_INLINE V zero() noexcept                       { return _mm256_setzero_pd(); }
    static VELMORA_INLINE V set1 (double x) noexcept              { return _mm256_set1_pd (x); }
    static VELMORA_INLINE V load (const double* p) noexcept       { return _mm256_loadu_pd (p); }
    static VELMORA_INLINE void store (double* p, V x) noexcept    { _mm256_storeu_pd (p, x); }
    static VELMORA_INLINE V add (V a, V b) noexcept               { return _mm256_add_pd (a, b); }
    static VELMORA_INLINE V sub (V a, V b) noexcept               { return _mm256_sub_pd (a, b); }
    static VELMORA_INLINE V mul (V a, V b) noexcept               { return _mm256_mul_pd (a, b); }
    static VELMORA_INLINE V sqrt (V a) noexcept                   { return _mm256_sqrt_pd (a); }
    using F = __m128;
    static VELMORA_INLINE F toFloat (V a) noexcept                { return _mm256_cvtpd_ps (a); }
    static VELMORA_INLINE V toDouble (F f) noexcept               { return _mm256_cvtps_pd (f); }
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
            const auto fold = [] (__m128 a, __m256 b) noexcept
            {
                return _mm_max_ps (a, _mm_max_ps (_mm256_castps256_ps128 (b), _mm256_extractf128_ps (b, 1)));
            };
            Sse2::Peaks p;
            p.input = fold (single.input, input);
            p.output = fold (single.output, output);
            p.nan = _mm_or_ps (single.nan, _mm_or_ps (_mm256_castps256_ps128 (nan), _mm256_extractf128_ps (nan, 1)));
            return p;
        }
        VELMORA_INLINE float inputPeak() const noexcept  { return all().inputPeak(); }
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

    static VELMORA_INLINE void mixOuts (const float (*wet)[2], float* first, float* second, bool delta,
                                        float wetAmount, float dryAmount, Peaks& peaks) noexcept
    {
        const __m256 w0 = _mm256_loadu_ps (wet[0]), w1 = _mm256_loadu_ps (wet[4]);   // both channels, four samples each
        // Each channel's eight samples: the shuffle gives 0 1 4 5 | 2 3 6 7.
        const auto channel = [] (__m256 shuffled) noexcept
        {
            return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (shuffled), _MM_SHUFFLE (3, 1, 2, 0)));
        };
        const auto mix = [=, &peaks] (float* to, __m256 w) noexcept
        {
            const __m256 x = _mm256_loadu_ps (to);
            const __m256 dry = withinOrZero (x, maxFiniteFloat);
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
#endif

//==============================================================================
// The cascade.
//
// Band k of sample n depends only on band k - 1 of sample n and on band k's
// own past, so the cascade runs as a wavefront: at step t band k filters
// sample t - k, and the bands of one step are independent. A stretch of L
// samples takes L + numBands - 1 steps; in the first and last numBands
// steps bands start and finish one after another (`firstSteps`,
// `lastSteps`, and `edgeSteps` where a short stretch has nothing else), in
// between every band is busy (`middleSteps`).
//
// A hop's new design applies from its sample on: band k takes it at step
// sample + k, while the bands above still finish the samples before.

template <class I>
struct CascadeShape
{
    static constexpr int bandsPerRegister = I::width / 2;
    static constexpr int registers = numBands / bandsPerRegister;
    static_assert (numBands % bandsPerRegister == 0, "bands must fill the registers");
    // With one band to a register there are more values than registers: the
    // first and last steps work in the band-by-band arrays, in place.
    static constexpr bool edgesInPlace = bandsPerRegister == 1;
};

// The sample for register 0, beside the previous output of the last
// register's lower bands (which feed its upper bands).
#if VELMORA_KERNELS_SSE2
VELMORA_INLINE __m128d shiftIn (__m128d sample, __m128d) noexcept { return sample; }
#endif
#if ! VELMORA_KERNELS_SSE2
VELMORA_INLINE Portable::V shiftIn (Portable::V sample, Portable::V) noexcept { return sample; }
#endif
#if defined(__AVX2__)
VELMORA_INLINE __m256d shiftIn (__m128d sample, __m256d last) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (sample), _mm256_castpd256_pd128 (last), 1);
}
#endif

// Band by band in registers (the first and last steps of a stretch): the
// input of a register, its lower band's from the top band of the register
// below; one band's pair of lanes taken from `from`, or read out.
#if VELMORA_KERNELS_SSE2
VELMORA_INLINE __m128d fromBelow (__m128d below, __m128d) noexcept { return below; }
VELMORA_INLINE __m128d takeBand (__m128d, __m128d from, int) noexcept { return from; }
VELMORA_INLINE __m128d bandPair (__m128d x, int) noexcept { return x; }
#endif
#if ! VELMORA_KERNELS_SSE2
VELMORA_INLINE Portable::V fromBelow (Portable::V below, Portable::V) noexcept { return below; }
VELMORA_INLINE Portable::V takeBand (Portable::V, Portable::V from, int) noexcept { return from; }
VELMORA_INLINE Portable::V bandPair (Portable::V x, int) noexcept { return x; }
#endif
#if defined(__AVX2__)
VELMORA_INLINE __m256d fromBelow (__m256d below, __m256d self) noexcept
{
    return _mm256_permute2f128_pd (below, self, 0x21);
}
VELMORA_INLINE __m256d takeBand (__m256d x, __m256d from, int band) noexcept
{
    return band == 0 ? from : _mm256_blend_pd (x, from, 0xc);
}
VELMORA_INLINE __m128d bandPair (__m256d x, int band) noexcept
{
    return band == 0 ? _mm256_castpd256_pd128 (x) : _mm256_extractf128_pd (x, 1);
}
#endif

template <int... J, class F>
VELMORA_INLINE void forEachDescending (std::integer_sequence<int, J...>, F&& f) noexcept
{
    constexpr int count = (int) sizeof...(J);
    (f (std::integral_constant<int, count - 1 - J> {}), ...);
}

#if defined(__GNUC__) || defined(__clang__)
 #define VELMORA_NOINLINE __attribute__ ((noinline))
#else
 #define VELMORA_NOINLINE __declspec (noinline)
#endif

// The cascade's values band by band, both channels side by side, so that
// `width / 2` neighbouring bands fill one register: the layout of the first
// and last numBands steps of a stretch, and between phases.
struct BandMajor
{
    const double (*coefficients)[numBands][2];   // [coefficient][band][channel], kept in the job
    alignas (32) double s1[numBands][2];
    alignas (32) double s2[numBands][2];
    alignas (32) double y[numBands][2];          // each band's output of the last step
    double (*states)[numBands][2];               // the job's s1 and s2, read at each band's first
                                                 // sample and written after its last
};

// The first and last numBands steps of a stretch, where bands start one
// step after another, or finish so. Neighbouring bands share a register (two
// to a register with AVX2), each taking its input from the band below, and
// the states stay in registers. Only registers with a band that has a
// sample at the step are worked; a band sharing a register before its first
// or after its last sample computes freely, and its states are put back
// before its first sample and taken after its last.
// With one band to a register (SSE2) there are more values than registers:
// they stay where they are, in the band-by-band arrays.
template <class I, bool inPlace = CascadeShape<I>::edgesInPlace>
struct EdgeValues
{
    typename I::V s1[CascadeShape<I>::registers], s2[CascadeShape<I>::registers], y[CascadeShape<I>::registers];
};

template <class I>
struct EdgeValues<I, true>
{
    typename I::V* s1;
    typename I::V* s2;
    typename I::V* y;
};

template <class I, class PI>
struct EdgeRegisters : EdgeValues<I>
{
    using V = typename I::V;
    static constexpr int perRegister = CascadeShape<I>::bandsPerRegister;
    static constexpr int count = CascadeShape<I>::registers;
    static constexpr bool inPlace = CascadeShape<I>::edgesInPlace;
    static constexpr auto each = std::make_integer_sequence<int, count> {};

    // Register by register, unrolled: a loop here becomes a block copy that
    // the loads then wait for. As a stretch starts (`fresh`), no band has
    // begun and the registers start from zeros: each band takes its states
    // as it starts.
    VELMORA_INLINE EdgeRegisters (BandMajor& m, bool fresh) noexcept
    {
        auto& s1 = this->s1;
        auto& s2 = this->s2;
        auto& y = this->y;
        if constexpr (inPlace)
        {
            s1 = reinterpret_cast<V*> (m.s1);
            s2 = reinterpret_cast<V*> (m.s2);
            y = reinterpret_cast<V*> (m.y);
        }
        else if (fresh)
        {
            forEachDescending (each, [&] (auto jc) noexcept
            {
                constexpr int j = decltype (jc)::value;
                s1[j] = s2[j] = y[j] = I::zero();
            });
        }
        else
        {
            forEachDescending (each, [&] (auto jc) noexcept
            {
                constexpr int j = decltype (jc)::value;
                s1[j] = I::load (m.s1[j * perRegister]);
                s2[j] = I::load (m.s2[j * perRegister]);
                y[j] = I::load (m.y[j * perRegister]);
            });
        }
    }

    VELMORA_INLINE void storeTo (BandMajor& m) const noexcept
    {
        const auto& s1 = this->s1;
        const auto& s2 = this->s2;
        const auto& y = this->y;
        if constexpr (! inPlace)
            forEachDescending (each, [&] (auto jc) noexcept
            {
                constexpr int j = decltype (jc)::value;
                I::store (m.s1[j * perRegister], s1[j]);
                I::store (m.s2[j * perRegister], s2[j]);
                I::store (m.y[j * perRegister], y[j]);
            });
    }
    // One step: bands [lowest, highest] have a sample; band `starting`
    // takes its first (-1: none), band `finishing` gives its last. Each of
    // these is an int or, where the step is known when compiling, an
    // integral constant, so that the checks fold away. Band numBands - 1's
    // output goes to `wet` where it has a sample.
    template <class PairV, class Highest, class Lowest, class Starting, class Finishing>
    VELMORA_INLINE void step (BandMajor& m, PairV sample, float* wet, Highest highest, Lowest lowest,
                              Starting starting, Finishing finishing) noexcept
    {
        auto& s1 = this->s1;
        auto& s2 = this->s2;
        auto& y = this->y;

        // Upper registers first: each reads its lower neighbour's output of
        // the previous step before that is replaced.
        forEachDescending (each, [&] (auto jc) noexcept
        {
            constexpr int j = decltype (jc)::value;
            constexpr int b = j * perRegister;
            if (b > highest || b + perRegister - 1 < lowest)
                return;

            if (starting >= b && starting < b + perRegister)
            {
                s1[j] = takeBand (s1[j], I::load (m.states[0][b]), starting - b);
                s2[j] = takeBand (s2[j], I::load (m.states[1][b]), starting - b);
            }

            V x;
            if constexpr (j > 0)
                x = fromBelow (y[j - 1], y[j]);
            else
                x = shiftIn (sample, y[0]);

            const V out = I::add (I::mul (I::load (m.coefficients[0][b]), x), s1[j]);
            s1[j] = I::add (I::sub (I::mul (I::load (m.coefficients[1][b]), x),
                                    I::mul (I::load (m.coefficients[3][b]), out)),
                            s2[j]);
            s2[j] = I::sub (I::mul (I::load (m.coefficients[2][b]), x), I::mul (I::load (m.coefficients[4][b]), out));
            const auto rounded = I::toFloat (out);
            y[j] = I::toDouble (rounded);
            if constexpr (j == count - 1)
                I::storeUpperBand (wet, rounded);

            if (finishing >= b && finishing < b + perRegister)
            {
                PI::store (m.states[0][finishing], bandPair (s1[j], finishing - b));
                PI::store (m.states[1][finishing], bandPair (s2[j], finishing - b));
            }
        });
    }
};

template <int N>
using Int = std::integral_constant<int, N>;

// The first numBands steps of a stretch longer than numBands, where no band
// finishes: at step t bands 0..t have a sample and band t starts.
template <class I, class PI, class Switches>
VELMORA_NOINLINE void firstSteps (BandMajor& m, Switches& switches, const double (*input)[2], float (*wet)[2]) noexcept
{
    EdgeRegisters<I, PI> r (m, true);
    for (int t = 0; t < numBands; ++t)
    {
        switches.apply (t);
        r.step (m, PI::load (input[t]), wet[t], t, Int<0> {}, t, Int<-1> {});
    }
    r.storeTo (m);
}

// The last numBands steps of a stretch longer than numBands, in a piece of
// their own that starts at step `from`: its step d finishes band d, and
// bands d..numBands - 1 have a sample.
template <class I, class PI, class Switches>
VELMORA_NOINLINE void lastSteps (BandMajor& m, Switches& switches, const double (*input)[2], float (*wet)[2],
                                 int from) noexcept
{
    EdgeRegisters<I, PI> r (m, false);
    for (int d = 0; d < numBands; ++d)
    {
        switches.apply (from + d);
        r.step (m, PI::load (input[d]), wet[d], Int<numBands - 1> {}, d, Int<-1> {}, d);
    }
    r.storeTo (m);
}

// Steps [from, to) of a stretch of `length` samples, any of its first or
// last numBands steps. `input` and `wet` hold the steps of the piece that
// starts at step `pieceStart`.
template <class I, class PI, class Switches>
VELMORA_NOINLINE void edgeSteps (BandMajor& m, Switches& switches, const double (*input)[2], float (*wet)[2],
                                 int pieceStart, int from, int to, int length) noexcept
{
    EdgeRegisters<I, PI> r (m, from == 0);
    for (int t = from; t < to; ++t)
    {
        switches.apply (t);
        const int highest = t < numBands - 1 ? t : numBands - 1;
        const int lowest = t - (length - 1) > 0 ? t - (length - 1) : 0;
        const int starting = t < numBands ? t : -1;
        const int finishing = t - (length - 1);
        r.step (m, PI::load (input[t - pieceStart]), wet[t - pieceStart], highest, lowest, starting, finishing);
    }
    r.storeTo (m);
}

// One stretch through the cascade. I: the cascade's vector interface; PI:
// the pair interface for its input and output; channelCount: 1 or 2.
//
// Between its first and last numBands steps, where bands start and finish,
// every band has a sample, and a register holds bands j and j + G (AVX2) of
// both channels: then the input of register j is register j - 1's whole
// output of the previous step, and register 0 takes the new sample beside
// the output of the last register's lower band. The states stay in
// registers for those steps.
template <class I, class PI, int channelCount>
void cascade (CascadeJob& job) noexcept
{
    using V = typename I::V;
    using Shape = CascadeShape<I>;
    constexpr int G = Shape::registers;
    constexpr int W = I::width;
    constexpr auto groups = std::make_integer_sequence<int, G> {};

    // Coefficients lane by lane for the middle steps: band b, channel c sits
    // in register b % G, lane 2 * (b / G) + c. And band by band for the
    // edges, where the stretch starts and ends. Both stay in the job from
    // one stretch to the next.
    CascadeLayout& layout = job.layout;
    const auto lanes = [&layout] (int q, int j) noexcept { return &layout.lanes[q][0][0] + j * W; };
    const auto setBand = [&layout] (int b, const double (&c)[numCoefficients]) noexcept
    {
        const int at = (b % G) * W + 2 * (b / G);
        for (int q = 0; q < numCoefficients; ++q)
        {
            double* const lane = &layout.lanes[q][0][0] + at;
            lane[0] = lane[1] = layout.pairs[q][b][0] = layout.pairs[q][b][1] = c[q];
        }
    };
    if (layout.width != W || std::memcmp (layout.madeOf, job.coefficients, sizeof (job.coefficients)) != 0)
    {
        for (int b = 0; b < numBands; ++b)
            setBand (b, job.coefficients[b]);
        std::memcpy (layout.madeOf, job.coefficients, sizeof (job.coefficients));
        layout.width = W;
    }

    BandMajor m;
    m.coefficients = layout.pairs;
    m.states = job.states;
    if constexpr (Shape::edgesInPlace)   // the edges work in these arrays: any defined start will do
        for (int b = 0; b < numBands; ++b)
        {
            PI::store (m.s1[b], PI::zero());
            PI::store (m.s2[b], PI::zero());
            PI::store (m.y[b], PI::zero());
        }

    // The second lane of a mono stretch filters silence; its states are put
    // back as they were.
    double secondChannel[2][numBands];
    if constexpr (channelCount == 1)
        for (int b = 0; b < numBands; ++b)
        {
            secondChannel[0][b] = job.states[0][b][1];
            secondChannel[1][b] = job.states[1][b][1];
        }

    // A hop's design reaches band k at step sample + k.
    struct Switches
    {
        const CascadeJob& job;
        const decltype (setBand)& set;
        int next = 0, band = numBands;
        const CoefficientSwitch* current = nullptr;

        VELMORA_INLINE void apply (int t) noexcept
        {
            if (next < job.numSwitches && job.switches[next].sample == t)
            {
                current = &job.switches[next++];
                band = 0;
            }
            if (band < numBands)
            {
                set (band, current->coefficients[band]);
                ++band;
            }
        }
    } switches { job, setBand };

    const int length = job.length;
    float* const first = job.channels[0];
    float* const second = channelCount == 2 ? job.channels[1] : nullptr;
    const bool delta = job.delta;
    const float wetAmount = job.wetAmount, dryAmount = job.dryAmount;

    // Steps [numBands, length - 1) neither start nor end a band.
    const int middleFrom = length - 1 < numBands ? length - 1 : numBands;
    const int middleTo = length - 1 > middleFrom ? length - 1 : middleFrom;

    // Band j and band upper (j) share register j in the middle steps (the
    // same band twice with one band to a register).
    const auto upper = [] (int j) noexcept { return j + (Shape::bandsPerRegister - 1) * G; };

    // The middle steps, the states in registers.
    const auto middleSteps = [&] (const double (*input)[2], float (*wet)[2], int pieceStart, int a, int b) noexcept
    {
        // Register by register, unrolled, as for the edges.
        V s1[G], s2[G], y[G];
        forEachDescending (groups, [&] (auto jc) noexcept
        {
            constexpr int j = decltype (jc)::value;
            s1[j] = I::fromPairs (m.s1[j], m.s1[upper (j)]);
            s2[j] = I::fromPairs (m.s2[j], m.s2[upper (j)]);
            y[j] = I::fromPairs (m.y[j], m.y[upper (j)]);
        });

        for (int t = a; t < b; ++t)
        {
            switches.apply (t);
            const V x0 = shiftIn (PI::load (input[t - pieceStart]), y[G - 1]);

            // Upper registers first: each reads its lower neighbour's output
            // of the previous step before that is replaced.
            forEachDescending (groups, [&] (auto jc) noexcept
            {
                constexpr int j = decltype (jc)::value;
                V x;
                if constexpr (j > 0)
                    x = y[j - 1];
                else
                    x = x0;

                const V out = I::add (I::mul (I::load (lanes (0, j)), x), s1[j]);
                s1[j] = I::add (I::sub (I::mul (I::load (lanes (1, j)), x), I::mul (I::load (lanes (3, j)), out)), s2[j]);
                s2[j] = I::sub (I::mul (I::load (lanes (2, j)), x), I::mul (I::load (lanes (4, j)), out));
                const auto rounded = I::toFloat (out);
                y[j] = I::toDouble (rounded);
                if constexpr (j == G - 1)   // band numBands - 1: the sample t - (numBands - 1), done
                    I::storeUpperBand (wet[t - pieceStart], rounded);
            });
        }

        forEachDescending (groups, [&] (auto jc) noexcept
        {
            constexpr int j = decltype (jc)::value;
            I::toPairs (m.s1[j], m.s1[upper (j)], s1[j]);
            I::toPairs (m.s2[j], m.s2[upper (j)], s2[j]);
            I::toPairs (m.y[j], m.y[upper (j)], y[j]);
        });
    };

    // The steps in pieces: the piece's input samples converted first, its
    // outputs mixed after, so the steps themselves only filter. The last
    // numBands steps make a piece of their own.
    constexpr int piece = 128;
    static_assert (piece >= numBands, "the first numBands steps fit the first piece");
    alignas (32) double input[piece][2];
    alignas (32) float wet[piece][2];   // band numBands - 1's outputs, as floats
    const int steps = length + numBands - 1;
    typename PI::Peaks peaks;   // measured where each sample is mixed, its input read and its output written

    for (int from = 0, to = 0; from < steps; from = to)
    {
        to = from + piece < steps ? from + piece : steps;
        if (from < middleTo && to > middleTo)
            to = middleTo;

        {
            const int samplesTo = to < length ? to : length;
            int t = from;
            for (; t + PI::batch <= samplesTo; t += PI::batch)
                PI::inputs (first + t, second != nullptr ? second + t : nullptr, input + (t - from));
            for (; t < samplesTo; ++t)
                PI::store (input[t - from], PI::input (first[t], second != nullptr ? second[t] : 0.0f));
            for (; t < to; ++t)
                PI::store (input[t - from], PI::zero());
        }

        if (length <= numBands)
        {
            edgeSteps<I, PI> (m, switches, input, wet, from, from, to, length);
        }
        else if (from == middleTo)
        {
            lastSteps<I, PI> (m, switches, input, wet, from);
        }
        else
        {
            if (from == 0)
                firstSteps<I, PI> (m, switches, input, wet);
            const int a = from > middleFrom ? from : middleFrom;   // the piece's middle steps: [a, to)
            if (a < to)
                middleSteps (input, wet, from, a, to);
        }

        // Step t gave sample t - (numBands - 1).
        int t = from < numBands - 1 ? numBands - 1 : from;
        for (; t + PI::batch <= to; t += PI::batch)
        {
            const int n = t - (numBands - 1);
            PI::mixOuts (wet + (t - from), first + n, second != nullptr ? second + n : nullptr, delta, wetAmount,
                         dryAmount, peaks);
        }
        for (; t < to; ++t)
        {
            const int n = t - (numBands - 1);
            PI::mixOut (wet[t - from], first + n, second != nullptr ? second + n : nullptr, delta,
                        wetAmount, dryAmount, peaks);
        }
    }
    job.inputPeak = peaks.inputPeak();
    job.outputPeak = peaks.outputPeak();

    if constexpr (channelCount == 1)
        for (int b = 0; b < numBands; ++b)
        {
            job.states[0][b][1] = secondChannel[0][b];
            job.states[1][b][1] = secondChannel[1][b];
        }

    // Every band has taken the last hop's design by the stretch's end.
    if (job.numSwitches > 0)
        std::memcpy (layout.madeOf, job.switches[job.numSwitches - 1].coefficients, sizeof (layout.madeOf));
}

template <class I, class PI>
void runCascade (CascadeJob& job) noexcept
{
    if (job.length <= 0)
        return;
    if (job.channels[1] != nullptr)
        cascade<I, PI, 2> (job);
    else
        cascade<I, PI, 1> (job);
}

//==============================================================================
// The transform: radix-2 decimation in time, the very butterflies of the
// straightforward in-place transform on a bit-reversed frame, each with its
// own twiddle: t = v * w, then u + t and u - t. Only where the values are
// kept differs. After the stages of length L, the transform of the samples
// n = r (mod 1024 / L) sits at r + (1024 / L) * k, k = 0 .. L - 1, so the
// frame is read in its natural order and the butterflies of one k for
// neighbouring r fill the lanes of a register. Two stages run per pass over
// the data.

template <class I>
VELMORA_INLINE void butterfly (typename I::V& uRe, typename I::V& uIm, typename I::V& vRe, typename I::V& vIm,
                               typename I::V wRe, typename I::V wIm) noexcept
{
    const auto tRe = I::sub (I::mul (vRe, wRe), I::mul (vIm, wIm));
    const auto tIm = I::add (I::mul (vRe, wIm), I::mul (vIm, wRe));
    vRe = I::sub (uRe, tRe);
    vIm = I::sub (uIm, tIm);
    uRe = I::add (uRe, tRe);
    uIm = I::add (uIm, tIm);
}

// A butterfly of the stage of length 4, whose inputs u and v are real: their
// imaginary parts are +0. Then t = v * w is (vRe * wRe, vRe * wIm) but for
// the sign of a zero, and so are u + t and u - t with imaginary parts tIm
// and 0 - tIm.
template <class I>
VELMORA_INLINE void realButterfly (typename I::V& uRe, typename I::V& uIm, typename I::V& vRe, typename I::V& vIm,
                                   typename I::V wRe, typename I::V wIm) noexcept
{
    const auto tRe = I::mul (vRe, wRe);
    const auto tIm = I::mul (vRe, wIm);
    vRe = I::sub (uRe, tRe);
    uRe = I::add (uRe, tRe);
    uIm = tIm;
    vIm = I::sub (I::zero(), tIm);
}

// Stages of length 2 and 4 from the windowed real frame: samples r, r + 512,
// r + 256 and r + 768 make one transform of length 4, stored at r, r + 256,
// r + 512 and r + 768. In the stage of length 2 the twiddle is exactly 1 + 0i
// and both imaginary parts are +0, so t = v exactly and the imaginary parts
// stay +0; that stage keeps only its real sums and differences. The stage of
// length 4 leaves out the products and sums with those zeros.
//
// Left out, they could change only the sign of a zero among the values.
// Sums, differences and products of values equal but for the signs of zeros
// are again equal but for the sign of a zero, and re * re + im * im has none:
// the magnitudes, all the transform gives, are the same to the bit.
template <class I>
void firstStages (const TransformJob& job, double* re, double* im) noexcept
{
    using V = typename I::V;
    const V w0Re = I::set1 (job.twiddleRe[1]), w0Im = I::set1 (job.twiddleIm[1]);
    const V w1Re = I::set1 (job.twiddleRe[2]), w1Im = I::set1 (job.twiddleIm[2]);

    for (int r = 0; r < frameSize / 4; r += I::width)
    {
        const V x0 = I::windowed (job.frame + r, job.window + r);
        const V x1 = I::windowed (job.frame + r + 512, job.window + r + 512);
        const V x2 = I::windowed (job.frame + r + 256, job.window + r + 256);
        const V x3 = I::windowed (job.frame + r + 768, job.window + r + 768);

        V aRe = I::add (x0, x1), aIm;
        V bRe = I::sub (x0, x1), bIm;
        V cRe = I::add (x2, x3), cIm;
        V dRe = I::sub (x2, x3), dIm;
        realButterfly<I> (aRe, aIm, cRe, cIm, w0Re, w0Im);
        realButterfly<I> (bRe, bIm, dRe, dIm, w1Re, w1Im);

        I::store (re + r, aRe);         I::store (im + r, aIm);
        I::store (re + r + 256, bRe);   I::store (im + r + 256, bIm);
        I::store (re + r + 512, cRe);   I::store (im + r + 512, cIm);
        I::store (re + r + 768, dRe);   I::store (im + r + 768, dIm);
    }
}

// The stages of length 2L and 4L, from the transforms of length L.
template <class I>
void stagePair (const TransformJob& job, int L, const double* srcRe, const double* srcIm, double* dstRe,
                double* dstIm) noexcept
{
    using V = typename I::V;
    const int R = frameSize / (4 * L);   // transforms of length 4L
    const double* wRe = job.twiddleRe;
    const double* wIm = job.twiddleIm;

    for (int k = 0; k < L; ++k)
    {
        const V w1Re = I::set1 (wRe[L - 1 + k]), w1Im = I::set1 (wIm[L - 1 + k]);                  // length 2L, k
        const V w2Re = I::set1 (wRe[2 * L - 1 + k]), w2Im = I::set1 (wIm[2 * L - 1 + k]);          // length 4L, k
        const V w3Re = I::set1 (wRe[3 * L - 1 + k]), w3Im = I::set1 (wIm[3 * L - 1 + k]);          // length 4L, k + L

        for (int r = 0; r < R; r += I::width)
        {
            const int from = r + 4 * R * k;
            V aRe = I::load (srcRe + from), aIm = I::load (srcIm + from);
            V bRe = I::load (srcRe + from + R), bIm = I::load (srcIm + from + R);
            V cRe = I::load (srcRe + from + 2 * R), cIm = I::load (srcIm + from + 2 * R);
            V dRe = I::load (srcRe + from + 3 * R), dIm = I::load (srcIm + from + 3 * R);

            // length 2L: residues r and r + 2R, and r + R and r + 3R
            butterfly<I> (aRe, aIm, cRe, cIm, w1Re, w1Im);
            butterfly<I> (bRe, bIm, dRe, dIm, w1Re, w1Im);
            // length 4L: k from a and b, k + L from c and d
            butterfly<I> (aRe, aIm, bRe, bIm, w2Re, w2Im);
            butterfly<I> (cRe, cIm, dRe, dIm, w3Re, w3Im);

            const int to = r + R * k;
            I::store (dstRe + to, aRe);              I::store (dstIm + to, aIm);
            I::store (dstRe + to + R * L, cRe);      I::store (dstIm + to + R * L, cIm);
            I::store (dstRe + to + 2 * R * L, bRe);  I::store (dstIm + to + 2 * R * L, bIm);
            I::store (dstRe + to + 3 * R * L, dRe);  I::store (dstIm + to + 3 * R * L, dIm);
        }
    }
}

// The stages of length 512 and 1024 from the four transforms of length 256,
// and the magnitudes sqrt (re * re + im * im) of bins 0..512. P holds two
// lanes: the two pairs of residues at one k in the stage of length 512, then
// bins k and k + 256.
template <class P>
void lastStages (const TransformJob& job, const double* re, const double* im) noexcept
{
    using V = typename P::V;
    const double* wRe = job.twiddleRe;
    const double* wIm = job.twiddleIm;
    double* magnitude = job.magnitude;

    for (int k = 0; k < 256; ++k)
    {
        V uRe = P::load (re + 4 * k), uIm = P::load (im + 4 * k);          // residues 0 and 1
        V vRe = P::load (re + 4 * k + 2), vIm = P::load (im + 4 * k + 2);  // residues 2 and 3
        butterfly<P> (uRe, uIm, vRe, vIm, P::set1 (wRe[255 + k]), P::set1 (wIm[255 + k]));

        // even samples' transform at k and k + 256, then the odd samples'
        V eRe = P::lowHalves (uRe, vRe), eIm = P::lowHalves (uIm, vIm);
        V oRe = P::highHalves (uRe, vRe), oIm = P::highHalves (uIm, vIm);
        butterfly<P> (eRe, eIm, oRe, oIm, P::set (wRe[511 + k], wRe[767 + k]), P::set (wIm[511 + k], wIm[767 + k]));

        P::storeLanes (magnitude + k, magnitude + k + 256, P::sqrt (P::add (P::mul (eRe, eRe), P::mul (eIm, eIm))));
        if (k == 0)   // bin 512 is the one upper bin in use
        {
            double unused;
            P::storeLanes (magnitude + 512, &unused, P::sqrt (P::add (P::mul (oRe, oRe), P::mul (oIm, oIm))));
        }
    }
}

#if defined(__AVX2__)
// The same with four neighbouring k in the lanes, the four residues of each
// k turned from rows into columns first. (The AVX-512 file builds only the
// cascade and leaves it unused.)
template <>
[[maybe_unused]] void lastStages<Avx2> (const TransformJob& job, const double* re, const double* im) noexcept
{
    using I = Avx2;
    using V = I::V;
    const double* wRe = job.twiddleRe;
    const double* wIm = job.twiddleIm;
    double* magnitude = job.magnitude;

    V power0 = I::zero(), power2 = I::zero();   // re * re + im * im of bins k - 4 .. k - 1 and 256 on
    for (int k = 0; k < 256; k += 4)
    {
        V r0Re = I::load (re + 4 * k), r1Re = I::load (re + 4 * k + 4);
        V r2Re = I::load (re + 4 * k + 8), r3Re = I::load (re + 4 * k + 12);
        V r0Im = I::load (im + 4 * k), r1Im = I::load (im + 4 * k + 4);
        V r2Im = I::load (im + 4 * k + 8), r3Im = I::load (im + 4 * k + 12);
        I::transpose (r0Re, r1Re, r2Re, r3Re);
        I::transpose (r0Im, r1Im, r2Im, r3Im);

        // length 512: residues 0 and 2 give the even samples' transform at k
        // and k + 256, residues 1 and 3 the odd samples'
        const V w1Re = I::load (wRe + 255 + k), w1Im = I::load (wIm + 255 + k);
        butterfly<I> (r0Re, r0Im, r2Re, r2Im, w1Re, w1Im);
        butterfly<I> (r1Re, r1Im, r3Re, r3Im, w1Re, w1Im);

        // length 1024: bins k (and 512) from r0 and r1, bins k + 256 from r2 and r3
        butterfly<I> (r0Re, r0Im, r1Re, r1Im, I::load (wRe + 511 + k), I::load (wIm + 511 + k));
        butterfly<I> (r2Re, r2Im, r3Re, r3Im, I::load (wRe + 767 + k), I::load (wIm + 767 + k));

        // The square roots are the loop's bound (one costs as much as four):
        // those of the previous k go first, their inputs long done, so the
        // unit never waits for this k's butterflies.
        if (k > 0)
        {
            I::store (magnitude + k - 4, I::sqrt (power0));
            I::store (magnitude + k - 4 + 256, I::sqrt (power2));
        }
        power0 = I::add (I::mul (r0Re, r0Re), I::mul (r0Im, r0Im));
        power2 = I::add (I::mul (r2Re, r2Re), I::mul (r2Im, r2Im));
        if (k == 0)   // bin 512 is the one upper bin in use
        {
            alignas (32) double top[4];
            I::store (top, I::sqrt (I::add (I::mul (r1Re, r1Re), I::mul (r1Im, r1Im))));
            magnitude[512] = top[0];
        }
    }
    I::store (magnitude + 252, I::sqrt (power0));
    I::store (magnitude + 252 + 256, I::sqrt (power2));
}
#endif

template <class I>
void runTransform (TransformJob& job) noexcept
{
    double* aRe = job.workRe[0];
    double* aIm = job.workIm[0];
    double* bRe = job.workRe[1];
    double* bIm = job.workIm[1];

    firstStages<I> (job, aRe, aIm);
    stagePair<I> (job, 4, aRe, aIm, bRe, bIm);
    stagePair<I> (job, 16, bRe, bIm, aRe, aIm);
    stagePair<I> (job, 64, aRe, aIm, bRe, bIm);
    lastStages<I> (job, bRe, bIm);
}


} // namespace
} // namespace kov::kernels
