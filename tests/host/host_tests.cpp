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
    const char* vst3Label;   // the unit a VST3 host shows (LV2 hosts take theirs from the bundle)
};

// In host order: a VST3 host's indices 0 to 8.
const ParameterRow expectedParameters[] = {
    { "Depth", 0.55f, "55%", "" },        { "Sensitivity", 0.5f, "50%", "" },  { "Sharpness", 0.55f, "55%", "" },
    { "Mix", 1.0f, "100%", "" },          { "Delta Listen", 0.0f, "Off", "" }, { "Bypass", 0.0f, "Off", "" },
    { "Detector", 0.0f, "Adaptive", "" }, { "Low", 0.0f, "20 Hz", "" },        { "High", 1.0f, "20.0 kHz", "" },
};

bool acceptsPair (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return plugin.checkBusesLayoutSupported (layout);
}

// What any host sees of the plug-in, whatever the format.
void expectHostView (juce::AudioPluginInstance& plugin, bool lv2)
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
        EXPECT_EQ (p->getLabel(), lv2 ? "" : row.vst3Label);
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

// Two steady resonances in light noise: one at band 9's centre (about
// 1.09 kHz), one at band 17's (about 5.97 kHz).
const double lowToneHz = 160.0 * std::pow (87.5, 9.0 / 21.0);
const double highToneHz = 160.0 * std::pow (87.5, 17.0 / 21.0);

juce::AudioBuffer<float> twoResonances (double rate, int length)
{
    auto buffer = noiseWithTone (rate, length, lowToneHz, 0.3f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.addSample (c, i, 0.3f * (float) std::sin (twoPi * highToneHz * i / rate));
    return buffer;
}

// A dark sound with no resonance at all: noise through a one-pole low-pass
// (about 150 Hz), its spectrum falling smoothly by 6 dB an octave above
// that. Its low bands stand far above the mean of all bands, but not above
// their own surroundings.
juce::AudioBuffer<float> darkNoise (int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    std::mt19937 rng (7);
    std::normal_distribution<float> dist (0.0f, 0.05f);
    float y = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        y = 0.98f * y + dist (rng);
        buffer.setSample (0, i, y);
        buffer.setSample (1, i, y);
    }
    return buffer;
}

// The detector and the focus range, as plain values, set through the host.
struct Focus
{
    float detector;   // 0 Adaptive, 1 Classic
    float lowHz, highHz;
};

// What `focus` makes of `input` in a fresh instance of the format: the
// values set through the host before the first block, as a host restoring
// its automation would.
template <class Format>
juce::AudioBuffer<float> renderWith (Format& format, const Focus& focus, const juce::AudioBuffer<float>& input,
                                     double rate, int blockSize)
{
    auto plugin = format.load (rate, blockSize);
    if (plugin == nullptr)
        return {};
    plugin->enableAllBuses();
    plugin->prepareToPlay (rate, blockSize);
    EXPECT_TRUE (setNamed (*plugin, "Detector", focus.detector));
    EXPECT_TRUE (setNamed (*plugin, "Low", Format::normalisedHz (focus.lowHz)));
    EXPECT_TRUE (setNamed (*plugin, "High", Format::normalisedHz (focus.highHz)));
    auto output = input;
    process (*plugin, output, blockSize);
    plugin->releaseResources();
    return output;
}

// Each resonance is cut by either detector while its band lies in the focus
// range, and left as it is once the range excludes it. On the dark noise
// the detectors part: the classic one, comparing each band with the mean of
// all, cuts the loud low bands; the adaptive one, comparing each with its
// surroundings, finds nothing to cut.
template <class Format>
void expectTheFocusRangeAndDetectorSteerTheCut (Format& format)
{
    const double rate = 48000.0;
    const int blockSize = 512;
    const int length = (int) rate * 3, from = (int) rate;   // measured after a second of settling
    const auto resonances = twoResonances (rate, length);
    const auto dark = darkNoise (length);

    // Where the change is measured: a resonance's own frequency, or 20
    // frequencies across bands 1 and 2 (190 to 248 Hz) of the dark noise.
    const std::vector<double> lowTone { lowToneHz }, highTone { highToneHz };
    std::vector<double> darkLowBands;
    for (int k = 0; k < 20; ++k)
        darkLowBands.push_back (190.0 + 3.0 * k);

    struct Probe
    {
        const std::vector<double>* frequencies;
        bool cut;   // by more than 6 dB; otherwise changed by less than 0.5 dB
    };
    struct Case
    {
        const char* name;
        const juce::AudioBuffer<float>* input;
        Focus focus;
        std::vector<Probe> probes;
    };
    const auto* twoTones = &resonances;
    // clang-format off
    const Case cases[] = {
        { "resonances, Adaptive, the whole range",       twoTones, { 0, 20, 20000 },   { { &lowTone, true },  { &highTone, true } } },
        { "resonances, Classic, the whole range",        twoTones, { 1, 20, 20000 },   { { &lowTone, true },  { &highTone, true } } },
        { "resonances, Adaptive, from 2 kHz up",         twoTones, { 0, 2000, 20000 }, { { &lowTone, false }, { &highTone, true } } },
        { "resonances, Classic, from 2 kHz up",          twoTones, { 1, 2000, 20000 }, { { &lowTone, false }, { &highTone, true } } },
        { "resonances, Adaptive, up to 2 kHz",           twoTones, { 0, 20, 2000 },    { { &lowTone, true },  { &highTone, false } } },
        { "resonances, Classic, up to 2 kHz",            twoTones, { 1, 20, 2000 },    { { &lowTone, true },  { &highTone, false } } },
        { "resonances, Classic, Low above High",         twoTones, { 1, 2000, 20 },    { { &lowTone, true },  { &highTone, false } } },
        { "resonances, Classic, around the lower one",   twoTones, { 1, 800, 1500 },   { { &lowTone, true },  { &highTone, false } } },
        { "resonances, Adaptive, between the two",       twoTones, { 0, 1500, 4000 },  { { &lowTone, false }, { &highTone, false } } },
        { "dark noise, Adaptive, the whole range",       &dark,    { 0, 20, 20000 },   { { &darkLowBands, false } } },
        { "dark noise, Classic, the whole range",        &dark,    { 1, 20, 20000 },   { { &darkLowBands, true } } },
        { "dark noise, Classic, from 1 kHz up",          &dark,    { 1, 1000, 20000 }, { { &darkLowBands, false } } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = renderWith (format, c.focus, *c.input, rate, blockSize);
        ASSERT_EQ (output.getNumSamples(), length);
        for (const auto& probe : c.probes)
        {
            const double db = 10.0 * std::log10 (power (output, from, rate, *probe.frequencies) /
                                                 power (*c.input, from, rate, *probe.frequencies));
            if (probe.cut)
                EXPECT_LT (db, -6.0) << probe.frequencies->front() << " Hz";
            else
                EXPECT_LT (std::abs (db), 0.5) << probe.frequencies->front() << " Hz";
        }
    }
}

}   // namespace

//==============================================================================
TEST_F (Vst3, HostSeesNameParametersLatencyAndLayouts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    expectHostView (*plugin, isLv2);
    expectValueTexts (*plugin);

    // VST3 hosts see the parameters in our order (the wrapper may append
    // its own host bypass and program parameters after them), and may ask
    // for a mono pair. The parameters' VST3 numbers, by which projects and
    // automation name them, come from the IDs alone, so no parameter added
    // later moves one.
    const char* const ids[] = { "depth", "sens", "sharpness", "mix", "delta", "bypass", "detector", "low", "high" };
    ASSERT_GE (plugin->getParameters().size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (plugin->getParameters()[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), expectedParameters[i].name);
        EXPECT_EQ (p->getParameterID(), juce::String ((uint32_t) juce::String (ids[i]).hashCode() & 0x7fffffffu))
            << ids[i];
    }
    EXPECT_TRUE (acceptsPair (*plugin, juce::AudioChannelSet::mono()));
    EXPECT_FALSE (acceptsPair (*plugin, juce::AudioChannelSet::quadraphonic()));
}

// A VST3 host shows the detector by its choices and the range in Hz or kHz
// to three figures, and reads typed text back the same way. The two choices
// are the two ends of the host's scale; a frequency sits on a logarithmic
// one.
TEST_F (Vst3, DetectorAndRangeTextsBothWays)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* detector = parameterNamed (*plugin, "Detector");
    ASSERT_NE (detector, nullptr);
    EXPECT_EQ (detector->getNumSteps(), 2);
    EXPECT_TRUE (detector->isDiscrete());

    struct TextRow
    {
        const char* name;
        float normalised;
        const char* text;
    };
    // clang-format off
    const TextRow rows[] = {
        { "Detector", 0.0f, "Adaptive" },          { "Detector", 0.4f, "Adaptive" },
        { "Detector", 0.6f, "Classic" },           { "Detector", 1.0f, "Classic" },
        { "Low", 0.0f, "20 Hz" },                  { "Low", normalisedHz (160.0f), "160 Hz" },
        { "Low", normalisedHz (999.0f), "999 Hz" }, { "Low", normalisedHz (1000.0f), "1.00 kHz" },
        { "Low", normalisedHz (1250.0f), "1.25 kHz" }, { "High", normalisedHz (9990.0f), "9.99 kHz" },
        { "High", normalisedHz (10000.0f), "10.0 kHz" }, { "High", 1.0f, "20.0 kHz" },
        { "High", 0.5f, "632 Hz" },                 // the middle of the scale: 20 Hz x sqrt (1000)
    };
    // clang-format on
    for (const auto& row : rows)
        EXPECT_EQ (parameterNamed (*plugin, row.name)->getText (row.normalised, 100), row.text)
            << row.name << " at " << row.normalised;

    struct ParseRow
    {
        const char* name;
        const char* text;
        float normalised;
    };
    const ParseRow parses[] = {
        { "Detector", "Classic", 1.0f },
        { "Detector", "Adaptive", 0.0f },
        { "Low", "300", normalisedHz (300.0f) },
        { "Low", "1.25 kHz", normalisedHz (1250.0f) },
        { "High", "8k", normalisedHz (8000.0f) },
        { "High", "99999", 1.0f },
        { "Low", "5 Hz", 0.0f },
    };
    for (const auto& row : parses)
        EXPECT_NEAR (parameterNamed (*plugin, row.name)->getValueForText (row.text), row.normalised, 1.0e-5f)
            << row.name << " from " << row.text;
}

// LV2 hosts list the parameters in an order of their own, format the values
// themselves from the declared ranges, and see the fixed stereo ports. The
// detector reaches them as a whole number from 0 to 1, the range as a
// continuous value over 20 Hz to 20 kHz; each parameter is known by its
// property URI, which names its ID.
TEST_F (Lv2, HostSeesNameParametersLatencyAndLayouts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    expectHostView (*plugin, isLv2);

    const std::pair<const char*, const char*> ids[] = { { "Detector", "detector" },
                                                        { "Low", "low" },
                                                        { "High", "high" } };
    for (const auto& [name, id] : ids)
    {
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameterNamed (*plugin, name));
        ASSERT_NE (p, nullptr) << name;
        EXPECT_TRUE (p->getParameterID().endsWith (VELMORA_LV2_URI ":" + juce::String (id))) << p->getParameterID();
        EXPECT_TRUE (p->isAutomatable()) << name;
    }

    auto* detector = parameterNamed (*plugin, "Detector");
    EXPECT_TRUE (detector->isDiscrete());
    EXPECT_FALSE (detector->isBoolean());
    EXPECT_EQ (detector->getNumSteps(), 2);
    for (const auto* name : { "Low", "High" })
    {
        auto* p = parameterNamed (*plugin, name);
        EXPECT_FALSE (p->isDiscrete()) << name;
        EXPECT_EQ (p->getText (normalisedHz (300.0f), 100).getFloatValue(), 300.0f) << name;
    }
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

TEST_F (Vst3, TheFocusRangeAndDetectorSteerTheCut) { expectTheFocusRangeAndDetectorSteerTheCut (*this); }
TEST_F (Lv2, TheFocusRangeAndDetectorSteerTheCut) { expectTheFocusRangeAndDetectorSteerTheCut (*this); }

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

namespace
{
// Every parameter away from its default, set through the host; the state
// the host then saves restores them all in a fresh instance, which hands
// them back to the host.
template <class Format>
void expectStateSavedFromOneInstanceRestoresIntoAnother (Format& format)
{
    constexpr int blockSize = 512;
    auto first = format.load (48000.0, blockSize);
    auto second = format.load (48000.0, blockSize);
    ASSERT_TRUE (first != nullptr && second != nullptr);
    for (auto* p : { first.get(), second.get() })
        p->prepareToPlay (48000.0, blockSize);

    const std::pair<const char*, float> settings[] = {
        { "Depth", 0.123f },
        { "Sensitivity", 0.9f },
        { "Sharpness", 0.05f },
        { "Mix", 0.5f },
        { "Bypass", 1.0f },
        { "Detector", 1.0f },
        { "Low", Format::normalisedHz (300.0f) },
        { "High", Format::normalisedHz (8000.0f) },
    };
    for (const auto& [name, value] : settings)
        ASSERT_TRUE (setNamed (*first, name, value)) << name;
    settle (*first, blockSize);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());
    settle (*second, blockSize);

    for (const auto& row : expectedParameters)
        EXPECT_EQ (parameterNamed (*second, row.name)->getCurrentValueAsText(),
                   parameterNamed (*first, row.name)->getCurrentValueAsText())
            << row.name;
    EXPECT_NEAR (parameterNamed (*second, "Depth")->getValue(), 0.123f, 0.001f);
    EXPECT_EQ (parameterNamed (*second, "Detector")->getValue(), 1.0f);
    EXPECT_NEAR (Format::hzOf (parameterNamed (*second, "Low")->getValue()), 300.0f, 0.01f);
    EXPECT_NEAR (Format::hzOf (parameterNamed (*second, "High")->getValue()), 8000.0f, 0.1f);
    EXPECT_EQ (parameterNamed (*second, "Delta Listen")->getValue(), 0.0f);
}
}   // namespace

TEST_F (Vst3, StateSavedFromOneInstanceRestoresIntoAnother)
{
    expectStateSavedFromOneInstanceRestoresIntoAnother (*this);
}

TEST_F (Lv2, StateSavedFromOneInstanceRestoresIntoAnother)
{
    expectStateSavedFromOneInstanceRestoresIntoAnother (*this);
}
