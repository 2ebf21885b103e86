// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceSuppressor.h"

#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace kov
{

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

int reverseTenBits (int i)
{
    int r = 0;
    for (int bit = 0; bit < 10; ++bit)
        r |= ((i >> bit) & 1) << (9 - bit);
    return r;
}

// NaN, infinity and magnitudes beyond kov::maxInputMagnitude are taken
// as silence by the filters and the analysis.
inline float saneInput (float x) noexcept { return std::abs (x) <= kov::maxInputMagnitude ? x : 0.0f; }
}   // namespace

void ReferenceSuppressor::prepare (double newSampleRate, std::size_t newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = std::min (newNumChannels, maxChannels);

    tables.prepare (sampleRate);
    for (int b = 0; b < numBands; ++b)
        designBand (b, 0.0f);

    for (auto& band : filters)
        for (auto& f : band)
            f.s1 = f.s2 = 0.0;

    bandEnvelope.fill (0.000001f);
    cutDb.fill (0.0f);

    fifo.fill (0.0f);
    fifoPos = 0;
    hopCounter = 0;
}

void ReferenceSuppressor::setParameters (float depth, float sens, float sharpness, float mix)
{
    const auto steering = params::steeringFor (depth, sens, sharpness, mix);
    depthScale = steering.depthScale;
    thresholdDb = steering.thresholdDb;
    mixAmount = steering.mixAmount;

    const float q = steering.q;

    if (std::abs (q - filterQ) > 0.01f)
    {
        filterQ = q;

        for (int b = 0; b < numBands; ++b)
            designBand (b, cutDb[(std::size_t) b]);
    }
}

void ReferenceSuppressor::designBand (int band, float cut)
{
    const auto b = (std::size_t) band;
    Biquad coefficients;   // unity

    // At rates below 28 kHz the top centres reach half the sample rate,
    // where the peaking design turns unstable: those bands stay unity.
    if (tables.bandFreqHz[b] < 0.5 * sampleRate)
    {
        const double w0 = tables.bandFreqHz[b] * (2.0 * pi) / sampleRate;
        const double alpha = std::sin (w0) / (2.0 * (double) filterQ);
        double c[5];
        ResonanceSuppressor::peakingDesign (alpha, std::cos (w0), cut, c);
        coefficients.b0 = c[0];
        coefficients.b1 = c[1];
        coefficients.b2 = c[2];
        coefficients.a1 = c[3];
        coefficients.a2 = c[4];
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

float ReferenceSuppressor::processSample (std::size_t channel, float x)
{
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

void ReferenceSuppressor::pushSample (float x)
{
    fifo[(std::size_t) fifoPos] = saneInput (x);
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

void ReferenceSuppressor::transform (std::array<double, frameSize>& fftRe, std::array<double, frameSize>& fftIm)
{
    for (int i = 1; i < frameSize; ++i)
    {
        const int j = reverseTenBits (i);
        if (i < j)
        {
            std::swap (fftRe[(std::size_t) i], fftRe[(std::size_t) j]);
            std::swap (fftIm[(std::size_t) i], fftIm[(std::size_t) j]);
        }
    }

    for (int len = 2; len <= frameSize; len <<= 1)
    {
        const double angle = -2.0 * pi / (double) len;
        const double c = std::cos (angle);
        const double s = std::sin (angle);
        const int half = len / 2;

        for (int start = 0; start < frameSize; start += len)
        {
            double wRe = 1.0, wIm = 0.0;

            for (int k = 0; k < half; ++k)
            {
                const auto iu = (std::size_t) (start + k);
                const auto iv = iu + (std::size_t) half;
                const double tRe = fftRe[iv] * wRe - fftIm[iv] * wIm;
                const double tIm = fftRe[iv] * wIm + fftIm[iv] * wRe;
                const double uRe = fftRe[iu], uIm = fftIm[iu];
                fftRe[iu] = uRe + tRe;
                fftIm[iu] = uIm + tIm;
                fftRe[iv] = uRe - tRe;
                fftIm[iv] = uIm - tIm;

                const double nextRe = wRe * c - wIm * s;
                wIm = wRe * s + wIm * c;
                wRe = nextRe;
            }
        }
    }
}

void ReferenceSuppressor::analyseAndUpdate()
{
    // The newest 1024 samples, oldest first.
    for (int n = 0; n < frameSize; ++n)
    {
        const auto idx = (std::size_t) ((fifoPos + n) % frameSize);
        fftRe[(std::size_t) n] = (double) (fifo[idx] * tables.window[(std::size_t) n]);
        fftIm[(std::size_t) n] = 0.0;
    }

    transform (fftRe, fftIm);

    std::array<double, numBands> bandSum {};
    for (std::size_t k = 1; k <= (std::size_t) numBins; ++k)
    {
        magnitude[k] = std::sqrt (fftRe[k] * fftRe[k] + fftIm[k] * fftIm[k]);
        bandSum[(std::size_t) tables.binToBand[k]] += magnitude[k];
    }

    Floats level {};
    float total = 0.0f;

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        const auto v = (float) (tables.bandBinCount[b] > 0 ? bandSum[b] / (double) tables.bandBinCount[b]
                                                           : magnitude[(std::size_t) tables.bandNearestBin[b]]);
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
        target = std::min (target, ResonanceSuppressor::maxCutDb);

        const float coef = target > cutDb[b] ? tables.cutAttackCoef : tables.cutReleaseCoef;
        cutDb[b] = (cutDb[b] - target) * coef + target;
        designBand ((int) b, cutDb[b]);

        displayLevelDb[b] = level[b];
        displayCutDb[b] = cutDb[b];
    }
}

}   // namespace kov
