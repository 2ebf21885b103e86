// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BlockProcessor.h"
#include "ResonanceSuppressor.h"
#include "Telemetry.h"

#include <atomic>
#include <cmath>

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

    // What the plug-in shows of its work: the band display's and the
    // meters' values, written by the audio thread, read from any thread.
    const kov::Telemetry& getTelemetry() const noexcept { return telemetry; }

    // Read access to the engine, for the tests that look inside.
    const kov::ResonanceSuppressor& getEngine() const noexcept { return engine; }

    // Whether the engine may run the fastest kernels this processor has (as
    // it does unless told), or only the baseline its kind of processor runs;
    // for the tests and benchmarks that compare the two. Call while audio
    // is stopped.
    void setWideKernelsAllowed (bool allowed) noexcept { engine.setWideKernelsAllowed (allowed); }

    // The window's size as a scale of 800 x 500, from minEditorScale to
    // maxEditorScale. It travels with the project: saved beside the
    // parameters (not as one, so hosts neither automate it nor list it),
    // and a project that does not hold it opens at 1. Any thread.
    static constexpr float minEditorScale = 0.75f, maxEditorScale = 2.0f;
    float getEditorScale() const noexcept { return editorScale.load(); }
    // Limited to the range; a value that is not a number leaves it as it is.
    void setEditorScale (float scale) noexcept;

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

    // The engine and, around it, the block's arithmetic: dry copy, mix and
    // bypass.
    kov::ResonanceSuppressor engine;
    kov::BlockProcessor block { engine };
    // What the window and the renderer show, published once per block.
    kov::Telemetry telemetry;
    int currentProgram = 0;
    std::atomic<float> editorScale { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraProcessor)
};
