// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The editor's palette and its two font factories. Only juce_graphics is
// needed, so anything that draws in the plug-in's colours (the editor, or an
// offline report) can include this without pulling in the editor itself.
// The functions are defined in Theme.cpp.

#include <juce_graphics/juce_graphics.h>

namespace kov::ui
{

// The obsidian palette: thirteen opaque colours, then five sizes. Translucent
// variants are made where they are drawn, by replacing the alpha byte.
struct Theme
{
    juce::Colour background;
    juce::Colour surface;
    juce::Colour surfaceRaised;
    juce::Colour track;
    juce::Colour outline;
    juce::Colour accent;
    juce::Colour accentBright;
    juce::Colour accentDeep;
    juce::Colour teal;
    juce::Colour textPrimary;
    juce::Colour textSecondary;
    juce::Colour textMuted;
    juce::Colour danger;

    float cornerRadius;   // spectrum panel corners, px
    float knobArcRatio;   // knob arc stroke as a fraction of the knob radius
    float titleSize;      // text heights, px
    float captionSize;
    float smallSize;
};

// A fresh copy of the default palette.
Theme obsidianTheme();

// The one palette every component reads, created from obsidianTheme() on
// first use and never written afterwards. Message thread only.
Theme& mutableTheme();

// The platform's default monospaced face at a pixel height; bold when asked
// (every caller does).
juce::Font monoFont (float size, bool bold);

// The platform's default sans-serif face at a pixel height, plain or bold.
juce::Font sansFont (float size, bool bold);

}   // namespace kov::ui
