// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine's two inner loops, the filter cascade over a stretch of audio
// and the analysis transform, as the engine calls them. Each is built for
// several instruction sets (plain C++, SSE2, AVX2, AVX-512 for the cascade;
// NEON on arm64); `KernelSets.cpp` alone asks the processor which to run.
// Every build does each rounding step of the straightforward per-sample form
// and gives the same result to the bit; they only run independent work side
// by side.

#include "EngineConstants.h"

#include <vector>

namespace kov::kernels
{

inline constexpr int numCoefficients = 5;   // b0, b1, b2, a1, a2 (already divided by a0)

// A design for every band: [band][coefficient].
using Designs = double[numBands][numCoefficients];

// Where band b's two channel lanes sit in a row of CascadeState::quads: the
// middle steps of the four-lane builds hold bands j and j + 11 of both
// channels in register j, so band b is in register b % 11 at lane
// 2 * (b / 11). Data, not code, so that no build shares a function with
// another.
inline constexpr int quadRegisters = numBands / 2;
inline constexpr int quadLane[numBands] = { 0, 4, 8,  12, 16, 20, 24, 28, 32, 36, 40,
                                            2, 6, 10, 14, 18, 22, 26, 30, 34, 38, 42 };
static_assert (quadLane[numBands - 1] == (numBands - 1) % quadRegisters * 4 + 2 * ((numBands - 1) / quadRegisters));

// The cascade's state, kept from one call to the next: the one copy of every
// band's present coefficients and of the filter states. The coefficients are
// the same for both channels and are laid out twice, as the builds read
// them: band by band (`pairs`, also what the two-lane builds' middle steps
// read) and as the four-lane middle steps' registers hold them (`quads`).
struct CascadeState
{
    alignas (32) double pairs[numCoefficients][numBands][2] {};   // [coefficient][band][channel]
    alignas (32) double quads[numCoefficients][numBands][2] {};   // [coefficient][quadLane[band] / 2][...]
    double states[2][numBands][2] {};                             // [s1, s2][band][channel]
};

// Makes `design` band b's present coefficients, in both layouts.
void setDesign (CascadeState& state, int band, const double (&design)[numCoefficients]) noexcept;

// Band b's present coefficients.
void getDesign (const CascadeState& state, int band, double (&design)[numCoefficients]) noexcept;

// The designs every band takes from one sample of a stretch on: an analysis
// hop's.
struct CoefficientSwitch
{
    int sample = 0;   // index in the stretch of the first sample filtered with them
    Designs coefficients {};
};

// One call's audio: a stretch, filtered in place and mixed with its input.
struct CascadeInput
{
    float* channels[2] {};   // channels[1] is null for mono, whose second lane filters silence
    int length = 0;
    bool delta = false;   // output input minus wet instead of the mix
    float wetAmount = 1.0f, dryAmount = 0.0f;
    const CoefficientSwitch* switches = nullptr;   // in order of sample, at least 256 apart
    int numSwitches = 0;
};

// The largest magnitude among a stretch's input samples and among its output
// samples, over its channels; both NaN where a sample of either was NaN.
struct Peaks
{
    float input = 0.0f, output = 0.0f;
};

// The 1024-point transform of one windowed frame and the magnitudes of bins
// 1..512 (bin 0 is written too but means nothing).
struct TransformJob
{
    const float* frame = nullptr;   // the 1024 newest samples, oldest first
    const float* window = nullptr;
    const double* twiddleRe = nullptr;   // stage of length len: entries len/2 - 1 .. len - 2
    const double* twiddleIm = nullptr;
    double* workRe[2] {};   // two scratch frames of 1024 complex values
    double* workIm[2] {};
    double* magnitude = nullptr;   // 513 values
};

// One build of the two loops.
struct KernelSet
{
    const char* name;   // for the benchmarks and the tests
    Peaks (*cascade) (CascadeState&, const CascadeInput&) noexcept;
    void (*transform) (TransformJob&) noexcept;
};

// The fastest set this processor runs (asked once).
const KernelSet& fastestKernels() noexcept;

// The set every processor of this architecture runs: SSE2 on x86-64,
// NEON on arm64, the plain C++ one elsewhere.
const KernelSet& baselineKernels() noexcept;

// Every set this processor can run, the plain C++ one first, for the tests
// that hold them to each other and the benchmarks.
std::vector<const KernelSet*> kernelSetsForThisProcessor();

}   // namespace kov::kernels
