// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kov
{
class Telemetry;
}

namespace kov::ui
{

// A narrow vertical peak meter with its caption underneath. It polls the
// processor's published peaks every 33 ms: the bar jumps up at once and falls
// back a fifth of the way per tick.
class MeterComponent : public juce::Component, public juce::Timer
{
public:
    enum Mode
    {
        input = 0,
        output = 1
    };

    MeterComponent (const kov::Telemetry& levelsToShow, int modeToShow, const juce::String& captionText);
    ~MeterComponent() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // Position on the meter's scale (0..1, linear in dB from -60 to 0 dBFS)
    // for a linear peak. Zero, negative and NaN peaks give 0.
    static float targetForPeak (float peak) noexcept;

    // One tick of the ballistics: instant rise, 0.2 of the way down.
    static float nextDisplayLevel (float shown, float target) noexcept;

    float getDisplayLevel() const noexcept { return displayLevel; }

private:
    const kov::Telemetry* levels;
    int mode;
    juce::String caption;
    float displayLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};

}   // namespace kov::ui
