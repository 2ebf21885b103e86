// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The closing summary: as text for people, as JSON for scripts.

#include "Renderer.h"

#include <vector>

namespace kov::render
{

// Levels are given down to -200 dBFS: silence, and anything quieter, reads
// -200, so that the summary and the JSON hold numbers only.
inline constexpr double silenceDb = -200.0;
inline constexpr double silenceLinear = 1.0e-10;

// dBFS of a linear level, never below silenceDb.
double toDecibels (double linear);

// Text summary of one render.
juce::String summaryText (const RenderStats& stats);

// A closing line over all renders of a run.
juce::String totalsText (const std::vector<RenderStats>& all, double wallSeconds);

// The same as JSON: { "files": [ ... ], "failed": [ ... ], "total": { ... } },
// with a "demo" object naming `demoFiles` when given. `failures` are the
// one-line reasons of the inputs that were not rendered.
juce::String summaryJson (const std::vector<RenderStats>& all, double wallSeconds,
                          const juce::StringPairArray& demoFiles = {}, const juce::StringArray& failures = {});

}   // namespace kov::render
