// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResonanceSuppressor.h"

#include "Exactly.h"
#include "Parameters.h"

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

// A tilt in dB per band as the exponent's first-order factor: ln (10) / 20.
constexpr float evenPerDb = 0.115129255f;

// Smoothing factor per 256-sample hop for a time constant tau.
float hopFactor (double tauSeconds, double sampleRate)
{
    return (float) std::exp (-(double) ResonanceSuppressor::hopSize / (tauSeconds * sampleRate));
}

// Broken upstream code or a glitching interface can send NaN, infinity or
// absurdly large values; a single non-finite one would poison every filter
// state and envelope for good. The filters and the analysis take them all as
// silence (see kov::maxInputMagnitude).
inline float saneInput (float x) noexcept { return std::abs (x) <= kov::maxInputMagnitude ? x : 0.0f; }

// The larger of two peaks; a NaN peak stays NaN.
inline float largerPeak (float a, float b) noexcept
{
    return std::isnan (a) ? a : std::isnan (b) ? b : std::max (a, b);
}

}   // namespace

ResonanceSuppressor::ResonanceSuppressor() noexcept
{
    cosW0.fill (1.0);                                             // centres are 0 Hz until prepare
    designedCut.fill (std::numeric_limits<float>::quiet_NaN());   // nothing designed yet
    designedPosition.fill (centrePosition);
    position.fill ((float) centrePosition);
    const double unity[kernels::numCoefficients] = { 1.0, 0.0, 0.0, 0.0, 0.0 };
    for (int b = 0; b < numBands; ++b)
        kernels::setDesign (cascade, b, unity);
    setWideKernelsAllowed (true);
}

Biquad ResonanceSuppressor::getFilter (int band, std::size_t channel) const
{
    const auto b = (std::size_t) band;
    Biquad f;
    f.b0 = cascade.pairs[0][b][channel];
    f.b1 = cascade.pairs[1][b][channel];
    f.b2 = cascade.pairs[2][b][channel];
    f.a1 = cascade.pairs[3][b][channel];
    f.a2 = cascade.pairs[4][b][channel];
    f.s1 = cascade.states[0][b][channel];
    f.s2 = cascade.states[1][b][channel];
    return f;
}

void ResonanceSuppressor::setWideKernelsAllowed (bool allowed) noexcept
{
    kernelSet = allowed ? &kernels::fastestKernels() : &kernels::baselineKernels();
}

void ResonanceSuppressor::peakingDesign (double alpha, double cosW0, float cut, double (&coefficients)[5]) noexcept
{
    const double A = std::pow (10.0, (double) cut / -40.0);
    const double a0 = 1.0 + alpha / A;

    coefficients[0] = (1.0 + alpha * A) / a0;
    coefficients[1] = (-2.0 * cosW0) / a0;
    coefficients[2] = (1.0 - alpha * A) / a0;
    coefficients[3] = (-2.0 * cosW0) / a0;
    coefficients[4] = (1.0 - alpha / A) / a0;
}

double ResonanceSuppressor::bandCentreHz (double band) { return 160.0 * std::pow (87.5, band / 21.0); }

double ResonanceSuppressor::positionHz (int band, int position)
{
    return position == centrePosition
               ? bandCentreHz ((double) band)
               : bandCentreHz ((double) band + (double) (position - centrePosition) / (double) positionsPerBand);
}

void ResonanceSuppressor::RateTables::prepare (double rate)
{
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        bandFreqHz[b] = bandCentreHz ((double) b);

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

    // The adaptive detector's spans: the bins inside [centre / sqrt (r),
    // centre x sqrt (r)), r being the ratio between neighbouring centres,
    // and where a span holds no bin (low bands at most rates), the two bins
    // around the centre. Positions are kept in bins, so that tracking a
    // peak needs no logarithm.
    const double binHz = rate * 0.0009765625;
    for (int b = 0; b < numBands; ++b)
    {
        const auto bi = (std::size_t) b;
        const double lowEdge = bandCentreHz ((double) b - 0.5) / binHz;
        const double highEdge = bandCentreHz ((double) b + 0.5) / binHz;
        int first = std::max (1, (int) std::ceil (lowEdge));
        int last = std::min (numBins, (int) std::ceil (highEdge) - 1);
        if (first > last)
        {
            first = std::clamp ((int) std::floor (bandFreqHz[bi] / binHz), 1, numBins - 1);
            last = first + 1;
        }
        spanFirstBin[bi] = first;
        spanLastBin[bi] = last;
        spanCentreBin[bi] = (float) (bandFreqHz[bi] / binHz);
        spanBinToBands[bi] = (float) (21.0 / (std::log (87.5) * (bandFreqHz[bi] / binHz)));

        for (int p = 0; p < numPositions; ++p)
        {
            positionFreqHz[bi][(std::size_t) p] = (float) positionHz (b, p);
            positionBin[bi][(std::size_t) p] = (float) (positionHz (b, p) / binHz);
        }
    }

    // The reference estimates: pairs of bands within reach of the band, the
    // symmetric ones nearest first, then pairs on one side nearest first.
    for (int b = 0; b < numBands; ++b)
    {
        std::array<Estimate, 3>& estimates = referenceEstimates[(std::size_t) b];
        int count = 0;
        const auto add = [&] (int i, int j) {
            if (count == 3 || i == j || b + i < 0 || b + j < 0 || b + i >= numBands || b + j >= numBands)
                return;
            // The line through (i, L_i) and (j, L_j) at 0.
            auto& e = estimates[(std::size_t) count++];
            e.first = b + i;
            e.second = b + j;
            e.firstWeight = (float) ((double) j / (double) (j - i));
            e.secondWeight = (float) ((double) -i / (double) (j - i));
        };
        for (int k = 1; k <= referenceReach; ++k)
            add (-k, k);
        for (int sum = 3; sum <= 2 * referenceReach; ++sum)
            for (int i = 1; i < sum; ++i)
                if (i < sum - i && sum - i <= referenceReach)
                {
                    add (-i, sum - i);
                    add (-(sum - i), i);
                }
        for (int sum = 3; sum <= 2 * referenceReach; ++sum)
            for (int i = 1; i < sum - i; ++i)
                if (sum - i <= referenceReach)
                {
                    add (i, sum - i);
                    add (-i, -(sum - i));
                }
    }

    envAttackCoef = hopFactor (0.01, rate);
    envReleaseCoef = hopFactor (0.12, rate);
    cutAttackCoef = hopFactor (0.005, rate);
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
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        for (std::size_t p = 0; p < (std::size_t) numPositions; ++p)
        {
            const double w0 = positionHz ((int) b, (int) p) * (2.0 * pi) / sampleRate;
            positionSin[b][p] = std::sin (w0);
            positionCos[b][p] = std::cos (w0);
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

    for (auto& which : cascade.states)
        for (auto& band : which)
            band[0] = band[1] = 0.0;

    bandEnvelope.fill (0.000001f);
    cutDb.fill (0.0f);
    position.fill ((float) centrePosition);
    lastLevel.fill (0.0f);
    binEnvelope.fill (0.000001f);

    fifo.fill (0.0f);
    fifoPos = 0;
    hopCounter = 0;
}

void ResonanceSuppressor::setParameters (float depth, float sens, float sharpness, float mix)
{
    const auto steering = params::steeringFor (depth, sens, sharpness, mix);
    depthScale = steering.depthScale;
    thresholdDb = steering.thresholdDb;
    mixAmount = steering.mixAmount;

    const float q = steering.q;

    if (std::abs (q - filterQ) > 0.01f)
    {
        filterQ = q;
        updateAlphas();

        for (int b = 0; b < numBands; ++b)
            designBandAt (b, cutDb[(std::size_t) b], designedPosition[(std::size_t) b]);
    }
}

bool ResonanceSuppressor::inFocus (int band) const noexcept
{
    const double centre = tables.bandFreqHz[(std::size_t) band];
    return centre >= (double) std::min (focusLowHz, focusHighHz) &&
           centre <= (double) std::max (focusLowHz, focusHighHz);
}

void ResonanceSuppressor::updateAlphas() noexcept
{
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        alphaOfBand[b] = sinW0[b] / (2.0 * (double) filterQ);
}

void ResonanceSuppressor::designBandAt (int band, float cut, int at)
{
    if (at == centrePosition)
    {
        designBand (band, cut);
        return;
    }

    const auto b = (std::size_t) band;
    const auto p = (std::size_t) at;
    designedCut[b] = cut;
    designedPosition[b] = at;
    double coefficients[kernels::numCoefficients] = { 1.0, 0.0, 0.0, 0.0, 0.0 };   // unity

    if (positionHz (band, at) < 0.5 * sampleRate)
        peakingDesign (positionSin[b][p] / (2.0 * (double) filterQ), positionCos[b][p], cut, coefficients);

    if (hopDesigns != nullptr)
        std::memcpy ((*hopDesigns)[b], coefficients, sizeof (coefficients));
    else
        kernels::setDesign (cascade, band, coefficients);
}

void ResonanceSuppressor::designBand (int band, float cut)
{
    const auto b = (std::size_t) band;
    designedCut[b] = cut;
    designedPosition[b] = centrePosition;
    double coefficients[kernels::numCoefficients] = { 1.0, 0.0, 0.0, 0.0, 0.0 };   // unity

    // At rates below 28 kHz the top centres reach half the sample rate,
    // where the peaking design turns unstable: those bands stay unity.
    if (tables.bandFreqHz[b] < 0.5 * sampleRate)
        peakingDesign (alphaOfBand[b], cosW0[b], cut, coefficients);

    if (hopDesigns != nullptr)
        std::memcpy ((*hopDesigns)[b], coefficients, sizeof (coefficients));
    else
        kernels::setDesign (cascade, band, coefficients);
}

float ResonanceSuppressor::processSample (std::size_t channel, float x)
{
    const auto& c = cascade.pairs;
    auto& s1 = cascade.states[0];
    auto& s2 = cascade.states[1];
    float current = saneInput (x);

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        const double in = current;
        const double y = c[0][b][channel] * in + s1[b][channel];
        s1[b][channel] = (c[1][b][channel] * in - c[3][b][channel] * y) + s2[b][channel];
        s2[b][channel] = c[2][b][channel] * in - c[4][b][channel] * y;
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

    kernelSet->transform (job);

    Floats level {};
    Floats threshold {};
    if (detector == Detector::classic)
        detectClassic (level, threshold);
    else
        detectAdaptive (level, threshold);

    displayDetector.store (detector, std::memory_order_relaxed);
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        displayLevelDb[b].store (level[b], std::memory_order_relaxed);
        displayCutDb[b].store (cutDb[b], std::memory_order_relaxed);
        displayThresholdDb[b].store (threshold[b], std::memory_order_relaxed);
        displayCentreHz[b].store (tables.positionFreqHz[b][(std::size_t) designedPosition[b]],
                                  std::memory_order_relaxed);
    }
}

// Each band's mean bin magnitude against the mean level of all 22 bands,
// filters at the band centres.
void ResonanceSuppressor::detectClassic (Floats& level, Floats& threshold) noexcept
{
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
        if (! inFocus ((int) b))
            target = 0.0f;

        const float coef = target > cutDb[b] ? tables.cutAttackCoef : tables.cutReleaseCoef;
        cutDb[b] = (cutDb[b] - target) * coef + target;
        if (! exactlyEqual (cutDb[b], designedCut[b]) || designedPosition[b] != centrePosition)
            designBand ((int) b, cutDb[b]);
        threshold[b] = mean + thresholdDb;
    }
}

// Each band's strongest bin against a line fitted through its neighbours'
// levels, so that a tilt or a broad tonal shape is no excess; the band's
// filter moves to where inside the band the peak is.
void ResonanceSuppressor::detectAdaptive (Floats& level, Floats& threshold) noexcept
{
    std::array<float, numBands> peakAt {};   // in bins, interpolated

    // Only the bins some band looks at: up to the one above the top band's
    // span.
    const auto lastBin = (std::size_t) std::min (tables.spanLastBin[numBands - 1] + 1, numBins);
    for (std::size_t k = 1; k <= lastBin; ++k)
    {
        const auto v = (float) magnitude[k];
        const float coef = v > binEnvelope[k] ? tables.envAttackCoef : tables.envReleaseCoef;
        binEnvelope[k] = (binEnvelope[k] - v) * coef + v;
    }

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        // The spectrum's tilt across the band (dB per band, from the
        // levels two bands away of the previous hop, which a resonance in
        // the band or next to it barely lifts) is evened out before the
        // peak is looked for, so that a steep slope does not put the peak
        // at the band's loud edge. Each bin's magnitude is weighted by the
        // first-order form of 10^(-tilt x position / 20), never by less
        // than 0.05.
        const std::size_t lower = b < 2 ? 0 : b - 2;
        const std::size_t upper = std::min<std::size_t> (b + 2, (std::size_t) numBands - 1);
        const float tilt = (lastLevel[upper] - lastLevel[lower]) / (float) (upper - lower);
        const float slope = std::clamp (tilt * evenPerDb, -1.8f, 1.8f);
        const float centreBin = tables.spanCentreBin[b];
        const float toBands = tables.spanBinToBands[b];

        const int first = tables.spanFirstBin[b];
        const int last = tables.spanLastBin[b];
        const int from = std::max (first - 1, 1);
        const int to = std::min (last + 1, numBins);
        for (int k = from; k <= to; ++k)
            evened[(std::size_t) k] = binEnvelope[(std::size_t) k] *
                                      std::max (1.0f - slope * (((float) k - centreBin) * toBands), 0.05f);

        int peakBin = first;
        float peak = evened[(std::size_t) first];
        for (int k = first + 1; k <= last; ++k)
            if (evened[(std::size_t) k] > peak)
            {
                peak = evened[(std::size_t) k];
                peakBin = k;
            }

        // The peak between bins, from the parabola through its neighbours.
        float offset = 0.0f;
        if (peakBin > 1 && peakBin < numBins)
        {
            const float below = evened[(std::size_t) peakBin - 1];
            const float above = evened[(std::size_t) peakBin + 1];
            const float curve = below - 2.0f * peak + above;
            if (curve < 0.0f)
                offset = std::clamp (0.5f * (below - above) / curve, -0.5f, 0.5f);
        }
        peakAt[b] = (float) peakBin + offset;

        bandEnvelope[b] = peak;
        level[b] = 20.0f * std::log10 (bandEnvelope[b] + 1e-9f);
    }
    lastLevel = level;

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        float estimate[3];
        for (std::size_t e = 0; e < 3; ++e)
        {
            const auto& pair = tables.referenceEstimates[b][e];
            estimate[e] = pair.firstWeight * level[(std::size_t) pair.first] +
                          pair.secondWeight * level[(std::size_t) pair.second];
        }
        const float lowest = std::min (std::min (estimate[0], estimate[1]), estimate[2]);
        const float middle = std::max (std::min (estimate[0], estimate[1]),
                                       std::min (std::max (estimate[0], estimate[1]), estimate[2]));
        const float reference = lowest * 0.4f + middle * 0.6f;

        const float excess = level[b] - reference - thresholdDb;
        float target = excess > 0.0f ? excess * depthScale : 0.0f;
        target = std::min (target, maxCutDb);
        if (! inFocus ((int) b))
            target = 0.0f;

        const float coef = target > cutDb[b] ? tables.cutAttackCoef : tables.cutReleaseCoef;
        cutDb[b] = (cutDb[b] - target) * coef + target;

        // While the band is in excess its filter follows the peak; while
        // the cut releases it stays where the peak was.
        if (excess > 0.0f)
        {
            // The places rise with the position: the first at or above the
            // peak, or the one before it, whichever is nearer (the lower
            // on a tie).
            const auto& places = tables.positionBin[b];
            const auto above = std::lower_bound (places.begin(), places.end(), peakAt[b]);
            int nearest = (int) (above - places.begin());
            if (nearest == numPositions || (nearest > 0 && peakAt[b] - places[(std::size_t) nearest - 1] <=
                                                               places[(std::size_t) nearest] - peakAt[b]))
                --nearest;
            position[b] = (position[b] - (float) nearest) * tables.cutAttackCoef + (float) nearest;
        }
        const int at = std::clamp ((int) (position[b] + 0.5f), 0, numPositions - 1);   // never negative

        if (! exactlyEqual (cutDb[b], designedCut[b]) || at != designedPosition[b])
            designBandAt ((int) b, cutDb[b], at);
        threshold[b] = reference + thresholdDb;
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

        // The analysis only reads the input, so it can run ahead of the
        // cascade through the whole stretch.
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
    const auto pushRun = [this, left, right] (int from, int count) noexcept {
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
            // This push runs the hop. Its designs start from those in force
            // at its sample (the stretch's previous hop's, or the cascade's
            // own) and take its changes.
            auto& s = switches[(std::size_t) numSwitches];
            s.sample = i;
            if (numSwitches > 0)
                std::memcpy (s.coefficients, switches[(std::size_t) numSwitches - 1].coefficients,
                             sizeof (s.coefficients));
            else
                for (int b = 0; b < numBands; ++b)
                    kernels::getDesign (cascade, b, s.coefficients[b]);
            ++numSwitches;

            float mono = 0.0f;
            if (left != nullptr)
                mono += left[i];
            if (right != nullptr)
                mono += right[i];
            hopDesigns = &s.coefficients;
            pushSample (mono / (float) std::max<std::size_t> (n, 1));
            hopDesigns = nullptr;
            ++i;
        }
    }
}

ResonanceSuppressor::Peaks ResonanceSuppressor::filterStretch (float* const* channels, std::size_t n, int start,
                                                               int length, bool delta) noexcept
{
    if (n == 0 || length <= 0)
    {
        // Nothing to filter, but the bands take the stretch's last designs
        // all the same.
        if (numSwitches > 0)
            for (int b = 0; b < numBands; ++b)
                kernels::setDesign (cascade, b, switches[(std::size_t) numSwitches - 1].coefficients[b]);
        return {};
    }

    kernels::CascadeInput input;
    input.channels[0] = channels[0] + start;
    input.channels[1] = n > 1 ? channels[1] + start : nullptr;
    input.length = length;
    input.delta = delta;
    input.wetAmount = mixAmount;
    input.dryAmount = 1.0f - mixAmount;
    input.switches = switches.data();
    input.numSwitches = numSwitches;
    return kernelSet->cascade (cascade, input);
}

}   // namespace kov
