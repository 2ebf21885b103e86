// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BlockProcessor.h"
#include "ResonanceSuppressor.h"

#include <atomic>
#include <cmath>

// Peaks published once per block for the level meters (linear, 1.0 = full
// scale). Written on the audio thread, read by the editor without a lock.
struct MeterLevels
{
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
};

namespace Params
{
// The parameters in host order: depth, sens, sharpness, mix, delta, bypass,
// detector, low, high.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
}   // namespace Params

class VelmoraProcessor : public juce::AudioProcessor
{
public:
    VelmoraProcessor();
    ~VelmoraProcessor() override = default;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    juce::AudioProcessorParameter* getBypassParameter() const override;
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
    // One block of the audio callback; `hostBypassed` when the host's own
    // bypass reaches the processor as a call of processBlockBypassed.
    void process (juce::AudioBuffer<float>&, bool hostBypassed);

    // A raw parameter value as the audio thread takes it: a value that is not
    // finite (a host can send NaN) leaves the last finite one in force.
    struct FiniteValue
    {
        std::atomic<float>* raw = nullptr;
        float last = 0.0f;

        float read() noexcept
        {
            const float value = raw->load (std::memory_order_relaxed);
            if (std::isfinite (value))
                last = value;
            return last;
        }
    };

    FiniteValue depthParam, sensParam, sharpnessParam, mixParam, deltaParam, bypassParam, detectorParam, lowParam,
        highParam;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

public:
    // Read by the editor's spectrum view and meters; written only by the
    // audio thread (and by prepareToPlay).
    kov::ResonanceSuppressor suppressor;
    MeterLevels meterLevels;

private:
    // The block's arithmetic around the engine: dry copy, mix and bypass.
    kov::BlockProcessor block { suppressor };
    int currentProgram = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraProcessor)
};
