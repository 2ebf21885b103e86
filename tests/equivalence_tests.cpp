// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in's processBlock against the straightforward per-sample form of
// the same arithmetic: identical output samples, peaks and display values
// for every signal, rate, layout, block size and parameter change.
#include "PluginProcessor.h"
#include "ReferenceProcessor.h"
#include "test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using test_signals::name;
using test_signals::sameBits;
using test_signals::Signal;

// Each channel's samples come from test_signals::make and are copied whole into a JUCE buffer of
// the same size.
juce::AudioBuffer<float> makeBuffer (Signal kind, int channels, int length, double rate)
{
    const auto samples = test_signals::make (kind, channels, length, rate);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, samples[(size_t) c].data(), length);
    return buffer;
}

// A parameter script: what changes before which block.
void applyScript (int block, kov::ReferenceParameters& p)
{
    // The script repeats every 23 blocks, and p carries over between blocks, so changes
    // accumulate. For example, sharpness gains 0.2 per cycle until cases 17 or 21 set it outright.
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
        case 7:   // a focus range that leaves out both ends, given upside down
            p.lowHz = 7000.0f;
            p.highHz = 300.0f;
            break;
        case 10:
            p.lowHz = 20.0f;
            p.highHz = 20000.0f;
            break;
        default: break;
    }

    // Once, the other detector takes over mid-stream, from the state the
    // first left.
    if (block == 12)
        p.detector = p.detector == kov::Detector::classic ? kov::Detector::adaptive : kov::Detector::classic;
}

void setPlain (VelmoraProcessor& processor, const char* id, float plain)
{
    auto* p = processor.apvts.getParameter (id);
    // The plain value is mapped through the parameter's own range to 0..1 before the host is
    // notified.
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
    // A detector value of 1 means classic; pushToPlugin decodes the raw value the same way.
    setPlain (processor, "detector", p.detector == kov::Detector::classic ? 1.0f : 0.0f);
    setPlain (processor, "low", p.lowHz);
    setPlain (processor, "high", p.highHz);
    // The raw values are read back after setting, so the reference receives exactly what the
    // plug-in will read.
    auto raw = [&] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };
    return { raw ("depth"),
             raw ("sens"),
             raw ("sharpness"),
             raw ("mix"),
             raw ("delta") > 0.5f,
             raw ("bypass") > 0.5f,
             raw ("detector") > 0.5f ? kov::Detector::classic : kov::Detector::adaptive,
             raw ("low"),
             raw ("high") };
}

struct Case
{
    Signal signal;
    double rate;
    int channels;
    bool wide;   // the widest kernels the processor has; false: the SSE2 baseline
    kov::Detector detector;
};
}   // namespace

class Equivalence : public ::testing::TestWithParam<Case>
{
};

TEST_P (Equivalence, ProcessBlockMatchesTheStraightforwardFormToTheBit)
{
    const auto [signal, rate, channels, wide, detector] = GetParam();
    // Each case runs three quarters of a second, for example 36000 samples at 48 kHz.
    const int length = (int) (rate * 0.75);
    const auto input = makeBuffer (signal, channels, length, rate);
    // The sizes include 1, an empty block, sizes either side of one hop, and blocks larger than
    // the prepared 512.
    const int blockSizes[] = { 1, 7, 64, 333, 512, 1000, 4096, 255, 256, 257, 0, 31, 9000 };   // 9000: over 16 hops
    const int preparedBlock = 512;

    VelmoraProcessor plugin;
    plugin.setWideKernelsAllowed (wide);
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // The layout must be accepted, or the comparison would run against a channel count the plug-in
    // does not have.
    ASSERT_TRUE (plugin.setBusesLayout (layout));
    plugin.setRateAndBufferSizeDetails (rate, preparedBlock);
    plugin.prepareToPlay (rate, preparedBlock);

    kov::ReferenceProcessor reference;
    reference.prepare (rate, channels, preparedBlock);

    kov::ReferenceParameters params;
    params.detector = detector;
    juce::MidiBuffer midi;
    int pos = 0;
    for (int block = 0; pos < length; ++block)
    {
        applyScript (block, params);
        const auto applied = pushToPlugin (plugin, params);

        // Sizes cycle through the list and are clipped to what remains. A zero block still
        // advances the script but not pos.
        const int size = std::min (blockSizes[(size_t) block % std::size (blockSizes)], length - pos);
        // The same input slice is copied into two buffers because each processor works in place.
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

        // Peaks and per-band display values are checked after every block, so a mismatch is found
        // at the block where it starts.
        ASSERT_TRUE (sameBits (plugin.getTelemetry().inputPeakLevel(), reference.inputPeak));
        ASSERT_TRUE (sameBits (plugin.getTelemetry().outputPeakLevel(), reference.outputPeak));
        for (int b = 0; b < kov::numBands; ++b)
        {
            ASSERT_TRUE (sameBits (plugin.getTelemetry().levelDb (b), reference.getEngine().getDisplayLevelDb (b)))
                << b;
            ASSERT_TRUE (sameBits (plugin.getTelemetry().cutDb (b), reference.getEngine().getDisplayCutDb (b))) << b;
            ASSERT_TRUE (
                sameBits (plugin.getTelemetry().thresholdDb (b), reference.getEngine().getDisplayThresholdDb (b)))
                << b;
            // Both must have placed each band's filter in the same position, not just produced the
            // same output.
            ASSERT_EQ (plugin.getEngine().getFilterBank().designedPosition (b),
                       reference.getEngine().getFilterPosition (b))
                << b;
        }
        pos += size;
    }

    // The filter states too, so the next block would also match.
    for (int b = 0; b < kov::numBands; ++b)
        for (size_t c = 0; c < (size_t) channels; ++c)
        {
            const kov::Biquad ours = plugin.getEngine().getFilterBank().getFilter (b, c),
                              theirs = reference.getEngine().getFilter (b, c);
            // memcmp compares every byte of the two filters, coefficients and memory alike.
            EXPECT_EQ (std::memcmp (&ours, &theirs, sizeof (kov::Biquad)), 0) << b << " " << c;
        }
}

// Six signals, five rates, two layouts, two kernel widths and two detectors make 240 cases.
static std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const auto signal : { Signal::noise, Signal::switchingResonances, Signal::sweep, Signal::silence,
                               Signal::nanBursts, Signal::extremes })
        for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const int channels : { 1, 2 })
                for (const bool wide : { true, false })
                    for (const auto detector : { kov::Detector::classic, kov::Detector::adaptive })
                        cases.push_back ({ signal, rate, channels, wide, detector });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (SignalsRatesLayouts, Equivalence, ::testing::ValuesIn (allCases()),
                          [] (const ::testing::TestParamInfo<Case>& test) {
                              std::string n = name (test.param.signal);
                              // gtest parameter names may hold only letters, digits and
                              // underscores, so anything else becomes an underscore.
                              for (auto& ch : n)
                                  if (! std::isalnum ((unsigned char) ch))
                                      ch = '_';
                              // A mono, SSE2, adaptive case at 44100 Hz ends in
                              // _44100_mono_sse2_adaptive; the wide and classic choices add
                              // nothing.
                              return n + "_" + std::to_string ((int) test.param.rate) + "_" +
                                     (test.param.channels == 1 ? "mono" : "stereo") + (test.param.wide ? "" : "_sse2") +
                                     (test.param.detector == kov::Detector::classic ? "" : "_adaptive");
                          });
