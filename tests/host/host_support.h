// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Loading the built plug-in bundles through JUCE's own hosting classes, as a
// DAW would load them.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace velmora_host
{
constexpr double twoPi = 6.283185307179586476925286766559;

inline juce::File vst3Bundle()
{
    // The binary lives in <name>.vst3/Contents/<arch>/; hosts are given the bundle.
    auto file = juce::File (VELMORA_VST3_BINARY);
    while (file.exists() && ! file.hasFileExtension ("vst3"))
        file = file.getParentDirectory();
    return file;
}

inline std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format,
                                                               const juce::String& fileOrId, double rate = 48000.0,
                                                               int blockSize = 512)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, fileOrId);
    if (types.isEmpty())
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

struct Vst3 : ::testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int blockSize = 512)
    {
        auto instance = instantiate (format, vst3Bundle().getFullPathName(), rate, blockSize);
        EXPECT_NE (instance, nullptr) << "could not load " << vst3Bundle().getFullPathName();
        return instance;
    }

    juce::VST3PluginFormat format;
};

struct Lv2 : ::testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int blockSize = 512)
    {
        // LV2 hosts find bundles through an absolute search path.
        const auto bundle = juce::File (VELMORA_LV2_BUNDLE);
        const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (
                                                            bundle.getParentDirectory().getFullPathName()),
                                                        true, false);
        EXPECT_TRUE (uris.contains (VELMORA_LV2_URI)) << uris.joinIntoString (", ");
        auto instance = instantiate (format, VELMORA_LV2_URI, rate, blockSize);
        EXPECT_NE (instance, nullptr);
        return instance;
    }

    juce::LV2PluginFormat format;
};

inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// Runs `audio` through in place, in blocks of `blockSize`.
inline void process (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int len = std::min (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, len);
        plugin.processBlock (block, midi);
    }
}
}   // namespace velmora_host
