// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResonanceSuppressor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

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

// Broken upstream code or a glitching interface can send NaN, infinity or
// absurdly large values; a single non-finite one would poison every filter
// state and envelope for good. The filters and the analysis take them all as
// silence (see kernels::maxInputMagnitude).
inline float saneInput (float x) noexcept
{
    return std::abs (x) <= kernels::maxInputMagnitude ? x : 0.0f;
}

// The larger of two peaks; a NaN peak stays NaN.
inline float largerPeak (float a, float b) noexcept
{
    return std::isnan (a) ? a : std::isnan (b) ? b : std::max (a, b);
}

bool cpuHasAvx2() noexcept
{
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    return hasAvx2;
#else
    return false;
#endif
}

bool cpuHasAvx512() noexcept
{
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    static const bool hasAvx512 = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
    return hasAvx512;
#else
    return false;
#endif
}
} // namespace

ResonanceSuppressor::ResonanceSuppressor() noexcept
{
    cosW0.fill (1.0);   // centres are 0 Hz until prepare
    designedCut.fill (std::numeric_limits<float>::quiet_NaN());   // nothing designed yet
    for (auto& design : designs)
        design[0] = 1.0;   // unity, as the filters start
    setWideKernelsAllowed (true);
}

// Blocks through `process` keep the filter states where the cascade works
// them, in the job; the per-sample form and the read access take them back.
void ResonanceSuppressor::statesToJob() noexcept
{
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        for (std::size_t c = 0; c < maxChannels; ++c)
        {
            cascadeJob.states[0][b][c] = filters[b][c].s1;
            cascadeJob.states[1][b][c] = filters[b][c].s2;
        }
    statesInJob = true;
}

void ResonanceSuppressor::statesFromJob() noexcept
{
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        for (std::size_t c = 0; c < maxChannels; ++c)
        {
            filters[b][c].s1 = cascadeJob.states[0][b][c];
            filters[b][c].s2 = cascadeJob.states[1][b][c];
        }
    statesInJob = false;
}

Biquad ResonanceSuppressor::getFilter (int band, std::size_t channel) const
{
    Biquad f = filters[(std::size_t) band][channel];
    if (statesInJob)
    {
        f.s1 = cascadeJob.states[0][band][channel];
        f.s2 = cascadeJob.states[1][band][channel];
    }
    return f;
}

void ResonanceSuppressor::setWideKernelsAllowed (bool allowed) noexcept
{
    useAvx2 = allowed && kernels::avx2KernelsBuilt() && cpuHasAvx2();
    useAvx512 = useAvx2 && kernels::avx512KernelsBuilt() && cpuHasAvx512();
}

const char* ResonanceSuppressor::getKernelsName() const noexcept
{
    return useAvx512 ? "AVX-512 cascade, AVX2 transform" : useAvx2 ? "AVX2" : "baseline";
}

double ResonanceSuppressor::bandCentreHz (int band)
{
    return 160.0 * std::pow (87.5, (double) band / 21.0);
}

void ResonanceSuppressor::RateTables::prepare (double rate)
{
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        bandFreqHz[b] = bandCentreHz ((int) b);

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
    bandFirstBin.fill (0);
    std::array<double, numBands> nearestDistance {};

    for (int k = 1; k <= numBins; ++k)
    {
        const double logFreq = std::log ((double) k * rate * 0.0009765625);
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
        if (bandBinCount[(std::size_t) band]++ == 0)
            bandFirstBin[(std::size_t) band] = k;
    }
    // Nearness on the log scale keeps the bands in order along the bins, so
    // each band's bins are consecutive from bandFirstBin on.
    longestBand = 0;
    for (int b = 1; b < numBands; ++b)
        if (bandBinCount[(std::size_t) b] > bandBinCount[(std::size_t) longestBand])
            longestBand = b;

    envAttackCoef  = hopFactor (0.01, rate);
    envReleaseCoef = hopFactor (0.12, rate);
    cutAttackCoef  = hopFactor (0.005, rate);
    cutReleaseCoef = hopFactor (0.06, rate);
}

void ResonanceSuppressor::prepare (double newSampleRate, std::size_t newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = std::min (newNumChannels, maxChannels);
    tables.prepare (sampleRate);

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        const double w0 = tables.bandFreqHz[b] * (2.0 * pi) / sampleRate;
        sinW0[b] = std::sin (w0);
        cosW0[b] = std::cos (w0);
    }
    updateAlphas();
    for (int b = 0; b < numBands; ++b)
        designBand (b, 0.0f);

    // The transform's twiddles: every block of a stage starts its twiddle at
    // 1 and rotates it by the same step, so one run of the rotation per stage
    // gives every value the transform uses.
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

    for (auto& band : filters)
        for (auto& f : band)
            f.s1 = f.s2 = 0.0;
    statesInJob = false;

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
        updateAlphas();

        for (int b = 0; b < numBands; ++b)
            designBand (b, cutDb[(std::size_t) b]);
    }
}

void ResonanceSuppressor::updateAlphas() noexcept
{
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        alphaOfBand[b] = sinW0[b] / (2.0 * (double) filterQ);
}

void ResonanceSuppressor::designBand (int band, float cut)
{
    const auto b = (std::size_t) band;
    designedCut[b] = cut;
    Biquad coefficients;   // unity

    // At rates below 28 kHz the top centres reach half the sample rate,
    // where the peaking design turns unstable: those bands stay unity.
    if (tables.bandFreqHz[b] < 0.5 * sampleRate)
    {
        const double alpha = alphaOfBand[b];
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

    const double packed[] = { coefficients.b0, coefficients.b1, coefficients.b2, coefficients.a1, coefficients.a2 };
    std::memcpy (designs[b], packed, sizeof (packed));
    designsCopied = false;
}

float ResonanceSuppressor::processSample (std::size_t channel, float x)
{
    if (statesInJob)
        statesFromJob();
    float current = saneInput (x);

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
    fifo[(std::size_t) fifoPos] = fifo[(std::size_t) (fifoPos + frameSize)] = saneInput (x);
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

void ResonanceSuppressor::analyseAndUpdate()
{
    // The newest 1024 samples, oldest first, windowed and transformed.
    kernels::TransformJob job;
    job.frame = fifo.data() + fifoPos;
    job.window = tables.window.data();
    job.twiddleRe = twiddleRe.data();
    job.twiddleIm = twiddleIm.data();
    for (std::size_t i = 0; i < 2; ++i)
    {
        job.workRe[i] = workRe[i].data();
        job.workIm[i] = workIm[i].data();
    }
    job.magnitude = magnitude.data();

    if (useAvx2)
        kernels::runTransformAvx2 (job);
    else
        kernels::runTransformBaseline (job);

    Floats level {};
    float total = 0.0f;

    // Each band's bins in ascending order, as one running sum from 0: a
    // chain of dependent additions. The longest chain (at most rates the top
    // band's, which reaches up to half the rate) is walked a share at a time
    // beside the other bands' work, so that the processor runs it alongside
    // them rather than after.
    const auto longest = (std::size_t) tables.longestBand;
    const double* const longBins = magnitude.data() + tables.bandFirstBin[longest];
    const int longCount = tables.bandBinCount[longest];
    double longSum = 0.0;
    int longDone = 0;

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        if (b <= longest)
        {
            const int share = longCount * (int) (b + 1) / (int) (longest + 1);
            for (; longDone < share; ++longDone)
                longSum += longBins[longDone];
        }

        float v;
        if (tables.bandBinCount[b] > 0)
        {
            double sum = longSum;
            if (b != longest)
            {
                const double* bins = magnitude.data() + tables.bandFirstBin[b];
                sum = 0.0;
                for (int i = 0; i < tables.bandBinCount[b]; ++i)
                    sum += bins[i];
            }
            v = (float) (sum / (double) tables.bandBinCount[b]);
        }
        else
        {
            v = (float) magnitude[(std::size_t) tables.bandNearestBin[b]];
        }

        const float coef = v > bandEnvelope[b] ? tables.envAttackCoef : tables.envReleaseCoef;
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

        const float coef = target > cutDb[b] ? tables.cutAttackCoef : tables.cutReleaseCoef;
        cutDb[b] = (cutDb[b] - target) * coef + target;
        if (cutDb[b] != designedCut[b])
            designBand ((int) b, cutDb[b]);

        displayLevelDb[b].store (level[b], std::memory_order_relaxed);
        displayCutDb[b].store (cutDb[b], std::memory_order_relaxed);
    }
}

//==============================================================================
ResonanceSuppressor::Peaks ResonanceSuppressor::process (float* const* channels, std::size_t numChannelsToProcess,
                                                         int numSamples, bool delta) noexcept
{
    const auto n = std::min (numChannelsToProcess, maxChannels);
    Peaks peaks;

    for (int start = 0; start < numSamples; start += maxStretch)
    {
        const int length = std::min (maxStretch, numSamples - start);

        // The cascade starts from the designs in place before the stretch's
        // hops; the analysis only reads the input, so it can run ahead.
        if (! designsCopied)
        {
            copyCoefficients (cascadeJob.coefficients);
            designsCopied = true;
        }
        feedAnalysis (channels, n, start, length);
        const auto stretch = filterStretch (channels, n, start, length, delta);
        peaks.input = largerPeak (peaks.input, stretch.input);
        peaks.output = largerPeak (peaks.output, stretch.output);
    }
    return peaks;
}

// Pushes the stretch's mono mix to the analysis; each hop's new design is
// kept with the index of the sample whose push ran it.
void ResonanceSuppressor::feedAnalysis (const float* const* channels, std::size_t n, int start, int length) noexcept
{
    const float* left = n > 0 ? channels[0] + start : nullptr;
    const float* right = n > 1 ? channels[1] + start : nullptr;

    // (0 + left + right) / 2, as the per-sample form sums it, or the one
    // channel, or silence; non-finite sums count as silence.
    const auto pushRun = [this, left, right] (int from, int count) noexcept
    {
        float* once = fifo.data() + fifoPos;
        float* twice = once + frameSize;
        if (right != nullptr)
            for (int k = 0; k < count; ++k)
                once[k] = twice[k] = saneInput ((0.0f + left[from + k] + right[from + k]) / 2.0f);
        else if (left != nullptr)
            for (int k = 0; k < count; ++k)
                once[k] = twice[k] = saneInput ((0.0f + left[from + k]) / 1.0f);
        else
            for (int k = 0; k < count; ++k)
                once[k] = twice[k] = 0.0f;
    };

    numSwitches = 0;
    int i = 0;
    while (i < length)
    {
        // The pushes up to the next hop, in runs that stay inside the FIFO.
        int untilHop = std::min (length - i, hopSize - 1 - hopCounter);
        hopCounter += untilHop;
        while (untilHop > 0)
        {
            const int run = std::min (untilHop, frameSize - fifoPos);
            pushRun (i, run);
            i += run;
            untilHop -= run;
            fifoPos = (fifoPos + run) % frameSize;
        }

        if (i < length)
        {
            // This push runs the hop.
            float mono = 0.0f;
            if (left != nullptr)
                mono += left[i];
            if (right != nullptr)
                mono += right[i];
            pushSample (mono / (float) std::max<std::size_t> (n, 1));

            auto& s = switches[(std::size_t) numSwitches++];
            s.sample = i;
            copyCoefficients (s.coefficients);
            ++i;
        }
    }
}

void ResonanceSuppressor::copyCoefficients (double (&to)[numBands][kernels::numCoefficients]) const noexcept
{
    std::memcpy (to, designs, sizeof (designs));
}

ResonanceSuppressor::Peaks ResonanceSuppressor::filterStretch (float* const* channels, std::size_t n, int start,
                                                               int length, bool delta) noexcept
{
    if (n == 0 || length <= 0)
        return {};

    if (! statesInJob)
        statesToJob();
    auto& job = cascadeJob;
    job.channels[0] = channels[0] + start;
    job.channels[1] = n > 1 ? channels[1] + start : nullptr;
    job.length = length;
    job.delta = delta;
    job.wetAmount = mixAmount;
    job.dryAmount = 1.0f - mixAmount;
    job.switches = switches.data();
    job.numSwitches = numSwitches;

    if (useAvx512)
        kernels::runCascadeAvx512 (job);
    else if (useAvx2)
        kernels::runCascadeAvx2 (job);
    else
        kernels::runCascadeBaseline (job);

    return { job.inputPeak, job.outputPeak };
}

} // namespace kov
