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

class VelmoraProcessor;

namespace kov
{
class ResonanceSuppressor;
}

//==============================================================================
// Live band display: one bar per band for its level, with the cut the engine
// is applying hanging from the top of the bar in copper. Redraws at 30 Hz
// straight from the engine's published values; keeps nothing between frames.
class SpectrumView : public juce::Component, public juce::Timer
{
public:
    static constexpr int numBands = kov::numBands;

    // Where things go in a frame of a given size.
    struct Geometry
    {
        float slotWidth = 0.0f;        // s: (w - 16) / 22
        float barWidth = 0.0f;         // b: 0.72 s
        float usableHeight = 0.0f;     // u: h - 16
        float baseline = 0.0f;         // y0: h - 8
        int numGridLines = 0;          // 3, or 0 when the view is too narrow
        std::array<int, 3> gridY {};   // a quarter, a half and three quarters down

        float barX (int band) const noexcept { return 8.0f + (float) band * slotWidth; }
    };

    static Geometry geometryFor (float width, float height) noexcept;

    explicit SpectrumView (const kov::ResonanceSuppressor& engineToShow);
    ~SpectrumView() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    const kov::ResonanceSuppressor& engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};

namespace kov::ui
{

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
    juce::Slider slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};

}   // namespace kov::ui

//==============================================================================
// The plug-in's fixed 800 x 500 window.
class VelmoraEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelmoraEditor (VelmoraProcessor& p);
    ~VelmoraEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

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

    // Each attachment goes before its button.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> deltaAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    kov::ui::MeterComponent inMeter;
    kov::ui::MeterComponent outMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraEditor)
};
