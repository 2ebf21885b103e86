// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the engine, its kernels, the editor and the tools share: the bands'
// number and the deepest cut, the analysis' sizes, and the largest input
// the filters take. Defined here and nowhere else.

namespace kov
{
// 22 bands, band i centred on 160 x 87.5^(i/21) Hz: 160 Hz to 14 kHz.
inline constexpr int numBands = 22;

// No band is ever cut by more than this.
inline constexpr float maxCutDb = 18.0f;

// The analysis: a 1024-point transform every 256 samples; bins 1..512 are
// used, bin 0 never.
inline constexpr int frameSize = 1024;
inline constexpr int hopSize = 256;
inline constexpr int numBins = 512;

// The filters and the analysis take an input sample as silence unless its
// magnitude is at most this (2^64, about 385 dBFS): NaN and infinity, and
// finite values so large that the cascade's float rounding between bands
// could overflow. Below it every band's output stays far inside the float
// range (22 cut-only bands cannot raise a signal by more than about 2^25),
// so no filter state can become infinite or NaN. The dry signal in the mix
// is taken as it is unless it is not finite.
inline constexpr float maxInputMagnitude = 18446744073709551616.0f;
inline constexpr float maxFiniteFloat = 3.40282347e+38f;
}   // namespace kov
