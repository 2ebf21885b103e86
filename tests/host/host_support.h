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

// Each fixture also says how its format's hosts put a frequency (Low and
// High, in Hz) on their 0 to 1 scale: VST3 hosts use the plug-in's own
// logarithmic mapping, LV2 hosts map linearly between the minimum and the
// maximum the bundle declares. The detector's two values are 0 and 1 in
// both.
struct Vst3 : ::testing::Test
{
    static constexpr bool isLv2 = false;

    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int blockSize = 512)
    {
        auto instance = instantiate (format, vst3Bundle().getFullPathName(), rate, blockSize);
        EXPECT_NE (instance, nullptr) << "could not load " << vst3Bundle().getFullPathName();
        return instance;
    }

    static float normalisedHz (float hz) { return std::log (hz / 20.0f) / std::log (1000.0f); }
    static float hzOf (float normalised) { return 20.0f * std::pow (1000.0f, normalised); }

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

    static constexpr bool isLv2 = true;
    static float normalisedHz (float hz) { return (hz - 20.0f) / 19980.0f; }
    static float hzOf (float normalised) { return 20.0f + normalised * 19980.0f; }

    juce::LV2PluginFormat format;
};

// The parameter a host shows by that name. Where the host adds a bypass of
// its own beside the plug-in's, by the same name (an LV2 host's, from the
// `enabled` port), the plug-in's.
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    juce::AudioProcessorParameter* found = nullptr;
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name && (found == nullptr || found == plugin.getBypassParameter()))
            found = p;
    return found;
}

// Sets a parameter as a host's automation would, by name; false if there is
// no such parameter.
inline bool setNamed (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
{
    auto* p = parameterNamed (plugin, name);
    if (p == nullptr)
        return false;
    p->setValueNotifyingHost (normalised);
    return true;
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

// One block of silence: an LV2 host hands the plug-in the values it set with
// the next block's audio, and hears of the plug-in's own changes (after a
// restored state, say) from that block's output, as a VST3 host does at
// once. The plug-in must be prepared for `blockSize`.
inline void settle (juce::AudioPluginInstance& plugin, int blockSize)
{
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    process (plugin, silence, blockSize);
}

//==============================================================================
// The VST3 component state (the plug-in's own blob) as the JUCE host hands
// it to the plug-in, and back.
inline juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock state;
    if (xml != nullptr)
        if (auto* component = xml->getChildByName ("IComponent"))
            state.fromBase64Encoding (component->getAllSubText());
    return state;
}

inline void loadComponentState (juce::AudioPluginInstance& plugin, const void* data, size_t size)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (data, size).toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}
}   // namespace velmora_host
