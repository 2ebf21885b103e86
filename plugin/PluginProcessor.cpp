// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"

#include "Exactly.h"
#include "Parameters.h"

#include "PluginEditor.h"
#include "Presets.h"
#include "StateReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

//==============================================================================
namespace Params
{
namespace
{
// Whole percent, truncated: 99.9 shows as "99%", never as a rounded "100%".
juce::String percentText (float value, int /*maximumLength*/) { return juce::String ((int) value) + "%"; }

// "20 Hz", "160 Hz", "1.25 kHz", "20.0 kHz": three significant figures.
juce::String frequencyText (float hz, int /*maximumLength*/)
{
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    return juce::String (hz / 1000.0f, hz < 10000.0f ? 2 : 1) + " kHz";
}

// A number, in Hz, or in kHz when a "k" follows it: "1250", "1.25k",
// "1.25 kHz". Anything else leaves the number as it reads.
float frequencyFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto number = trimmed.initialSectionContainingOnly ("0123456789.+-eE");
    const float value = number.getFloatValue();
    return trimmed.substring (number.length()).trimStart().startsWithIgnoreCase ("k") ? value * 1000.0f : value;
}

// Equal distances on a control are equal ratios of frequency.
juce::NormalisableRange<float> logarithmicRange (float minimum, float maximum, float interval)
{
    return { minimum, maximum,
             [] (float start, float end, float proportion) { return start * std::pow (end / start, proportion); },
             [] (float start, float end, float value) { return std::log (value / start) / std::log (end / start); },
             [interval] (float start, float end, float value) {
                 const float snapped = interval > 0.0f ? std::round (value / interval) * interval : value;
                 return juce::jlimit (start, end, snapped);
             } };
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const kov::params::Definition& d)
{
    using Kind = kov::params::Kind;
    const juce::ParameterID id { d.id, 1 };
    if (d.kind == Kind::toggle)
        return std::make_unique<juce::AudioParameterBool> (id, d.name, d.defaultValue > 0.5f);

    if (d.kind == Kind::choice)
    {
        juce::StringArray choices;
        for (const auto* choice : kov::params::detectorChoices)
            choices.add (choice);
        return std::make_unique<juce::AudioParameterChoice> (id, d.name, choices, (int) d.defaultValue);
    }

    // The unit is in the value's text ("160 Hz", "1.25 kHz"), as the
    // percentages' is; a label as well would make hosts show it twice.
    if (d.kind == Kind::frequency)
        return std::make_unique<juce::AudioParameterFloat> (id, d.name,
                                                            logarithmicRange (d.minimum, d.maximum, d.interval),
                                                            d.defaultValue,
                                                            juce::AudioParameterFloatAttributes()
                                                                .withStringFromValueFunction (frequencyText)
                                                                .withValueFromStringFunction (frequencyFromText));

    const juce::NormalisableRange<float> range { d.minimum, d.maximum, d.interval };
    return std::make_unique<juce::AudioParameterFloat> (id, d.name, range, d.defaultValue,
                                                        juce::AudioParameterFloatAttributes()
                                                            .withStringFromValueFunction (percentText));
}
}   // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& definition : kov::params::all)
        layout.add (makeParameter (definition));
    return layout;
}
}   // namespace Params

//==============================================================================
VelmoraProcessor::VelmoraProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", Params::createLayout())
{
    namespace P = kov::params;
    for (auto [value, id] : { std::pair { &depthParam, P::depth },
                              { &sensParam, P::sens },
                              { &sharpnessParam, P::sharpness },
                              { &mixParam, P::mix },
                              { &deltaParam, P::delta },
                              { &bypassParam, P::bypass },
                              { &detectorParam, P::detector },
                              { &lowParam, P::low },
                              { &highParam, P::high } })
    {
        value->raw = apvts.getRawParameterValue (id);
        value->last = value->raw->load();
    }
    bypassParameter = apvts.getParameter (kov::params::bypass);
}

// The plug-in's own bypass is the host's: hosts show one bypass control, and
// theirs drives the same 10 ms crossfade (a wrapper-made one would skip it).
// Not for LV2, whose wrapper would set this parameter from the host's
// `enabled` port before every block, overriding the editor's button and the
// parameter's own automation; there the port arrives as processBlockBypassed.
juce::AudioProcessorParameter* VelmoraProcessor::getBypassParameter() const
{
    return wrapperType == wrapperType_LV2 ? nullptr : bypassParameter;
}

const juce::String VelmoraProcessor::getName() const { return "KOV VELMORA"; }

void VelmoraProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    block.prepare (sampleRate, getTotalNumOutputChannels(), samplesPerBlock);
}

void VelmoraProcessor::releaseResources() {}

void VelmoraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { process (buffer, false); }

void VelmoraProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

namespace
{
// The largest magnitude among the channels, as the framework's buffers
// measure it (which is also where a NaN gets its meter reading).
float magnitudeOf (const float* const* channels, int numChannels, int numSamples) noexcept
{
    float magnitude = 0.0f;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c], numSamples);
        magnitude = juce::jmax (magnitude,
                                juce::jmax (range.getStart(), -range.getStart(), range.getEnd(), -range.getEnd()));
    }
    return magnitude;
}
}   // namespace

void VelmoraProcessor::process (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();

    for (int channel = ins; channel < outs; ++channel)
        buffer.clear (channel, 0, numSamples);

    kov::BlockProcessor::Settings settings;
    settings.depth = depthParam.read();
    settings.sens = sensParam.read();
    settings.sharpness = sharpnessParam.read();
    settings.mix = mixParam.read();
    settings.delta = deltaParam.read() > 0.5f;
    settings.bypass = bypassParam.read() > 0.5f || hostBypassed;
    settings.detector = detectorParam.read() > 0.5f ? kov::Detector::classic : kov::Detector::adaptive;
    settings.lowHz = lowParam.read();
    settings.highHz = highParam.read();

    float* const* channels = buffer.getArrayOfWritePointers();
    const auto result = block.process (channels, numChannels, outs, numSamples, settings);

    if (! result.processed)
    {
        // The dry copy could not grow for this block: it goes back as it
        // came, with nothing that is not finite or beyond the input limit.
        const float input = magnitudeOf (channels, numChannels, numSamples);
        kov::BlockProcessor::silenceOutOfRange (channels, numChannels, numSamples);
        telemetry.publishPeaks (input, magnitudeOf (channels, numChannels, numSamples));
        return;
    }

    // The meters: the engine's peaks where it saw every channel and wrote the
    // final output. The framework's own measure takes over where it did not,
    // and where a sample was NaN, whose peak it defines its own way.
    const bool engineSawAll = result.engineChannels == numChannels;
    const auto& peaks = result.peaks;
    telemetry.publishPeaks (engineSawAll && ! std::isnan (peaks.input)
                                ? peaks.input
                                : magnitudeOf (block.dryChannels(), numChannels, numSamples),
                            engineSawAll && ! result.bypassMixed && ! std::isnan (peaks.output)
                                ? peaks.output
                                : magnitudeOf (channels, numChannels, numSamples));
    telemetry.publish (engine.readings());
}

double VelmoraProcessor::getTailLengthSeconds() const { return 0.0; }
bool VelmoraProcessor::acceptsMidi() const { return false; }
bool VelmoraProcessor::producesMidi() const { return false; }
bool VelmoraProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VelmoraProcessor::createEditor() { return new VelmoraEditor (*this); }
bool VelmoraProcessor::hasEditor() const { return true; }

//==============================================================================
// Programs: the factory presets, recalled through the host-notifying path.
int VelmoraProcessor::getNumPrograms() { return (int) Presets::getFactoryPresets().size(); }
int VelmoraProcessor::getCurrentProgram() { return currentProgram; }

void VelmoraProcessor::setCurrentProgram (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    currentProgram = index;

    for (const auto& [id, value] : presets[(size_t) index].values)
        if (auto* parameter = apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

const juce::String VelmoraProcessor::getProgramName (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

void VelmoraProcessor::changeProgramName (int, const juce::String&) {}

void VelmoraProcessor::setEditorScale (float scale) noexcept
{
    if (! std::isnan (scale))
        editorScale.store (juce::jlimit (minEditorScale, maxEditorScale, scale));
}

//==============================================================================
// State: the parameter tree as the framework's binary value-tree blob, and
// the window's scale as a property of its root where it is not 1 (so a
// project saved at 100 % holds the same bytes as before windows could be
// sized).
namespace
{
const juce::Identifier editorScaleProperty { "editorScale" };
}

void VelmoraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    if (const auto scale = getEditorScale(); ! kov::exactlyEqual (scale, 1.0f))
        state.setProperty (editorScaleProperty, (double) scale, nullptr);
    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
    stream.flush();
    destData.setSize (stream.getDataSize());
}

void VelmoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto restored = kov::readValueTree (data, (size_t) juce::jmax (sizeInBytes, 0));
    if (! restored.isValid())
        return;

    // The window's scale: a number, limited to its range; anything else, or
    // none, is 1.
    const auto scale = restored.getProperty (editorScaleProperty);
    const bool scaleIsNumber = (scale.isDouble() || scale.isInt() || scale.isInt64()) && std::isfinite ((double) scale);
    editorScale.store (scaleIsNumber ? juce::jlimit (minEditorScale, maxEditorScale, (float) (double) scale) : 1.0f);

    // The state after a restore holds only what the plug-in knows, so that
    // nothing foreign (another root type, unknown children or properties,
    // names that are not valid text, junk values) is carried into the next
    // save: a "PARAMETERS" tree with one "PARAM" child per parameter. The
    // children the restored tree names come first, in its order (where it
    // names one twice, the last, which the tree state would apply last,
    // counts), then the others in ID order with their present values. Each
    // value is the one the parameter takes from it: limited to the range
    // and snapped to its grid; a child without a number in "value" gives the
    // default, as the tree state would. A parameter the tree does not name
    // keeps its present value, except those added since the first release,
    // which take the value that keeps an older project sounding as it did
    // (the classic detector, the full range).
    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters.push_back (ranged);
    std::sort (parameters.begin(), parameters.end(),
               [] (auto* a, auto* b) { return a->getParameterID().compare (b->getParameterID()) < 0; });

    std::vector<std::pair<juce::RangedAudioParameter*, float>> named;
    for (const auto& child : restored)
    {
        auto* parameter = apvts.getParameter (child.getProperty ("id").toString());
        if (parameter == nullptr)
            continue;

        float value = parameter->convertFrom0to1 (parameter->getDefaultValue());
        if (child.hasProperty ("value"))
        {
            const auto given = (float) child.getProperty ("value");
            if (! std::isnan (given))
                value = parameter->convertFrom0to1 (parameter->convertTo0to1 (given));
        }

        named.erase (std::remove_if (named.begin(), named.end(), [&] (const auto& n) { return n.first == parameter; }),
                     named.end());
        named.emplace_back (parameter, value);
    }

    for (auto* parameter : parameters)
        if (std::none_of (named.begin(), named.end(), [&] (const auto& n) { return n.first == parameter; }))
        {
            float value = apvts.getRawParameterValue (parameter->getParameterID())->load();
            for (const auto& definition : kov::params::all)
                if (parameter->getParameterID() == definition.id &&
                    ! kov::exactlyEqual (definition.unnamedValue, kov::params::keepPresentValue))
                    value = definition.unnamedValue;
            named.emplace_back (parameter, value);
        }

    juce::ValueTree clean { "PARAMETERS" };
    for (const auto& [parameter, value] : named)
        clean.appendChild ({ "PARAM", { { "id", parameter->getParameterID() }, { "value", value } } }, nullptr);

    apvts.replaceState (clean);

    // The tree state tells the host of the values that changed. An LV2 host
    // keeps no values of its own for the plug-in's parameters: it shows what
    // the plug-in announces, so after a restore it hears of every one, or a
    // host that has just reopened a project shows nothing for the values the
    // restore left as they were. Other formats' hosts hold the values they
    // show, and hear of changes only.
    if (wrapperType == wrapperType_LV2)
        for (auto* parameter : parameters)
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

bool VelmoraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VelmoraProcessor(); }
