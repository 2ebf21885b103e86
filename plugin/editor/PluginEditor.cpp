// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"

#include "Parameters.h"

#include "PluginProcessor.h"
#include "Presets.h"

namespace kov::ui
{

//==============================================================================
// Labelled knob
LabeledKnob::LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                          const juce::String& captionText)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 16);
    addAndMakeVisible (slider);

    const auto& t = mutableTheme();
    label.setText (captionText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (monoFont (t.captionSize, true));
    label.setColour (juce::Label::textColourId, t.textSecondary);
    addAndMakeVisible (label);

    // From here on the parameter owns the slider's range, value, text and
    // double-click default, and the slider's drags become host gestures.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider);
}

LabeledKnob::~LabeledKnob() { attachment.reset(); }

void LabeledKnob::lookAndFeelChanged()
{
    // The caption keeps its own face and colour whatever look-and-feel arrives.
    const auto& t = mutableTheme();
    label.setFont (monoFont (t.captionSize, true));
    label.setColour (juce::Label::textColourId, t.textSecondary);
}

void LabeledKnob::resized()
{
    auto area = getLocalBounds();
    label.setBounds (area.removeFromTop (16));
    slider.setBounds (area);
}

}   // namespace kov::ui

//==============================================================================
// Spectrum view
SpectrumView::Geometry SpectrumView::geometryFor (float w, float h) noexcept
{
    Geometry geo;
    geo.slotWidth = (w - 16.0f) / (float) numBands;
    geo.barWidth = 0.72f * geo.slotWidth;
    geo.usableHeight = h - 16.0f;
    geo.baseline = h - 8.0f;
    geo.numGridLines = w - 6.0f > 6.0f ? 3 : 0;

    for (int k = 1; k <= 3; ++k)
        geo.gridY[(size_t) (k - 1)] = (int) (h * (float) k * 0.25f);

    return geo;
}

SpectrumView::SpectrumView (const kov::ResonanceSuppressor& engineToShow) : engine (engineToShow) { startTimerHz (30); }

SpectrumView::~SpectrumView() { stopTimer(); }

void SpectrumView::timerCallback() { repaint(); }

void SpectrumView::paint (juce::Graphics& g)
{
    const auto& t = kov::ui::mutableTheme();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto geo = geometryFor (w, h);

    g.setColour (t.surface);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, t.cornerRadius);

    g.setColour (t.track.withAlpha ((juce::uint8) 0x99));
    for (int k = 0; k < geo.numGridLines; ++k)
        g.fillRect (juce::Rectangle<float> (6.0f, (float) geo.gridY[(size_t) k], w - 12.0f, 1.0f));

    const auto levelColour = t.textMuted.withAlpha ((juce::uint8) 0xd9);
    const auto cutColour = t.accent.withAlpha ((juce::uint8) 0xe6);

    for (int band = 0; band < numBands; ++band)
    {
        // Each value is loaded once; a frame may mix two analysis hops.
        const float level = engine.getDisplayLevelDb (band);
        const float cut = engine.getDisplayCutDb (band);

        // Written so that a NaN lands on an empty bar and no cut.
        const float levelFraction = (level + 60.0f) / 60.0f;
        const float lf = levelFraction > 0.0f ? juce::jmin (levelFraction, 1.0f) : 0.0f;
        const float cutFraction = cut / kov::maxCutDb;
        const float cf = cutFraction > 0.0f ? juce::jmin (cutFraction, 1.0f) : 0.0f;

        const float x = geo.barX (band);
        const float hb = lf * geo.usableHeight;
        const float y = geo.baseline - hb;

        g.setColour (levelColour);
        g.fillRoundedRectangle (x, y, geo.barWidth, hb, 2.0f);

        if (cf > 0.01f)
        {
            const float hc = juce::jmin (cf * geo.usableHeight, hb);
            g.setColour (cutColour);
            g.fillRoundedRectangle (x, y, geo.barWidth, hc, 2.0f);
            g.setColour (t.accentBright);
            g.fillRect (juce::Rectangle<float> (x, y, geo.barWidth, 2.0f));
        }
    }

    g.setColour (t.textMuted);
    g.setFont (kov::ui::monoFont (t.smallSize, true));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("SPECTRUM  \xc2\xb7  cut in copper")),
                juce::Rectangle<float> (10.0f, 6.0f, juce::jmax (0.0f, w - 20.0f), juce::jmax (0.0f, h - 12.0f)),
                juce::Justification::topLeft, true);
}

//==============================================================================
// Editor window
VelmoraEditor::VelmoraEditor (VelmoraProcessor& p)
    : AudioProcessorEditor (p), processorRef (p), spectrum (p.suppressor),
      inMeter (p.meterLevels, kov::ui::MeterComponent::input, "IN"),
      outMeter (p.meterLevels, kov::ui::MeterComponent::output, "OUT")
{
    // Installed before any child exists, so every child draws with it.
    setLookAndFeel (&lookAndFeel);

    auto& state = processorRef.apvts;
    depthKnob = std::make_unique<kov::ui::LabeledKnob> (state, kov::params::depth, "DEPTH");
    sensKnob = std::make_unique<kov::ui::LabeledKnob> (state, kov::params::sens, "SENS");
    sharpKnob = std::make_unique<kov::ui::LabeledKnob> (state, kov::params::sharpness, "SHARP");
    mixKnob = std::make_unique<kov::ui::LabeledKnob> (state, kov::params::mix, "MIX");

    addAndMakeVisible (*depthKnob);
    addAndMakeVisible (*sensKnob);
    addAndMakeVisible (*sharpKnob);
    addAndMakeVisible (*mixKnob);
    addAndMakeVisible (presetBox);

    // Item IDs are program index + 1: a combo box keeps ID 0 for "nothing".
    presetBox.clear (juce::dontSendNotification);
    const auto& presets = Presets::getFactoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (presets[i].name, (int) i + 1);
    presetBox.setSelectedId (processorRef.getCurrentProgram() + 1, juce::dontSendNotification);

    presetBox.onChange = [this] {
        const int id = presetBox.getSelectedId();
        if (id >= 1)
            processorRef.setCurrentProgram (id - 1);
    };

    deltaButton.setClickingTogglesState (true);
    addAndMakeVisible (deltaButton);
    deltaAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, kov::params::delta,
                                                                                              deltaButton);

    bypassButton.setClickingTogglesState (true);
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state,
                                                                                               kov::params::bypass,
                                                                                               bypassButton);

    addAndMakeVisible (spectrum);
    addAndMakeVisible (inMeter);
    addAndMakeVisible (outMeter);

    // Everything is painted through the editor's look-and-feel already, but a
    // slider builds its value box with the colours of whatever look-and-feel
    // it had when its style was set: before it had a parent, the default one.
    // One change notification rebuilds those boxes in the palette's colours.
    sendLookAndFeelChange();

    setSize (800, 500);
}

VelmoraEditor::~VelmoraEditor()
{
    // First: no child may be left pointing at the look-and-feel member.
    setLookAndFeel (nullptr);
}

void VelmoraEditor::paint (juce::Graphics& g)
{
    const auto& t = kov::ui::mutableTheme();
    const auto w = (float) getWidth();

    g.fillAll (t.background);

    // Soft teal glow behind the spectrum panel, fading out over 210 px.
    g.setGradientFill (juce::ColourGradient (t.teal.withAlpha ((juce::uint8) 0x24), w * 0.5f, 150.0f,
                                             t.background.withAlpha ((juce::uint8) 0x00), w * 0.5f, 360.0f, true));
    g.fillRect (getLocalBounds());

    g.setColour (t.accent);
    g.setFont (kov::ui::monoFont (t.smallSize + 1.0f, true));
    g.drawText ("KOV", juce::Rectangle<float> (20.0f, 16.0f, 60.0f, 14.0f), juce::Justification::left, true);

    g.setColour (t.textPrimary);
    g.setFont (kov::ui::sansFont (t.titleSize, true));
    g.drawText ("VELMORA", juce::Rectangle<float> (20.0f, 28.0f, 360.0f, 30.0f), juce::Justification::left, true);

    g.setColour (t.textMuted);
    g.setFont (kov::ui::sansFont (t.smallSize + 1.0f, false));
    g.drawText ("Perceptual resonance suppressor", juce::Rectangle<float> (20.0f, 58.0f, 360.0f, 16.0f),
                juce::Justification::left, true);
}

void VelmoraEditor::resized()
{
    auto area = getLocalBounds().reduced (18);

    auto header = area.removeFromTop (56);
    area.removeFromTop (6);

    header.removeFromLeft (230);   // the painted title
    bypassButton.setBounds (header.removeFromRight (92).reduced (4, 12));
    deltaButton.setBounds (header.removeFromRight (78).reduced (4, 12));
    presetBox.setBounds (header.removeFromRight (150).reduced (4, 14));

    auto meters = area.removeFromRight (76).reduced (6);
    inMeter.setBounds (meters.removeFromLeft (meters.getWidth() / 2).reduced (4));
    outMeter.setBounds (meters.reduced (4));
    area.removeFromRight (8);

    spectrum.setBounds (area.removeFromTop (150));
    area.removeFromTop (10);

    const auto row = area.removeFromTop (168);
    depthKnob->setBounds (row.getX() + (row.getWidth() - 200) / 2, row.getY(), 200, row.getHeight());

    const int columnWidth = area.getWidth() / 3;
    sensKnob->setBounds (area.removeFromLeft (columnWidth).reduced (6));
    sharpKnob->setBounds (area.removeFromLeft (columnWidth).reduced (6));
    mixKnob->setBounds (area.removeFromLeft (columnWidth).reduced (6));
}
