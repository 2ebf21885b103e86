// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets.h"

#include "Parameters.h"

namespace Presets
{
// Each preset sets only the four continuous parameters, in the order depth, sens, sharpness, mix;
// the switches, detector and frequency range keep their values when one is recalled.
const std::vector<Preset>& getFactoryPresets()
{
    // A function-local static: built on first use, thread-safe, shared.
    static const std::vector<Preset> factory = [] {
        // Values are plain, since setCurrentProgram converts each through its parameter's range:
        // 60 for depth, on 0 to 100, becomes 0.6 normalised.
        auto preset = [] (const char* name, float depth, float sens, float sharpness, float mix) {
            namespace P = kov::params;
            return Preset { name,
                            { { P::depth, depth }, { P::sens, sens }, { P::sharpness, sharpness }, { P::mix, mix } } };
        };

        // clang-format off
        return std::vector<Preset> {
            preset ("Vocal De-Harsh", 60.0f, 55.0f, 65.0f, 100.0f),
            preset ("Gentle Polish",  35.0f, 40.0f, 45.0f, 100.0f),
            preset ("Tame Cymbals",   70.0f, 60.0f, 75.0f,  90.0f),
            preset ("Mix Clarify",    45.0f, 50.0f, 40.0f, 100.0f),
            preset ("Surgical",       90.0f, 75.0f, 90.0f, 100.0f),
        };
        // clang-format on
    }();

    return factory;
}
}   // namespace Presets
