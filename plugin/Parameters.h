// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The six parameters, defined once: their IDs (persistent: saved states,
// presets and host automation name them), names, ranges, defaults and
// descriptions, and how their plain values become the engine's steering
// values. The processor's layout, the presets, the editor, the renderer and
// the straightforward reference all take them from here. Standard library
// only, so the engine's side can use it too.

#include <array>

namespace kov::params
{
// The IDs, in host order.
inline constexpr const char* depth = "depth";
inline constexpr const char* sens = "sens";
inline constexpr const char* sharpness = "sharpness";
inline constexpr const char* mix = "mix";
inline constexpr const char* delta = "delta";
inline constexpr const char* bypass = "bypass";

struct Definition
{
    const char* id;
    const char* name;          // as hosts show it
    bool isSwitch;             // off/on, plain values 0 and 1
    float minimum, maximum;    // plain values
    float interval;            // the grid values snap to (0 for the switches)
    float defaultValue;        // plain
    const char* description;   // one line, for users
};

// Host order: the index of each is its host parameter index.
inline constexpr std::array<Definition, 6> all { {
    { depth, "Depth", false, 0.0f, 100.0f, 0.1f, 55.0f, "how hard excess is cut (0 to 1.6 dB per dB)" },
    { sens, "Sensitivity", false, 0.0f, 100.0f, 0.1f, 50.0f, "how much excess is tolerated (8 dB down to -2 dB)" },
    { sharpness, "Sharpness", false, 0.0f, 100.0f, 0.1f, 55.0f, "the band filters' sharpness (Q 1.5 to 10)" },
    { mix, "Mix", false, 0.0f, 100.0f, 0.1f, 100.0f, "wet/dry balance (100: the processed signal alone)" },
    { delta, "Delta Listen", true, 0.0f, 1.0f, 0.0f, 0.0f, "hear only what is being removed" },
    { bypass, "Bypass", true, 0.0f, 1.0f, 0.0f, 0.0f, "a 10 ms crossfade to the dry signal" },
} };

// The four continuous ones, which the presets and the renderer's options
// set.
inline constexpr std::array<const char*, 4> continuous { depth, sens, sharpness, mix };

// What the engine steers by, from the four plain values (0 to 100), in float
// arithmetic in this order of operations.
struct Steering
{
    float depthScale;    // dB of cut per dB of excess: 0 to 1.6
    float thresholdDb;   // excess over the mean that is tolerated: 8 dB down to -2 dB
    float mixAmount;     // wet proportion: 0 to 1
    float q;             // the band filters' Q: 1.5 to 10
};

inline Steering steeringFor (float depthValue, float sensValue, float sharpnessValue, float mixValue) noexcept
{
    return { depthValue / 100.0f * 1.6f, sensValue / -100.0f * 10.0f + 8.0f, mixValue / 100.0f,
             sharpnessValue / 100.0f * 8.5f + 1.5f };
}
}   // namespace kov::params
