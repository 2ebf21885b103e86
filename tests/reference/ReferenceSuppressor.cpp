// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceSuppressor.h"

#include "Steering.h"

#include <algorithm>
#include <cmath>

namespace kov
{

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// Reverses the low ten bits of i, which is the bit-reversal order for a 1024-point FFT: 1 becomes
// 512 and 3 becomes 768.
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
    // The channel count is capped at maxChannels.
    numChannels = std::min (newNumChannels, maxChannels);

    tables.prepare (sampleRate);
    // Every band starts with zero cut, which gives a unity peaking filter, and the position
    // tracker starts at the centre.
    for (int b = 0; b < numBands; ++b)
        designBand (b, 0.0f);
    position.fill ((float) centrePosition);
    lastLevel.fill (0.0f);
    // Envelopes start at 1e-6 and cuts at 0, and filter states are cleared for every band and
    // channel.
    binEnvelope.fill (0.000001f);

    for (auto& band : filters)
        for (auto& f : band)
            f.s1 = f.s2 = 0.0;

    bandEnvelope.fill (0.000001f);
    cutDb.fill (0.0f);

    // The FIFO is zeroed, so the first frames analysed hold silence ahead of the newest samples.
    fifo.fill (0.0f);
    fifoPos = 0;
    hopCounter = 0;
}

void ReferenceSuppressor::setParameters (float depth, float sens, float sharpness, float mix)
{
    // steeringFor turns the four plain values into a depth scale, a threshold, a mix amount and a
    // Q.
    const auto steering = steeringFor (depth, sens, sharpness, mix);
    depthScale = steering.depthScale;
    thresholdDb = steering.thresholdDb;
    mixAmount = steering.mixAmount;

    const float q = steering.q;

    // Filters are redesigned only when Q moves by more than 0.01, with each band keeping its
    // present cut and centre position.
    if (std::abs (q - filterQ) > 0.01f)
    {
        filterQ = q;

        for (int b = 0; b < numBands; ++b)
            designBand (b, cutDb[(std::size_t) b], filterPosition[(std::size_t) b]);
    }
}

// Starts from a unity biquad and replaces it with a peaking design only when the centre lies below
// Nyquist, then copies the same coefficients to every channel of the band; at 44100 Hz, for
// example, a centre at or above 22050 Hz leaves the band at unity.
void ReferenceSuppressor::designBand (int band, float cut, int at)
{
    const auto b = (std::size_t) band;
    filterPosition[b] = at;
    Biquad coefficients;   // unity
    const double centreHz = positionHz (band, at);

    // At rates below 28 kHz the top centres reach half the sample rate,
    // where the peaking design turns unstable: those bands stay unity.
    if (centreHz < 0.5 * sampleRate)
    {
        const double w0 = centreHz * (2.0 * pi) / sampleRate;
        // alpha = sin(w0) / (2Q) sets the bandwidth, so a higher Q narrows the peak.
        const double alpha = std::sin (w0) / (2.0 * (double) filterQ);
        double c[5];
        FilterBank::peakingDesign (alpha, std::cos (w0), cut, c);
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

// Passes the sample through this channel's filter in every band, in band order, keeping state in
// double and rounding the sample to float between stages.
float ReferenceSuppressor::processSample (std::size_t channel, float x)
{
    float current = saneInput (x);

    for (auto& band : filters)
    {
        auto& f = band[channel];
        const double in = current;
        // Transposed direct form II: s1 and s2 carry the past terms, so each stage needs only the
        // current input and output.
        const double y = f.b0 * in + f.s1;
        f.s1 = (f.b1 * in - f.a1 * y) + f.s2;
        f.s2 = f.b2 * in - f.a2 * y;
        current = (float) y;
    }

    return current;
}

void ReferenceSuppressor::pushSample (float x)
{
    // fifoPos is the next slot to write and therefore always points at the oldest sample.
    fifo[(std::size_t) fifoPos] = saneInput (x);
    fifoPos = (fifoPos + 1) % frameSize;

    // The counter runs from 0 to hopSize − 1, and the push that finds it at hopSize − 1 runs the
    // analysis, so analysis happens once every hopSize pushes.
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

// An in-place iterative radix-2 FFT: the inputs are first put into bit-reversed order, then
// combined by butterflies of length 2, 4, … up to frameSize.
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
            // The twiddle factor starts at 1 and is rotated by the angle step for each k instead
            // of being recomputed with sin and cos.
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
        // Starting at fifoPos reads the ring from oldest to newest, and the window is applied by
        // position in the frame.
        const auto idx = (std::size_t) ((fifoPos + n) % frameSize);
        fftRe[(std::size_t) n] = (double) (fifo[idx] * tables.window[(std::size_t) n]);
        fftIm[(std::size_t) n] = 0.0;
    }

    transform (fftRe, fftIm);

    std::array<double, numBands> bandSum {};
    // Bin 0 is skipped; each bin from 1 to numBins adds its magnitude to the band that binToBand
    // assigns it.
    for (std::size_t k = 1; k <= (std::size_t) numBins; ++k)
    {
        magnitude[k] = std::sqrt (fftRe[k] * fftRe[k] + fftIm[k] * fftIm[k]);
        bandSum[(std::size_t) tables.binToBand[k]] += magnitude[k];
    }

    Floats level {};

    if (detector == Detector::classic)
    {
        // Each band's mean bin magnitude against the mean of all 22 bands.
        float total = 0.0f;
        for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        {
            // A band with no bins takes the magnitude of its nearest bin instead of a mean.
            const auto v = (float) (tables.bandBinCount[b] > 0 ? bandSum[b] / (double) tables.bandBinCount[b]
                                                               : magnitude[(std::size_t) tables.bandNearestBin[b]]);
            // The envelope uses the attack coefficient when the value rises and the release
            // coefficient when it falls.
            const float coef = v > bandEnvelope[b] ? tables.envAttackCoef : tables.envReleaseCoef;
            bandEnvelope[b] = (bandEnvelope[b] - v) * coef + v;
            level[b] = 20.0f * std::log10 (bandEnvelope[b] + 1e-9f);
            total += level[b];
        }

        const float mean = total / (float) numBands;
        for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        {
            updateCut (b, level[b], mean);
            designBand ((int) b, cutDb[b]);
        }
        return;
    }

    // Adaptive: every bin's magnitude smoothed in time; each band's
    // strongest bin inside its span after the tilt across the band is
    // evened out, where between bins it peaks, and a reference from pairs
    // of other bands.
    for (std::size_t k = 1; k <= (std::size_t) numBins; ++k)
    {
        const auto v = (float) magnitude[k];
        const float coef = v > binEnvelope[k] ? tables.envAttackCoef : tables.envReleaseCoef;
        binEnvelope[k] = (binEnvelope[k] - v) * coef + v;
    }

    std::array<float, numBands> peakAt {};
    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        // Tilt is measured across two bands on either side, narrowed at the ends: band 0 uses
        // bands 0 and 2 and so divides by 2 instead of 4.
        const std::size_t lower = b < 2 ? 0 : b - 2;
        const std::size_t upper = std::min<std::size_t> (b + 2, (std::size_t) numBands - 1);
        // Uses the previous hop's levels, which are saved in lastLevel below.
        const float tilt = (lastLevel[upper] - lastLevel[lower]) / (float) (upper - lower);
        const float slope = std::clamp (tilt * 0.115129255f, -1.8f, 1.8f);   // ln (10) / 20 per dB
        std::array<float, numBins + 1> evened {};
        for (int k = 1; k <= numBins; ++k)
        {
            // The weight changes linearly with distance from the span centre, measured in bands,
            // leaning against the slope, and is never allowed below 0.05.
            const float weight = 1.0f - slope * (((float) k - tables.spanCentreBin[b]) * tables.spanBinToBands[b]);
            evened[(std::size_t) k] = binEnvelope[(std::size_t) k] * std::max (weight, 0.05f);
        }

        // On a tie the lowest bin is kept.
        int peakBin = tables.spanFirstBin[b];
        for (int k = tables.spanFirstBin[b]; k <= tables.spanLastBin[b]; ++k)
            if (evened[(std::size_t) k] > evened[(std::size_t) peakBin])
                peakBin = k;
        const float peak = evened[(std::size_t) peakBin];

        float offset = 0.0f;
        // Parabolic interpolation needs a bin on each side and a downward curve; for example below
        // 1, peak 2 and above 1.5 give curve −1.5 and an offset of (0.5 × −0.5) / −1.5 ≈ 0.17
        // towards the higher bin.
        if (peakBin > 1 && peakBin < numBins)
        {
            const float below = evened[(std::size_t) peakBin - 1];
            const float above = evened[(std::size_t) peakBin + 1];
            const float curve = below - 2.0f * peak + above;
            if (curve < 0.0f)
                offset = std::clamp (0.5f * (below - above) / curve, -0.5f, 0.5f);
        }
        peakAt[b] = (float) peakBin + offset;

        // In this mode the band envelope is the evened peak itself, which is already smoothed per
        // bin.
        bandEnvelope[b] = peak;
        level[b] = 20.0f * std::log10 (bandEnvelope[b] + 1e-9f);
    }
    // Kept for the next hop's tilt.
    lastLevel = level;

    for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
    {
        // Three weighted pairs of other bands give three reference estimates for this band.
        std::array<float, 3> estimates {};
        for (std::size_t e = 0; e < 3; ++e)
        {
            const auto& pair = tables.referenceEstimates[b][e];
            estimates[e] = pair.firstWeight * level[(std::size_t) pair.first] +
                           pair.secondWeight * level[(std::size_t) pair.second];
        }
        std::sort (estimates.begin(), estimates.end());
        // The highest estimate is dropped and the lower two are blended: −30, −20 and −10 give −30
        // × 0.4 + −20 × 0.6 = −24.
        const float reference = estimates[0] * 0.4f + estimates[1] * 0.6f;

        updateCut (b, level[b], reference);

        // The centre follows the peak only while the band is above its threshold; otherwise it
        // stays where it is.
        if (level[b] - reference - thresholdDb > 0.0f)
        {
            int nearest = 0;
            for (int p = 1; p < numPositions; ++p)
                if (std::abs (tables.positionBin[b][(std::size_t) p] - peakAt[b]) <
                    std::abs (tables.positionBin[b][(std::size_t) nearest] - peakAt[b]))
                    nearest = p;
            // Moves the fractional position toward the nearest position, using the cut attack
            // coefficient.
            position[b] = (position[b] - (float) nearest) * tables.cutAttackCoef + (float) nearest;
        }
        // Rounded to the nearest position index and clamped to the valid range.
        const int at = std::clamp ((int) (position[b] + 0.5f), 0, numPositions - 1);
        designBand ((int) b, cutDb[b], at);
    }
}

// A band's new cut from its level and what it is judged against; bands
// outside the focus range are not cut.
void ReferenceSuppressor::updateCut (std::size_t b, float bandLevel, float reference)
{
    // For example, level −10, reference −24 and threshold 6 give an excess of 8 and a target of 8
    // × depthScale, capped at maxCutDb.
    const float excess = bandLevel - reference - thresholdDb;
    float target = excess > 0.0f ? excess * depthScale : 0.0f;
    target = std::min (target, maxCutDb);

    const double centre = tables.bandFreqHz[b];
    // Taking min and max makes the focus range work whichever bound is larger; a band outside it
    // aims for 0.
    if (centre < (double) std::min (focusLowHz, focusHighHz) || centre > (double) std::max (focusLowHz, focusHighHz))
        target = 0.0f;

    // A rising cut uses the attack coefficient and a falling cut the release coefficient, each as
    // a one-pole step toward the target.
    const float coef = target > cutDb[b] ? tables.cutAttackCoef : tables.cutReleaseCoef;
    cutDb[b] = (cutDb[b] - target) * coef + target;

    // The display values record this hop's level and cut, and the threshold the band was judged
    // against.
    displayLevelDb[b] = bandLevel;
    displayCutDb[b] = cutDb[b];
    displayThresholdDb[b] = reference + thresholdDb;
}

}   // namespace kov
