#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "Presets.h"
#include "StateReader.h"

#include <cmath>

//==============================================================================
namespace Params
{
namespace
{
// Whole percent, truncated: 99.9 shows as "99%", never as a rounded "100%".
juce::String percentText (float value, int /*maximumLength*/)
{
    return juce::String ((int) value) + "%";
}

std::unique_ptr<juce::AudioParameterFloat> percentParameter (const char* id, const char* name, float defaultValue)
{
    const juce::NormalisableRange<float> range { 0.0f, 100.0f, 0.1f };
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                                        juce::AudioParameterFloatAttributes().withStringFromValueFunction (percentText));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (percentParameter ("depth", "Depth", 55.0f));
    layout.add (percentParameter ("sens", "Sensitivity", 50.0f));
    layout.add (percentParameter ("sharpness", "Sharpness", 55.0f));
    layout.add (percentParameter ("mix", "Mix", 100.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "delta", 1 }, "Delta Listen", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    return layout;
}
} // namespace Params

//==============================================================================
VelmoraProcessor::VelmoraProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", Params::createLayout())
{
    depthParam = apvts.getRawParameterValue ("depth");
    sensParam = apvts.getRawParameterValue ("sens");
    sharpnessParam = apvts.getRawParameterValue ("sharpness");
    mixParam = apvts.getRawParameterValue ("mix");
    deltaParam = apvts.getRawParameterValue ("delta");
    bypassParam = apvts.getRawParameterValue ("bypass");
}

const juce::String VelmoraProcessor::getName() const { return "KOV VELMORA"; }

void VelmoraProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    suppressor.prepare (sampleRate, (std::size_t) juce::jmin (getTotalNumOutputChannels(), 2));
    bypassRamp.reset (sampleRate, 0.01);
    dryBuffer.setSize (getTotalNumOutputChannels(), samplesPerBlock);
}

void VelmoraProcessor::releaseResources() {}

void VelmoraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();

    for (int channel = ins; channel < outs; ++channel)
        buffer.clear (channel, 0, numSamples);

    suppressor.setParameters (depthParam->load(), sensParam->load(), sharpnessParam->load(), mixParam->load());
    const bool deltaOn = deltaParam->load() > 0.5f;
    const bool bypassOn = bypassParam->load() > 0.5f;

    bypassRamp.setTargetValue (bypassOn ? 1.0f : 0.0f);

    // The dry copy grows on the audio thread only when a block outgrows it.
    // If that allocation fails, the block goes back as it came.
    try
    {
        dryBuffer.makeCopyOf (buffer, true);
    }
    catch (...)
    {
        // The failed grow has freed the old memory but still claims it:
        // start the dry copy afresh so the next block allocates again.
        dryBuffer = juce::AudioBuffer<float>();
        const float peak = buffer.getMagnitude (0, numSamples);
        meterLevels.inputPeak.store (peak, std::memory_order_relaxed);
        meterLevels.outputPeak.store (peak, std::memory_order_relaxed);
        return;
    }

    // Analysis feed, band filters and mix (or delta), for the channels the
    // engine was prepared for; any others keep what the clearing above left.
    const int n = juce::jmin ((int) suppressor.getNumChannels(), outs);
    float* const* channels = buffer.getArrayOfWritePointers();
    const auto peaks = suppressor.process (channels, (std::size_t) n, numSamples, deltaOn);
    const bool bypassMixes = (bypassOn || bypassRamp.isSmoothing()) && numSamples > 0;

    if (bypassMixes)
    {
        const float* const* dry = dryBuffer.getArrayOfReadPointers();

        for (int i = 0; i < numSamples; ++i)
        {
            const float v = bypassRamp.getNextValue();
            for (int c = 0; c < outs; ++c)
                channels[c][i] = dry[c][i] * v + channels[c][i] * (1.0f - v);
        }
    }

    // The meters: the engine's peaks where it saw every channel and wrote the
    // final output. The framework's own measure takes over where it did not,
    // and where a sample was NaN, whose peak it defines its own way.
    const bool engineSawAll = n == buffer.getNumChannels();
    meterLevels.inputPeak.store (engineSawAll && ! std::isnan (peaks.input) ? peaks.input
                                                                           : dryBuffer.getMagnitude (0, numSamples),
                                 std::memory_order_relaxed);
    meterLevels.outputPeak.store (engineSawAll && ! bypassMixes && ! std::isnan (peaks.output)
                                      ? peaks.output
                                      : buffer.getMagnitude (0, numSamples),
                                  std::memory_order_relaxed);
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
    if (index < 0 || index >= getNumPrograms())
        return;

    currentProgram = index;

    const auto& presets = Presets::getFactoryPresets();
    if ((size_t) index >= presets.size())
        return;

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

//==============================================================================
// State: the parameter tree as the framework's binary value-tree blob.
void VelmoraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
    stream.flush();
    destData.setSize (stream.getDataSize());
}

void VelmoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = kov::readValueTree (data, (size_t) juce::jmax (sizeInBytes, 0));
    if (! tree.isValid())
        return;

    // The tree state would reset a parameter that no child names to its
    // default, and would let a value that is not a number through. Name every
    // parameter (the missing ones after the tree's children, in ID order, with
    // their current values) and drop values that are not numbers, so that
    // those parameters take their defaults.
    juce::StringArray ids;
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ids.add (ranged->getParameterID());
    ids.sort (false);

    juce::StringArray named;
    for (auto child : tree)
    {
        const auto id = child.getProperty ("id").toString();
        if (! ids.contains (id))
            continue;

        named.addIfNotAlreadyThere (id);
        if (child.hasProperty ("value") && std::isnan ((float) child.getProperty ("value")))
            child.removeProperty ("value", nullptr);
    }

    for (const auto& id : ids)
        if (! named.contains (id))
            tree.appendChild ({ "PARAM", { { "id", id }, { "value", apvts.getRawParameterValue (id)->load() } } }, nullptr);

    apvts.replaceState (tree);
}

bool VelmoraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraProcessor();
}
