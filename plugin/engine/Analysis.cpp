// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kov
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// A tilt in dB per band as the exponent's first-order factor: ln (10) / 20.
constexpr float evenPerDb = 0.115129255f;

// NaN, infinity and absurdly large values count as silence (see
// kov::maxInputMagnitude).
inline float saneInput (float x) noexcept { return std::abs (x) <= kov::maxInputMagnitude ? x : 0.0f; }
}   // namespace

Analysis::Analysis() noexcept
{
    kernelSet = &kernels::fastestKernels();
    filterPositions.fill (centrePosition);
    position.fill ((float) centrePosition);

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
}

void Analysis::prepare (double sampleRate)
{
    tables.prepare (sampleRate);

    bandEnvelope.fill (0.000001f);
    cutDb.fill (0.0f);
    filterPositions.fill (centrePosition);
    position.fill ((float) centrePosition);
    lastLevel.fill (0.0f);
    binEnvelope.fill (0.000001f);

    fifo.fill (0.0f);
    fifoPos = 0;
    hopCounter = 0;
}

void Analysis::setSteering (float newDepthScale, float newThresholdDb) noexcept
{
    depthScale = newDepthScale;
    thresholdDb = newThresholdDb;
}

void Analysis::setFocusRange (float lowHz, float highHz) noexcept
{
    focusLowHz = lowHz;
    focusHighHz = highHz;
}

bool Analysis::inFocus (int band) const noexcept
{
    const double centre = tables.bandFreqHz[(std::size_t) band];
    return centre >= (double) std::min (focusLowHz, focusHighHz) &&
           centre <= (double) std::max (focusLowHz, focusHighHz);
}

// A band's cut moves towards Depth's dB per dB of `excess` (none where the
// excess is not above 0, at most 18 dB, none outside the focus range), with
// the cut's attack or release factor.
void Analysis::updateCut (std::size_t b, float excess) noexcept
{
    float target = excess > 0.0f ? excess * depthScale : 0.0f;
    target = std::min (target, maxCutDb);
    if (! inFocus ((int) b))
        target = 0.0f;

    const float coef = target > cutDb[b] ? tables.cutAttackCoef : tables.cutReleaseCoef;
    cutDb[b] = (cutDb[b] - target) * coef + target;
}

bool Analysis::push (float x) noexcept
{
    fifo[(std::size_t) fifoPos] = fifo[(std::size_t) (fifoPos + frameSize)] = saneInput (x);
    fifoPos = (fifoPos + 1) % frameSize;

    if (hopCounter >= hopSize - 1)
    {
        hopCounter = 0;
        analyseAndUpdate();
        return true;
    }

    ++hopCounter;
    return false;
}

void Analysis::pushRun (const float* left, const float* right, int count) noexcept
{
    hopCounter += count;
    int from = 0;
    while (count > 0)
    {
        // In runs that stay inside the FIFO.
        const int run = std::min (count, frameSize - fifoPos);
        float* once = fifo.data() + fifoPos;
        float* twice = once + frameSize;
        if (right != nullptr)
            for (int k = 0; k < run; ++k)
                once[k] = twice[k] = saneInput ((0.0f + left[from + k] + right[from + k]) / 2.0f);
        else if (left != nullptr)
            for (int k = 0; k < run; ++k)
                once[k] = twice[k] = saneInput ((0.0f + left[from + k]) / 1.0f);
        else
            for (int k = 0; k < run; ++k)
                once[k] = twice[k] = 0.0f;
        from += run;
        count -= run;
        fifoPos = (fifoPos + run) % frameSize;
    }
}

// Each band's mean bin magnitude against the mean level of all 22 bands,
// filters at the band centres.
void Analysis::detectClassic (Floats& level, Floats& threshold) noexcept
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
        updateCut (b, level[b] - mean - thresholdDb);
        filterPositions[b] = centrePosition;
        threshold[b] = mean + thresholdDb;
    }
}

// Each band's strongest bin against a line fitted through its neighbours'
// levels, so that a tilt or a broad tonal shape is no excess; the band's
// filter moves to where inside the band the peak is.
void Analysis::detectAdaptive (Floats& level, Floats& threshold) noexcept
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
        updateCut (b, excess);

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

        filterPositions[b] = at;
        threshold[b] = reference + thresholdDb;
    }
}

void Analysis::analyseAndUpdate() noexcept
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

    ++lastHop.hop;
    lastHop.detector = detector;
    lastHop.levelDb = level;
    lastHop.cutDb = cutDb;
    lastHop.thresholdDb = threshold;
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        lastHop.centreHz[b] = tables.positionFreqHz[b][(std::size_t) filterPositions[b]];
}
}   // namespace kov
