#include "ResonanceSuppressor.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 #define VELMORA_SSE2 1
#endif

// AVX2 only where the compiler can target it per function and the processor
// is asked at run time; SSE2 stays the baseline.
#if VELMORA_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #include <immintrin.h>
 #define VELMORA_X86_DISPATCH 1
#endif

namespace kov
{

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// Smoothing factor per 256-sample hop for a time constant tau.
float hopFactor (double tauSeconds, double sampleRate)
{
    return (float) std::exp (-(double) ResonanceSuppressor::hopSize / (tauSeconds * sampleRate));
}

int reverseTenBits (int i)
{
    int r = 0;
    for (int bit = 0; bit < 10; ++bit)
        r |= ((i >> bit) & 1) << (9 - bit);
    return r;
}

// Broken upstream code or a glitching interface can send NaN or infinity; a
// single one would poison every filter state and envelope for good.
inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

constexpr int numBands = ResonanceSuppressor::numBands;

// The cascade of one stretch between hops, run as a wavefront: at step t
// band k filters sample t - k. Band k of sample n depends only on band k - 1
// of sample n and on band k's own past, so the bands of one step are
// independent and the processor overlaps them, where band after band of one
// sample would be one long chain. Both channels sit side by side ([band][0]
// and [band][1]); a mono cascade leaves lane 1 idle. Every lane does exactly
// the arithmetic of the per-sample cascade, rounding to float between bands,
// so the result is the same to the bit.
struct alignas (32) Wavefront
{
    using Lanes = double[2];

    Lanes b0[numBands], b1[numBands], b2[numBands], a1[numBands], a2[numBands];
    Lanes s1[numBands], s2[numBands];

    // slot[k]: what band k takes in at the next step; slot[0] is the input
    // sample, slot[k + 1] band k's (float-rounded) output of this step.
    Lanes slot[numBands + 1];
};

#if VELMORA_SSE2
inline void stepBand (Wavefront& w, int k) noexcept
{
    const __m128d x = _mm_load_pd (w.slot[k]);
    const __m128d s1 = _mm_load_pd (w.s1[k]), s2 = _mm_load_pd (w.s2[k]);
    const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_load_pd (w.b0[k]), x), s1);
    _mm_store_pd (w.s1[k], _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_load_pd (w.b1[k]), x),
                                                   _mm_mul_pd (_mm_load_pd (w.a1[k]), y)), s2));
    _mm_store_pd (w.s2[k], _mm_sub_pd (_mm_mul_pd (_mm_load_pd (w.b2[k]), x), _mm_mul_pd (_mm_load_pd (w.a2[k]), y)));
    _mm_store_pd (w.slot[k + 1], _mm_cvtps_pd (_mm_cvtpd_ps (y)));
}
#else
inline void stepBand (Wavefront& w, int k) noexcept
{
    for (int l = 0; l < 2; ++l)
    {
        const double x = w.slot[k][l];
        const double y = w.b0[k][l] * x + w.s1[k][l];
        w.s1[k][l] = (w.b1[k][l] * x - w.a1[k][l] * y) + w.s2[k][l];
        w.s2[k][l] = w.b2[k][l] * x - w.a2[k][l] * y;
        w.slot[k + 1][l] = (double) (float) y;
    }
}
#endif

// A step with every band busy: from the top down, so that each band reads
// its input before the band below overwrites it.
inline void stepAllBands (Wavefront& w) noexcept
{
    for (int k = numBands - 1; k >= 0; --k)
        stepBand (w, k);
}

#if VELMORA_X86_DISPATCH
// The same step with two bands (four lanes) per AVX register; the pairs'
// inputs are the slots below their outputs, read before any is written.
__attribute__ ((target ("avx2"))) void stepAllBandsAvx2 (Wavefront& w) noexcept
{
    for (int k = numBands - 2; k >= 0; k -= 2)
    {
        const __m256d x = _mm256_loadu_pd (w.slot[k]);
        const __m256d s1 = _mm256_load_pd (w.s1[k]), s2 = _mm256_load_pd (w.s2[k]);
        const __m256d y = _mm256_add_pd (_mm256_mul_pd (_mm256_load_pd (w.b0[k]), x), s1);
        _mm256_store_pd (w.s1[k], _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (w.b1[k]), x),
                                                                _mm256_mul_pd (_mm256_load_pd (w.a1[k]), y)), s2));
        _mm256_store_pd (w.s2[k], _mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (w.b2[k]), x),
                                                 _mm256_mul_pd (_mm256_load_pd (w.a2[k]), y)));
        _mm256_storeu_pd (w.slot[k + 1], _mm256_cvtps_pd (_mm256_cvtpd_ps (y)));
    }
}

bool cpuHasAvx2() noexcept
{
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    return hasAvx2;
}

// One transform stage of length `len` (8 or more), four neighbouring
// butterflies per register, each lane exactly the scalar arithmetic.
__attribute__ ((target ("avx2"))) void butterfliesAvx2 (double* re, double* im, const double* wRe, const double* wIm,
                                                        int len) noexcept
{
    const int half = len / 2;
    for (int start = 0; start < ResonanceSuppressor::frameSize; start += len)
        for (int k = 0; k < half; k += 4)
        {
            double* uRe = re + start + k;
            double* uIm = im + start + k;
            double* vRe = uRe + half;
            double* vIm = uIm + half;
            const __m256d wr = _mm256_loadu_pd (wRe + k), wi = _mm256_loadu_pd (wIm + k);
            const __m256d vr = _mm256_loadu_pd (vRe), vi = _mm256_loadu_pd (vIm);
            const __m256d tr = _mm256_sub_pd (_mm256_mul_pd (vr, wr), _mm256_mul_pd (vi, wi));
            const __m256d ti = _mm256_add_pd (_mm256_mul_pd (vr, wi), _mm256_mul_pd (vi, wr));
            const __m256d ur = _mm256_loadu_pd (uRe), ui = _mm256_loadu_pd (uIm);
            _mm256_storeu_pd (uRe, _mm256_add_pd (ur, tr));
            _mm256_storeu_pd (uIm, _mm256_add_pd (ui, ti));
            _mm256_storeu_pd (vRe, _mm256_sub_pd (ur, tr));
            _mm256_storeu_pd (vIm, _mm256_sub_pd (ui, ti));
        }
}
#endif

// Runs `length` samples of both lanes through the cascade: in[i] and out[i]
// hold sample i of lane 0 and lane 1.
void runWavefront (Wavefront& w, const double (*in)[2], double (*out)[2], int length, bool useAvx2) noexcept
{
    const auto startStep = [&] (int t) noexcept
    {
        if (t < length)
        {
            w.slot[0][0] = in[t][0];
            w.slot[0][1] = in[t][1];
        }
    };
    const auto endStep = [&] (int t) noexcept
    {
        if (t >= numBands - 1)
        {
            out[t - (numBands - 1)][0] = w.slot[numBands][0];
            out[t - (numBands - 1)][1] = w.slot[numBands][1];
        }
    };

    // Filling and draining: only the bands that have a sample at this step.
    const auto partialStep = [&] (int t) noexcept
    {
        startStep (t);
        const int kHigh = std::min (t, numBands - 1);
        const int kLow = std::max (0, t - (length - 1));
        for (int k = kHigh; k >= kLow; --k)
            stepBand (w, k);
        endStep (t);
    };

    const int fullFrom = numBands - 1, fullTo = length;   // steps with every band busy
    int t = 0;
    for (; t < std::min (fullFrom, length + numBands - 1); ++t)
        partialStep (t);

    for (; t < fullTo; ++t)
    {
        startStep (t);
#if VELMORA_X86_DISPATCH
        if (useAvx2)
            stepAllBandsAvx2 (w);
        else
#endif
            stepAllBands (w);
        endStep (t);
    }
    for (; t < length + numBands - 1; ++t)
        partialStep (t);

    (void) useAvx2;
}
} // namespace

ResonanceSuppressor::ResonanceSuppressor() noexcept
{
    cosW0.fill (1.0);   // centres are 0 Hz until prepare
    setAvx2Allowed (true);
}

void ResonanceSuppressor::setAvx2Allowed (bool allowed) noexcept
{
#if VELMORA_X86_DISPATCH
    useAvx2 = allowed && cpuHasAvx2();
#else
    (void) allowed;
    useAvx2 = false;
#endif
}

double ResonanceSuppressor::bandCentreHz (int band)
{
    return 160.0 * std::pow (87.5, (double) band / 21.0);
}

void ResonanceSuppressor::prepare (double newSampleRate, std::size_t newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = std::min (newNumChannels, maxChannels);

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        bandFreqHz[b] = bandCentreHz ((int) b);
        const double w0 = bandFreqHz[b] * (2.0 * pi) / sampleRate;
        sinW0[b] = std::sin (w0);
        cosW0[b] = std::cos (w0);
        designBand ((int) b, 0.0f);
    }

    // The transform's bit-reversed order and twiddles: every block of a
    // stage starts its twiddle at 1 and rotates it by the same step, so one
    // run of the rotation per stage gives every value the transform uses.
    for (int i = 0; i < frameSize; ++i)
        bitReversed[(std::size_t) i] = (short) reverseTenBits (i);

    for (int len = 2; len <= frameSize; len <<= 1)
    {
        const double angle = -2.0 * pi / (double) len;
        const double c = std::cos (angle);
        const double s = std::sin (angle);
        double wRe = 1.0, wIm = 0.0;

        for (int k = 0; k < len / 2; ++k)
        {
            twiddleRe[(std::size_t) (len / 2 - 1 + k)] = wRe;
            twiddleIm[(std::size_t) (len / 2 - 1 + k)] = wIm;
            const double nextRe = wRe * c - wIm * s;
            wIm = wRe * s + wIm * c;
            wRe = nextRe;
        }
    }

    // Symmetric Hann window: zero at both ends, largest at n = 511 and 512.
    for (std::size_t n = 0; n < (std::size_t) frameSize; ++n)
    {
        const auto c = (float) std::cos (2.0 * pi * (double) n / 1023.0);
        window[n] = c * -0.5f + 0.5f;
    }

    // Each bin belongs to the band whose centre is nearest on a log scale
    // (the lower band on a tie); each band remembers its nearest bin for the
    // case that it owns none (low bands at high rates).
    std::array<double, numBands> logCentre {};
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        logCentre[b] = std::log (bandFreqHz[b]);

    bandNearestBin.fill (1);
    bandBinCount.fill (0);
    std::array<double, numBands> nearestDistance {};

    for (int k = 1; k <= numBins; ++k)
    {
        const double logFreq = std::log ((double) k * sampleRate * 0.0009765625);
        int band = 0;
        double best = 0.0;

        for (int b = 0; b < numBands; ++b)
        {
            const double distance = std::abs (logFreq - logCentre[(std::size_t) b]);

            if (b == 0 || distance < best)
            {
                best = distance;
                band = b;
            }

            if (k == 1 || distance < nearestDistance[(std::size_t) b])
            {
                nearestDistance[(std::size_t) b] = distance;
                bandNearestBin[(std::size_t) b] = k;
            }
        }

        binToBand[(std::size_t) k] = band;
        ++bandBinCount[(std::size_t) band];
    }

    envAttackCoef  = hopFactor (0.01, sampleRate);
    envReleaseCoef = hopFactor (0.12, sampleRate);
    cutAttackCoef  = hopFactor (0.005, sampleRate);
    cutReleaseCoef = hopFactor (0.06, sampleRate);

    for (auto& band : filters)
        for (auto& f : band)
            f.s1 = f.s2 = 0.0;

    bandEnvelope.fill (0.000001f);
    cutDb.fill (0.0f);

    fifo.fill (0.0f);
    fifoPos = 0;
    hopCounter = 0;
}

void ResonanceSuppressor::setParameters (float depth, float sens, float sharpness, float mix)
{
    depthScale = depth / 100.0f * 1.6f;
    thresholdDb = sens / -100.0f * 10.0f + 8.0f;
    mixAmount = mix / 100.0f;

    const float q = sharpness / 100.0f * 8.5f + 1.5f;

    if (std::abs (q - filterQ) > 0.01f)
    {
        filterQ = q;

        for (int b = 0; b < numBands; ++b)
            designBand (b, cutDb[(std::size_t) b]);
    }
}

void ResonanceSuppressor::designBand (int band, float cut)
{
    const auto b = (std::size_t) band;
    Biquad coefficients;   // unity

    // At rates below 28 kHz the top centres reach half the sample rate,
    // where the peaking design turns unstable: those bands stay unity.
    if (bandFreqHz[b] < 0.5 * sampleRate)
    {
        const double alpha = sinW0[b] / (2.0 * (double) filterQ);
        const double A = std::pow (10.0, (double) cut / -40.0);
        const double a0 = 1.0 + alpha / A;

        coefficients.b0 = (1.0 + alpha * A) / a0;
        coefficients.b1 = (-2.0 * cosW0[b]) / a0;
        coefficients.b2 = (1.0 - alpha * A) / a0;
        coefficients.a1 = (-2.0 * cosW0[b]) / a0;
        coefficients.a2 = (1.0 - alpha / A) / a0;
    }

    for (auto& f : filters[b])
    {
        f.b0 = coefficients.b0;
        f.b1 = coefficients.b1;
        f.b2 = coefficients.b2;
        f.a1 = coefficients.a1;
        f.a2 = coefficients.a2;
    }
}

float ResonanceSuppressor::processSample (std::size_t channel, float x)
{
    float current = finiteOrZero (x);

    for (auto& band : filters)
    {
        auto& f = band[channel];
        const double in = current;
        const double y = f.b0 * in + f.s1;
        f.s1 = (f.b1 * in - f.a1 * y) + f.s2;
        f.s2 = f.b2 * in - f.a2 * y;
        current = (float) y;
    }

    return current;
}

void ResonanceSuppressor::pushSample (float x)
{
    fifo[(std::size_t) fifoPos] = finiteOrZero (x);
    fifoPos = (fifoPos + 1) % frameSize;

    if (hopCounter >= hopSize - 1)
    {
        hopCounter = 0;
        analyseAndUpdate();
    }
    else
    {
        ++hopCounter;
    }
}

// In-place iterative radix-2 decimation-in-time FFT of 1024 points, forward,
// unnormalised, on a frame already in bit-reversed order with a zero
// imaginary part, with the twiddles prepared by the rotation recurrence.
// Every butterfly computes t = v * w, u + t and u - t exactly as written;
// only the stage of length 2 is shortened where its operands are known:
// there w is exactly 1 + 0i and every imaginary part is +0, so t is exactly
// v, and the imaginary parts stay +0.
void ResonanceSuppressor::transform()
{
    double* re = fftRe.data();
    double* im = fftIm.data();

    for (int start = 0; start < frameSize; start += 2)
    {
        const double u = re[start], v = re[start + 1];
        re[start] = u + v;
        re[start + 1] = u - v;
    }

    for (int len = 4; len <= frameSize; len <<= 1)
    {
        const int half = len / 2;
        const double* wRe = twiddleRe.data() + half - 1;
        const double* wIm = twiddleIm.data() + half - 1;

#if VELMORA_X86_DISPATCH
        if (useAvx2 && half >= 4)
        {
            butterfliesAvx2 (re, im, wRe, wIm, len);
            continue;
        }
#endif
        for (int start = 0; start < frameSize; start += len)
        {
#if VELMORA_SSE2
            // Two neighbouring butterflies per register, each lane exactly
            // the scalar arithmetic.
            for (int k = 0; k < half; k += 2)
            {
                double* uRe = re + start + k;
                double* uIm = im + start + k;
                double* vRe = uRe + half;
                double* vIm = uIm + half;
                const __m128d wr = _mm_loadu_pd (wRe + k), wi = _mm_loadu_pd (wIm + k);
                const __m128d vr = _mm_loadu_pd (vRe), vi = _mm_loadu_pd (vIm);
                const __m128d tr = _mm_sub_pd (_mm_mul_pd (vr, wr), _mm_mul_pd (vi, wi));
                const __m128d ti = _mm_add_pd (_mm_mul_pd (vr, wi), _mm_mul_pd (vi, wr));
                const __m128d ur = _mm_loadu_pd (uRe), ui = _mm_loadu_pd (uIm);
                _mm_storeu_pd (uRe, _mm_add_pd (ur, tr));
                _mm_storeu_pd (uIm, _mm_add_pd (ui, ti));
                _mm_storeu_pd (vRe, _mm_sub_pd (ur, tr));
                _mm_storeu_pd (vIm, _mm_sub_pd (ui, ti));
            }
#else
            for (int k = 0; k < half; ++k)
            {
                const int iu = start + k, iv = iu + half;
                const double tRe = re[iv] * wRe[k] - im[iv] * wIm[k];
                const double tIm = re[iv] * wIm[k] + im[iv] * wRe[k];
                const double uRe = re[iu], uIm = im[iu];
                re[iu] = uRe + tRe;
                im[iu] = uIm + tIm;
                re[iv] = uRe - tRe;
                im[iv] = uIm - tIm;
            }
#endif
        }
    }
}

void ResonanceSuppressor::analyseAndUpdate()
{
    // The newest 1024 samples, oldest first (the FIFO from fifoPos on, then
    // from its start), windowed and placed straight into the bit-reversed
    // order the transform works in.
    const auto oldest = (std::size_t) fifoPos;
    const std::size_t wrap = (std::size_t) frameSize - oldest;
    for (std::size_t n = 0; n < wrap; ++n)
        fftRe[(std::size_t) bitReversed[n]] = (double) (fifo[oldest + n] * window[n]);
    for (std::size_t n = wrap; n < (std::size_t) frameSize; ++n)
        fftRe[(std::size_t) bitReversed[n]] = (double) (fifo[n - wrap] * window[n]);
    fftIm.fill (0.0);

    transform();

#if VELMORA_SSE2
    for (std::size_t k = 1; k <= (std::size_t) numBins; k += 2)
    {
        const __m128d r = _mm_loadu_pd (fftRe.data() + k), i = _mm_loadu_pd (fftIm.data() + k);
        _mm_storeu_pd (magnitude.data() + k, _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (r, r), _mm_mul_pd (i, i))));
    }
#else
    for (std::size_t k = 1; k <= (std::size_t) numBins; ++k)
        magnitude[k] = std::sqrt (fftRe[k] * fftRe[k] + fftIm[k] * fftIm[k]);
#endif

    std::array<double, numBands> bandSum {};
    for (std::size_t k = 1; k <= (std::size_t) numBins; ++k)
        bandSum[(std::size_t) binToBand[k]] += magnitude[k];

    Floats level {};
    float total = 0.0f;

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        const auto v = (float) (bandBinCount[b] > 0 ? bandSum[b] / (double) bandBinCount[b]
                                                    : magnitude[(std::size_t) bandNearestBin[b]]);
        const float coef = v > bandEnvelope[b] ? envAttackCoef : envReleaseCoef;
        bandEnvelope[b] = (bandEnvelope[b] - v) * coef + v;
        level[b] = 20.0f * std::log10 (bandEnvelope[b] + 1e-9f);
        total += level[b];
    }

    // A band is resonant only relative to the mean of all 22 bands.
    const float mean = total / (float) numBands;

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        const float excess = level[b] - mean - thresholdDb;
        float target = excess > 0.0f ? excess * depthScale : 0.0f;
        target = std::min (target, maxCutDb);

        const float coef = target > cutDb[b] ? cutAttackCoef : cutReleaseCoef;
        cutDb[b] = (cutDb[b] - target) * coef + target;
        designBand ((int) b, cutDb[b]);

        displayLevelDb[b].store (level[b], std::memory_order_relaxed);
        displayCutDb[b].store (cutDb[b], std::memory_order_relaxed);
    }
}

//==============================================================================
void ResonanceSuppressor::process (float* const* channels, std::size_t numChannelsToProcess, int numSamples,
                                   bool delta) noexcept
{
    const auto n = std::min (numChannelsToProcess, maxChannels);
    int pushed = 0, filtered = 0;

    while (filtered < numSamples)
    {
        // Every sample up to the one whose push runs the next hop goes to the
        // analysis; all of them are filtered with the present coefficients.
        const int pushEnd = std::min (numSamples, pushed + (hopSize - 1 - hopCounter));
        pushBlock (channels, n, pushed, pushEnd);
        pushed = pushEnd;
        filterBlock (channels, n, filtered, pushed, delta);
        filtered = pushed;

        if (pushed < numSamples)
        {
            // This push runs the hop: the new cuts already apply to the
            // sample, which starts the next stretch.
            const float* const* in = channels;
            float sum = 0.0f;
            for (std::size_t c = 0; c < n; ++c)
                sum += in[c][pushed];
            pushSample (sum / (float) std::max<std::size_t> (n, 1));
            ++pushed;
        }
    }
}

void ResonanceSuppressor::pushBlock (const float* const* channels, std::size_t n, int start, int end) noexcept
{
    const auto norm = (float) std::max<std::size_t> (n, 1);

    for (int i = start; i < end; ++i)
    {
        float sum = 0.0f;
        for (std::size_t c = 0; c < n; ++c)
            sum += channels[c][i];

        fifo[(std::size_t) fifoPos] = finiteOrZero (sum / norm);
        fifoPos = (fifoPos + 1) % frameSize;
        ++hopCounter;
    }
}

void ResonanceSuppressor::filterBlock (float* const* channels, std::size_t n, int start, int end, bool delta) noexcept
{
    const int length = end - start;
    if (length <= 0 || n == 0)
        return;

    Wavefront w;
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        for (std::size_t l = 0; l < 2; ++l)
        {
            const auto& f = filters[b][l];
            const auto& c = filters[b][0];   // both channels share the coefficients
            w.b0[b][l] = c.b0;
            w.b1[b][l] = c.b1;
            w.b2[b][l] = c.b2;
            w.a1[b][l] = c.a1;
            w.a2[b][l] = c.a2;
            w.s1[b][l] = f.s1;
            w.s2[b][l] = f.s2;
        }

    // A stretch between hops is at most one hop long.
    alignas (16) double in[hopSize][2], out[hopSize][2];
    for (int i = 0; i < length; ++i)
    {
        in[i][0] = (double) finiteOrZero (channels[0][start + i]);
        in[i][1] = n > 1 ? (double) finiteOrZero (channels[1][start + i]) : 0.0;
    }

#if VELMORA_X86_DISPATCH
    runWavefront (w, in, out, length, useAvx2);
#else
    runWavefront (w, in, out, length, false);
#endif

    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        {
            filters[b][c].s1 = w.s1[b][c];
            filters[b][c].s2 = w.s2[b][c];
        }

    const float wetAmount = mixAmount;
    const float dryAmount = 1.0f - mixAmount;
    for (std::size_t c = 0; c < n; ++c)
    {
        float* samples = channels[c] + start;
        for (int i = 0; i < length; ++i)
        {
            const float x = samples[i];
            const auto wet = (float) out[i][c];
            samples[i] = delta ? x - wet : wet * wetAmount + x * dryAmount;
        }
    }
}

} // namespace kov
