// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// What a misbehaving host or a broken upstream plug-in can hand the audio
// callback: samples that are NaN, infinite, beyond the input limit or at the
// edge of the float range,
// and parameter values that are not numbers. None of it may take the plug-in
// down, and no NaN or infinity may leave it.
#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();
constexpr int numBands = kov::numBands;
constexpr double rate = 48000.0;

juce::AudioBuffer<float> music (int length, unsigned seed)
{
    juce::AudioBuffer<float> buffer (2, length);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.2f, 0.2f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, dist (rng) + 0.5f * (float) std::sin (twoPi * (2637.0 + 500.0 * c) * i / rate));
    return buffer;
}

struct Plugin
{
    Plugin()
    {
        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);
    }

    void set (const char* id, float plain)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // Runs `audio` through in place in blocks of `blockSize`; `beforeBlock`
    // is called with each block's index first.
    void run (juce::AudioBuffer<float>& audio, int blockSize, const std::function<void (int)>& beforeBlock = {})
    {
        juce::MidiBuffer midi;
        for (int start = 0, index = 0; start < audio.getNumSamples(); start += blockSize, ++index)
        {
            if (beforeBlock)
                beforeBlock (index);
            const int length = std::min (blockSize, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, length);
            processor->processBlock (block, midi);
        }
    }

    void expectFiniteDisplay() const
    {
        for (int b = 0; b < numBands; ++b)
        {
            EXPECT_TRUE (std::isfinite (processor->getTelemetry().levelDb (b))) << "band " << b;
            EXPECT_TRUE (std::isfinite (processor->getTelemetry().cutDb (b))) << "band " << b;
        }
    }

    std::unique_ptr<VelmoraProcessor> processor = std::make_unique<VelmoraProcessor>();
};

// The first sample that is not finite, as "channel c sample i", or "".
std::string firstNonFinite (const juce::AudioBuffer<float>& audio, int from = 0)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = from; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (c, i)))
                return "channel " + std::to_string (c) + " sample " + std::to_string (i);
    return {};
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c, from), b.getReadPointer (c, from),
                         sizeof (float) * (size_t) (to - from)) != 0)
            return false;
    return true;
}
}   // namespace

//==============================================================================
// Samples at or near the largest float used to overflow the float rounding
// between bands and leave every filter state NaN, silencing the plug-in with
// NaN until it was prepared again. Now the output stays finite while they
// last, and normal audio afterwards is processed normally.
TEST (ExtremeInput, SamplesAtTheEdgeOfTheFloatRangeNeverPoisonTheEngine)
{
    struct Case
    {
        const char* name;
        float value;
        int samples;        // how long the extreme stretch lasts
        bool alternating;   // +value, -value, ... instead of a constant
    };
    const Case cases[] = {
        { "100 ms at the largest float", largest, 4800, false },
        { "100 ms alternating at the largest float", largest, 4800, true },
        { "1 s sustained at 1e38", 1e38f, 48000, true },
        { "1 s at the input limit", kov::maxInputMagnitude, 48000, true },
        { "1 s at the lowest float", -largest, 48000, false },
    };

    // The adaptive detector cuts more bands at these settings, and moves
    // their filters, so the low bands' filters hold more of the burst when
    // it stops: at Q 10 a filter at 160 Hz sheds about 500 dB a second, so
    // after a burst at the input limit (+120 dBFS) the output takes about a
    // quarter of a second to come back to a normal level. Its normal audio
    // is checked from 1 s after the burst.
    struct DetectorCase
    {
        const char* name;
        float value;
        int samplesAfter;
    };
    const DetectorCase detectors[] = { { "classic", kov::params::classicDetector, 48000 },
                                       { "adaptive", kov::params::adaptiveDetector, 72000 } };

    for (const auto& detector : detectors)
        for (const auto& c : cases)
        {
            for (const bool delta : { false, true })
            {
                SCOPED_TRACE (std::string (detector.name) + ", " + c.name + (delta ? ", delta" : ""));
                const auto started = std::chrono::steady_clock::now();
                Plugin plugin;
                plugin.set ("depth", 100.0f);
                plugin.set ("sens", 100.0f);
                plugin.set ("sharpness", 100.0f);
                plugin.set ("mix", 60.0f);
                plugin.set ("delta", delta ? 1.0f : 0.0f);
                plugin.set ("detector", detector.value);

                auto audio = music (48000 + c.samples + detector.samplesAfter, 7);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < c.samples; ++i)
                        audio.setSample (ch, 48000 + i, c.alternating && i % 2 == 1 ? -c.value : c.value);

                plugin.run (audio, 480);

                EXPECT_EQ (firstNonFinite (audio), "");
                plugin.expectFiniteDisplay();
                for (int b = 0; b < numBands; ++b)
                {
                    const auto filter = plugin.processor->getEngine().getFilterBank().getFilter (b, 0);
                    EXPECT_TRUE (std::isfinite (filter.s1) && std::isfinite (filter.s2)) << "band " << b;
                }

                // Back to normal audio, the plug-in sounds as it should: the last
                // half second is at a normal level and still being cut.
                const auto tail = audio.getMagnitude (audio.getNumSamples() - 24000, 24000);
                EXPECT_GT (tail, 0.05f);
                EXPECT_LT (tail, 2.0f);
                EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (20));
            }
        }
}

// Non-finite samples are taken as silence on the dry side too, so the next
// plug-in in the chain never gets a NaN; finite samples pass the dry side
// exactly, so mix 0 is still the input to the bit.
TEST (ExtremeInput, NoNaNOrInfinityLeavesThePlugin)
{
    struct Setting
    {
        const char* name;
        float mix;
        bool delta, bypass;
    };
    const Setting settings[] = {
        { "mix 100", 100.0f, false, false }, { "mix 0", 0.0f, false, false },     { "mix 37.5", 37.5f, false, false },
        { "delta", 100.0f, true, false },    { "bypassed", 100.0f, false, true },
    };
    const float poisons[] = { qnan, inf, -inf };

    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.name);
        Plugin plugin;
        plugin.set ("mix", s.mix);
        plugin.set ("delta", s.delta ? 1.0f : 0.0f);

        auto audio = music (48000, 3);
        for (int i = 0; i < audio.getNumSamples(); i += 97)
            audio.setSample (i % 2, i, poisons[(size_t) (i / 97) % 3]);
        for (int i = 9000; i < 9600; ++i)   // a longer burst on both channels
            audio.setSample (i % 2, i, qnan);
        const auto input = audio;

        // Bypass is switched on half-way, so the ramp meets the poison too.
        plugin.run (audio, 256, [&] (int block) {
            if (block == 90 && s.bypass)
                plugin.set ("bypass", 1.0f);
        });

        EXPECT_EQ (firstNonFinite (audio), "");
        plugin.expectFiniteDisplay();

        // Where the output is the dry signal alone (mix 0, or bypassed once
        // the 10 ms ramp is over), it is the input, with 0 for the poison.
        const int dryFrom = s.mix <= 0.0f ? 0 : s.bypass ? 90 * 256 + 480 : audio.getNumSamples();
        for (int c = 0; c < 2; ++c)
            for (int i = dryFrom; i < audio.getNumSamples(); ++i)
            {
                const float x = input.getSample (c, i);
                ASSERT_EQ (audio.getSample (c, i), std::isfinite (x) ? x : 0.0f) << "channel " << c << " sample " << i;
            }
    }
}

// At mix 0 the output is the input, to the bit, for every value within the
// input limit, and silence for every value beyond it.
TEST (ExtremeInput, MixZeroPassesEveryValueWithinTheLimitExactly)
{
    Plugin plugin;
    plugin.set ("mix", 0.0f);
    const float values[] = { 0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             largest,
                             -largest,
                             std::numeric_limits<float>::min(),
                             1e38f,
                             -3e-38f,
                             1.8e19f,
                             1.9e19f,
                             12345.678f,
                             kov::maxInputMagnitude,
                             -kov::maxInputMagnitude,
                             std::nextafter (kov::maxInputMagnitude, largest) };
    juce::AudioBuffer<float> audio (2, 4096);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, values[(size_t) (i + c) % std::size (values)]);
    const auto input = audio;

    plugin.run (audio, 1000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float x = input.getSample (c, i);
            ASSERT_EQ (audio.getSample (c, i), std::abs (x) <= kov::maxInputMagnitude ? x : 0.0f)
                << "channel " << c << " sample " << i;
        }
}

// A burst beyond the input limit (+120 dBFS) is silence on every path: the
// output is the one the same audio gives with silence in the burst's place,
// to the bit, wet, dry, delta and through the bypass's ramp. So nothing of
// it rings on afterwards. A burst at the limit itself is audio, cut like
// any other; from 10 ms after it ends the output is 60 dB below it.
TEST (ExtremeInput, BurstsBeyondTheInputLimitAreSilenceOnEveryPath)
{
    const float beyond[] = { std::nextafter (kov::maxInputMagnitude, largest),
                             1.0e7f,
                             1.0e10f,
                             1.0e15f,
                             18446744073709551616.0f,
                             1e30f,
                             largest };
    struct Setting
    {
        const char* name;
        float mix, detector;
        bool delta, bypass;
    };
    const Setting settings[] = {
        { "adaptive, mix 60", 60.0f, kov::params::adaptiveDetector, false, false },
        { "classic, mix 100", 100.0f, kov::params::classicDetector, false, false },
        { "delta", 100.0f, kov::params::adaptiveDetector, true, false },
        { "bypass switched on during the burst", 100.0f, kov::params::adaptiveDetector, false, true },
    };
    constexpr int burstStart = 24000, burstLength = 4800, blockSize = 480;

    const auto render = [] (const Setting& setting, float burst, bool alternating) {
        Plugin plugin;
        plugin.set ("depth", 100.0f);
        plugin.set ("sens", 100.0f);
        plugin.set ("sharpness", 100.0f);
        plugin.set ("mix", setting.mix);
        plugin.set ("delta", setting.delta ? 1.0f : 0.0f);
        plugin.set ("detector", setting.detector);
        auto audio = music (72000, 11);
        for (int c = 0; c < 2; ++c)
            for (int i = burstStart; i < burstStart + burstLength; ++i)
                audio.setSample (c, i, alternating && i % 2 == 1 ? -burst : burst);
        plugin.run (audio, blockSize, [&] (int block) {
            if (setting.bypass && block == (burstStart + burstLength / 2) / blockSize)
                plugin.set ("bypass", 1.0f);
        });
        return audio;
    };

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.name);
        const auto silent = render (setting, 0.0f, false);
        for (const float burst : beyond)
            for (const bool alternating : { false, true })
            {
                SCOPED_TRACE (std::to_string (burst) + (alternating ? " alternating" : ""));
                EXPECT_TRUE (sameSamples (render (setting, burst, alternating), silent, 0, silent.getNumSamples()));
            }

        const auto atLimit = render (setting, kov::maxInputMagnitude, true);
        EXPECT_EQ (firstNonFinite (atLimit), "");
        const int settled = burstStart + burstLength + 480;   // 10 ms after the burst
        // Measured: 240 to 530, 66 dB below the burst.
        EXPECT_LE (atLimit.getMagnitude (settled, atLimit.getNumSamples() - settled), 1.0e-3f * kov::maxInputMagnitude);
    }
}

//==============================================================================
// A host can send a parameter value that is not a number (the framework
// passes a normalised NaN through to the plain value); the audio thread
// keeps the last finite value, so the output is what it would have been had
// the host never sent it.
TEST (HostileParameters, NonFiniteValuesAreIgnoredByTheAudioThread)
{
    struct Case
    {
        std::vector<const char*> ids;
    };
    const Case cases[] = {
        { { "depth" } }, { { "mix" } }, { { "depth", "mix" } }, { { "sens", "sharpness" } }, { { "delta", "bypass" } },
    };
    const auto input = music (48000, 11);

    Plugin clean;
    auto expected = input;
    clean.run (expected, 512);

    for (const auto& c : cases)
    {
        {
            SCOPED_TRACE (juce::StringArray (c.ids.data(), (int) c.ids.size()).joinIntoString (" "));
            Plugin plugin;
            auto audio = input;
            // The host's value (normalised, as a wrapper passes it) reaches
            // the parameters untouched, before blocks 20 and 21; then the
            // value it had all along comes back.
            plugin.run (audio, 512, [&] (int block) {
                for (auto* id : c.ids)
                {
                    auto* p = plugin.processor->apvts.getParameter (id);
                    if (block == 20)
                    {
                        p->setValueNotifyingHost (qnan);
                        if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr)
                        {
                            ASSERT_TRUE (std::isnan (plugin.processor->apvts.getRawParameterValue (id)->load()));
                        }
                    }
                    if (block == 22)
                        p->setValueNotifyingHost (p->getDefaultValue());
                }
            });

            EXPECT_EQ (firstNonFinite (audio), "");
            plugin.expectFiniteDisplay();
            EXPECT_TRUE (sameSamples (audio, expected, 0, audio.getNumSamples()));
        }
    }
}

//==============================================================================
// The plug-in's bypass is the host's bypass, so a host's bypass button drives
// the same crossfade as the plug-in's own.
TEST (HostBypass, TheOwnBypassParameterIsTheHostBypass)
{
    VelmoraProcessor processor;
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));
}

// Hosts that bypass through processBlockBypassed (LV2's `enabled` port) get
// the same 10 ms crossfade, both ways, and the engine keeps running.
TEST (HostBypass, ProcessBlockBypassedCrossfadesLikeTheBypassParameter)
{
    const auto input = music (48000, 5);

    Plugin byParameter, byHost;
    auto viaParameter = input, viaHost = input;
    byParameter.run (viaParameter, 64, [&] (int block) {
        if (block == 100)
            byParameter.set ("bypass", 1.0f);
        if (block == 400)
            byParameter.set ("bypass", 0.0f);
    });

    juce::MidiBuffer midi;
    for (int start = 0, block = 0; start < viaHost.getNumSamples(); start += 64, ++block)
    {
        juce::AudioBuffer<float> part (viaHost.getArrayOfWritePointers(), 2, start, 64);
        if (block >= 100 && block < 400)
            byHost.processor->processBlockBypassed (part, midi);
        else
            byHost.processor->processBlock (part, midi);
    }

    EXPECT_TRUE (sameSamples (viaHost, viaParameter, 0, input.getNumSamples()));
    // The ramp: neither processed nor dry half-way through it.
    const int mid = 100 * 64 + 240;
    EXPECT_NE (viaHost.getSample (0, mid), input.getSample (0, mid));
    EXPECT_TRUE (sameSamples (viaHost, input, 100 * 64 + 480, 400 * 64));
    EXPECT_EQ (byHost.processor->apvts.getRawParameterValue ("bypass")->load(), 0.0f);
}
