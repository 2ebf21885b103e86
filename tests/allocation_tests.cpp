// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// Heap use on the audio thread. This binary interposes the C allocator, so
// every allocation (operator new and JUCE's HeapBlock alike) is seen, and
// can be made to fail on demand. Only the thread that plays the host's audio
// thread is counted: the framework's own threads (its message and timer
// threads) may allocate meanwhile, as they may in any host.
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

namespace
{
std::atomic<bool> watching { false };
std::atomic<bool> failing { false };   // refuse large requests, as an exhausted heap would
constexpr size_t largeRequest = 16384;

bool refuse (size_t size) { return failing.load (std::memory_order_relaxed) && size >= largeRequest; }
std::atomic<long> allocations { 0 };
thread_local bool isAudioThread = false;   // in the executable's own TLS block: reading it allocates nothing

void* noteAllocation()
{
    if (isAudioThread && watching.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    return nullptr;
}
}   // namespace

extern "C" void* malloc (size_t size)
{
    noteAllocation();
    return refuse (size) ? nullptr : __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return refuse (count * size) ? nullptr : __libc_calloc (count, size);
}

extern "C" void* realloc (void* block, size_t size)
{
    noteAllocation();
    return refuse (size) ? nullptr : __libc_realloc (block, size);
}

namespace
{
// Counts the allocations this thread makes while `fn` runs.
template <typename Fn>
long allocationsDuring (Fn&& fn)
{
    allocations = 0;
    isAudioThread = true;
    watching = true;
    fn();
    watching = false;
    isAudioThread = false;
    return allocations.load();
}

juce::AudioBuffer<float> signal (int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 0.3f * (float) std::sin (0.05 * i + c) + 0.01f * (float) ((i * 7919) % 13));
    return buffer;
}

struct PreparedProcessor : ::testing::Test
{
    void SetUp() override
    {
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
    }

    void set (const char* id, float plain)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    std::unique_ptr<VelmoraProcessor> processor = std::make_unique<VelmoraProcessor>();
    juce::MidiBuffer midi;
};
}   // namespace

TEST_F (PreparedProcessor, NoHeapAllocationOnceTheDryCopyHasItsSize)
{
    auto block = signal (512);
    set ("sens", 100.0f);   // cuts and redesigns on every hop
    long total = 0;
    for (const char* toggle : { "delta", "bypass", "sharpness" })
    {
        total += allocationsDuring ([&] {
            for (int i = 0; i < 50; ++i)
                processor->processBlock (block, midi);
        });
        set (toggle, 1.0f);   // each path of the callback in turn: delta, the bypass ramp, a Q redesign
    }
    total += allocationsDuring ([&] {
        for (int i = 0; i < 50; ++i)
            processor->processBlock (block, midi);
    });
    EXPECT_EQ (total, 0);

    // A smaller block and an empty one allocate nothing either.
    juce::AudioBuffer<float> small (2, 100), empty (2, 0);
    EXPECT_EQ (allocationsDuring ([&] {
                   processor->processBlock (small, midi);
                   processor->processBlock (empty, midi);
               }),
               0);
}

TEST_F (PreparedProcessor, ALargerBlockGrowsTheDryCopyOnceOnly)
{
    auto big = signal (2048);
    EXPECT_GT (allocationsDuring ([&] { processor->processBlock (big, midi); }), 0);
    auto again = signal (2048);
    EXPECT_EQ (allocationsDuring ([&] { processor->processBlock (again, midi); }), 0);
}

TEST_F (PreparedProcessor, ADryCopyThatCannotGrowPassesTheBlockThroughUnprocessed)
{
    set ("sens", 100.0f);
    auto warm = signal (512);
    for (int i = 0; i < 20; ++i)
        processor->processBlock (warm, midi);

    const auto input = signal (4096);
    auto block = input;
    failing = true;
    EXPECT_NO_THROW (processor->processBlock (block, midi));
    failing = false;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            ASSERT_EQ (block.getSample (c, i), input.getSample (c, i));
    EXPECT_EQ (processor->getTelemetry().outputPeakLevel(), input.getMagnitude (0, input.getNumSamples()));

    // Memory is back: the next large block is processed.
    auto next = input;
    processor->processBlock (next, midi);
    EXPECT_NE (next.getSample (0, 4000), input.getSample (0, 4000));
}
