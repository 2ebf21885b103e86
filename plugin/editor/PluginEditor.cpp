// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"

#include "Exactly.h"
#include "Parameters.h"

#include "PluginProcessor.h"
#include "Presets.h"

namespace kov::ui
{

//==============================================================================
// Knob
Knob::Knob()
{
    setMouseDragSensitivity (dragDistance);
    // Ctrl and Cmd mean a fine drag, not the framework's velocity mode.
    setVelocityModeParameters (1.0, 1, 0.0, false);
    setWantsKeyboardFocus (true);
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    setMouseDragSensitivity (isFineDrag (e.mods) ? fineDragDistance : dragDistance);
    juce::Slider::mouseDown (e);
}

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
    for (const auto& definition : kov::params::all)
        if (parameterId == definition.id)
            slider.setTooltip (definition.description);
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
namespace
{
// The axis's ends: the range's parameters' own.
constexpr double lowestHz = (double) kov::params::definitionOf (kov::params::low).minimum;
constexpr double highestHz = (double) kov::params::definitionOf (kov::params::high).maximum;

// An edge is drawn at least handleHalfWidth inside the view, so that its
// handle shows whole at the axis's ends; a press within edgeReach of it
// takes it.
constexpr float handleHalfWidth = 3.0f;
constexpr float edgeReach = 6.0f;

double proportionOf (double value, double from, double to) { return std::log (value / from) / std::log (to / from); }

juce::String edgeReadout (const juce::String& name, const juce::RangedAudioParameter& p)
{
    return name + " " + p.getCurrentValueAsText();
}

float textWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}
}   // namespace

SpectrumView::Geometry SpectrumView::geometryFor (float w, float h) noexcept
{
    Geometry geo;
    geo.width = w;
    geo.slotWidth = (w - 16.0f) / (float) numBands;
    geo.barWidth = 0.72f * geo.slotWidth;
    geo.usableHeight = h - 16.0f;
    geo.baseline = h - 8.0f;
    geo.numGridLines = w - 6.0f > 6.0f ? 3 : 0;

    for (int k = 1; k <= 3; ++k)
        geo.gridY[(size_t) (k - 1)] = (int) (h * (float) k * 0.25f);

    return geo;
}

float SpectrumView::Geometry::xOfFrequency (double hz) const noexcept
{
    const double w = width;
    if (! (hz > lowestHz))   // a NaN too
        return 0.0f;
    if (hz >= highestHz)
        return width;

    const double firstHz = kov::bandCentreHz (0.0);
    const double lastHz = kov::bandCentreHz ((double) (numBands - 1));
    const double firstX = (double) barX (0) + 0.5 * barWidth;
    const double lastX = (double) barX (numBands - 1) + 0.5 * barWidth;

    // Too narrow for the bars: one logarithmic scale across it.
    if (! (firstX > 0.0 && lastX > firstX && w > lastX))
        return (float) (w * proportionOf (hz, lowestHz, highestHz));

    if (hz < firstHz)
        return (float) (firstX * proportionOf (hz, lowestHz, firstHz));
    if (hz <= lastHz)
        return (float) (firstX + (lastX - firstX) * proportionOf (hz, firstHz, lastHz));
    return (float) (lastX + (w - lastX) * proportionOf (hz, lastHz, highestHz));
}

double SpectrumView::Geometry::frequencyAtX (double x) const noexcept
{
    const double w = width;
    if (! (x > 0.0))
        return lowestHz;
    if (x >= w)
        return highestHz;

    const double firstHz = kov::bandCentreHz (0.0);
    const double lastHz = kov::bandCentreHz ((double) (numBands - 1));
    const double firstX = (double) barX (0) + 0.5 * barWidth;
    const double lastX = (double) barX (numBands - 1) + 0.5 * barWidth;

    if (! (firstX > 0.0 && lastX > firstX && w > lastX))
        return lowestHz * std::pow (highestHz / lowestHz, x / w);

    if (x < firstX)
        return lowestHz * std::pow (firstHz / lowestHz, x / firstX);
    if (x <= lastX)
        return firstHz * std::pow (lastHz / firstHz, (x - firstX) / (lastX - firstX));
    return lastHz * std::pow (highestHz / lastHz, (x - lastX) / (w - lastX));
}

std::optional<float> SpectrumView::markFraction (float db) noexcept
{
    const float fraction = (db + 60.0f) / 60.0f;
    if (! (fraction > 0.0f))
        return std::nullopt;
    return juce::jmin (fraction, 1.0f);
}

SpectrumView::SpectrumView (const kov::Telemetry& shown, juce::AudioProcessorValueTreeState& state)
    : telemetry (shown), lowParameter (state.getParameter (kov::params::low)),
      highParameter (state.getParameter (kov::params::high))
{
    jassert (lowParameter != nullptr && highParameter != nullptr);
    readFocusRange();
    startTimerHz (30);
}

SpectrumView::~SpectrumView()
{
    stopTimer();

    // A window closed in the middle of a drag still closes the host's gesture.
    if (gestureOpen)
        if (auto* p = parameterOf (dragged))
            p->endChangeGesture();
}

void SpectrumView::timerCallback()
{
    readFocusRange();
    repaint();
}

void SpectrumView::readFocusRange()
{
    if (lowParameter != nullptr)
        lowHz = lowParameter->convertFrom0to1 (lowParameter->getValue());
    if (highParameter != nullptr)
        highHz = highParameter->convertFrom0to1 (highParameter->getValue());
}

juce::RangedAudioParameter* SpectrumView::parameterOf (Edge edge) const noexcept
{
    switch (edge)
    {
        case Edge::low: return lowParameter;
        case Edge::high: return highParameter;
        case Edge::none: break;
    }
    return nullptr;
}

float SpectrumView::frequencyOf (Edge edge) const noexcept { return edge == Edge::low ? lowHz : highHz; }

float SpectrumView::drawnX (Edge edge) const noexcept
{
    const auto x = geometryFor ((float) getWidth(), (float) getHeight()).xOfFrequency (frequencyOf (edge));
    return juce::jmax (handleHalfWidth, juce::jmin ((float) getWidth() - handleHalfWidth, x));
}

SpectrumView::Edge SpectrumView::edgeAt (float x) const noexcept
{
    if (lowParameter == nullptr || highParameter == nullptr)
        return Edge::none;

    const float lowX = drawnX (Edge::low), highX = drawnX (Edge::high);
    const float toLow = std::abs (x - lowX), toHigh = std::abs (x - highX);
    const bool nearLow = toLow <= edgeReach, nearHigh = toHigh <= edgeReach;

    if (nearLow && nearHigh)
    {
        if (toLow < toHigh)
            return Edge::low;
        if (toHigh < toLow)
            return Edge::high;
        // Both under the pointer at once: the side it is on decides, and
        // right on them, the edge with the more room to move.
        if (x < lowX)
            return lowX <= highX ? Edge::low : Edge::high;
        if (x > lowX)
            return lowX <= highX ? Edge::high : Edge::low;
        return lowX < (float) getWidth() * 0.5f ? Edge::high : Edge::low;
    }
    if (nearLow)
        return Edge::low;
    if (nearHigh)
        return Edge::high;
    return Edge::none;
}

void SpectrumView::setHovered (Edge edge)
{
    const bool resizing = edge != Edge::none || dragged != Edge::none;
    setMouseCursor (resizing ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);

    if (edge != hovered)
    {
        hovered = edge;
        repaint();
    }
}

void SpectrumView::mouseMove (const juce::MouseEvent& e)
{
    readFocusRange();
    setHovered (edgeAt (e.position.x));
}

void SpectrumView::mouseExit (const juce::MouseEvent&)
{
    if (dragged == Edge::none)
        setHovered (Edge::none);
}

void SpectrumView::mouseDown (const juce::MouseEvent& e)
{
    readFocusRange();
    dragged = edgeAt (e.position.x);
    setHovered (dragged);
    if (dragged == Edge::none)
        return;

    const auto geo = geometryFor ((float) getWidth(), (float) getHeight());
    grabOffset = e.position.x - geo.xOfFrequency (frequencyOf (dragged));
    staysBelowOther = dragged == Edge::low ? lowHz <= highHz : highHz < lowHz;
}

void SpectrumView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragged == Edge::none)
        return;

    readFocusRange();
    const auto geo = geometryFor ((float) getWidth(), (float) getHeight());
    const double wanted = geo.frequencyAtX ((double) (e.position.x - grabOffset));
    const double other = frequencyOf (dragged == Edge::low ? Edge::high : Edge::low);
    moveEdge (dragged, staysBelowOther ? juce::jmin (wanted, other) : juce::jmax (wanted, other));
}

void SpectrumView::mouseUp (const juce::MouseEvent& e)
{
    if (gestureOpen)
        if (auto* p = parameterOf (dragged))
            p->endChangeGesture();

    gestureOpen = false;
    dragged = Edge::none;
    setHovered (edgeAt (e.position.x));
}

void SpectrumView::mouseDoubleClick (const juce::MouseEvent& e)
{
    readFocusRange();
    if (auto* p = parameterOf (edgeAt (e.position.x)))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->getDefaultValue());
        p->endChangeGesture();
        readFocusRange();
        repaint();
    }
}

void SpectrumView::moveEdge (Edge edge, double hz)
{
    auto* p = parameterOf (edge);
    if (p == nullptr)
        return;

    // On the parameter's own grid, so the host records what it will play.
    const float value = p->convertTo0to1 ((float) hz);
    if (kov::exactlyEqual (value, p->getValue()))
        return;

    // The gesture opens with the first change, so a plain click records none.
    if (! gestureOpen)
    {
        p->beginChangeGesture();
        gestureOpen = true;
    }
    p->setValueNotifyingHost (value);
    readFocusRange();
    repaint();
}

void SpectrumView::drawEdge (juce::Graphics& g, Edge edge) const
{
    const auto& t = kov::ui::mutableTheme();
    const auto h = (float) getHeight();
    const float x = drawnX (edge);
    const bool active = dragged != Edge::none ? edge == dragged : edge == hovered;
    const auto colour = active ? t.textPrimary : t.textSecondary;

    g.setColour (active ? colour : colour.withAlpha ((juce::uint8) 0xb3));
    g.fillRect (juce::Rectangle<float> (x - 0.75f, 0.0f, 1.5f, h));

    const auto handle = juce::Rectangle<float> (2.0f * handleHalfWidth, 24.0f).withCentre ({ x, h * 0.5f });
    g.setColour (colour);
    g.fillRoundedRectangle (handle, handleHalfWidth);
    g.setColour (t.surface);
    g.fillRect (juce::Rectangle<float> (1.0f, 10.0f).withCentre (handle.getCentre()));

    auto* p = parameterOf (edge);
    if (! active || p == nullptr)
        return;

    // The value beside the handle, on the side facing the range, or the
    // other side where the view ends.
    const auto font = kov::ui::monoFont (t.smallSize, true);
    const auto text = edgeReadout (edge == Edge::low ? "LOW" : "HIGH", *p);
    const float boxWidth = std::ceil (textWidth (font, text)) + 10.0f;
    const float gap = handleHalfWidth + 4.0f;
    const bool toTheRight = edge == Edge::low ? x + gap + boxWidth <= (float) getWidth() - 4.0f
                                              : x - gap - boxWidth < 4.0f;
    const auto box = juce::Rectangle<float> (toTheRight ? x + gap : x - gap - boxWidth, h * 0.5f - 8.0f, boxWidth,
                                             16.0f);

    g.setColour (t.surfaceRaised.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (t.outline);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);
    g.setColour (t.textPrimary);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
}

void SpectrumView::paint (juce::Graphics& g)
{
    const auto& t = kov::ui::mutableTheme();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto geo = geometryFor (w, h);
    const bool adaptive = telemetry.detector() == kov::Detector::adaptive;

    juce::Path panel;
    panel.addRoundedRectangle (0.0f, 0.0f, w, h, t.cornerRadius);
    g.setColour (t.surface);
    g.fillPath (panel);

    g.setColour (t.track.withAlpha ((juce::uint8) 0x99));
    for (int k = 0; k < geo.numGridLines; ++k)
        g.fillRect (juce::Rectangle<float> (6.0f, (float) geo.gridY[(size_t) k], w - 12.0f, 1.0f));

    const auto levelColour = t.textMuted.withAlpha ((juce::uint8) 0xd9);
    const auto cutColour = t.accent.withAlpha ((juce::uint8) 0xe6);
    const auto thresholdColour = t.teal.withAlpha ((juce::uint8) 0xc0);

    for (int band = 0; band < numBands; ++band)
    {
        // Each value is loaded once; a frame may mix two analysis hops.
        const float level = telemetry.levelDb (band);
        const float cut = telemetry.cutDb (band);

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

        if (! adaptive)
            continue;

        // The level this band is judged against, 2 px thick, a little wider
        // than the bar so that it shows over the bar's top and its cut alike.
        if (const auto mark = markFraction (telemetry.thresholdDb (band)))
        {
            const float ty = std::round (geo.baseline - *mark * geo.usableHeight);
            g.setColour (thresholdColour);
            g.fillRect (juce::Rectangle<float> (x - 2.0f, ty - 1.0f, geo.barWidth + 4.0f, 2.0f));
        }

        // Where the moving filter of a band being cut sits: a small
        // triangle under the baseline on the frequency axis.
        const float centreHz = telemetry.centreHz (band);
        if (cf > 0.01f && centreHz > 0.0f && std::isfinite (centreHz))
        {
            const float fx = geo.xOfFrequency (centreHz);
            juce::Path pointer;
            pointer.addTriangle (fx, geo.baseline + 2.0f, fx - 3.0f, geo.baseline + 6.0f, fx + 3.0f,
                                 geo.baseline + 6.0f);
            g.setColour (cutColour);
            g.fillPath (pointer);
        }
    }

    // The focus range: what lies outside it is shaded, clipped to the panel.
    if (lowParameter != nullptr && highParameter != nullptr)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (panel);

        const float lowX = geo.xOfFrequency (juce::jmin (lowHz, highHz));
        const float highX = geo.xOfFrequency (juce::jmax (lowHz, highHz));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        if (lowX > 0.0f)
            g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, lowX, h));
        if (highX < w)
            g.fillRect (juce::Rectangle<float> (highX, 0.0f, w - highX, h));

        // The one being handled on top.
        const bool lowOnTop = dragged == Edge::low || (dragged == Edge::none && hovered == Edge::low);
        drawEdge (g, lowOnTop ? Edge::high : Edge::low);
        drawEdge (g, lowOnTop ? Edge::low : Edge::high);
    }

    // The caption, on a backdrop that keeps it legible over tall bars.
    const auto captionFont = kov::ui::monoFont (t.smallSize, true);
    const juce::String caption (
        juce::CharPointer_UTF8 (adaptive ? "SPECTRUM  \xc2\xb7  cut in copper  \xc2\xb7  threshold in teal"
                                         : "SPECTRUM  \xc2\xb7  cut in copper"));
    g.setColour (t.surface.withAlpha ((juce::uint8) 0xd9));
    g.fillRoundedRectangle (juce::Rectangle<float> (10.0f, 6.0f, textWidth (captionFont, caption), t.smallSize + 2.0f)
                                .expanded (4.0f, 2.0f),
                            3.0f);
    g.setColour (t.textMuted);
    g.setFont (captionFont);
    g.drawText (caption,
                juce::Rectangle<float> (10.0f, 6.0f, juce::jmax (0.0f, w - 20.0f), juce::jmax (0.0f, h - 12.0f)),
                juce::Justification::topLeft, true);
}

//==============================================================================
// Editor window
VelmoraEditor::VelmoraEditor (VelmoraProcessor& p)
    : AudioProcessorEditor (p), processorRef (p), spectrum (p.getTelemetry(), p.apvts),
      inMeter (p.getTelemetry(), kov::ui::MeterComponent::input, "IN"),
      outMeter (p.getTelemetry(), kov::ui::MeterComponent::output, "OUT")
{
    // The size the project was saved with, read before the size limits
    // below lay the window out at its smallest.
    const auto savedScale = processorRef.getEditorScale();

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

    // The detector's choice, drawn like the preset box beside it; item IDs
    // are choice index + 1, in the parameter's order.
    const auto& t = kov::ui::mutableTheme();
    detectorCaption.setText ("DETECT", juce::dontSendNotification);
    detectorCaption.setJustificationType (juce::Justification::centredRight);
    detectorCaption.setFont (kov::ui::monoFont (t.captionSize, true));
    detectorCaption.setColour (juce::Label::textColourId, t.textSecondary);
    detectorCaption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (detectorCaption);

    for (size_t i = 0; i < kov::params::detectorChoices.size(); ++i)
        detectorBox.addItem (kov::params::detectorChoices[i], (int) i + 1);
    detectorBox.setTitle ("Detector");
    addAndMakeVisible (detectorBox);
    detectorAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, kov::params::detector,
                                                                                  detectorBox);

    // Everything is painted through the editor's look-and-feel already, but a
    // slider builds its value box with the colours of whatever look-and-feel
    // it had when its style was set: before it had a parent, the default one.
    // One change notification rebuilds those boxes in the palette's colours.
    sendLookAndFeelChange();

    // The value shows beside a knob while it is dragged; every control says
    // what it does; Tab moves between them.
    for (auto* knob : { depthKnob.get(), sensKnob.get(), sharpKnob.get(), mixKnob.get() })
        knob->getSlider().setPopupDisplayEnabled (true, false, this);
    deltaButton.setTooltip (kov::params::definitionOf (kov::params::delta).description);
    bypassButton.setTooltip (kov::params::definitionOf (kov::params::bypass).description);
    detectorBox.setTooltip (kov::params::definitionOf (kov::params::detector).description);
    presetBox.setTooltip ("The factory presets: each sets Depth, Sensitivity, Sharpness and Mix");
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    // Sizable with its proportions kept, from 75 % to 200 %; it opens at the
    // size the project was saved with.
    setResizable (true, true);
    setResizeLimits (juce::roundToInt (baseWidth * VelmoraProcessor::minEditorScale),
                     juce::roundToInt (baseHeight * VelmoraProcessor::minEditorScale),
                     juce::roundToInt (baseWidth * VelmoraProcessor::maxEditorScale),
                     juce::roundToInt (baseHeight * VelmoraProcessor::maxEditorScale));
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
    setSize (juce::roundToInt ((float) baseWidth * savedScale), juce::roundToInt ((float) baseHeight * savedScale));

    tooltips = std::make_unique<juce::TooltipWindow> (this, 700);
}

VelmoraEditor::~VelmoraEditor()
{
    // First: no child may be left pointing at the look-and-feel member.
    setLookAndFeel (nullptr);
}

void VelmoraEditor::paint (juce::Graphics& g)
{
    const auto& t = kov::ui::mutableTheme();
    const auto w = (float) baseWidth;

    g.fillAll (t.background);

    // Drawn at 800 x 500 through the window's scale.
    const auto scale = getScale();
    if (! kov::exactlyEqual (scale, 1.0f))
        g.addTransform (juce::AffineTransform::scale (scale));

    // Soft teal glow behind the spectrum panel, fading out over 210 px.
    g.setGradientFill (juce::ColourGradient (t.teal.withAlpha ((juce::uint8) 0x24), w * 0.5f, 150.0f,
                                             t.background.withAlpha ((juce::uint8) 0x00), w * 0.5f, 360.0f, true));
    g.fillRect (juce::Rectangle<int> (baseWidth, baseHeight));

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
    // Every rectangle at 800 x 500; each control then drawn, and hit, through
    // the window's scale.
    auto area = juce::Rectangle<int> (baseWidth, baseHeight).reduced (18);

    auto header = area.removeFromTop (56);
    area.removeFromTop (6);

    header.removeFromLeft (230);   // the painted title
    bypassButton.setBounds (header.removeFromRight (92).reduced (4, 12));
    deltaButton.setBounds (header.removeFromRight (78).reduced (4, 12));
    presetBox.setBounds (header.removeFromRight (150).reduced (4, 14));
    detectorBox.setBounds (header.removeFromRight (118).reduced (4, 14));
    detectorCaption.setBounds (header.removeFromRight (64).reduced (0, 14));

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

    const auto scale = getScale();
    const auto transform = kov::exactlyEqual (scale, 1.0f) ? juce::AffineTransform()
                                                           : juce::AffineTransform::scale (scale);
    for (auto* child : std::initializer_list<juce::Component*> {
             depthKnob.get(), sensKnob.get(), sharpKnob.get(), mixKnob.get(), &presetBox, &deltaButton, &bypassButton,
             &spectrum, &inMeter, &outMeter, &detectorCaption, &detectorBox })
        child->setTransform (transform);

    processorRef.setEditorScale (scale);
}
