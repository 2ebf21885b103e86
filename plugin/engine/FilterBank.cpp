// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilterBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kov
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// Broken upstream code or a glitching interface can send NaN, infinity or
// absurdly large values; a single non-finite one would poison every filter
// state for good. The filters take them all as silence (see
// kov::maxInputMagnitude).
inline float saneInput (float x) noexcept { return std::abs (x) <= kov::maxInputMagnitude ? x : 0.0f; }

// b0 of 1 and the rest 0 make y equal x, a pass-through every design starts from.
constexpr double unity[kernels::numCoefficients] = { 1.0, 0.0, 0.0, 0.0, 0.0 };
}   // namespace

// Sets A to 10^(-cut/40), so the response at the centre is A squared, which is -cut dB. For cut
// 18, A is about 0.355 and the centre gain is about 0.126. For cut 0, A is 1, the numerator
// matches the denominator and the filter passes the signal unchanged. b1 always equals a1.
void FilterBank::peakingDesign (double alpha, double cosW0, float cut, Coefficients& coefficients) noexcept
{
    const double A = std::pow (10.0, (double) cut / -40.0);
    const double a0 = 1.0 + alpha / A;

    coefficients[0] = (1.0 + alpha * A) / a0;
    coefficients[1] = (-2.0 * cosW0) / a0;
    coefficients[2] = (1.0 - alpha * A) / a0;
    coefficients[3] = (-2.0 * cosW0) / a0;
    coefficients[4] = (1.0 - alpha / A) / a0;
}

FilterBank::FilterBank() noexcept
{
    // A cos of 1 is w0 = 0.
    cosW0.fill (1.0);                                              // centres are 0 Hz until prepare
    // NaN equals nothing, so isDesignedFor stays false for every band until it is designed.
    designedCuts.fill (std::numeric_limits<float>::quiet_NaN());   // nothing designed yet
    designedPositions.fill (centrePosition);
    for (int b = 0; b < numBands; ++b)
        kernels::setDesign (cascade, b, unity);
    kernelSet = &kernels::fastestKernels();
}

void FilterBank::prepare (double newSampleRate, std::size_t newNumChannels)
{
    sampleRate = newSampleRate;
    // Only two channel lanes exist; more channels are clamped to maxChannels.
    numChannels = std::min (newNumChannels, maxChannels);

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        const double centre = bandCentreHz ((double) b);
        const double w0 = centre * (2.0 * pi) / sampleRate;
        sinW0[b] = std::sin (w0);
        cosW0[b] = std::cos (w0);
        // Bands whose centre is at or above half the rate stay unity in design, because the
        // peaking design is unstable there.
        centreBelowHalfRate[b] = centre < 0.5 * sampleRate;

        for (std::size_t p = 0; p < (std::size_t) numPositions; ++p)
        {
            const double hz = positionHz ((int) b, (int) p);
            const double w = hz * (2.0 * pi) / sampleRate;
            positionSin[b][p] = std::sin (w);
            positionCos[b][p] = std::cos (w);
            positionBelowHalfRate[b][p] = hz < 0.5 * sampleRate;
        }
    }
    // Must follow the sin fill above: the alphas are derived from sinW0, and apply reads them.
    updateAlphas();
    for (int b = 0; b < numBands; ++b)
        apply (b, 0.0f, centrePosition);

    for (auto& which : cascade.states)
        for (auto& band : which)
            band[0] = band[1] = 0.0;
}

bool FilterBank::setQ (float q) noexcept
{
    // Written negated so that a NaN q also returns false; moves of 0.01 or less are ignored.
    if (! (std::abs (q - filterQ) > 0.01f))
        return false;

    filterQ = q;
    // Only the centres' alphas are cached; positions compute theirs in design.
    updateAlphas();
    return true;
}

void FilterBank::updateAlphas() noexcept
{
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        alphaOfBand[b] = sinW0[b] / (2.0 * (double) filterQ);
}

void FilterBank::design (int band, float cut, int position, Coefficients& into) noexcept
{
    const auto b = (std::size_t) band;
    const auto p = (std::size_t) position;
    designedCuts[b] = cut;
    designedPositions[b] = position;
    // Starting from unity leaves a band at or above half the rate as a pass-through.
    std::memcpy (into, unity, sizeof (unity));

    if (position == centrePosition)
    {
        if (centreBelowHalfRate[b])
            peakingDesign (alphaOfBand[b], cosW0[b], cut, into);
    }
    else if (positionBelowHalfRate[b][p])
    {
        // Off-centre positions use their own frequency, with the alpha worked out here from the
        // present Q.
        peakingDesign (positionSin[b][p] / (2.0 * (double) filterQ), positionCos[b][p], cut, into);
    }
}

void FilterBank::apply (int band, float cut, int position) noexcept
{
    Coefficients coefficients;
    design (band, cut, position, coefficients);
    kernels::setDesign (cascade, band, coefficients);
}

void FilterBank::getDesigns (kernels::Designs& designs) const noexcept
{
    for (int b = 0; b < numBands; ++b)
        kernels::getDesign (cascade, b, designs[b]);
}

void FilterBank::setDesigns (const kernels::Designs& designs) noexcept
{
    for (int b = 0; b < numBands; ++b)
        kernels::setDesign (cascade, b, designs[b]);
}

float FilterBank::processSample (std::size_t channel, float x) noexcept
{
    const auto& c = cascade.pairs;
    auto& s1 = cascade.states[0];
    auto& s2 = cascade.states[1];
    // Checked once at the input; later bands take what earlier bands produce.
    float current = saneInput (x);

    // Each band feeds the next. State stays in double, but the signal is rounded to float between
    // bands.
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        const double in = current;
        // Transposed direct form II: y = b0·x + s1, then s1 = b1·x − a1·y + s2, then s2 = b2·x −
        // a2·y.
        const double y = c[0][b][channel] * in + s1[b][channel];
        s1[b][channel] = (c[1][b][channel] * in - c[3][b][channel] * y) + s2[b][channel];
        s2[b][channel] = c[2][b][channel] * in - c[4][b][channel] * y;
        current = (float) y;
    }

    return current;
}

Biquad FilterBank::getFilter (int band, std::size_t channel) const noexcept
{
    const auto b = (std::size_t) band;
    Biquad f;
    // Reads the per-channel pairs layout; channel must be 0 or 1.
    f.b0 = cascade.pairs[0][b][channel];
    f.b1 = cascade.pairs[1][b][channel];
    f.b2 = cascade.pairs[2][b][channel];
    f.a1 = cascade.pairs[3][b][channel];
    f.a2 = cascade.pairs[4][b][channel];
    f.s1 = cascade.states[0][b][channel];
    f.s2 = cascade.states[1][b][channel];
    return f;
}
}   // namespace kov
