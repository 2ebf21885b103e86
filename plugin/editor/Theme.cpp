// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The palette and the fonts: the editor's and the renderer's report's.
#include "Theme.h"

namespace kov::ui
{

Theme obsidianTheme()
{
    return Theme {
        juce::Colour (0xff0c0c0e),   // background
        juce::Colour (0xff141417),   // surface
        juce::Colour (0xff1a1a1e),   // surfaceRaised
        juce::Colour (0xff26262b),   // track
        juce::Colour (0xff34343b),   // outline
        juce::Colour (0xffe8b24c),   // accent
        juce::Colour (0xfff3d38a),   // accentBright
        juce::Colour (0xff8a2f1c),   // accentDeep
        juce::Colour (0xff37b9a8),   // teal
        juce::Colour (0xffeceae6),   // textPrimary
        juce::Colour (0xffa6988a),   // textSecondary
        juce::Colour (0xff6f6357),   // textMuted
        juce::Colour (0xffff5c4d),   // danger
        12.0f,                       // cornerRadius
        0.16f,                       // knobArcRatio
        22.0f,                       // titleSize
        12.0f,                       // captionSize
        10.0f                        // smallSize
    };
}

Theme& mutableTheme()
{
    static Theme theme = obsidianTheme();
    return theme;
}

juce::Font monoFont (float size, bool bold)
{
    const juce::String style (bold ? "Bold" : "Regular");
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (
        juce::FontOptions {}.withName (juce::Font::getDefaultMonospacedFontName()).withHeight (size).withStyle (style));
#else
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), style, size);
#endif
}

juce::Font sansFont (float size, bool bold)
{
    const int flags = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (size, flags));
#else
    return juce::Font (size, flags);
#endif
}

}   // namespace kov::ui
