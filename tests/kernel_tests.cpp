// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's inner loops, built three ways: plain C++ (what processors
// without SSE2 run, compiled here on purpose), the SSE2 baseline and AVX2,
// and the cascade once more for AVX-512, where the processor has each.
// All of them must give the same filtered samples, filter states and
// magnitudes to the bit, around every edge of a stretch: its first and last
// 22 steps, stretches shorter than the cascade, hop designs arriving at the
// first or last sample, mono and stereo, delta and mix, non-finite input.
#define VELMORA_KERNELS_PORTABLE 1
#include "SuppressorKernelsImpl.h"

#include "ResonanceSuppressor.h"
#include "ReferenceSuppressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace kov::kernels;

bool processorHasAvx2()
{
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    return avx2KernelsBuilt() && __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

bool processorHasAvx512()
{
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    return avx512KernelsBuilt() && processorHasAvx2() && __builtin_cpu_supports ("avx512f")
           && __builtin_cpu_supports ("avx512vl");
#else
    return false;
#endif
}

template <class T>
bool sameBits (const T& a, const T& b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

// Peaking designs as the engine makes them, at cuts from the generator.
void design (double (&to)[numBands][numCoefficients], std::mt19937& rng, float maxCut)
{
    auto engine = std::make_unique<kov::ResonanceSuppressor>();
    engine->prepare (48000.0, 2);
    std::uniform_real_distribution<float> cut (0.0f, maxCut);
    for (int b = 0; b < numBands; ++b)
    {
        engine->designBand (b, cut (rng));
        const auto& f = engine->getFilter (b, 0);
        const double c[] = { f.b0, f.b1, f.b2, f.a1, f.a2 };
        std::memcpy (to[b], c, sizeof (c));
    }
}

struct CascadeCase
{
    int length;
    int channels;
    std::vector<int> switchSamples;
    bool delta;
};

std::ostream& operator<< (std::ostream& os, const CascadeCase& c)
{
    os << c.length << " samples, " << c.channels << " ch, " << c.switchSamples.size() << " switches"
       << (c.delta ? ", delta" : "");
    return os;
}

struct Stretch
{
    std::vector<float> left, right;
    CascadeJob job;
};

class Cascade : public ::testing::TestWithParam<CascadeCase> {};

TEST_P (Cascade, EveryBuildFiltersToTheSameBits)
{
    const auto& c = GetParam();
    std::mt19937 rng (97 + (unsigned) c.length);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::uniform_real_distribution<double> state (-0.01, 0.01);

    Stretch base;
    base.left.resize ((size_t) c.length);
    base.right.resize ((size_t) c.length);
    for (int i = 0; i < c.length; ++i)
    {
        base.left[(size_t) i] = noise (rng);
        base.right[(size_t) i] = i % 37 == 5 ? std::numeric_limits<float>::quiet_NaN() : noise (rng);
        if (i % 53 == 7)
            base.left[(size_t) i] = -std::numeric_limits<float>::infinity();
        if (i >= 10 && i < 14)
            base.left[(size_t) i] = -0.0f;
        // Around the largest input the filters take: the limit itself, the
        // next float above it, and the edge of the float range.
        const float extremes[] = { kov::kernels::maxInputMagnitude, std::nextafter (kov::kernels::maxInputMagnitude, 1e38f),
                                   -std::numeric_limits<float>::max(), 1e30f };
        if (i % 41 == 19)
            base.right[(size_t) i] = extremes[(size_t) (i / 41) % 4];
    }

    design (base.job.coefficients, rng, 18.0f);
    for (auto& which : base.job.states)   // s1, then s2
        for (auto& band : which)
            for (auto& s : band)
                s = state (rng);

    std::vector<CoefficientSwitch> switches (c.switchSamples.size());
    for (size_t i = 0; i < switches.size(); ++i)
    {
        switches[i].sample = c.switchSamples[i];
        design (switches[i].coefficients, rng, 18.0f);
    }
    base.job.switches = switches.data();
    base.job.numSwitches = (int) switches.size();
    base.job.length = c.length;
    base.job.delta = c.delta;
    base.job.wetAmount = 0.37f;
    base.job.dryAmount = 1.0f - 0.37f;

    const auto run = [&] (void (*kernel) (CascadeJob&))
    {
        Stretch r = base;
        r.job.channels[0] = r.left.data();
        r.job.channels[1] = c.channels == 2 ? r.right.data() : nullptr;
        kernel (r.job);
        return r;
    };

    const auto portable = run ([] (CascadeJob& j) { runCascade<Portable, Portable> (j); });
    std::vector<std::pair<const char*, Stretch>> builds { { "baseline", run (&runCascadeBaseline) } };
    if (processorHasAvx2())
        builds.emplace_back ("AVX2", run (&runCascadeAvx2));
    if (processorHasAvx512())
        builds.emplace_back ("AVX-512", run (&runCascadeAvx512));

    for (const auto& [name, r] : builds)
    {
        for (int i = 0; i < c.length; ++i)
        {
            ASSERT_TRUE (sameBits (r.left[(size_t) i], portable.left[(size_t) i])) << name << " left " << i;
            ASSERT_TRUE (sameBits (r.right[(size_t) i], portable.right[(size_t) i])) << name << " right " << i;
        }
        for (int b = 0; b < numBands; ++b)
            for (int ch = 0; ch < c.channels; ++ch)
                for (int which = 0; which < 2; ++which)
                    ASSERT_TRUE (sameBits (r.job.states[which][b][ch], portable.job.states[which][b][ch]))
                        << name << " band " << b << " channel " << ch << (which == 0 ? " s1" : " s2");
    }

    // Something happened: the filters moved the signal and their states.
    EXPECT_FALSE (sameBits (portable.left[0], base.left[0]) && sameBits (portable.job.states, base.job.states));
    if (c.channels == 1)   // mono leaves the second channel alone, NaN and all
        EXPECT_EQ (std::memcmp (portable.right.data(), base.right.data(), base.right.size() * sizeof (float)), 0);
}

INSTANTIATE_TEST_SUITE_P (Stretches, Cascade,
    ::testing::Values (CascadeCase { 1, 2, {}, false },
                       CascadeCase { 2, 1, { 1 }, false },
                       CascadeCase { 20, 2, { 0 }, true },
                       CascadeCase { 21, 2, {}, false },
                       CascadeCase { 22, 2, { 21 }, false },
                       CascadeCase { 23, 1, { 3 }, false },
                       CascadeCase { 43, 2, { 22 }, false },
                       CascadeCase { 64, 2, { 63 }, true },
                       CascadeCase { 129, 2, { 0, 128 }, false },
                       CascadeCase { 300, 1, { 40, 296 }, false },
                       CascadeCase { 4096, 2, { 17, 273, 529, 785, 1041, 1297, 1553, 1809, 2065, 2321, 2577, 2833,
                                                3089, 3345, 3601, 3857 }, false }));

// The engine keeps one job from stretch to stretch, and the kernels keep the
// coefficients laid out for their registers in it. Whatever changes between
// stretches (a hop's switch, a redesign outside any hop, the build that
// runs it), each stretch must filter as a fresh job would.
TEST (Cascade, AJobKeptBetweenStretchesFiltersAsAFreshOne)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    const auto avx2OrBaseline = processorHasAvx2() ? &runCascadeAvx2 : &runCascadeBaseline;

    double designs[3][numBands][numCoefficients];
    for (auto& d : designs)
        design (d, rng, 18.0f);

    CoefficientSwitch toSecond;
    toSecond.sample = 30;
    std::memcpy (toSecond.coefficients, designs[1], sizeof (designs[1]));

    struct Step
    {
        const char* what;
        int design;               // the job's coefficients as the stretch starts
        bool switchToSecond;
        void (*kernel) (CascadeJob&);
    };
    std::vector<Step> steps = {
        { "first stretch, a hop switches to the second design", 0, true, avx2OrBaseline },
        { "the second design, as the hop left it", 1, false, avx2OrBaseline },
        { "a redesign between hops", 2, false, avx2OrBaseline },
        { "the other build", 2, false, &runCascadeBaseline },
        { "back again", 2, false, avx2OrBaseline },
    };
    if (processorHasAvx512())   // the same register width as AVX2: it takes the layout AVX2 left
    {
        steps.push_back ({ "the AVX-512 build", 2, false, &runCascadeAvx512 });
        steps.push_back ({ "a redesign and a hop in the AVX-512 build", 0, true, &runCascadeAvx512 });
    }

    CascadeJob kept;
    for (const auto& step : steps)
    {
        std::vector<float> left (64), right (64);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = noise (rng);
            right[i] = noise (rng);
        }

        std::memcpy (kept.coefficients, designs[step.design], sizeof (kept.coefficients));
        kept.switches = step.switchToSecond ? &toSecond : nullptr;
        kept.numSwitches = step.switchToSecond ? 1 : 0;
        kept.length = (int) left.size();
        kept.wetAmount = 1.0f;
        kept.dryAmount = 0.0f;

        CascadeJob fresh;
        std::memcpy (fresh.coefficients, kept.coefficients, sizeof (fresh.coefficients));
        std::memcpy (fresh.states, kept.states, sizeof (fresh.states));
        fresh.switches = kept.switches;
        fresh.numSwitches = kept.numSwitches;
        fresh.length = kept.length;
        auto freshLeft = left, freshRight = right;
        fresh.channels[0] = freshLeft.data();
        fresh.channels[1] = freshRight.data();
        runCascade<Portable, Portable> (fresh);

        kept.channels[0] = left.data();
        kept.channels[1] = right.data();
        step.kernel (kept);

        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_TRUE (sameBits (left[i], freshLeft[i])) << step.what << ", sample " << i;
            ASSERT_TRUE (sameBits (right[i], freshRight[i])) << step.what << ", sample " << i;
        }
        ASSERT_TRUE (sameBits (kept.states, fresh.states)) << step.what;
    }
}

// The magnitudes of bins 0..512 of the windowed frame, by the reference's
// straightforward transform.
std::vector<double> straightforwardMagnitudes (const std::vector<float>& frame, const std::vector<float>& window)
{
    std::array<double, frameSize> re {}, im {};
    for (size_t n = 0; n < (size_t) frameSize; ++n)
        re[n] = (double) (frame[n] * window[n]);
    kov::ReferenceSuppressor::transform (re, im);

    std::vector<double> magnitude (513);
    for (size_t k = 0; k <= 512; ++k)
        magnitude[k] = std::sqrt (re[k] * re[k] + im[k] * im[k]);
    return magnitude;
}

// Every build gives the straightforward transform's magnitudes, also where
// the builds leave out sums and products with zeros: the frames include
// silence and sparse ones full of zeros of both signs, where those would
// decide the sign of many zeros on the way.
TEST (Transform, EveryBuildGivesTheStraightforwardMagnitudes)
{
    // The twiddles as the engine prepares them.
    std::vector<double> re (1023), im (1023);
    for (int len = 2; len <= frameSize; len <<= 1)
    {
        const double angle = -2.0 * 3.141592653589793238462643383279502884 / (double) len;
        const double cs = std::cos (angle), sn = std::sin (angle);
        double wr = 1.0, wi = 0.0;
        for (int k = 0; k < len / 2; ++k)
        {
            re[(size_t) (len / 2 - 1 + k)] = wr;
            im[(size_t) (len / 2 - 1 + k)] = wi;
            const double next = wr * cs - wi * sn;
            wi = wr * sn + wi * cs;
            wr = next;
        }
    }

    std::vector<float> window (frameSize), frame (frameSize);
    for (int n = 0; n < frameSize; ++n)
        window[(size_t) n] = (float) std::cos (6.283185307179586 * n / 1023.0) * -0.5f + 0.5f;

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto frames = std::vector<std::function<float (int)>> {
        [&] (int) { return noise (rng); },
        [] (int n) { return (float) std::sin (0.37 * n); },
        [] (int) { return 0.0f; },
        [] (int n) { return n == 500 ? 3.0e38f : (n % 2 == 0 ? -0.0f : 1.0e-30f); },
        [] (int n) { return n % 97 == 5 ? 0.25f : (n % 3 == 0 ? -0.0f : 0.0f); },
        [] (int n) { return n % 256 == 17 ? (n < 512 ? 1.0f : -1.0f) : (n % 2 == 0 ? 0.0f : -0.0f); },
    };

    for (size_t f = 0; f < frames.size(); ++f)
    {
        for (int n = 0; n < frameSize; ++n)
            frame[(size_t) n] = frames[f] (n);

        const auto run = [&] (void (*kernel) (TransformJob&))
        {
            std::vector<double> work (4 * frameSize), magnitude (513, -1.0);
            TransformJob job;
            job.frame = frame.data();
            job.window = window.data();
            job.twiddleRe = re.data();
            job.twiddleIm = im.data();
            for (int i = 0; i < 2; ++i)
            {
                job.workRe[i] = work.data() + (2 * i) * frameSize;
                job.workIm[i] = work.data() + (2 * i + 1) * frameSize;
            }
            job.magnitude = magnitude.data();
            kernel (job);
            return magnitude;
        };

        const auto expected = straightforwardMagnitudes (frame, window);
        std::vector<std::pair<const char*, std::vector<double>>> builds {
            { "plain C++", run ([] (TransformJob& j) { runTransform<Portable> (j); }) },
            { "baseline", run (&runTransformBaseline) },
        };
        if (processorHasAvx2())
            builds.emplace_back ("AVX2", run (&runTransformAvx2));

        for (const auto& [name, magnitude] : builds)
            for (int k = 1; k <= 512; ++k)
                ASSERT_TRUE (sameBits (magnitude[(size_t) k], expected[(size_t) k])) << name << " frame " << f << " bin " << k;

        for (int k = 1; k <= 512; ++k)
            ASSERT_TRUE (std::isfinite (expected[(size_t) k]) && expected[(size_t) k] >= 0.0) << k;
    }
}
} // namespace
