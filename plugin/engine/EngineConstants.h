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

// The bypass crossfade's length, in seconds.
inline constexpr double bypassFadeSeconds = 0.01;

// The analysis: a 1024-point transform every 256 samples; bins 1..512 are
// used, bin 0 never.
inline constexpr int frameSize = 1024;
inline constexpr int hopSize = 256;
inline constexpr int numBins = 512;

// Every path takes an input sample as silence unless its magnitude is at
// most this (+120 dBFS): the filters, the analysis, the dry signal in the
// mix and in the bypass, and channels the engine does not process. NaN and
// infinity fail the test too. No audio comes near it; a sample beyond it is
// damage (a host's uninitialised buffer, a broken decoder), and filters fed
// such values would hold them for hundreds of milliseconds after they end.
// Below it every band's output stays far inside the float range (22
// cut-only bands cannot raise a signal by more than about 2^25), so no
// filter state can become infinite or NaN.
inline constexpr float maxInputMagnitude = 1.0e6f;
}   // namespace kov
