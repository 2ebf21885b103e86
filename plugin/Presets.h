// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace Presets
{
struct Preset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;   // parameter ID, plain value; applied in order
};

// The five factory presets, in program order. Built once, shared by every
// instance, never modified.
const std::vector<Preset>& getFactoryPresets();
}   // namespace Presets
