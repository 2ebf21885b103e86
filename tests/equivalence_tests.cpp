// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in's processBlock against the straightforward per-sample form of
// the same arithmetic: identical output samples, peaks and display values
// for every signal, rate, layout, block size and parameter change.
#include "PluginProcessor.h"
#include "ReferenceProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

enum class Signal
{
    noise,
    switchingResonances,
    sweep,
    silence,
    nanBursts,
    extremes
};

const char* name (Signal s)
{
    switch (s)
    {
        case Signal::noise: return "noise";
        case Signal::switchingResonances: return "switching resonances";
        case Signal::sweep: return "sweep";
        case Signal::silence: return "silence";
        case Signal::nanBursts: return "NaN and infinity bursts";
        case Signal::extremes: return "bursts at the edge of the float range";
    }
    return "";
}

juce::AudioBuffer<float> make (Signal kind, int channels, int length, double rate)
{
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    double phase = 0.0;

    for (int i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
        {
            float x = 0.0f;
            switch (kind)
            {
                case Signal::noise: x = dist (rng); break;
                case Signal::switchingResonances:
                {
                    const bool first = (i / 3000) % 2 == 0;
                    const double hz = first ? 1664.8 : 4000.0 + 300.0 * c;
                    x = 0.05f * dist (rng) + 0.6f * (float) std::sin (twoPi * hz * i / rate);
                    break;
                }
                case Signal::sweep:
                {
                    if (c == 0)
                        phase += twoPi * (50.0 * std::pow (400.0, (double) i / length)) / rate;
                    x = 0.7f * (float) std::sin (phase + c);
                    break;
                }
                case Signal::silence: break;
                case Signal::nanBursts:
                {
                    x = dist (rng);
                    const int burst = i % 5000;
                    if (burst < 40)
                        x = burst % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                           : (burst % 3 == 1 ? std::numeric_limits<float>::infinity()
                                                             : -std::numeric_limits<float>::infinity());
                    break;
                }
                case Signal::extremes:
                {
                    // 50 ms stretches at the largest float, at 1e38 and
                    // around the filters' input limit, between noise.
                    const float values[] = { std::numeric_limits<float>::max(), -1e38f, kov::maxInputMagnitude,
                                             std::nextafter (kov::maxInputMagnitude, 1e38f), 1e30f };
                    const int stretch = i / 2400;
                    x = stretch % 2 == 0 ? dist (rng)
                                         : values[(size_t) (stretch / 2) % 5] * (i % 2 == 0 ? 1.0f : -1.0f);
                    break;
                }
            }
            buffer.setSample (c, i, x);
        }
    return buffer;
}

bool sameBits (float a, float b)
{
    uint32_t x, y;
    std::memcpy (&x, &a, 4);
    std::memcpy (&y, &b, 4);
    return x == y;
}

// A parameter script: what changes before which block.
void applyScript (int block, kov::ReferenceParameters& p)
{
    switch (block % 23)
    {
        case 3: p.sharpness += 0.1f; break;   // too small to redesign
        case 4: p.sharpness += 0.1f; break;   // now it redesigns
        case 6:
            p.depth = 100.0f;
            p.sens = 100.0f;
            break;
        case 9: p.delta = ! p.delta; break;
        case 11: p.mix = 37.5f; break;
        case 13: p.bypass = ! p.bypass; break;
        case 14: p.bypass = ! p.bypass; break;   // reversed mid-ramp
        case 17:
            p.sharpness = 90.0f;
            p.sens = 20.0f;
            break;
        case 19:
            p.delta = false;
            p.mix = 100.0f;
            break;
        case 21:
            p.sharpness = 10.0f;
            p.depth = 55.0f;
            break;
        default: break;
    }
}

void setPlain (VelmoraProcessor& processor, const char* id, float plain)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// The plug-in reads its parameters through their snapped raw values; the
// reference gets exactly those values.
kov::ReferenceParameters pushToPlugin (VelmoraProcessor& processor, const kov::ReferenceParameters& p)
{
    setPlain (processor, "depth", p.depth);
    setPlain (processor, "sens", p.sens);
    setPlain (processor, "sharpness", p.sharpness);
    setPlain (processor, "mix", p.mix);
    setPlain (processor, "delta", p.delta ? 1.0f : 0.0f);
    setPlain (processor, "bypass", p.bypass ? 1.0f : 0.0f);
    auto raw = [&] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };
    return { raw ("depth"), raw ("sens"), raw ("sharpness"), raw ("mix"), raw ("delta") > 0.5f, raw ("bypass") > 0.5f };
}

struct Case
{
    Signal signal;
    double rate;
    int channels;
    bool wide;   // the widest kernels the processor has; false: the SSE2 baseline
};
}   // namespace

class Equivalence : public ::testing::TestWithParam<Case>
{
};

TEST_P (Equivalence, ProcessBlockMatchesTheStraightforwardFormToTheBit)
{
    const auto [signal, rate, channels, wide] = GetParam();
    const int length = (int) (rate * 0.75);
    const auto input = make (signal, channels, length, rate);
    const int blockSizes[] = { 1, 7, 64, 333, 512, 1000, 4096, 255, 256, 257, 0, 31, 9000 };   // 9000: over 16 hops
    const int preparedBlock = 512;

    VelmoraProcessor plugin;
    plugin.suppressor.setWideKernelsAllowed (wide);
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (plugin.setBusesLayout (layout));
    plugin.setRateAndBufferSizeDetails (rate, preparedBlock);
    plugin.prepareToPlay (rate, preparedBlock);

    kov::ReferenceProcessor reference;
    reference.prepare (rate, channels, preparedBlock);

    kov::ReferenceParameters params;
    juce::MidiBuffer midi;
    int pos = 0;
    for (int block = 0; pos < length; ++block)
    {
        applyScript (block, params);
        const auto applied = pushToPlugin (plugin, params);

        const int size = std::min (blockSizes[block % std::size (blockSizes)], length - pos);
        juce::AudioBuffer<float> mine (channels, size), theirs (channels, size);
        for (int c = 0; c < channels; ++c)
        {
            mine.copyFrom (c, 0, input, c, pos, size);
            theirs.copyFrom (c, 0, input, c, pos, size);
        }

        plugin.processBlock (mine, midi);
        reference.process (theirs, applied);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < size; ++i)
                ASSERT_TRUE (sameBits (mine.getSample (c, i), theirs.getSample (c, i)))
                    << name (signal) << " at " << rate << " Hz, " << channels << " ch, block " << block << " (size "
                    << size << "), channel " << c << ", sample " << pos + i << ": " << mine.getSample (c, i) << " vs "
                    << theirs.getSample (c, i);

        ASSERT_TRUE (sameBits (plugin.meterLevels.inputPeak.load(), reference.inputPeak));
        ASSERT_TRUE (sameBits (plugin.meterLevels.outputPeak.load(), reference.outputPeak));
        for (int b = 0; b < kov::ResonanceSuppressor::numBands; ++b)
        {
            ASSERT_TRUE (
                sameBits (plugin.suppressor.getDisplayLevelDb (b), reference.getEngine().getDisplayLevelDb (b)))
                << b;
            ASSERT_TRUE (sameBits (plugin.suppressor.getDisplayCutDb (b), reference.getEngine().getDisplayCutDb (b)))
                << b;
        }
        pos += size;
    }

    // The filter states too, so the next block would also match.
    for (int b = 0; b < kov::ResonanceSuppressor::numBands; ++b)
        for (size_t c = 0; c < (size_t) channels; ++c)
        {
            const kov::Biquad ours = plugin.suppressor.getFilter (b, c),
                              theirs = reference.getEngine().getFilter (b, c);
            EXPECT_EQ (std::memcmp (&ours, &theirs, sizeof (kov::Biquad)), 0) << b << " " << c;
        }
}

static std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const auto signal : { Signal::noise, Signal::switchingResonances, Signal::sweep, Signal::silence,
                               Signal::nanBursts, Signal::extremes })
        for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const int channels : { 1, 2 })
                for (const bool wide : { true, false })
                    cases.push_back ({ signal, rate, channels, wide });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (SignalsRatesLayouts, Equivalence, ::testing::ValuesIn (allCases()),
                          [] (const ::testing::TestParamInfo<Case>& info) {
                              std::string n = name (info.param.signal);
                              for (auto& ch : n)
                                  if (! std::isalnum ((unsigned char) ch))
                                      ch = '_';
                              return n + "_" + std::to_string ((int) info.param.rate) + "_" +
                                     (info.param.channels == 1 ? "mono" : "stereo") + (info.param.wide ? "" : "_sse2");
                          });

// The engine may be handed no channels for a block: its analysis goes on (on
// silence) and its designs move, while its cascade rests. Whatever it kept
// for the cascade between blocks must still match the designs when the
// channels come back, also after a resting block with a hop and one
// without.
// The per-sample form, block by block, on either engine. A block without
// channels feeds the analysis silence.
template <class Engine>
void processSampleBySample (Engine& engine, juce::AudioBuffer<float>& buffer, int start, int length, int channels)
{
    for (int i = start; i < start + length; ++i)
    {
        float mono = 0.0f;
        for (int c = 0; c < channels; ++c)
            mono += buffer.getSample (c, i);
        engine.pushSample (channels > 0 ? mono / (float) channels : 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            const float x = buffer.getSample (c, i);
            const float mix = engine.getMixAmount();
            const float dry = std::isfinite (x) ? x : 0.0f;
            buffer.setSample (c, i, engine.processSample ((std::size_t) c, x) * mix + dry * (1.0f - mix));
        }
    }
}

// The production engine and the straightforward one, prepared alike.
struct EnginePair
{
    std::unique_ptr<kov::ResonanceSuppressor> engine = std::make_unique<kov::ResonanceSuppressor>();
    std::unique_ptr<kov::ReferenceSuppressor> reference = std::make_unique<kov::ReferenceSuppressor>();

    EnginePair (double rate, float mix)
    {
        engine->prepare (rate, 2);
        reference->prepare (rate, 2);
        engine->setParameters (90.0f, 80.0f, 55.0f, mix);
        reference->setParameters (90.0f, 80.0f, 55.0f, mix);
    }
};

::testing::AssertionResult sameSamples (const juce::AudioBuffer<float>& ours, const juce::AudioBuffer<float>& theirs,
                                        int start, int length)
{
    for (int c = 0; c < ours.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            if (! sameBits (ours.getSample (c, i), theirs.getSample (c, i)))
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i;
    return ::testing::AssertionSuccess();
}

// Blocks through the block form, mono blocks among them, and blocks through
// the per-sample form of the same engine hand the filter states on to one
// another.
TEST (Equivalence, BlocksAndSamplesOfOneEngineFilterAsTheStraightforwardForm)
{
    constexpr double rate = 48000.0;
    constexpr int block = 100;
    const auto signal = make (Signal::switchingResonances, 2, 24000, rate);
    EnginePair engines (rate, 70.0f);
    auto& engine = *engines.engine;
    auto& reference = *engines.reference;

    auto ours = signal;
    auto theirs = signal;
    for (int start = 0, index = 0; start + block <= signal.getNumSamples(); start += block, ++index)
    {
        const int form = index % 5;   // 0, 1, 4: blocks; 2: samples; 3: mono blocks
        const int channels = form == 3 ? 1 : 2;
        if (form == 2)
        {
            processSampleBySample (engine, ours, start, block, channels);
        }
        else
        {
            float* pointers[] = { ours.getWritePointer (0, start), ours.getWritePointer (1, start) };
            engine.process (pointers, (std::size_t) channels, block, false);
        }
        processSampleBySample (reference, theirs, start, block, channels);

        ASSERT_TRUE (sameSamples (ours, theirs, start, block)) << "block " << index;
        for (int b = 0; b < kov::ResonanceSuppressor::numBands; ++b)
            for (size_t c = 0; c < 2; ++c)
            {
                const kov::Biquad mine = engine.getFilter (b, c), straightforward = reference.getFilter (b, c);
                ASSERT_EQ (std::memcmp (&mine, &straightforward, sizeof (kov::Biquad)), 0)
                    << "block " << index << " band " << b << " channel " << c;
            }
    }
}

TEST (Equivalence, AnEngineGivenNoChannelsNowAndThenFiltersAsTheStraightforwardForm)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    const auto signal = make (Signal::switchingResonances, 2, 48000, rate);
    EnginePair engines (rate, 100.0f);

    auto ours = signal;
    auto theirs = signal;
    int restingBlocks = 0;
    for (int start = 0, index = 0; start + block <= signal.getNumSamples(); start += block, ++index)
    {
        const bool resting = index % 7 >= 5;   // two blocks at a time, at every phase of the hops
        restingBlocks += resting ? 1 : 0;
        float* channels[] = { ours.getWritePointer (0, start), ours.getWritePointer (1, start) };
        engines.engine->process (channels, resting ? 0 : 2, block, false);
        processSampleBySample (*engines.reference, theirs, start, block, resting ? 0 : 2);

        ASSERT_TRUE (sameSamples (ours, theirs, start, block)) << "block " << index;
    }
    EXPECT_GT (restingBlocks, 100);
}
