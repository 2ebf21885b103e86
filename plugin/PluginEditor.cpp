/*
 * Gives the processor a window that only fills its fixed 800 by 500 area with one dark colour.
 */
#include "PluginEditor.h"

#include "PluginProcessor.h"

VelmoraEditor::VelmoraEditor (VelmoraProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    setSize (800, 500);
}

VelmoraEditor::~VelmoraEditor() = default;

void VelmoraEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0c0c0e));
}

void VelmoraEditor::resized() {}
