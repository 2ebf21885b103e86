// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine's two inner loops, the filter cascade over a stretch of audio
// and the analysis transform, each built once for the SSE2 baseline (or
// plain C++ off x86) and once for AVX2, which the engine picks at run time.
// Both builds do every rounding step of the straightforward per-sample form;
// they only run independent work side by side.

namespace kov::kernels
{

constexpr int numBands = 22;
constexpr int frameSize = 1024;
constexpr int numCoefficients = 5;   // b0, b1, b2, a1, a2 (already divided by a0)

// The filters and the analysis take an input sample as silence unless its
// magnitude is at most this (2^64, about 385 dBFS): NaN and infinity, and
// finite values so large that the cascade's float rounding between bands
// could overflow. Below it every band's output stays far inside the float
// range (22 cut-only bands cannot raise a signal by more than about 2^25),
// so no filter state can become infinite or NaN. The dry signal in the mix
// is taken as it is unless it is not finite.
constexpr float maxInputMagnitude = 18446744073709551616.0f;
constexpr float maxFiniteFloat = 3.40282347e+38f;

// The coefficients every band takes from one sample on: a hop's new design.
struct CoefficientSwitch
{
    int sample = 0;   // index in the stretch of the first sample filtered with them
    double coefficients[numBands][numCoefficients] {};
};

// The kernels' own between stretches: the coefficients laid out for the
// registers of the build that ran last, remade only when they change.
struct CascadeLayout
{
    double madeOf[numBands][numCoefficients] {};
    alignas (32) double lanes[numCoefficients][numBands][2] {};   // as the middle steps' registers hold them
    alignas (32) double pairs[numCoefficients][numBands][2] {};   // band by band, both channels
    int width = 0;   // the register width they were laid out for; 0: not yet
};

// One stretch of audio through the cascade, in place, mixed with its input.
struct CascadeJob
{
    float* channels[2] {};   // channels[1] is null for mono
    int length = 0;
    bool delta = false;      // output input minus wet instead of the mix
    float wetAmount = 1.0f, dryAmount = 0.0f;

    double coefficients[numBands][numCoefficients] {};   // at the stretch's first sample

    // The filter states, [s1, s2][band][channel], as the cascade works them:
    // a band's are read as it takes its first sample of the stretch and
    // written as it gives its last. A mono stretch leaves channel 1's alone.
    double states[2][numBands][2] {};

    const CoefficientSwitch* switches = nullptr;   // in order of sample, at least 256 apart
    int numSwitches = 0;

    CascadeLayout layout;

    // Out: the largest magnitude among the stretch's input samples and among
    // its output samples, over its channels; both NaN where a sample of
    // either was NaN.
    float inputPeak = 0.0f, outputPeak = 0.0f;
};

// The 1024-point transform of one windowed frame and the magnitudes of bins
// 1..512 (bin 0 is written too but means nothing).
struct TransformJob
{
    const float* frame = nullptr;    // the 1024 newest samples, oldest first
    const float* window = nullptr;
    const double* twiddleRe = nullptr;   // stage of length len: entries len/2 - 1 .. len - 2
    const double* twiddleIm = nullptr;
    double* workRe[2] {};   // two scratch frames of 1024 complex values
    double* workIm[2] {};
    double* magnitude = nullptr;   // 513 values
};

void runCascadeBaseline (CascadeJob&) noexcept;
void runTransformBaseline (TransformJob&) noexcept;

// Present only where the compiler can build AVX2 code; call them only when
// the processor has AVX2.
bool avx2KernelsBuilt() noexcept;
void runCascadeAvx2 (CascadeJob&) noexcept;
void runTransformAvx2 (TransformJob&) noexcept;

// The cascade of the AVX2 build, built for AVX-512 (F and VL) on the same
// 256-bit registers: with twice as many of them, the middle steps keep every
// state in a register. Call it only when the processor has AVX-512F and VL.
bool avx512KernelsBuilt() noexcept;
void runCascadeAvx512 (CascadeJob&) noexcept;

} // namespace kov::kernels
