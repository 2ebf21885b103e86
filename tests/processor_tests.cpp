// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// VelmoraProcessor as a host drives it: layouts, host answers, and the
// audio callback with mix, delta, bypass, metering and the analysis feed.
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int numBands = kov::numBands;

using Layout = juce::AudioProcessor::BusesLayout;

// Builds a layout with one input bus and one output bus, the form that both setBusesLayout and
// checkBusesLayoutSupported are given here.
Layout makeLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    Layout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// Stereo (or mono) test signal: noise plus a sine per channel.
juce::AudioBuffer<float> makeSignal (int channels, int length, unsigned seed, double rate = 48000.0)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // A seeded generator gives the same buffer for the same seed, so a host run and a reference
    // run see identical input.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.2f, 0.2f);
    // Channel 0 carries a 1000 Hz sine and channel 1 a 1700 Hz one, so the channels differ and
    // their mean is neither of them; noise of ±0.2 plus a 0.4 sine keeps every sample within ±0.6.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, dist (rng) + 0.4f * (float) std::sin (twoPi * (1000.0 + 700.0 * c) * i / rate));
    return buffer;
}

// Wraps one processor set up in the order a host uses: layout first, then rate and block size,
// then prepareToPlay.
struct Host
{
    explicit Host (int channels = 2, double rate = 48000.0, int blockSize = 512)
    {
        // Any channel count other than 1 gets stereo, the only other layout the processor accepts.
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        EXPECT_TRUE (processor->setBusesLayout (makeLayout (set, set)));
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        // The block size given here is a hint only; run may still pass larger blocks, as the
        // block-size test does with 4096.
        processor->prepareToPlay (rate, blockSize);
    }

    // Takes the plain value in the parameter's own units, for example 100 for depth, and maps it
    // through the parameter's range to the 0..1 form that setValueNotifyingHost expects.
    void set (const char* id, float plain)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // Runs `input` through in blocks of `blockSize`, returns the output.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize)
    {
        // Copies the input so the caller's buffer stays untouched; processBlock then rewrites the
        // copy in place.
        juce::AudioBuffer<float> out (input);
        juce::MidiBuffer midi;
        // The last block is whatever remains: 48000 samples in blocks of 333 give 144 full blocks
        // and a final block of 48.
        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            const int len = std::min (blockSize, out.getNumSamples() - start);
            // This constructor refers to out's channel memory from start onwards without copying,
            // so each processed block lands directly in out.
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, len);
            processor->processBlock (block, midi);
        }
        return out;
    }

    // The default member initializer runs before the constructor body, so the processor already
    // exists when the body sets its layout and prepares it.
    std::unique_ptr<VelmoraProcessor> processor = std::make_unique<VelmoraProcessor>();
};

// The straightforward per-sample form of the callback for a processed
// channel, on an engine of its own, for comparison.
// A fresh plug-in listens with the adaptive detector.
juce::AudioBuffer<float> referenceWet (const juce::AudioBuffer<float>& input, double rate, float depth, float sens,
                                       float sharpness, float mix, kov::Detector detector = kov::Detector::adaptive)
{
    auto engine = std::make_unique<kov::ResonanceSuppressor>();
    // Prepared with the host's rate and as many channels as the input has.
    engine->prepare (rate, (size_t) input.getNumChannels());
    engine->setParameters (depth, sens, sharpness, mix);
    engine->setDetector (detector);
    juce::AudioBuffer<float> out (input);
    // Dividing by the channel count gives the mean of both channels for stereo and the unchanged
    // sample for mono.
    const auto norm = (float) input.getNumChannels();
    // For each sample the analysis is pushed before any channel is filtered, so a hop that this
    // sample completes already changes the filters that process it.
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < input.getNumChannels(); ++c)
            sum += input.getSample (c, i);
        engine->pushSample (sum / norm);
        for (int c = 0; c < input.getNumChannels(); ++c)
            out.setSample (c, i, engine->processSample ((size_t) c, input.getSample (c, i)));
    }
    return out;
}

// Compares every sample bit for bit; ASSERT stops at the first mismatch and reports its channel
// and sample.
void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;
}
}   // namespace

//==============================================================================
TEST (HostContract, Answers)
{
    // A default-constructed processor, with no layout set by a host, starts as stereo with named
    // buses, no MIDI, no latency and no tail.
    VelmoraProcessor processor;
    EXPECT_EQ (processor.getName(), "KOV VELMORA");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}

TEST (HostContract, AcceptsMonoAndStereoPairsOnly)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto disabled = juce::AudioChannelSet::disabled();
    const auto quad = juce::AudioChannelSet::quadraphonic();
    struct Case
    {
        juce::AudioChannelSet in, out;
        bool accepted;
    };
    // Only a matching mono pair or a matching stereo pair passes; mixed widths, disabled buses,
    // quad and 5.1 are all refused.
    const Case cases[] = {
        { mono, mono, true },
        { stereo, stereo, true },
        { mono, stereo, false },
        { stereo, mono, false },
        { quad, quad, false },
        { disabled, stereo, false },
        { stereo, disabled, false },
        { disabled, disabled, false },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
    };

    VelmoraProcessor processor;
    // Each failure message names the layout as input and output descriptions.
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (HostContract, LatencyAndTailStayZeroWhateverTheParameters)
{
    Host host;
    // The largest sharpness and depth, followed by real processing, must still leave latency and
    // tail at zero.
    host.set ("sharpness", 100.0f);
    host.set ("depth", 100.0f);
    host.run (makeSignal (2, 4096, 1), 512);
    EXPECT_EQ (host.processor->getLatencySamples(), 0);
    EXPECT_EQ (host.processor->getTailLengthSeconds(), 0.0);
}

//==============================================================================
TEST (BlockProcessing, MatchesThePerSampleEngineForAnyBlockSize)
{
    const auto input = makeSignal (2, 48000, 2);
    // The expected output is computed once per detector, with the default parameters that Host
    // leaves untouched.
    for (const auto detector : { kov::Detector::adaptive, kov::Detector::classic })
    {
        const auto expected = referenceWet (input, 48000.0, 55.0f, 50.0f, 55.0f, 100.0f, detector);
        // The sizes include a single sample, sizes that split hops unevenly, and 4096, which is
        // eight times the prepared 512.
        for (const int blockSize : { 1, 7, 100, 256, 333, 512, 4096 })
        {
            SCOPED_TRACE (std::to_string (blockSize) + (detector == kov::Detector::classic ? " classic" : " adaptive"));
            Host host (2, 48000.0, 512);   // blocks larger than prepared must work too
            // The detector is a choice parameter, so its plain value is the index: 1 for classic
            // and 0 for adaptive.
            host.set ("detector", detector == kov::Detector::classic ? 1.0f : 0.0f);
            expectIdentical (host.run (input, blockSize), expected);
        }
    }
}

TEST (BlockProcessing, MonoFiltersTheOneChannelAndAnalysesItAsIs)
{
    const auto input = makeSignal (1, 20000, 3);
    // With one channel the reference divides by 1, so the analysis sees each sample unchanged; the
    // engine must also report one channel.
    Host host (1);
    expectIdentical (host.run (input, 480), referenceWet (input, 48000.0, 55.0f, 50.0f, 55.0f, 100.0f));
    EXPECT_EQ (host.processor->getEngine().getNumChannels(), 1u);
}

TEST (BlockProcessing, StereoAnalysisSignalIsTheMeanOfBothChannels)
{
    const auto input = makeSignal (2, 20000, 4);
    Host host;
    host.run (input, 512);

    // This engine receives only pushSample and never processSample, so its readings depend on the
    // analysis feed alone; equality shows that the plug-in feeds (L + R) / 2.
    auto engine = std::make_unique<kov::ResonanceSuppressor>();
    engine->prepare (48000.0, 2);
    engine->setParameters (55.0f, 50.0f, 55.0f, 100.0f);
    engine->setDetector (kov::Detector::adaptive);   // a fresh plug-in's
    for (int i = 0; i < input.getNumSamples(); ++i)
        engine->pushSample ((input.getSample (0, i) + input.getSample (1, i)) / 2.0f);

    for (int b = 0; b < numBands; ++b)
    {
        // Readings are compared exactly, band by band, for both level and cut.
        EXPECT_EQ (host.processor->getTelemetry().levelDb (b), engine->readings().levelDb[(size_t) b]);
        EXPECT_EQ (host.processor->getTelemetry().cutDb (b), engine->readings().cutDb[(size_t) b]);
    }
}

TEST (BlockProcessing, AHopMidBlockAppliesTheNewCutsFromThatSample)
{
    // 255 samples, then a block in which the 256th sample is the 6th.
    const auto input = makeSignal (2, 255 + 20, 5);
    Host host;
    host.set ("depth", 100.0f);
    host.set ("sens", 100.0f);   // every band is cut from the first hop on
    juce::MidiBuffer midi;
    // Split as 250 + 25 samples, so index 5 of the second block is overall index 255, the sample
    // that completes the first hop.
    juce::AudioBuffer<float> first (2, 250), second (2, 25);
    for (int c = 0; c < 2; ++c)
    {
        first.copyFrom (c, 0, input, c, 0, 250);
        second.copyFrom (c, 0, input, c, 250, 25);
    }
    host.processor->processBlock (first, midi);
    host.processor->processBlock (second, midi);
    // A positive cut on band 0 confirms that a hop ran inside the second block.
    EXPECT_GT (host.processor->getEngine().getAnalysis().cut (0), 0.0f);

    // The reference uses the same depth and sens, so the second block must match it from its first
    // sample on.
    const auto expected = referenceWet (input, 48000.0, 100.0f, 100.0f, 55.0f, 100.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ (second.getSample (c, i), expected.getSample (c, 250 + i)) << c << " " << i;

    // Before the hop the filters were unity: the wet signal was the input.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (second.getSample (0, i), input.getSample (0, 250 + i));
    // From index 5 onwards the new cuts act, so the output departs from the input.
    EXPECT_NE (second.getSample (0, 5), input.getSample (0, 255));
}

TEST (BlockProcessing, MixAndDelta)
{
    const auto input = makeSignal (2, 24000, 6);
    const auto wetOnly = referenceWet (input, 48000.0, 55.0f, 50.0f, 55.0f, 100.0f);

    {   // Delta right after prepare: x - x, whatever the mix.
        // A 255-sample block ends before the first hop, so the filters are still unity, wet equals
        // the input, and delta gives exact zeros for every mix.
        for (const float mix : { 0.0f, 40.0f, 100.0f })
        {
            Host host;
            host.set ("delta", 1.0f);
            host.set ("mix", mix);
            juce::AudioBuffer<float> block (input);
            // Keeps the first 255 samples of the copy and drops the rest.
            block.setSize (2, 255, true);
            juce::MidiBuffer midi;
            host.processor->processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 255; ++i)
                    ASSERT_EQ (block.getSample (c, i), 0.0f);
        }
    }
    {   // Mix 0: the input exactly, though the filters are cutting.
        Host host;
        host.set ("mix", 0.0f);
        host.set ("sens", 100.0f);
        expectIdentical (host.run (input, 512), input);
        // Band 5 has a positive cut, so the exact match comes from the mix and not from idle
        // filters.
        EXPECT_GT (host.processor->getEngine().getAnalysis().cut (5), 0.0f);
    }
    {   // Mix 100: only the filtered signal.
        Host host;
        // Default parameters, so the output must be the reference's wet signal as it stands.
        expectIdentical (host.run (input, 512), wetOnly);
    }
    {   // Delta: the input minus the filtered signal.
        Host host;
        host.set ("delta", 1.0f);
        // Delta ignores the mix and outputs dry minus wet, which is checked exactly.
        const auto out = host.run (input, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), input.getSample (c, i) - wetOnly.getSample (c, i));
    }
}

TEST (BlockProcessing, BypassCrossfadesLinearlyOver10msThenPassesTheInputExactly)
{
    // At 44100 Hz the 10 ms fade is 441 samples long.
    const double rate = 44100.0;
    const auto input = makeSignal (2, 8192, 7, rate);
    Host processed (2, rate), bypassed (2, rate);
    processed.set ("sens", 100.0f);
    bypassed.set ("sens", 100.0f);
    // Both hosts take the same warm-up, so their engines hold identical state when bypass is
    // switched on, and processed yields the wet signal that bypassed would have made.
    const auto warmup = makeSignal (2, 4096, 8, rate);
    processed.run (warmup, 512);
    bypassed.run (warmup, 512);

    // Only bypassed switches, and only after the warm-up, so its ramp starts at the first sample
    // of input.
    bypassed.set ("bypass", 1.0f);
    const auto wet = processed.run (input, 512);
    const auto out = bypassed.run (input, 512);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 441; ++i)
        {
            // The first output sample already uses one ramp step, so v runs 1/441, 2/441, … up to
            // 441/441 and weights the input against the wet signal.
            const float v = (float) (i + 1) / 441.0f;
            // The ramp advances by adding its step, so allow for its rounding.
            ASSERT_NEAR (out.getSample (c, i), input.getSample (c, i) * v + wet.getSample (c, i) * (1.0f - v), 1e-5f)
                << i;
        }
        // From sample 441 onwards the ramp stands at 1 and the output is the input bit for bit.
        for (int i = 441; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), input.getSample (c, i)) << i;
    }
    // The wet signal differs from the input here, so the exact matches above really do show bypass
    // at work.
    EXPECT_NE (wet.getSample (0, 8000), input.getSample (0, 8000));

    // The analysis went on while bypassed.
    for (int b = 0; b < numBands; ++b)
        EXPECT_EQ (bypassed.processor->getTelemetry().levelDb (b), processed.processor->getTelemetry().levelDb (b));
}

TEST (BlockProcessing, BypassReversedMidRampRestartsAFullRampFromThePresentValue)
{
    const double rate = 44100.0;
    const auto input = makeSignal (2, 1200, 9, rate);
    // host is the one toggled; processed never bypasses and supplies the wet reference for the
    // same input.
    Host host (2, rate), processed (2, rate);
    host.set ("sens", 100.0f);
    processed.set ("sens", 100.0f);

    host.set ("bypass", 1.0f);
    juce::AudioBuffer<float> a (input), b (input);
    a.setSize (2, 200, true);
    const auto wetA = processed.run (a, 200);
    // After 200 of the 441 steps the ramp stands at 200/441, about 0.4535.
    host.run (a, 200);   // ramp at 200/441

    // Reversing now starts a new 441-step ramp from 200/441 down to 0, so each step is 200/441/441
    // rather than 1/441.
    host.set ("bypass", 0.0f);
    juce::AudioBuffer<float> rest (2, 1000);
    for (int c = 0; c < 2; ++c)
        rest.copyFrom (c, 0, input, c, 200, 1000);
    const auto wet = processed.run (rest, 1000);
    const auto out = host.run (rest, 1000);

    const float start = 200.0f / 441.0f;
    for (int i = 0; i < 441; ++i)
    {
        // v = start × (1 − (i + 1)/441), which reaches 0 at i = 440, where the output is the wet
        // signal alone.
        const float v = start - start * (float) (i + 1) / 441.0f;
        ASSERT_NEAR (out.getSample (0, i), rest.getSample (0, i) * v + wet.getSample (0, i) * (1.0f - v), 1e-5f) << i;
    }
    // After the new ramp ends the output equals the wet signal exactly; channel 1 is checked here,
    // while channel 0 was checked during the ramp.
    for (int i = 441; i < 1000; ++i)
        ASSERT_EQ (out.getSample (1, i), wet.getSample (1, i)) << i;
}

TEST (BlockProcessing, BypassWinsOverDelta)
{
    const auto input = makeSignal (2, 4096, 10);
    Host host;
    host.set ("delta", 1.0f);
    host.set ("bypass", 1.0f);
    const auto out = host.run (input, 512);
    // At 48000 Hz the fade takes 480 samples, so from sample 480 onwards the output must be the
    // input, not input minus wet.
    for (int c = 0; c < 2; ++c)
        for (int i = 480; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), input.getSample (c, i));
}

TEST (BlockProcessing, PeaksAreMeasuredBeforeAndAfterProcessing)
{
    Host host;
    host.set ("delta", 1.0f);
    juce::AudioBuffer<float> block (2, 255);
    block.clear();
    // The peak is the largest magnitude over both channels, so −0.75 on channel 1 outweighs 0.5 on
    // channel 0.
    block.setSample (1, 17, -0.75f);
    block.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;
    host.processor->processBlock (block, midi);
    EXPECT_EQ (host.processor->getTelemetry().inputPeakLevel(), 0.75f);
    EXPECT_EQ (host.processor->getTelemetry().outputPeakLevel(), 0.0f);   // delta before any cut: silence
}

TEST (BlockProcessing, EmptyBlockPublishesZeroPeaksAndStillTakesTheParameters)
{
    Host host;
    // A first block of signal makes the input peak non-zero, so a zero after the empty block shows
    // that the peak was published again.
    host.run (makeSignal (2, 512, 11), 512);
    EXPECT_GT (host.processor->getTelemetry().inputPeakLevel(), 0.0f);

    // Changed just before the empty block, so only that block can apply it; the largest sharpness
    // appears as a filter Q of 10.
    host.set ("sharpness", 100.0f);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    host.processor->processBlock (empty, midi);
    EXPECT_EQ (host.processor->getTelemetry().inputPeakLevel(), 0.0f);
    EXPECT_EQ (host.processor->getTelemetry().outputPeakLevel(), 0.0f);
    EXPECT_EQ (host.processor->getEngine().getFilterBank().getQ(), 10.0f);
    EXPECT_EQ (host.processor->getEngine().getAnalysis().getHopCounter(), 0);   // nothing was pushed
}

TEST (BlockProcessing, AClearedBufferGivesZeroInputPeakAndIsStillProcessed)
{
    Host host;
    juce::AudioBuffer<float> block (2, 256);
    block.clear();   // flagged as cleared
    juce::MidiBuffer midi;
    host.processor->processBlock (block, midi);
    // The input peak reads 0, yet the 256 zeros still reach the analysis: they complete one hop,
    // which returns the counter to 0 and leaves band 3's level below −100 dB.
    EXPECT_EQ (host.processor->getTelemetry().inputPeakLevel(), 0.0f);
    EXPECT_EQ (host.processor->getEngine().getAnalysis().getHopCounter(), 0);
    EXPECT_LT (host.processor->getTelemetry().levelDb (3), -100.0f);   // a hop ran on the zeros
}

TEST (BlockProcessing, NonFiniteBurstsLeaveTheOutputFiniteOnceTheInputIs)
{
    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Host host;
        host.set ("sens", 90.0f);
        auto input = makeSignal (2, 48000, 12);
        // The poison fills 300 samples, alternating channels by index, so each channel gets a NaN
        // or an infinity every other sample.
        for (int i = 20000; i < 20300; ++i)
            input.setSample (i % 2, i, poison);

        // Only samples after the burst must be finite; the output during the burst is not checked.
        const auto out = host.run (input, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 20300; i < input.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << c << " " << i;
        // The telemetry must recover as well, leaving no band's level or cut non-finite.
        for (int b = 0; b < numBands; ++b)
        {
            EXPECT_TRUE (std::isfinite (host.processor->getTelemetry().levelDb (b)));
            EXPECT_TRUE (std::isfinite (host.processor->getTelemetry().cutDb (b)));
        }
    }
}

TEST (BlockProcessing, PrepareAgainRestartsTheEngineButKeepsParameters)
{
    Host host;
    host.set ("depth", 80.0f);
    host.set ("sens", 100.0f);
    host.run (makeSignal (2, 8192, 13), 512);
    // A positive cut on band 4 shows that the engine holds state that a second prepare should
    // clear.
    EXPECT_GT (host.processor->getEngine().getAnalysis().cut (4), 0.0f);

    // A second prepare at a new rate and block size, as a host issues when its settings change.
    host.processor->prepareToPlay (96000.0, 256);
    EXPECT_EQ (host.processor->getEngine().getFilterBank().getSampleRate(), 96000.0);
    // The analysis restarts with no cut, while the depth parameter keeps the value set before.
    EXPECT_EQ (host.processor->getEngine().getAnalysis().cut (4), 0.0f);
    EXPECT_EQ (host.processor->apvts.getRawParameterValue ("depth")->load(), 80.0f);
    // Every band's first-channel filter is back to unity, with b0 = 1.
    for (int b = 0; b < numBands; ++b)
        EXPECT_EQ (host.processor->getEngine().getFilterBank().getFilter (b, 0).b0, 1.0);
}
