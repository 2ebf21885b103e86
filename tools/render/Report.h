// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The report an engineer looks at instead of reading numbers: the cut of
// the 22 bands over time as a heat map (time across, bands up the side,
// copper for cut), and below it the input and output band levels side by
// side. Drawn with JUCE graphics in the plug-in's palette.

#include "Summary.h"

#include <juce_graphics/juce_graphics.h>

namespace kov::render
{

// Where everything sits in the picture. Fixed, so the report always has
// the same shape.
struct ReportLayout
{
    static constexpr int width = 1200;
    static constexpr int height = 800;
    static constexpr int rowHeight = 16;

    juce::Rectangle<int> cutPanel { 24, 84, 1152, 444 };
    juce::Rectangle<int> heatMap { 104, 136, 968, numBands* rowHeight };
    juce::Rectangle<int> legend { 1096, 136, 14, numBands* rowHeight };
    juce::Rectangle<int> levelPanel { 24, 544, 1152, 236 };
    juce::Rectangle<int> levelChart { 104, 596, 968, 136 };

    // The heat map row of a band: the lowest band at the bottom.
    juce::Rectangle<int> bandRow (int band) const;

    // The pixel column of the heat map that shows time `seconds` of a file
    // `duration` long.
    int timeToX (double seconds, double duration) const;

    // The slot of a band in the level chart (its input bar on the left half,
    // its output bar on the right).
    juce::Rectangle<int> levelSlot (int band) const;
};

// Colour of a cut on the heat map: the background for none, through deep
// copper to the bright accent at the 18 dB limit.
juce::Colour cutColour (float cutDb);

// Draws the report of one render. Message thread only (it reads the shared
// palette). Needs the stats' history and band levels (a render with detail).
juce::Image drawReport (const RenderStats& stats);

// Writes a PNG, whole or not at all (through a PendingFile).
bool writePng (const juce::File& target, const juce::Image& image, juce::String& error);

}   // namespace kov::render
