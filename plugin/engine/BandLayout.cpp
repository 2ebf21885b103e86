// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "BandLayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kov
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// Smoothing factor per 256-sample hop for a time constant tau.
float hopFactor (double tauSeconds, double sampleRate)
{
    return (float) std::exp (-(double) hopSize / (tauSeconds * sampleRate));
}
}   // namespace

double bandCentreHz (double band) { return 160.0 * std::pow (87.5, band / 21.0); }

double positionHz (int band, int position)
{
    return position == centrePosition
               ? bandCentreHz ((double) band)
               : bandCentreHz ((double) band + (double) (position - centrePosition) / (double) positionsPerBand);
}

void RateTables::prepare (double rate)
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

}   // namespace kov
