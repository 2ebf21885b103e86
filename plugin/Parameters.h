// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The parameters, defined once: their IDs (persistent: saved states,
// presets and host automation name them), names, ranges, defaults and
// descriptions. The processor's layout, the presets, the editor and the
// renderer take them from here. How the plain values steer the engine is
// the engine's own (engine/Steering.h).

#include "Steering.h"

#include <array>
#include <string_view>

namespace kov::params
{
// The IDs, in host order.
inline constexpr const char* depth = "depth";
inline constexpr const char* sens = "sens";
inline constexpr const char* sharpness = "sharpness";
inline constexpr const char* mix = "mix";
inline constexpr const char* delta = "delta";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* detector = "detector";
inline constexpr const char* low = "low";
inline constexpr const char* high = "high";

enum class Kind
{
    percent,     // 0 to 100, linear
    toggle,      // off/on, plain values 0 and 1
    choice,      // plain value: the index of one of `choices`
    frequency,   // Hz, on a logarithmic scale
};

// The detector's choices, in the order of their plain values.
inline constexpr std::array<const char*, 2> detectorChoices { "Adaptive", "Classic" };
inline constexpr float adaptiveDetector = 0.0f;
inline constexpr float classicDetector = 1.0f;

struct Definition
{
    const char* id;
    const char* name;   // as hosts show it
    Kind kind;
    float minimum, maximum;   // plain values
    float interval;           // the grid values snap to (0 for the switches)
    float defaultValue;       // plain, for a new instance
    // What a saved state that does not name the parameter means: the value
    // that keeps a project saved before the parameter existed sounding as
    // it did. For the first six, a state that leaves one out keeps its
    // present value.
    float unnamedValue;
    const char* description;   // one line, for users

    bool isSwitch() const noexcept { return kind == Kind::toggle; }
};

inline constexpr float keepPresentValue = -1.0f;

// Host order: the index of each is its host parameter index. New
// parameters only ever come last.
inline constexpr std::array<Definition, 9> all { {
    { depth, "Depth", Kind::percent, 0.0f, 100.0f, 0.1f, kov::defaultDepth, keepPresentValue,
      "how hard excess is cut (0 to 1.6 dB per dB)" },
    { sens, "Sensitivity", Kind::percent, 0.0f, 100.0f, 0.1f, kov::defaultSens, keepPresentValue,
      "how much excess is tolerated (8 dB down to -2 dB)" },
    { sharpness, "Sharpness", Kind::percent, 0.0f, 100.0f, 0.1f, kov::defaultSharpness, keepPresentValue,
      "the band filters' sharpness (Q 1.5 to 10)" },
    { mix, "Mix", Kind::percent, 0.0f, 100.0f, 0.1f, kov::defaultMix, keepPresentValue,
      "wet/dry balance (100: the processed signal alone)" },
    { delta, "Delta Listen", Kind::toggle, 0.0f, 1.0f, 0.0f, 0.0f, keepPresentValue,
      "hear only what is being removed" },
    { bypass, "Bypass", Kind::toggle, 0.0f, 1.0f, 0.0f, 0.0f, keepPresentValue, "a 10 ms crossfade to the dry signal" },
    { detector, "Detector", Kind::choice, 0.0f, 1.0f, 1.0f, adaptiveDetector, classicDetector,
      "what a band is judged against: the material's own spectrum around it (Adaptive) or the mean of all bands "
      "(Classic)" },
    { low, "Low", Kind::frequency, 20.0f, 20000.0f, 1.0f, 20.0f, 20.0f, "no band below this frequency is cut" },
    { high, "High", Kind::frequency, 20.0f, 20000.0f, 1.0f, 20000.0f, 20000.0f, "no band above this frequency is cut" },
} };

inline constexpr const Definition& definitionOf (const char* id) noexcept
{
    for (const auto& d : all)
        if (std::string_view (d.id) == id)
            return d;
    return all[0];
}

// The four continuous ones, which the presets and the renderer's options
// set.
inline constexpr std::array<const char*, 4> continuous { depth, sens, sharpness, mix };

}   // namespace kov::params
