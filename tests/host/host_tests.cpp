// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The built plug-in bundles, loaded by JUCE's own hosting classes as a DAW
// would load them: what a host sees, and what it hears.
#include "host_support.h"

#include <cmath>
#include <random>

namespace
{
using namespace velmora_host;

struct ParameterRow
{
    const char* name;
    float defaultValue;   // normalised
    const char* defaultText;
};

const ParameterRow expectedParameters[] = {
    { "Depth", 0.55f, "55%" }, { "Sensitivity", 0.5f, "50%" },  { "Sharpness", 0.55f, "55%" },
    { "Mix", 1.0f, "100%" },   { "Delta Listen", 0.0f, "Off" }, { "Bypass", 0.0f, "Off" },
};

bool acceptsPair (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return plugin.checkBusesLayoutSupported (layout);
}

// What any host sees of the plug-in, whatever the format.
void expectHostView (juce::AudioPluginInstance& plugin)
{
    EXPECT_EQ (plugin.getName(), "KOV VELMORA");
    EXPECT_EQ (plugin.getLatencySamples(), 0);
    EXPECT_FALSE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());
    EXPECT_TRUE (acceptsPair (plugin, juce::AudioChannelSet::stereo()));

    for (const auto& row : expectedParameters)
    {
        SCOPED_TRACE (row.name);
        auto* p = parameterNamed (plugin, row.name);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->getDefaultValue(), row.defaultValue, 1e-6f);
        EXPECT_NEAR (p->getValue(), row.defaultValue, 1e-6f);
        EXPECT_EQ (p->getLabel(), "");
    }
}

// Hosts that ask the plug-in for value texts get ours.
void expectValueTexts (juce::AudioPluginInstance& plugin)
{
    for (const auto& row : expectedParameters)
        EXPECT_EQ (parameterNamed (plugin, row.name)->getCurrentValueAsText(), row.defaultText) << row.name;
    EXPECT_EQ (parameterNamed (plugin, "Depth")->getText (0.999f, 100), "99%");
}

juce::AudioBuffer<float> noiseWithTone (double rate, int length, double toneHz, float toneAmp)
{
    juce::AudioBuffer<float> buffer (2, length);
    std::mt19937 rng (42);
    std::normal_distribution<float> dist (0.0f, 0.02f);
    for (int i = 0; i < length; ++i)
    {
        const auto tone = toneAmp * (float) std::sin (twoPi * toneHz * i / rate);
        buffer.setSample (0, i, dist (rng) + tone);
        buffer.setSample (1, i, dist (rng) + tone);
    }
    return buffer;
}

// Power of channel 0 over [from, end) at the given frequencies (Goertzel).
double power (const juce::AudioBuffer<float>& audio, int from, double rate, const std::vector<double>& freqs)
{
    double total = 0.0;
    for (const double f : freqs)
    {
        const double coeff = 2.0 * std::cos (twoPi * f / rate);
        double s1 = 0.0, s2 = 0.0;
        for (int i = from; i < audio.getNumSamples(); ++i)
        {
            const double s = audio.getSample (0, i) + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        total += s1 * s1 + s2 * s2 - coeff * s1 * s2;
    }
    return total;
}

}   // namespace

//==============================================================================
TEST_F (Vst3, HostSeesNameParametersLatencyAndLayouts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    expectHostView (*plugin);
    expectValueTexts (*plugin);

    // VST3 hosts see the parameters in our order (the wrapper may append
    // its own host bypass and program parameters after them), and may ask
    // for a mono pair.
    ASSERT_GE (plugin->getParameters().size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (plugin->getParameters()[i]->getName (100), expectedParameters[i].name);
    EXPECT_TRUE (acceptsPair (*plugin, juce::AudioChannelSet::mono()));
    EXPECT_FALSE (acceptsPair (*plugin, juce::AudioChannelSet::quadraphonic()));
}

// LV2 hosts list the parameters in an order of their own, format the values
// themselves from the declared ranges, and see the fixed stereo ports.
TEST_F (Lv2, HostSeesNameParametersLatencyAndLayouts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    expectHostView (*plugin);
}

TEST_F (Vst3, ALoudResonanceIsCutAndTheRestLeftAlone)
{
    const double rate = 48000.0;
    const int blockSize = 512;
    const double toneHz = 160.0 * std::pow (87.5, 9.0 / 21.0);   // band 9's centre
    const auto input = noiseWithTone (rate, (int) rate * 4, toneHz, 0.5f);

    auto plugin = load (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (rate, blockSize);
    auto output = input;
    process (*plugin, output, blockSize);

    const int from = (int) rate;   // after a second of settling
    const double toneCutDb = 10.0 * std::log10 (power (output, from, rate, { toneHz }) /
                                                power (input, from, rate, { toneHz }));
    EXPECT_LT (toneCutDb, -6.0);

    std::vector<double> farBand;   // around band 19's centre, ~9.2 kHz
    for (int k = 0; k < 40; ++k)
        farBand.push_back (8800.0 + 20.0 * k);
    const double farChangeDb = 10.0 *
                               std::log10 (power (output, from, rate, farBand) / power (input, from, rate, farBand));
    EXPECT_LT (std::abs (farChangeDb), 1.0);
    plugin->releaseResources();
}

TEST_F (Vst3, DeltaIsWhatTheNormalOutputRemoves)
{
    const double rate = 48000.0;
    const int blockSize = 256;
    const auto input = noiseWithTone (rate, (int) rate * 2, 2000.0, 0.4f);

    auto normal = load (rate, blockSize);
    auto delta = load (rate, blockSize);
    ASSERT_TRUE (normal != nullptr && delta != nullptr);
    auto* deltaParam = parameterNamed (*delta, "Delta Listen");
    ASSERT_NE (deltaParam, nullptr);
    deltaParam->setValueNotifyingHost (1.0f);

    for (auto* p : { normal.get(), delta.get() })
        p->prepareToPlay (rate, blockSize);

    auto wet = input, removed = input;
    process (*normal, wet, blockSize);
    process (*delta, removed, blockSize);

    double maxError = 0.0, maxRemoved = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const float expected = input.getSample (c, i) - wet.getSample (c, i);
            maxError = std::max (maxError, (double) std::abs (removed.getSample (c, i) - expected));
            maxRemoved = std::max (maxRemoved, (double) std::abs (removed.getSample (c, i)));
        }
    EXPECT_LT (maxError, 1e-6);
    EXPECT_GT (maxRemoved, 0.05);   // something was removed at all
}

TEST_F (Vst3, ListsTheFactoryProgramsAndRecallsOne)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), 5);
    const char* names[] = { "Vocal De-Harsh", "Gentle Polish", "Tame Cymbals", "Mix Clarify", "Surgical" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (plugin->getProgramName (i), names[i]);

    // The program change travels through the wrapper's program parameter;
    // the recalled values reach this host through the plug-in's state.
    plugin->setCurrentProgram (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (plugin->getCurrentProgram(), 2);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto reloaded = load();
    ASSERT_NE (reloaded, nullptr);
    reloaded->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (parameterNamed (*reloaded, "Depth")->getCurrentValueAsText(), "70%");
    EXPECT_EQ (parameterNamed (*reloaded, "Sensitivity")->getCurrentValueAsText(), "60%");
    EXPECT_EQ (parameterNamed (*reloaded, "Sharpness")->getCurrentValueAsText(), "75%");
    EXPECT_EQ (parameterNamed (*reloaded, "Mix")->getCurrentValueAsText(), "90%");
    EXPECT_EQ (parameterNamed (*reloaded, "Bypass")->getCurrentValueAsText(), "Off");
}

TEST_F (Vst3, StateSavedFromOneInstanceRestoresIntoAnother)
{
    auto first = load();
    auto second = load();
    ASSERT_TRUE (first != nullptr && second != nullptr);

    const std::pair<const char*, float> settings[] = {
        { "Depth", 0.123f }, { "Sensitivity", 0.9f }, { "Sharpness", 0.05f }, { "Mix", 0.5f }, { "Bypass", 1.0f },
    };
    for (const auto& [name, value] : settings)
        parameterNamed (*first, name)->setValueNotifyingHost (value);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (second->getParameters()[i]->getCurrentValueAsText(),
                   first->getParameters()[i]->getCurrentValueAsText())
            << first->getParameters()[i]->getName (100);
    EXPECT_NEAR (parameterNamed (*second, "Depth")->getValue(), 0.123f, 0.001f);
}
