/*
 * Declares the processor's window, which keeps a reference to the processor it was built for, so
 * that processor must outlive the window.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VelmoraProcessor;

// Placeholder window until the real editor lands.
class VelmoraEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelmoraEditor (VelmoraProcessor& p);
    ~VelmoraEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    VelmoraProcessor& processorRef;
};
