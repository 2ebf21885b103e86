// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's inner loops in every build this processor runs, as the one
// dispatcher lists them: plain C++ (what processors without a vector build
// run), the SSE2 baseline, AVX2, and the AVX-512 cascade. All of them must
// give the same filtered samples, filter states, peaks and magnitudes to the
// bit, around every edge of a stretch: its first and last 22 steps,
// stretches shorter than the cascade, hop designs arriving at the first or
// last sample, mono and stereo, delta and mix, non-finite input.
#include "Kernels.h"

#include "ResonanceSuppressor.h"
#include "ReferenceSuppressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace kov::kernels;
using kov::frameSize;
using kov::numBands;

// Every set after the first (plain C++), which the others are held to.
std::vector<const KernelSet*> setsToCompare()
{
    auto sets = kernelSetsForThisProcessor();
    EXPECT_EQ (std::string (sets.front()->name), "plain C++");
    sets.erase (sets.begin());
    return sets;
}

const KernelSet* setNamed (const char* name)
{
    for (const auto* set : kernelSetsForThisProcessor())
        if (std::string (set->name) == name)
            return set;
    return nullptr;
}

template <class T>
bool sameBits (const T& a, const T& b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

// Peaking designs as the engine makes them, at cuts from the generator.
void design (double (&to)[numBands][numCoefficients], std::mt19937& rng, float maxCut)
{
    auto bank = std::make_unique<kov::FilterBank>();
    bank->prepare (48000.0, 2);
    std::uniform_real_distribution<float> cut (0.0f, maxCut);
    for (int b = 0; b < numBands; ++b)
    {
        bank->apply (b, cut (rng), kov::centrePosition);
        const auto f = bank->getFilter (b, 0);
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
    CascadeState state;
    Peaks peaks;
};

void setDesigns (CascadeState& state, const Designs& designs)
{
    for (int b = 0; b < numBands; ++b)
        setDesign (state, b, designs[b]);
}

class Cascade : public ::testing::TestWithParam<CascadeCase>
{
};

// The vector build every processor of the architecture has is built, runs
// and is the baseline, so the tables below hold it to the plain one.
TEST (KernelSets, TheArchitecturesVectorBuildIsAmongThem)
{
#if defined(__x86_64__) || defined(_M_X64)
    const char* expected = "SSE2";
#elif defined(__aarch64__) || defined(_M_ARM64)
    const char* expected = "NEON";
#else
    GTEST_SKIP() << "no vector build for this architecture";
    const char* expected = "";
#endif
    EXPECT_NE (setNamed (expected), nullptr) << expected;
    EXPECT_STREQ (baselineKernels().name, expected);
}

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
        const float extremes[] = { kov::maxInputMagnitude, std::nextafter (kov::maxInputMagnitude, 1e38f),
                                   -std::numeric_limits<float>::max(), 1e30f };
        if (i % 41 == 19)
            base.right[(size_t) i] = extremes[(size_t) (i / 41) % 4];
    }

    Designs initial;
    design (initial, rng, 18.0f);
    setDesigns (base.state, initial);
    for (auto& which : base.state.states)   // s1, then s2
        for (auto& band : which)
            for (auto& s : band)
                s = state (rng);

    std::vector<CoefficientSwitch> switches (c.switchSamples.size());
    for (size_t i = 0; i < switches.size(); ++i)
    {
        switches[i].sample = c.switchSamples[i];
        design (switches[i].coefficients, rng, 18.0f);
    }

    const auto run = [&] (const KernelSet& set) {
        Stretch r = base;
        CascadeInput input;
        input.channels[0] = r.left.data();
        input.channels[1] = c.channels == 2 ? r.right.data() : nullptr;
        input.length = c.length;
        input.delta = c.delta;
        input.wetAmount = 0.37f;
        input.dryAmount = 1.0f - 0.37f;
        input.switches = switches.data();
        input.numSwitches = (int) switches.size();
        r.peaks = set.cascade (r.state, input);
        return r;
    };

    const auto plain = run (*kernelSetsForThisProcessor().front());
    for (const auto* set : setsToCompare())
    {
        const auto r = run (*set);
        const auto* name = set->name;
        for (int i = 0; i < c.length; ++i)
        {
            ASSERT_TRUE (sameBits (r.left[(size_t) i], plain.left[(size_t) i])) << name << " left " << i;
            ASSERT_TRUE (sameBits (r.right[(size_t) i], plain.right[(size_t) i])) << name << " right " << i;
        }
        for (int b = 0; b < numBands; ++b)
            for (int ch = 0; ch < c.channels; ++ch)
                for (int which = 0; which < 2; ++which)
                    ASSERT_TRUE (sameBits (r.state.states[which][b][ch], plain.state.states[which][b][ch]))
                        << name << " band " << b << " channel " << ch << (which == 0 ? " s1" : " s2");
        // The bands end on the last hop's designs, in both layouts.
        ASSERT_TRUE (sameBits (r.state.pairs, plain.state.pairs)) << name;
        ASSERT_TRUE (sameBits (r.state.quads, plain.state.quads)) << name;
        ASSERT_TRUE (sameBits (r.peaks.input, plain.peaks.input) && sameBits (r.peaks.output, plain.peaks.output))
            << name;
    }

    // Something happened: the filters moved the signal and their states.
    EXPECT_FALSE (sameBits (plain.left[0], base.left[0]) && sameBits (plain.state.states, base.state.states));
    if (c.channels == 1)   // mono leaves the second channel alone, NaN and all
    {
        EXPECT_EQ (std::memcmp (plain.right.data(), base.right.data(), base.right.size() * sizeof (float)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Stretches, Cascade,
                          ::testing::Values (CascadeCase { 1, 2, {}, false }, CascadeCase { 2, 1, { 1 }, false },
                                             CascadeCase { 20, 2, { 0 }, true }, CascadeCase { 21, 2, {}, false },
                                             CascadeCase { 22, 2, { 21 }, false }, CascadeCase { 23, 1, { 3 }, false },
                                             CascadeCase { 43, 2, { 22 }, false }, CascadeCase { 64, 2, { 63 }, true },
                                             CascadeCase { 129, 2, { 0, 128 }, false },
                                             CascadeCase { 300, 1, { 40, 296 }, false },
                                             CascadeCase { 4096,
                                                           2,
                                                           { 17, 273, 529, 785, 1041, 1297, 1553, 1809, 2065, 2321,
                                                             2577, 2833, 3089, 3345, 3601, 3857 },
                                                           false }));

// The engine keeps one state from stretch to stretch. Whatever changes
// between stretches (a hop's switch, a redesign outside any hop, the build
// that runs it), each stretch must filter as a fresh copy of the state would
// through the plain build.
TEST (Cascade, AStateKeptBetweenStretchesFiltersAsAFreshOne)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    const auto& baseline = baselineKernels();
    const KernelSet* wide = setNamed ("AVX2");
    if (wide == nullptr)
        wide = &baseline;

    Designs designs[3];
    for (auto& d : designs)
        design (d, rng, 18.0f);

    CoefficientSwitch toSecond;
    toSecond.sample = 30;
    std::memcpy (toSecond.coefficients, designs[1], sizeof (designs[1]));

    struct Step
    {
        const char* what;
        int design;   // a redesign before the stretch, or -1
        bool switchToSecond;
        const KernelSet* set;
    };
    std::vector<Step> steps = {
        { "first stretch, a hop switches to the second design", 0, true, wide },
        { "the second design, as the hop left it", -1, false, wide },
        { "a redesign between hops", 2, false, wide },
        { "the other build", -1, false, &baseline },
        { "back again", -1, false, wide },
    };
    if (const auto* avx512 = setNamed ("AVX-512 cascade, AVX2 transform"))
    {
        steps.push_back ({ "the AVX-512 build", -1, false, avx512 });
        steps.push_back ({ "a redesign and a hop in the AVX-512 build", 0, true, avx512 });
        steps.push_back ({ "the baseline after AVX-512", -1, false, &baseline });
    }

    CascadeState kept;
    for (const auto& step : steps)
    {
        std::vector<float> left (64), right (64);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = noise (rng);
            right[i] = noise (rng);
        }

        if (step.design >= 0)
            setDesigns (kept, designs[step.design]);

        CascadeInput input;
        input.switches = step.switchToSecond ? &toSecond : nullptr;
        input.numSwitches = step.switchToSecond ? 1 : 0;
        input.length = (int) left.size();
        input.wetAmount = 1.0f;
        input.dryAmount = 0.0f;

        CascadeState fresh = kept;
        auto freshLeft = left, freshRight = right;
        auto freshInput = input;
        freshInput.channels[0] = freshLeft.data();
        freshInput.channels[1] = freshRight.data();
        kernelSetsForThisProcessor().front()->cascade (fresh, freshInput);

        input.channels[0] = left.data();
        input.channels[1] = right.data();
        step.set->cascade (kept, input);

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
            frame[(size_t) n] = frames[f](n);

        const auto run = [&] (void (*kernel) (TransformJob&) noexcept) {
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
        for (const auto* set : kernelSetsForThisProcessor())
        {
            const auto magnitude = run (set->transform);
            for (int k = 1; k <= 512; ++k)
                ASSERT_TRUE (sameBits (magnitude[(size_t) k], expected[(size_t) k]))
                    << set->name << " frame " << f << " bin " << k;
        }

        for (int k = 1; k <= 512; ++k)
            ASSERT_TRUE (std::isfinite (expected[(size_t) k]) && expected[(size_t) k] >= 0.0) << k;
    }
}
}   // namespace
