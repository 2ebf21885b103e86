// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The analysis that decides the cuts: a mono mix of the unprocessed input
// is collected sample by sample, and after every 256 samples the newest
// 1024 are windowed and transformed, and one of two detectors turns the
// spectrum into a cut for each band and a place inside the band for its
// filter (see docs/detector.md). Standard library only; everything in
// fixed-size arrays inside the object.
//
// Threading: everything on the audio thread, except prepare() (with audio
// stopped). What the window shows is copied out of readings() by the
// processor.

#include "BandLayout.h"
#include "Kernels.h"
#include "Steering.h"

#include <array>
#include <cstddef>

namespace kov
{
// What one hop found, band by band.
struct Readings
{
    using Floats = std::array<float, numBands>;

    unsigned long long hop = 0;              // how many hops have run since construction
    Detector detector = Detector::classic;   // what listened
    Floats levelDb {};                       // each band's level
    Floats cutDb {};                         // each band's cut after the hop
    Floats thresholdDb {};                   // the level above which the band is cut
    Floats centreHz {};                      // where the band's filter sits
};

class Analysis
{
public:
    using Floats = std::array<float, numBands>;

    Analysis() noexcept;

    // For a sample rate: fresh window, maps and smoothing factors, every
    // level and cut cleared. The readings of the last hop, the steering, the
    // detector and the focus range are kept.
    void prepare (double sampleRate);

    // The set of kernels whose transform runs.
    void setKernels (const kernels::KernelSet& set) noexcept { kernelSet = &set; }

    // dB of cut per dB of excess, and the excess tolerated.
    void setSteering (float depthScale, float thresholdDb) noexcept;
    void setDetector (Detector d) noexcept { detector = d; }
    // No band whose centre lies outside the range (Hz, in either order) is
    // cut.
    void setFocusRange (float lowHz, float highHz) noexcept;

    // One sample of the analysis signal; a non-finite one counts as
    // silence. Returns true when the sample completed a hop, whose cuts
    // and filter positions are then cut() and filterPosition().
    bool push (float x) noexcept;

    // How many samples can be pushed before the one that completes a hop.
    int samplesBeforeHop() const noexcept { return hopSize - 1 - hopCounter; }

    // Pushes `count` samples, none of which may complete a hop (count <=
    // samplesBeforeHop()): the mono mix of `left` and `right`, as
    // (0 + left + right) / 2, or `left` alone where `right` is null, or
    // silence where both are.
    void pushRun (const float* left, const float* right, int count) noexcept;

    float cut (int band) const noexcept { return cutDb[(std::size_t) band]; }
    int filterPosition (int band) const noexcept { return filterPositions[(std::size_t) band]; }
    const Readings& readings() const noexcept { return lastHop; }

    // For the tests that look inside.
    const RateTables& getTables() const noexcept { return tables; }
    float envelope (int band) const noexcept { return bandEnvelope[(std::size_t) band]; }
    int getHopCounter() const noexcept { return hopCounter; }

private:
    void analyseAndUpdate() noexcept;
    void detectClassic (Floats& level, Floats& threshold) noexcept;
    void detectAdaptive (Floats& level, Floats& threshold) noexcept;
    bool inFocus (int band) const noexcept;
    void updateCut (std::size_t band, float excess) noexcept;

    RateTables tables;
    const kernels::KernelSet* kernelSet = nullptr;

    // Steered from outside.
    float depthScale = defaultSteering.depthScale;
    float thresholdDb = defaultSteering.thresholdDb;
    Detector detector = Detector::classic;
    float focusLowHz = 20.0f, focusHighHz = 20000.0f;

    // The signal and its transform.
    std::array<float, 2 * frameSize> fifo {};   // every sample twice, so the newest frame is contiguous
    int fifoPos = 0;
    int hopCounter = 0;
    alignas (32) std::array<std::array<double, frameSize>, 2> workRe {};
    alignas (32) std::array<std::array<double, frameSize>, 2> workIm {};
    std::array<double, numBins + 1> magnitude {};
    // The transform's twiddles, made once by the same rotation a
    // straightforward transform uses, so every value is identical.
    std::array<double, frameSize - 1> twiddleRe {};   // stage of length len: entries len/2 - 1 .. len - 2
    std::array<double, frameSize - 1> twiddleIm {};

    // What the detectors keep from hop to hop.
    Floats bandEnvelope {};
    Floats cutDb {};
    std::array<int, numBands> filterPositions {};

    // The adaptive detector's band levels of the previous hop, whose tilt
    // across each band evens out the bins before the peak is looked for.
    Floats lastLevel {};
    // Its bin magnitudes, each smoothed in time as the bands' envelopes
    // are, so that a band's peak is looked for in a steadier spectrum than
    // one frame's.
    std::array<float, numBins + 1> binEnvelope {};
    std::array<float, numBins + 1> evened {};   // a band's bins, its tilt evened out (work of one hop)
    // Where it has each band's filter heading, in positions (centre 16),
    // followed while the band is in excess and held while its cut releases.
    Floats position {};

    Readings lastHop;
};
}   // namespace kov
