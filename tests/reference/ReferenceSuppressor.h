// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine in its straightforward per-sample form: every operation in the
// order the arithmetic is defined, one channel and one band at a time. The
// production engine must give the same output to the bit; this form exists
// only for the tests and benchmarks that hold it to that.

#include "BandLayout.h"   // the same band map, window and factors
#include "FilterBank.h"   // kov::Biquad and the peaking design
#include "Steering.h"

namespace kov
{
class ReferenceSuppressor
{
public:
    static constexpr std::size_t maxChannels = FilterBank::maxChannels;

    void prepare (double newSampleRate, std::size_t newNumChannels);
    void setParameters (float depth, float sens, float sharpness, float mix);
    void setDetector (Detector d) noexcept { detector = d; }
    void setFocusRange (float lowHz, float highHz) noexcept
    {
        focusLowHz = lowHz;
        focusHighHz = highHz;
    }
    void pushSample (float x);
    float processSample (std::size_t channel, float x);
    void designBand (int band, float cut, int position = centrePosition);

    std::size_t getNumChannels() const noexcept { return numChannels; }
    float getMixAmount() const noexcept { return mixAmount; }
    float getCutDb (int band) const { return cutDb[(std::size_t) band]; }
    float getDisplayLevelDb (int band) const { return displayLevelDb[(std::size_t) band]; }
    float getDisplayCutDb (int band) const { return displayCutDb[(std::size_t) band]; }
    float getDisplayThresholdDb (int band) const { return displayThresholdDb[(std::size_t) band]; }
    int getFilterPosition (int band) const { return filterPosition[(std::size_t) band]; }
    const Biquad& getFilter (int band, std::size_t channel) const { return filters[(std::size_t) band][channel]; }

    // The 1024-point transform of a frame in natural order, in place:
    // forward, unnormalised, radix-2 decimation in time on the bit-reversed
    // frame, the twiddle advanced by rotation rather than looked up.
    static void transform (std::array<double, frameSize>& re, std::array<double, frameSize>& im);

private:
    void analyseAndUpdate();
    void updateCut (std::size_t band, float level, float reference);

    using Floats = std::array<float, numBands>;

    double sampleRate = 44100.0;
    std::size_t numChannels = 2;
    RateTables tables;   // the same band map, window and factors
    std::array<std::array<Biquad, maxChannels>, numBands> filters {};
    Floats bandEnvelope {};
    Floats cutDb {};
    Floats displayLevelDb {};
    Floats displayCutDb {};
    Floats displayThresholdDb {};
    Floats position {};
    Floats lastLevel {};
    std::array<float, numBins + 1> binEnvelope {};
    std::array<int, numBands> filterPosition {};
    std::array<float, frameSize> fifo {};
    std::array<double, frameSize> fftRe {};
    std::array<double, frameSize> fftIm {};
    std::array<double, numBins + 1> magnitude {};
    int fifoPos = 0;
    int hopCounter = 0;
    float depthScale = defaultSteering.depthScale;
    float thresholdDb = defaultSteering.thresholdDb;
    float mixAmount = defaultSteering.mixAmount;
    float filterQ = defaultSteering.q;
    Detector detector = Detector::classic;
    float focusLowHz = 20.0f, focusHighHz = 20000.0f;
};
}   // namespace kov
