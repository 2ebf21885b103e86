// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "EngineConstants.h"
#include "KovLookAndFeel.h"
#include "MeterComponent.h"
#include "Theme.h"

#include <array>
#include <memory>
#include <optional>

class VelmoraProcessor;

namespace kov
{
class Telemetry;
}

//==============================================================================
// Live band display: one bar per band for its level, with the cut the engine
// is applying hanging from the top of the bar in copper. While the adaptive
// detector runs, a teal tick across each bar marks the level above which that
// band is cut, and a small copper mark under each band being cut shows where
// its filter sits now. Over it all lies the focus range: two edges to drag,
// the bands outside them shaded. Redraws at 30 Hz straight from the engine's
// published values and the range's parameters; keeps nothing between frames.
class SpectrumView : public juce::Component, public juce::Timer
{
public:
    static constexpr int numBands = kov::numBands;

    // Where things go in a frame of a given size.
    struct Geometry
    {
        float width = 0.0f;            // w
        float slotWidth = 0.0f;        // s: (w - 16) / 22
        float barWidth = 0.0f;         // b: 0.72 s
        float usableHeight = 0.0f;     // u: h - 16
        float baseline = 0.0f;         // y0: h - 8
        int numGridLines = 0;          // 3, or 0 when the view is too narrow
        std::array<int, 3> gridY {};   // a quarter, a half and three quarters down

        float barX (int band) const noexcept { return 8.0f + (float) band * slotWidth; }

        // The focus range's frequency axis. A band's centre frequency lies at
        // the middle of its bar, and a fractional band index (21 ln (f / 160)
        // / ln 87.5) between two bars' middles, from 160 Hz to 14 kHz; beyond
        // those, equal ratios take equal distances out to 20 Hz at x = 0 and
        // 20 kHz at x = w. Both clamp at the ends, and each undoes the other.
        float xOfFrequency (double hz) const noexcept;
        double frequencyAtX (double x) const noexcept;
    };

    static Geometry geometryFor (float width, float height) noexcept;

    // Where a level on the bars' scale (-60 dB at the baseline, 0 dB at the
    // top) puts a threshold mark, as a fraction of the usable height, clamped
    // at the top; nothing for a level at or below the floor, or a NaN.
    static std::optional<float> markFraction (float db) noexcept;

    SpectrumView (const kov::Telemetry& shown, juce::AudioProcessorValueTreeState& state);
    ~SpectrumView() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    enum class Edge
    {
        none,
        low,
        high
    };

    void readFocusRange();
    juce::RangedAudioParameter* parameterOf (Edge) const noexcept;
    float frequencyOf (Edge) const noexcept;
    float drawnX (Edge) const noexcept;
    Edge edgeAt (float x) const noexcept;
    void setHovered (Edge);
    void moveEdge (Edge, double hz);
    void drawEdge (juce::Graphics&, Edge) const;

    const kov::Telemetry& telemetry;
    juce::RangedAudioParameter* const lowParameter;
    juce::RangedAudioParameter* const highParameter;

    // The range as last read from its parameters (message thread only).
    float lowHz = 20.0f, highHz = 20000.0f;

    Edge hovered = Edge::none;
    Edge dragged = Edge::none;
    float grabOffset = 0.0f;       // the pointer's x less the dragged edge's, at the press
    bool staysBelowOther = true;   // which side of the other edge the dragged one keeps to
    bool gestureOpen = false;      // a drag has moved its parameter since the press

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};

namespace kov::ui
{

//==============================================================================
// A rotary knob as engineers' hands expect one: a drag moves it across its
// range over 250 px, or over 2500 px with Shift, Ctrl or Cmd held when the
// drag starts; Alt-click or a double-click returns it to its default; the
// wheel steps it; with keyboard focus the arrow keys do.
class Knob : public juce::Slider
{
public:
    static constexpr int dragDistance = 250, fineDragDistance = 2500;

    Knob();
    void mouseDown (const juce::MouseEvent&) override;

    static bool isFineDrag (const juce::ModifierKeys& mods) noexcept
    {
        return mods.isShiftDown() || mods.isCtrlDown() || mods.isCommandDown();
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

//==============================================================================
// A caption over a rotary knob with its editable value box, bound to one
// parameter of the tree.
class LabeledKnob : public juce::Component
{
public:
    LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                 const juce::String& captionText);
    ~LabeledKnob() override;

    void lookAndFeelChanged() override;
    void resized() override;

    juce::Slider& getSlider() noexcept { return slider; }
    juce::Label& getLabel() noexcept { return label; }

private:
    Knob slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};

}   // namespace kov::ui

//==============================================================================
// The plug-in's window: 800 x 500 at 100 %, sizable from 75 % to 200 % with
// its proportions kept, through the corner handle or the host. Everything is
// laid out at 800 x 500 and drawn through one scale, so the picture is the
// same at every size, drawn at the screen's resolution.
class VelmoraEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int baseWidth = 800, baseHeight = 500;

    explicit VelmoraEditor (VelmoraProcessor& p);
    ~VelmoraEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The window's width over 800.
    float getScale() const noexcept { return (float) getWidth() / (float) baseWidth; }

private:
    VelmoraProcessor& processorRef;

    // Declared before every child so that it outlives them all.
    kov::ui::KovLookAndFeel lookAndFeel;

    std::unique_ptr<kov::ui::LabeledKnob> depthKnob;
    std::unique_ptr<kov::ui::LabeledKnob> sensKnob;
    std::unique_ptr<kov::ui::LabeledKnob> sharpKnob;
    std::unique_ptr<kov::ui::LabeledKnob> mixKnob;

    SpectrumView spectrum;
    juce::ComboBox presetBox;
    juce::TextButton deltaButton { "DELTA" };
    juce::TextButton bypassButton { "BYPASS" };
    juce::Label detectorCaption;
    juce::ComboBox detectorBox;

    // Each attachment goes before its control.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> deltaAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> detectorAttachment;

    kov::ui::MeterComponent inMeter;
    kov::ui::MeterComponent outMeter;

    // Shows each control's description from the parameter it is bound to;
    // made last, so that it comes after the controls among the children.
    std::unique_ptr<juce::TooltipWindow> tooltips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraEditor)
};
