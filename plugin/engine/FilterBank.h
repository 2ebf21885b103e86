// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The 22 peaking filters per channel that do the cutting: each band's
// present design (its cut, and where inside its band it sits) and the
// filter states, kept as the cascade's kernels work them. Standard library
// only; everything in fixed-size arrays inside the object.
//
// Threading: everything on the audio thread, except prepare() (with audio
// stopped).

#include "BandLayout.h"
#include "Exactly.h"
#include "Kernels.h"
#include "Steering.h"

#include <array>
#include <cstddef>

namespace kov
{
// One transposed direct form II section; coefficients already divided by a0.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;
};

class FilterBank
{
public:
    static constexpr std::size_t maxChannels = 2;
    using Coefficients = double[kernels::numCoefficients];

    // The peaking design of a band cut by `cut` dB, from its sin (w0) / 2Q
    // and cos (w0): b0, b1, b2, a1, a2, divided by a0.
    static void peakingDesign (double alpha, double cosW0, float cut, Coefficients& coefficients) noexcept;

    FilterBank() noexcept;

    // For a sample rate and 0..2 channels: every band unity at its centre,
    // every state cleared. The Q is kept.
    void prepare (double sampleRate, std::size_t numChannels);

    // A new Q. Returns whether it moved by more than 0.01, in which case it
    // takes effect, and every band must be designed again.
    bool setQ (float q) noexcept;
    float getQ() const noexcept { return filterQ; }

    // Designs band `band` for `cut` dB of attenuation at `position` (0..32,
    // 16 its centre), at the present Q and rate: into `into`, a hop's set of
    // designs that the cascade takes from one sample on, or straight into
    // the cascade (apply). The states are left as they are. At rates below
    // 28 kHz the top centres reach half the sample rate, where the peaking
    // design turns unstable: there a band stays unity.
    void design (int band, float cut, int position, Coefficients& into) noexcept;
    void apply (int band, float cut, int position) noexcept;

    // Whether band `band`'s present design is for this cut and position: a
    // hop that leaves both where they were leaves the design too.
    bool isDesignedFor (int band, float cut, int position) const noexcept
    {
        const auto b = (std::size_t) band;
        return exactlyEqual (designedCuts[b], cut) && designedPositions[b] == position;
    }
    int designedPosition (int band) const noexcept { return designedPositions[(std::size_t) band]; }

    // Every band's coefficients in force, and taking a set of them.
    void getDesigns (kernels::Designs& designs) const noexcept;
    void setDesigns (const kernels::Designs& designs) noexcept;

    // Filters a stretch in place and mixes it with its input (see
    // kernels::CascadeInput), switching designs at the given samples.
    kernels::Peaks filter (const kernels::CascadeInput& input) noexcept { return kernelSet->cascade (cascade, input); }

    // The transform of the analysis runs with the same set of kernels.
    const kernels::KernelSet& getKernels() const noexcept { return *kernelSet; }

    // One sample of channel 0 or 1 through bands 0..21, in the
    // straightforward per-sample form; a sample beyond the filters' input
    // range is taken as 0.
    float processSample (std::size_t channel, float x) noexcept;

    // The set of kernels that filters (the fastest this processor runs
    // unless told otherwise).
    void setKernels (const kernels::KernelSet& set) noexcept { kernelSet = &set; }

    double getSampleRate() const noexcept { return sampleRate; }
    std::size_t getNumChannels() const noexcept { return numChannels; }

    // Band `band`'s coefficients and states for channel `channel`.
    Biquad getFilter (int band, std::size_t channel) const noexcept;

private:
    void updateAlphas() noexcept;

    double sampleRate = 44100.0;
    std::size_t numChannels = 2;
    float filterQ = defaultSteering.q;

    // Derived once in prepare, so that a design does no work that depends
    // only on the rate: sin and cos of w0 at each band's centre and at each
    // of its positions, and whether the position lies below half the rate.
    std::array<double, numBands> sinW0 {};
    std::array<double, numBands> cosW0 {};
    std::array<double, numBands> alphaOfBand {};   // sin (w0) / 2Q at the centre, for the present Q
    std::array<bool, numBands> centreBelowHalfRate {};
    std::array<std::array<double, numPositions>, numBands> positionSin {};
    std::array<std::array<double, numPositions>, numBands> positionCos {};
    std::array<std::array<bool, numPositions>, numBands> positionBelowHalfRate {};

    std::array<float, numBands> designedCuts {};
    std::array<int, numBands> designedPositions {};

    // Every band's present design and the filter states, as the cascade
    // works them: the one copy of both.
    kernels::CascadeState cascade;
    const kernels::KernelSet* kernelSet = nullptr;
};
}   // namespace kov
