// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeterComponent.h"

#include "Telemetry.h"
#include "Theme.h"

#include <cmath>

namespace kov::ui
{

// Only a pointer to the telemetry is kept, and every timer tick reads it, so the telemetry must
// outlive the meter.
MeterComponent::MeterComponent (const kov::Telemetry& levelsToShow, int modeToShow, const juce::String& captionText)
    : levels (&levelsToShow), mode (modeToShow), caption (captionText)
{
    displayLevel = 0.0f;
    startTimer (33);
}

MeterComponent::~MeterComponent() { stopTimer(); }

float MeterComponent::targetForPeak (float peak) noexcept
{
    // NaN fails the comparison and lands on 0 with silence.
    if (! (peak > 0.0f))
        return 0.0f;

    // For example, a peak of 0.1 is -20 dB, which gives 40/60 ≈ 0.67. A peak of 0.0001 (-80 dB)
    // clamps to -60 and gives 0. A peak of 2 (+6 dB) clamps to 1.
    const float db = juce::jmax (-60.0f, 20.0f * std::log10 (peak));
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

float MeterComponent::nextDisplayLevel (float shown, float target) noexcept
{
    if (shown < target)
        return target;

    // Falling from 1 toward 0, the level goes 0.8, 0.64, 0.51 and so on. It approaches the target
    // without ever reaching it exactly.
    return shown + 0.2f * (target - shown);
}

void MeterComponent::timerCallback()
{
    // Any mode other than input reads the output peak.
    const float peak = mode == input ? levels->inputPeakLevel() : levels->outputPeakLevel();
    displayLevel = nextDisplayLevel (displayLevel, targetForPeak (peak));
    repaint();
}

void MeterComponent::paint (juce::Graphics& g)
{
    const auto& t = mutableTheme();
    const int w = getWidth();
    const int h = getHeight();

    const int captionHeight = juce::jmin (15, h);
    g.setColour (t.textMuted);
    g.setFont (monoFont (t.smallSize, true));
    g.drawText (caption, 0, h - captionHeight, w, captionHeight, juce::Justification::centred, true);

    const float barW = (float) juce::jmax (0, w - 4);
    // The bar height leaves out the 15 px caption strip and a 2 px margin above and below.
    const float barH = (float) juce::jmax (0, (h - 15) - 4);

    g.setColour (t.track);
    g.fillRoundedRectangle (2.0f, 2.0f, barW, barH, 3.0f);

    // Above 0.92 of the scale, which is -4.8 dBFS, the bar turns to the danger colour.
    const auto barColour = displayLevel > 0.92f ? t.danger : (mode == input ? t.teal : t.accent);
    const float bottom = 2.0f + barH;
    const float top = bottom - displayLevel * barH;

    g.setColour (barColour);
    g.fillRoundedRectangle (2.0f, top, barW, juce::jmax (0.0f, bottom - top), 3.0f);
}

}   // namespace kov::ui
