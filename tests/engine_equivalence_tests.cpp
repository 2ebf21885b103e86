// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's block form against its straightforward per-sample form, to
// the bit, with nothing but the standard library: these run wherever the
// engine is built, emulated arm64 included.
#include "ReferenceSuppressor.h"
#include "ResonanceSuppressor.h"
#include "test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
using test_signals::Channels;
using test_signals::Signal;

float mixOf (const kov::ResonanceSuppressor& engine) { return engine.getSteering().mixAmount; }
float mixOf (const kov::ReferenceSuppressor& engine) { return engine.getMixAmount(); }

// The per-sample form, block by block, on either engine. A block without
// channels feeds the analysis silence.
template <class Engine>
void processSampleBySample (Engine& engine, Channels& buffer, int start, int length, int channels)
{
    for (int i = start; i < start + length; ++i)
    {
        float mono = 0.0f;
        for (int c = 0; c < channels; ++c)
            mono += buffer[(size_t) c][(size_t) i];
        engine.pushSample (channels > 0 ? mono / (float) channels : 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            float& sample = buffer[(size_t) c][(size_t) i];
            const float x = sample;
            const float mix = mixOf (engine);
            const float dry = std::isfinite (x) ? x : 0.0f;
            sample = engine.processSample ((std::size_t) c, x) * mix + dry * (1.0f - mix);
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

::testing::AssertionResult sameSamples (const Channels& ours, const Channels& theirs, int start, int length)
{
    for (size_t c = 0; c < ours.size(); ++c)
        for (int i = start; i < start + length; ++i)
            if (! test_signals::sameBits (ours[c][(size_t) i], theirs[c][(size_t) i]))
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": "
                                                     << ours[c][(size_t) i] << " vs " << theirs[c][(size_t) i];
    return ::testing::AssertionSuccess();
}
}   // namespace

// Blocks through the block form, mono blocks among them, and blocks through
// the per-sample form of the same engine hand the filter states on to one
// another.
TEST (Equivalence, BlocksAndSamplesOfOneEngineFilterAsTheStraightforwardForm)
{
    constexpr double rate = 48000.0;
    constexpr int block = 100;
    const auto signal = test_signals::make (Signal::switchingResonances, 2, 24000, rate);
    EnginePair engines (rate, 70.0f);
    auto& engine = *engines.engine;
    auto& reference = *engines.reference;

    auto ours = signal;
    auto theirs = signal;
    for (int start = 0, index = 0; start + block <= (int) signal[0].size(); start += block, ++index)
    {
        const int form = index % 5;   // 0, 1, 4: blocks; 2: samples; 3: mono blocks
        const int channels = form == 3 ? 1 : 2;
        if (form == 2)
        {
            processSampleBySample (engine, ours, start, block, channels);
        }
        else
        {
            float* pointers[] = { ours[0].data() + start, ours[1].data() + start };
            engine.process (pointers, (std::size_t) channels, block, false);
        }
        processSampleBySample (reference, theirs, start, block, channels);

        ASSERT_TRUE (sameSamples (ours, theirs, start, block)) << "block " << index;
        for (int b = 0; b < kov::numBands; ++b)
            for (size_t c = 0; c < 2; ++c)
            {
                const kov::Biquad mine = engine.getFilterBank().getFilter (b, c),
                                  straightforward = reference.getFilter (b, c);
                ASSERT_EQ (std::memcmp (&mine, &straightforward, sizeof (kov::Biquad)), 0)
                    << "block " << index << " band " << b << " channel " << c;
            }
    }
}

// The engine may be handed no channels for a block: its analysis goes on (on
// silence) and its designs move, while its cascade rests. Whatever it kept
// for the cascade between blocks must still match the designs when the
// channels come back, also after a resting block with a hop and one
// without.
TEST (Equivalence, AnEngineGivenNoChannelsNowAndThenFiltersAsTheStraightforwardForm)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    const auto signal = test_signals::make (Signal::switchingResonances, 2, 48000, rate);
    EnginePair engines (rate, 100.0f);

    auto ours = signal;
    auto theirs = signal;
    int restingBlocks = 0;
    for (int start = 0, index = 0; start + block <= (int) signal[0].size(); start += block, ++index)
    {
        const bool resting = index % 7 >= 5;   // two blocks at a time, at every phase of the hops
        restingBlocks += resting ? 1 : 0;
        float* channels[] = { ours[0].data() + start, ours[1].data() + start };
        engines.engine->process (channels, resting ? 0 : 2, block, false);
        processSampleBySample (*engines.reference, theirs, start, block, resting ? 0 : 2);

        ASSERT_TRUE (sameSamples (ours, theirs, start, block)) << "block " << index;
    }
    EXPECT_GT (restingBlocks, 100);
}
