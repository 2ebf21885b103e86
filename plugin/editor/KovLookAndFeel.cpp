// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "KovLookAndFeel.h"

#include "Theme.h"

namespace kov::ui
{

// Each side is inset 6 px, and a negative size clamps to zero. For example, a 100 x 80 area at the
// origin gives an 88 x 68 box centred on (50, 40), with R = 34. The stroke width L is R times the
// palette's arc ratio.
KnobGeometry knobGeometry (int x, int y, int width, int height)
{
    KnobGeometry k;
    k.box = { (float) x + 6.0f, (float) y + 6.0f, juce::jmax (0.0f, (float) width - 12.0f),
              juce::jmax (0.0f, (float) height - 12.0f) };
    k.radius = juce::jmin (k.box.getWidth(), k.box.getHeight()) * 0.5f;
    k.centre = k.box.getCentre();
    k.stroke = k.radius * mutableTheme().knobArcRatio;
    // The arc runs half a stroke inside R, so the stroke's outer edge lies on R and its inner edge
    // on R - L.
    k.arcRadius = k.radius - k.stroke * 0.5f;
    // The body ends at R - 1.7L. The 2L-wide glow centred on A reaches in to R - 1.5L, so the body
    // stays 0.2L clear of every arc.
    k.bodyRadius = k.radius - 1.7f * k.stroke;
    return k;
}

// The palette's colours are copied into the standard controls' colour IDs once, here.
KovLookAndFeel::KovLookAndFeel()
{
    const auto& t = mutableTheme();

    setColour (juce::ResizableWindow::backgroundColourId, t.background);
    setColour (juce::Slider::textBoxTextColourId, t.textPrimary);
    // A fully transparent outline hides the slider text box's border.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Label::textColourId, t.textPrimary);
    setColour (juce::ComboBox::backgroundColourId, t.background);
    setColour (juce::ComboBox::textColourId, t.textPrimary);
    setColour (juce::ComboBox::outlineColourId, t.outline);
    setColour (juce::ComboBox::arrowColourId, t.accent);
    setColour (juce::PopupMenu::backgroundColourId, t.surface);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, t.accent.withAlpha ((juce::uint8) 0x40));
    setColour (juce::TextButton::buttonColourId, t.surface);
    setColour (juce::TextButton::buttonOnColourId, t.accent);
    setColour (juce::TextButton::textColourOffId, t.textSecondary);
    // Text on a lit button uses the background colour, so it reads against the accent fill.
    setColour (juce::TextButton::textColourOnId, t.background);
}

KovLookAndFeel::~KovLookAndFeel() = default;

// Each layer is painted over the one before: track, glow, value arc, body, pointer.
void KovLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float startAngle, float endAngle, juce::Slider&)
{
    const auto& t = mutableTheme();
    const auto k = knobGeometry (x, y, width, height);
    const auto cx = k.centre.x;
    const auto cy = k.centre.y;
    const juce::PathStrokeType arcStroke (k.stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Track: the whole sweep.
    juce::Path track;
    track.addCentredArc (cx, cy, k.arcRadius, k.arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (t.track);
    g.strokePath (track, arcStroke);

    // Value arc, over a soft copper glow twice as wide.
    const float valueAngle = startAngle + sliderPos * (endAngle - startAngle);
    // With sliderPos 0.5 and a sweep from -2.4 to 2.4 rad, the value angle is 0 and the value arc
    // covers the left half of the track.
    juce::Path value;
    value.addCentredArc (cx, cy, k.arcRadius, k.arcRadius, 0.0f, startAngle, valueAngle, true);

    g.setColour (t.accent.withAlpha ((juce::uint8) 0x40));
    g.strokePath (value,
                  juce::PathStrokeType (2.0f * k.stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (t.accent);
    g.strokePath (value, arcStroke);

    // Raised body with a thin rim; it stays inside the arcs.
    const auto body = juce::Rectangle<float> (2.0f * k.bodyRadius, 2.0f * k.bodyRadius).withCentre (k.centre);
    g.setColour (t.surfaceRaised.brighter (0.1f));
    g.fillEllipse (body);
    g.setColour (t.outline);
    g.drawEllipse (body, 1.0f);

    // Pointer: a half-round bar from 0.88 K down to 0.396 K, turned to the value.
    const float pointerTop = 0.88f * k.bodyRadius;
    // The corner radius is half the bar's 0.64L width, so both ends are fully round.
    const float corner = 0.32f * k.stroke;
    juce::Path pointer;
    // The bar is built pointing up from the origin. Its top is at -0.88K and its height is 0.55 of
    // that, so it ends at -0.396K.
    pointer.addRoundedRectangle (-0.32f * k.stroke, -pointerTop, 0.64f * k.stroke, 0.55f * pointerTop, corner, corner,
                                 true, true, true, true);
    // The bar is rotated about the origin first and moved to the centre second; in the other order
    // it would swing around the component's corner.
    pointer.applyTransform (juce::AffineTransform::rotation (valueAngle).translated (cx, cy));
    g.setColour (t.accentBright);
    g.fillPath (pointer);
}

void KovLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    if (isMouseOver || isMouseDragging)
        juce::LookAndFeel_V4::drawCornerResizer (g, w, h, isMouseOver, isMouseDragging);
}

}   // namespace kov::ui
