// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the engine is steered by: the detector, and the four continuous
// controls' plain values (0 to 100) as the values the arithmetic uses.

namespace kov
{
// What a band's level is judged against: the material's own spectrum around
// it, with each band's filter following the peak inside the band
// (adaptive), or the mean of all 22 bands, with the filters at the band
// centres (classic).
enum class Detector
{
    adaptive,
    classic
};

struct Steering
{
    float depthScale;    // dB of cut per dB of excess: 0 to 1.6
    float thresholdDb;   // excess that is tolerated: 8 dB down to -2 dB
    float mixAmount;     // wet proportion: 0 to 1
    float q;             // the band filters' Q: 1.5 to 10
};

// From the four plain values, in float arithmetic in this order of
// operations.
inline constexpr Steering steeringFor (float depth, float sens, float sharpness, float mix) noexcept
{
    return { depth / 100.0f * 1.6f, sens / -100.0f * 10.0f + 8.0f, mix / 100.0f, sharpness / 100.0f * 8.5f + 1.5f };
}

// A new instance's plain values of the four, and so the steering an engine
// starts from (the parameters' defaults are these).
inline constexpr float defaultDepth = 55.0f, defaultSens = 50.0f, defaultSharpness = 55.0f, defaultMix = 100.0f;
inline constexpr Steering defaultSteering = steeringFor (defaultDepth, defaultSens, defaultSharpness, defaultMix);
}   // namespace kov
