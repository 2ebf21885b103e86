// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kov::ui
{

// Where the parts of a rotary knob lie inside the area the slider gives it.
struct KnobGeometry
{
    juce::Rectangle<float> box;   // the area less 6 px on every side
    juce::Point<float> centre;    // M
    float radius = 0.0f;          // R: half the box's smaller side
    float stroke = 0.0f;          // L: arc stroke width
    float arcRadius = 0.0f;       // A: radius the track and value arcs run on
    float bodyRadius = 0.0f;      // K: radius of the raised body
};

// Knob geometry for an area, using the palette's arc ratio.
KnobGeometry knobGeometry (int x, int y, int width, int height);

// The editor's look-and-feel: the palette's colours on the standard controls
// and the copper knob for every rotary slider.
class KovLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KovLookAndFeel();
    ~KovLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // The window's corner handle shows only under the pointer, so the
    // picture is the fixed window's until it is used.
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KovLookAndFeel)
};

}   // namespace kov::ui
