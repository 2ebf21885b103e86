#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ResonanceSuppressor.h"

#include <atomic>

// Peaks published once per block for the level meters (linear, 1.0 = full
// scale). Written on the audio thread, read by the editor without a lock.
struct MeterLevels
{
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
};

namespace Params
{
// The six parameters in host order: depth, sens, sharpness, mix, delta, bypass.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace Params

class VelmoraProcessor : public juce::AudioProcessor
{
public:
    VelmoraProcessor();
    ~VelmoraProcessor() override = default;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

private:
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* sensParam = nullptr;
    std::atomic<float>* sharpnessParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* deltaParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;

public:
    // Read by the editor's spectrum view and meters; written only by the
    // audio thread (and by prepareToPlay).
    kov::ResonanceSuppressor suppressor;
    MeterLevels meterLevels;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassRamp;
    juce::AudioBuffer<float> dryBuffer;
    int currentProgram = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraProcessor)
};
