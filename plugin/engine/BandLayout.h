// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the 22 bands and their filters sit, and everything the analysis
// and the filter bank derive from the sample rate alone.

#include "EngineConstants.h"

#include <array>

namespace kov
{
// Centre of band i: 160 x 87.5^(i/21) Hz, from 160 Hz to 14 kHz; a
// fractional i gives the frequency between two centres on the same scale.
double bandCentreHz (double band);

// Where inside its band an adaptive filter may sit: 33 positions from
// halfway down to the band below to halfway up to the band above, in steps
// of 1/32 of the spacing between centres; 16 is the centre.
inline constexpr int positionsPerBand = 32;
inline constexpr int numPositions = positionsPerBand + 1;
inline constexpr int centrePosition = positionsPerBand / 2;

// The frequency of band `band` at position `position` (0..32).
double positionHz (int band, int position);

// How many bands on each side the adaptive reference reaches.
inline constexpr int referenceReach = 3;

// What the analysis derives from the sample rate alone: band centres,
// window, bin maps, the adaptive detector's spans and reference pairs,
// and the smoothing factors.
struct RateTables
{
    std::array<double, numBands> bandFreqHz {};
    std::array<float, frameSize> window {};

    // The classic detector's map: each bin belongs to the band whose centre
    // is nearest on the log scale; a band that owns none follows its
    // nearest bin.
    std::array<int, numBins + 1> binToBand {};
    std::array<int, numBands> bandNearestBin {};
    std::array<int, numBands> bandBinCount {};
    std::array<int, numBands> bandFirstBin {};   // a band's bins are consecutive
    int longestBand = 0;                         // the band with the most bins

    // The adaptive detector's view of a band: the bins that lie inside its
    // own span (halfway to its neighbours on the log scale), or the two
    // around its centre where no bin does (low bands), and the places in
    // bins of the positions its filter may move to.
    std::array<int, numBands> spanFirstBin {};
    std::array<int, numBands> spanLastBin {};
    // Where bin k lies in band b, in bands from its centre (-0.5 to 0.5
    // inside its span): (k - spanCentreBin) x spanBinToBands, the log scale
    // taken as straight across a band.
    std::array<float, numBands> spanCentreBin {};
    std::array<float, numBands> spanBinToBands {};
    std::array<std::array<float, numPositions>, numBands> positionBin {};
    std::array<std::array<float, numPositions>, numBands> positionFreqHz {};

    // Each band's reference: three estimates of its level from two other
    // bands each, along the line through them. Symmetric pairs first (their
    // mean, in which a tilt cancels), then pairs on both sides but unequally
    // far, then pairs on one side (extrapolated, at the edges).
    struct Estimate
    {
        int first = 0, second = 0;
        float firstWeight = 0.0f, secondWeight = 0.0f;
    };
    std::array<std::array<Estimate, 3>, numBands> referenceEstimates {};

    // Per-hop smoothing factors: of what a detector measures (10 ms attack,
    // 120 ms release) and of the cuts (5 ms, 60 ms).
    float envAttackCoef = 0.0f;
    float envReleaseCoef = 0.0f;
    float cutAttackCoef = 0.0f;
    float cutReleaseCoef = 0.0f;

    void prepare (double sampleRate);
};
}   // namespace kov
