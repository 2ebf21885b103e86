// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The resonance engine: a cascade of 22 peaking filters per channel whose
// cuts are set every 256 samples by a spectral analysis of the unprocessed
// input. Standard library only; everything lives in fixed-size arrays inside
// the object, so nothing here allocates or locks on the audio thread.

#include "EngineConstants.h"
#include "Kernels.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace kov
{

// What a band's level is judged against: the material's own smoothed
// spectrum around it, with each band's filter following the peak inside
// the band (adaptive), or the mean of all 22 bands at fixed centres
// (classic).
enum class Detector
{
    adaptive,
    classic
};

// One transposed direct form II section; coefficients already divided by a0.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;
};

class ResonanceSuppressor
{
public:
    static constexpr int numBands = kov::numBands;
    static constexpr std::size_t maxChannels = 2;
    static constexpr int frameSize = kov::frameSize;
    static constexpr int hopSize = kov::hopSize;
    static constexpr int numBins = kov::numBins;   // bins 1..512 are used, bin 0 never
    static constexpr float maxCutDb = kov::maxCutDb;

    // Where inside its band an adaptive filter may sit: 33 positions from
    // halfway down to the band below to halfway up to the band above, in
    // steps of 1/32 of the spacing between centres; 16 is the centre.
    static constexpr int positionsPerBand = 32;
    static constexpr int numPositions = positionsPerBand + 1;
    static constexpr int centrePosition = positionsPerBand / 2;

    // How many bands on each side the adaptive reference is fitted through.
    static constexpr int referenceReach = 3;

    // Centre of band i: 160 x 87.5^(i/21) Hz, from 160 Hz to 14 kHz; a
    // fractional i gives the frequency between two centres on the same scale.
    static double bandCentreHz (double band);

    // The peaking design of a band cut by `cut` dB, from its sin (w0) / 2Q
    // and cos (w0): b0, b1, b2, a1, a2, divided by a0.
    static void peakingDesign (double alpha, double cosW0, float cut, double (&coefficients)[5]) noexcept;

    // What the analysis and the filter bank derive from the sample rate
    // alone: band centres, window, bin map and smoothing factors.
    struct RateTables
    {
        std::array<double, numBands> bandFreqHz {};
        std::array<float, frameSize> window {};
        std::array<int, numBins + 1> binToBand {};
        std::array<int, numBands> bandNearestBin {};
        std::array<int, numBands> bandBinCount {};
        std::array<int, numBands> bandFirstBin {};   // a band's bins are consecutive
        int longestBand = 0;                         // the band with the most bins

        // The adaptive detector's view of a band: the bins that lie inside
        // its own span (halfway to its neighbours on the log scale), or the
        // two around its centre where no bin does (low bands), and the
        // places in bins of the positions its filter may move to.
        std::array<int, numBands> spanFirstBin {};
        std::array<int, numBands> spanLastBin {};
        // Where bin k lies in band b, in bands from its centre (-0.5 to 0.5
        // inside its span): (k - spanCentreBin) x spanBinToBands, the log
        // scale taken as straight across a band.
        std::array<float, numBands> spanCentreBin {};
        std::array<float, numBands> spanBinToBands {};
        std::array<std::array<float, numPositions>, numBands> positionBin {};
        std::array<std::array<float, numPositions>, numBands> positionFreqHz {};

        // Each band's reference: three estimates of its level from two
        // other bands each, along the line through them, and the middle one
        // of the three taken. Symmetric pairs first (their mean, in which a
        // tilt cancels), then pairs on one side (extrapolated, at the
        // edges). A resonance that spills into a pair lifts only that
        // estimate, which the middle one then leaves out.
        struct Estimate
        {
            int first = 0, second = 0;
            float firstWeight = 0.0f, secondWeight = 0.0f;
        };
        std::array<std::array<Estimate, 3>, numBands> referenceEstimates {};

        float envAttackCoef = 0.0f;
        float envReleaseCoef = 0.0f;
        float cutAttackCoef = 0.0f;
        float cutReleaseCoef = 0.0f;

        void prepare (double sampleRate);
    };

    ResonanceSuppressor() noexcept;

    // Sets the engine up for a rate and 0..2 channels: unity filters, fresh
    // window, bin map and smoothing factors, all state cleared. The display
    // arrays and the steering values are kept.
    void prepare (double newSampleRate, std::size_t newNumChannels);

    // The four plain parameter values (0..100). A Q that moves by more than
    // 0.01 redesigns every band at its present cut, keeping the states.
    void setParameters (float depth, float sens, float sharpness, float mix);

    // Which detector sets the cuts, and the range of frequencies (Hz) it
    // may cut in: a band whose centre lies outside it is never cut.
    void setDetector (Detector d) noexcept { detector = d; }
    void setFocusRange (float lowHz, float highHz) noexcept
    {
        focusLowHz = lowHz;
        focusHighHz = highHz;
    }

    // Appends one mono sample of the analysis signal; every 256th sample runs
    // an analysis hop before returning. Non-finite samples count as silence.
    void pushSample (float x);

    // Runs one sample of channel 0 or 1 through bands 0..21 and returns the
    // wet sample. A non-finite input sample is filtered as 0.
    float processSample (std::size_t channel, float x);

    // The largest sample magnitudes of a block, over the channels processed:
    // of its input and of its output. Both NaN where a sample was NaN.
    using Peaks = kernels::Peaks;

    // One block of the audio callback, in place, for the first numChannels
    // (0..2) channels: each sample's mono mix feeds the analysis (a hop on a
    // sample already shapes that sample's filtering), then each channel's
    // sample runs through the cascade and is mixed with its input, or
    // replaced by input minus wet in delta mode. The same result, to the
    // bit, as pushSample and processSample sample by sample. Returns the
    // block's peaks, measured on the way.
    Peaks process (float* const* channels, std::size_t numChannels, int numSamples, bool delta) noexcept;

    // Whether the kernels may be the fastest this processor runs (the
    // default), or only the baseline every processor of its kind runs (SSE2
    // on x86); or, for the tests and benchmarks that compare, a given set.
    // Every set gives the same result to the bit.
    void setWideKernelsAllowed (bool allowed) noexcept;
    void setKernels (const kernels::KernelSet& set) noexcept { kernelSet = &set; }
    const char* getKernelsName() const noexcept { return kernelSet->name; }

    // Designs a band for `cut` dB of attenuation at the present Q and rate,
    // for both channels; the states are left as they are.
    void designBand (int band, float cut);

    // ---- read access -----------------------------------------------------
    double getSampleRate() const noexcept { return sampleRate; }
    std::size_t getNumChannels() const noexcept { return numChannels; }
    double getBandFrequency (int band) const { return tables.bandFreqHz[(std::size_t) band]; }
    Biquad getFilter (int band, std::size_t channel) const;
    float getCutDb (int band) const { return cutDb[(std::size_t) band]; }
    float getBandEnvelope (int band) const { return bandEnvelope[(std::size_t) band]; }
    float getWindow (int n) const { return tables.window[(std::size_t) n]; }
    int getBinBand (int bin) const { return tables.binToBand[(std::size_t) bin]; }
    int getBandBinCount (int band) const { return tables.bandBinCount[(std::size_t) band]; }
    int getBandNearestBin (int band) const { return tables.bandNearestBin[(std::size_t) band]; }
    int getHopCounter() const noexcept { return hopCounter; }
    float getEnvAttackCoef() const noexcept { return tables.envAttackCoef; }
    float getEnvReleaseCoef() const noexcept { return tables.envReleaseCoef; }
    float getCutAttackCoef() const noexcept { return tables.cutAttackCoef; }
    float getCutReleaseCoef() const noexcept { return tables.cutReleaseCoef; }
    float getDepthScale() const noexcept { return depthScale; }
    float getThresholdDb() const noexcept { return thresholdDb; }
    float getMixAmount() const noexcept { return mixAmount; }
    float getFilterQ() const noexcept { return filterQ; }

    // Published once per hop for the editor; read from any thread.
    float getDisplayLevelDb (int band) const
    {
        return displayLevelDb[(std::size_t) band].load (std::memory_order_relaxed);
    }
    float getDisplayCutDb (int band) const { return displayCutDb[(std::size_t) band].load (std::memory_order_relaxed); }
    // The level above which the band is cut (its reference plus the
    // tolerated excess), and where its filter sits.
    float getDisplayThresholdDb (int band) const
    {
        return displayThresholdDb[(std::size_t) band].load (std::memory_order_relaxed);
    }
    float getDisplayCentreHz (int band) const
    {
        return displayCentreHz[(std::size_t) band].load (std::memory_order_relaxed);
    }
    // The detector the last hop listened with.
    Detector getDisplayDetector() const noexcept { return displayDetector.load (std::memory_order_relaxed); }
    int getFilterPosition (int band) const { return designedPosition[(std::size_t) band]; }

    // The frequency of band `band` at position `position` (0..32).
    static double positionHz (int band, int position);

private:
    // A block is worked in stretches of at most 16 hops: first the analysis
    // runs through the stretch, keeping each hop's new design, then the
    // cascade filters the stretch, switching designs at the hops' samples.
    static constexpr int maxStretch = 16 * hopSize;

    using Floats = std::array<float, numBands>;

    void analyseAndUpdate();
    void detectClassic (Floats& level, Floats& threshold) noexcept;
    void detectAdaptive (Floats& level, Floats& threshold) noexcept;
    void designBandAt (int band, float cut, int position);
    bool inFocus (int band) const noexcept;
    void feedAnalysis (const float* const* channels, std::size_t numChannels, int start, int length) noexcept;
    Peaks filterStretch (float* const* channels, std::size_t numChannels, int start, int length, bool delta) noexcept;
    void updateAlphas() noexcept;

    using PublishedFloats = std::array<std::atomic<float>, numBands>;

    double sampleRate = 44100.0;
    std::size_t numChannels = 2;
    RateTables tables;
    Floats bandEnvelope {};
    Floats cutDb {};
    PublishedFloats displayLevelDb {};
    PublishedFloats displayCutDb {};
    PublishedFloats displayThresholdDb {};
    PublishedFloats displayCentreHz {};
    std::atomic<Detector> displayDetector { Detector::classic };
    std::array<float, 2 * frameSize> fifo {};   // every sample twice, so the newest frame is contiguous
    alignas (32) std::array<std::array<double, frameSize>, 2> workRe {};
    alignas (32) std::array<std::array<double, frameSize>, 2> workIm {};
    std::array<double, numBins + 1> magnitude {};
    int fifoPos = 0;
    int hopCounter = 0;
    float depthScale = 0.8f;
    float thresholdDb = 3.0f;
    float mixAmount = 1.0f;
    float filterQ = 4.0f;
    Detector detector = Detector::classic;
    float focusLowHz = 20.0f, focusHighHz = 20000.0f;

    // Derived once in prepare, so a hop does no work that depends only on
    // the rate: each band's sin and cos of w0, and the transform's twiddles,
    // advanced by the same rotation a straightforward transform would use,
    // so every value is identical.
    std::array<double, numBands> sinW0 {};
    std::array<double, numBands> cosW0 {};
    std::array<double, numBands> alphaOfBand {};   // sin (w0) / 2Q, for the present Q
    // sin and cos of w0 at each position of each band, for the adaptive
    // detector's moving filters; at the centre the same values as above.
    std::array<std::array<double, numPositions>, numBands> positionSin {};
    std::array<std::array<double, numPositions>, numBands> positionCos {};
    std::array<double, frameSize - 1> twiddleRe {};   // stage of length len: entries len/2 - 1 .. len - 2
    std::array<double, frameSize - 1> twiddleIm {};

    // The cut each band's present design was made for: a hop that leaves a
    // cut where it was leaves its design too.
    Floats designedCut {};
    std::array<int, numBands> designedPosition {};

    // The adaptive detector's band levels of the previous hop, whose tilt
    // across each band evens out the bins before the peak is looked for.
    Floats lastLevel {};

    // The adaptive detector's bin magnitudes, each smoothed in time as the
    // bands' envelopes are, so that a band's peak is looked for in a
    // steadier spectrum than one frame's.
    std::array<float, numBins + 1> binEnvelope {};
    std::array<float, numBins + 1> evened {};   // a band's bins, its tilt evened out (work of one hop)

    // Where the adaptive detector has each band's filter heading, in
    // positions (centre 16), followed while the band is in excess and held
    // while its cut releases.
    Floats position {};

    // Every band's present design and the filter states, as the cascade
    // works them: the one copy of both.
    kernels::CascadeState cascade;
    const kernels::KernelSet* kernelSet = nullptr;

    // Work of the stretch in hand: the analysis runs ahead of the cascade
    // and keeps each hop's designs with the sample they apply from. While a
    // hop of a stretch runs, its designs go there (`hopDesigns`); at any
    // other time straight into the cascade's state.
    std::array<kernels::CoefficientSwitch, maxStretch / hopSize> switches {};
    int numSwitches = 0;
    kernels::Designs* hopDesigns = nullptr;
};

}   // namespace kov
