// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The resonance engine on its own: filter bank, analysis and steering.
#include "ResonanceSuppressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using kov::ResonanceSuppressor;

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int numBands = kov::numBands;

// Reaches through the engine's analysis to its rate-dependent tables, so tests can read smoothing
// factors, the window and the bin-to-band maps directly.
const kov::RateTables& tablesOf (const ResonanceSuppressor& engine) { return engine.getAnalysis().getTables(); }

// The filter bank is large too.
std::unique_ptr<kov::FilterBank> makeBank (double rate, std::size_t channels = 2)
{
    // The bank is built on the heap and prepared before it is returned, so callers can use it at
    // once; two channels unless asked otherwise.
    auto bank = std::make_unique<kov::FilterBank>();
    bank->prepare (rate, channels);
    return bank;
}

// The engine is large (fixed arrays); keep it off the test's stack.
std::unique_ptr<ResonanceSuppressor> makeEngine (double rate, std::size_t channels = 2)
{
    auto engine = std::make_unique<ResonanceSuppressor>();
    engine->prepare (rate, channels);
    return engine;
}

// The fixed seed makes each run of a given build repeat the same samples, so failures can be
// reproduced; values are uniform in [-amplitude, amplitude).
std::vector<float> noise (int length, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> out ((size_t) length);
    for (auto& x : out)
        x = dist (rng);
    return out;
}

// Phase is zero at sample 0 and is computed in double before narrowing to float, so tones at a
// band centre are as exact as float allows.
std::vector<float> sine (int length, double freq, double rate, float amplitude)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (twoPi * freq * i / rate);
    return out;
}

// Takes the RMS from index from to the end; callers pass half the length to skip the filter's
// start-up transient, and from must be below x.size() or the division is by zero.
double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

// Sharpness value that gives a wanted filter Q.
float sharpnessForQ (double q) { return (float) ((q - 1.5) / 8.5 * 100.0); }

// Packs the five design coefficients into one array so whole designs compare with a single
// EXPECT_EQ; a unity filter reads {1, 0, 0, 0, 0}.
std::array<double, 5> coefficients (const kov::Biquad& f) { return { f.b0, f.b1, f.b2, f.a1, f.a2 }; }
}   // namespace

//==============================================================================
// Filter bank

TEST (FilterBank, BandCentresRunFrom160HzTo14kHz)
{
    EXPECT_EQ (kov::bandCentreHz (0), 160.0);
    EXPECT_EQ (kov::bandCentreHz (21), 14000.0);
    EXPECT_NEAR (kov::bandCentreHz (4), 374.9957, 1e-4);
    EXPECT_NEAR (kov::bandCentreHz (11), 1664.80, 1e-2);
    // The centres are geometric: 14000 / 160 = 87.5 is covered in 21 equal ratio steps, so band 4
    // is 160 × 87.5^(4/21) ≈ 374.9957 Hz.
    for (int b = 1; b < numBands; ++b)
        EXPECT_NEAR (kov::bandCentreHz (b) / kov::bandCentreHz (b - 1), std::pow (87.5, 1.0 / 21.0), 1e-12);
}

// A fresh engine passes audio untouched until it hears something to cut,
// and one that is never given parameters sounds exactly like one given the
// parameters' defaults.
TEST (FilterBank, AFreshEngineIsUnityAndSoundsAsAtTheDefaults)
{
    // Never prepared, so it must already hold working defaults: 44.1 kHz, two channels, zeroed
    // readings and unity filters.
    auto fresh = std::make_unique<ResonanceSuppressor>();
    EXPECT_EQ (fresh->getFilterBank().getSampleRate(), 44100.0);
    EXPECT_EQ (fresh->getNumChannels(), 2u);
    for (int b = 0; b < numBands; ++b)
    {
        EXPECT_EQ (fresh->readings().levelDb[(size_t) (b)], 0.0f);
        EXPECT_EQ (fresh->readings().cutDb[(size_t) (b)], 0.0f);
        EXPECT_EQ (coefficients (fresh->getFilterBank().getFilter (b, 1)), (std::array<double, 5> { 1, 0, 0, 0, 0 }));
    }

    auto atDefaults = std::make_unique<ResonanceSuppressor>();
    // Argument order is depth, sensitivity, sharpness, mix, as SteeringValuesFollowTheParameters
    // shows; these are the values a fresh engine must already behave as.
    atDefaults->setParameters (55.0f, 50.0f, 55.0f, 100.0f);
    fresh->prepare (48000.0, 1);
    atDefaults->prepare (48000.0, 1);
    // A band 9 tone over a quiet noise bed gives the analysis something to cut. pushSample feeds
    // the analysis, and processSample filters channel 0. ASSERT_EQ demands identical floats, not
    // near ones.
    const auto tone = sine (24000, kov::bandCentreHz (9), 48000.0, 0.5f);
    const auto bed = noise ((int) tone.size(), 4, 0.05f);
    for (size_t i = 0; i < tone.size(); ++i)
    {
        const float x = tone[i] + bed[i];
        fresh->pushSample (x);
        atDefaults->pushSample (x);
        ASSERT_EQ (fresh->processSample (0, x), atDefaults->processSample (0, x)) << "sample " << i;
    }
    // Without this, both engines could match just by staying at unity.
    EXPECT_GT (fresh->getAnalysis().cut (9), 1.0f) << "something was cut";
}

TEST (FilterBank, PassesInputBitExactAfterPrepareAtAnyQ)
{
    const auto input = noise (4096, 1);
    // Q runs from its lowest (sharpness 0 gives 1.5) through the default 6.175 (sharpness 55) to
    // its highest (10.0).
    for (const double q : { 1.5, 4.0, 6.175, 10.0 })
        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            auto engine = std::make_unique<ResonanceSuppressor>();
            engine->setParameters (55.0f, 50.0f, sharpnessForQ (q), 100.0f);
            engine->prepare (rate, 2);
            for (size_t i = 0; i < input.size(); ++i)
            {
                // Nothing is pushed to the analysis, so no cut is ever applied and the filters
                // must pass samples unchanged. Channel 1 gets the negated signal so each channel
                // is checked with its own data.
                ASSERT_EQ (engine->processSample (0, input[i]), input[i]) << "q " << q << " rate " << rate;
                ASSERT_EQ (engine->processSample (1, -input[i]), -input[i]);
            }
        }
}

TEST (FilterBank, SineAtACutBandCentreComesOut18dBLower)
{
    const double rate = 48000.0;
    for (const int band : { 0, 7, 14, 21 })
    {
        auto bank = makeBank (rate);
        // The analysis is bypassed: an 18 dB cut is applied straight to the bank at the band's
        // centre position.
        bank->apply (band, 18.0f, kov::centrePosition);
        const auto in = sine (48000, kov::bandCentreHz (band), rate, 0.5f);
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = bank->processSample (0, in[i]);

        // Both RMS values cover only the second half-second, after the filter has settled; the
        // four bands tested span the lowest, the highest and two in between.
        const double gainDb = 20.0 * std::log10 (rms (out, 24000) / rms (in, 24000));
        EXPECT_NEAR (gainDb, -18.0, 0.05) << "band " << band;
    }
}

TEST (FilterBank, SmallQChangesAreIgnoredLargerOnesRedesignAtPresentCutsKeepingStates)
{
    // A steady sine on band 11 gives it a cut, and noise fills the states.
    auto engine = makeEngine (48000.0);
    engine->setParameters (55.0f, 50.0f, sharpnessForQ (4.0), 100.0f);
    const auto tone = sine (9600, kov::bandCentreHz (11), 48000.0, 0.5f);
    const auto bed = noise ((int) tone.size(), 2, 0.01f);
    for (size_t i = 0; i < tone.size(); ++i)
    {
        engine->pushSample (tone[i] + bed[i]);
        engine->processSample (0, tone[i] + bed[i]);
    }
    // The tone fills 9600 samples, about 37 hops of 256 at 48 kHz, enough for band 11's cut to
    // build.
    const float cut = engine->getAnalysis().cut (11);
    ASSERT_GT (cut, 3.0f);

    const auto& bank = engine->getFilterBank();
    const auto before = bank.getFilter (11, 0);
    const auto untouched = bank.getFilter (9, 0);
    const float q = bank.getQ();
    EXPECT_NEAR (q, 4.0f, 1e-5f);

    // A move of 0.005 in Q is below the redesign step, so both Q and band 11's coefficients must
    // stay exactly as they were.
    engine->setParameters (55.0f, 50.0f, sharpnessForQ (4.005), 100.0f);
    EXPECT_EQ (bank.getQ(), q);
    EXPECT_EQ (coefficients (bank.getFilter (11, 0)), coefficients (before));

    // A move of 0.02 is past the step, so every band is redesigned at the new Q.
    engine->setParameters (55.0f, 50.0f, sharpnessForQ (4.02), 100.0f);
    EXPECT_NEAR (bank.getQ(), 4.02f, 1e-5f);
    const auto after = bank.getFilter (11, 0);

    // Redesigned at the band's present cut and place, at the new Q; the
    // states are kept.
    auto expected = makeBank (48000.0);
    expected->setQ (bank.getQ());
    // An independent bank with the same Q and band 11's present cut and position must produce
    // bit-identical coefficients; the redesign may not use any other cut or place.
    expected->apply (11, cut, bank.designedPosition (11));
    EXPECT_EQ (coefficients (after), coefficients (expected->getFilter (11, 0)));
    EXPECT_NE (coefficients (after), coefficients (before));
    // Filter memory s1 and s2 survives the redesign, so audio continues without a reset click.
    EXPECT_EQ (after.s1, before.s1);
    EXPECT_EQ (after.s2, before.s2);
    EXPECT_EQ (bank.getFilter (9, 0).s1, untouched.s1);
    EXPECT_NE (bank.getFilter (9, 0).b1, untouched.b1);   // every band moved to the new Q
}

TEST (FilterBank, SharpnessStepsOfATenthRedesignOnlyOnTheSecondStep)
{
    auto engine = makeEngine (44100.0);
    engine->setParameters (55.0f, 50.0f, 55.0f, 100.0f);
    // Sharpness 55 gives Q = 1.5 + 0.55 × 8.5 = 6.175.
    EXPECT_FLOAT_EQ (engine->getFilterBank().getQ(), 6.175f);
    const float applied = engine->getFilterBank().getQ();

    engine->setParameters (55.0f, 50.0f, 55.1f, 100.0f);   // Q moves 0.0085
    EXPECT_EQ (engine->getFilterBank().getQ(), applied);
    engine->setParameters (55.0f, 50.0f, 55.2f, 100.0f);   // 0.017 from the applied Q
    // The second 0.1 step lands 0.017 from the last applied Q rather than 0.0085 from the last
    // request. Small steps therefore accumulate until they cross the threshold, and the new Q 1.5
    // + 0.552 × 8.5 = 6.192 is taken.
    EXPECT_NEAR (engine->getFilterBank().getQ(), 6.192f, 1e-5f);
}

TEST (FilterBank, PrepareAtANewRateIsUnityAgain)
{
    auto bank = makeBank (48000.0);
    for (int b = 0; b < numBands; ++b)
        bank->apply (b, 12.0f, b % kov::numPositions);
    for (float x : noise (1000, 3))
        bank->processSample (0, x);

    bank->prepare (96000.0, 2);
    // Exact equality proves prepare restores unity coefficients and zero states at the new rate.
    for (float x : noise (2000, 4))
        ASSERT_EQ (bank->processSample (0, x), x);
}

TEST (FilterBank, BandsAtOrAboveNyquistStayUnityAndLowRatesStayBounded)
{
    for (const double rate : { 8000.0, 22050.0 })
    {
        auto bank = makeBank (rate);
        for (int b = 0; b < numBands; ++b)
            for (const int position : { 0, kov::centrePosition, kov::numPositions - 1 })
            {
                bank->apply (b, 18.0f, position);
                // At 8 kHz and 22.05 kHz, some band positions reach Nyquist; those must be left at
                // unity instead of being designed there.
                if (kov::positionHz (b, position) >= rate / 2)
                {
                    EXPECT_EQ (coefficients (bank->getFilter (b, 0)), (std::array<double, 5> { 1, 0, 0, 0, 0 }))
                        << b << " at " << position;
                }
            }

        // Two seconds of full-scale noise through deep cuts on every band must stay finite and
        // under 4 in magnitude.
        const auto in = noise ((int) rate * 2, 5, 1.0f);
        for (float x : in)
        {
            const float y = bank->processSample (0, x);
            ASSERT_TRUE (std::isfinite (y));
            ASSERT_LT (std::abs (y), 4.0f);
        }

        // And driven by the analysis at full depth and sensitivity.
        auto driven = makeEngine (rate, 1);
        driven->setParameters (100.0f, 100.0f, 100.0f, 100.0f);
        // The sine sits at 0.45 of the rate, just under Nyquist (3600 Hz at 8 kHz), so the
        // analysis drives cuts on the top bands.
        for (const auto x : sine ((int) rate * 2, rate * 0.45, rate, 0.9f))
        {
            driven->pushSample (x);
            const float y = driven->processSample (0, x);
            ASSERT_TRUE (std::isfinite (y));
            ASSERT_LT (std::abs (y), 4.0f);
        }
    }
}

//==============================================================================
// Analysis

TEST (Analysis, SmoothingFactorsAt44k1)
{
    auto engine = makeEngine (44100.0);
    // These factors are pinned at 44.1 kHz. The cut attack factor is smaller than the release one,
    // so cuts rise faster than they fall: from 0 towards a target of 10, one hop gives 10 − 10 ×
    // 0.3132 = 6.868.
    EXPECT_NEAR (tablesOf (*engine).envAttackCoef, 0.5596f, 1e-4f);
    EXPECT_NEAR (tablesOf (*engine).envReleaseCoef, 0.9528f, 1e-4f);
    EXPECT_NEAR (tablesOf (*engine).cutAttackCoef, 0.3132f, 1e-4f);
    EXPECT_NEAR (tablesOf (*engine).cutReleaseCoef, 0.9078f, 1e-4f);
}

TEST (Analysis, SymmetricHannWindow)
{
    auto engine = makeEngine (48000.0);
    // A symmetric 1024-point window has zeros at both ends. Its peak falls between samples 511 and
    // 512, so those two are equal and no sample reaches 1.
    EXPECT_EQ (tablesOf (*engine).window[(size_t) (0)], 0.0f);
    EXPECT_EQ (tablesOf (*engine).window[(size_t) (1023)], 0.0f);
    EXPECT_EQ (tablesOf (*engine).window[(size_t) (511)], tablesOf (*engine).window[(size_t) (512)]);
    for (int n = 0; n < 512; ++n)
        EXPECT_EQ (tablesOf (*engine).window[(size_t) (n)], tablesOf (*engine).window[(size_t) (1023 - n)]) << n;
    for (int n = 0; n < 1024; ++n)
        EXPECT_LT (tablesOf (*engine).window[(size_t) (n)], 1.0f);
}

TEST (Analysis, FirstHopRunsOnThe256thSampleThenEvery256)
{
    auto engine = makeEngine (48000.0);
    for (int i = 0; i < 255; ++i)
        engine->pushSample (0.5f);
    EXPECT_EQ (engine->readings().levelDb[(size_t) (10)], 0.0f);   // untouched before the first hop
    // The hop counter counts pushes modulo 256, so after 255 pushes it reads 255 and nothing has
    // been published yet.
    EXPECT_EQ (engine->getAnalysis().getHopCounter(), 255);

    engine->pushSample (0.5f);
    // The 256th push runs the hop, resets the counter and publishes new levels.
    EXPECT_EQ (engine->getAnalysis().getHopCounter(), 0);
    EXPECT_NE (engine->readings().levelDb[(size_t) (10)], 0.0f);

    const float afterFirst = engine->readings().levelDb[(size_t) (10)];
    for (int i = 0; i < 255; ++i)
        engine->pushSample (0.5f);
    // Readings change only on a hop, so 255 more pushes leave them as they were.
    EXPECT_EQ (engine->readings().levelDb[(size_t) (10)], afterFirst);
    engine->pushSample (0.5f);
    EXPECT_NE (engine->readings().levelDb[(size_t) (10)], afterFirst);
}

TEST (Analysis, EveryBandOwnsABinAt44k1And48kButNotAt96k)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        auto engine = makeEngine (rate);
        int total = 0;
        for (int b = 0; b < numBands; ++b)
        {
            EXPECT_GT (tablesOf (*engine).bandBinCount[(size_t) (b)], 0) << rate << " band " << b;
            total += tablesOf (*engine).bandBinCount[(size_t) (b)];
        }
        // At these rates every band has at least one bin, and the per-band counts add up to 512.
        EXPECT_EQ (total, 512);
    }

    auto engine = makeEngine (96000.0);
    // At 96 kHz, bins are 96000 / 1024 = 93.75 Hz apart, so bins 2 and 3 sit at 187.5 and 281.25
    // Hz. Band 2's centre lies between them and gets no bin of its own.
    EXPECT_EQ (tablesOf (*engine).bandBinCount[(size_t) (2)], 0);
    EXPECT_EQ (tablesOf (*engine).bandNearestBin[(size_t) (2)], 3);   // 281.25 Hz is nearer 244.95 Hz than 187.5 Hz
    EXPECT_EQ (tablesOf (*engine).binToBand[(size_t) (3)], 3);
    EXPECT_EQ (tablesOf (*engine).binToBand[(size_t) (1)], 0);      // below the lowest band: band 0
    EXPECT_EQ (tablesOf (*engine).binToBand[(size_t) (512)], 21);   // above the highest band: band 21
}

TEST (Analysis, ABandWithoutBinsFollowsItsNearestBin)
{
    auto engine = makeEngine (96000.0);
    ASSERT_EQ (tablesOf (*engine).bandBinCount[(size_t) (3)], 1);   // band 3 owns exactly bin 3, band 2's nearest
    // A quarter second of a sine exactly on bin 3's frequency at 96 kHz.
    for (const float x : sine (96000 / 4, 281.25, 96000.0, 0.5f))
        engine->pushSample (x);
    // Band 2 has no bins and borrows bin 3, so it must read exactly the level band 3 reads.
    EXPECT_EQ (engine->readings().levelDb[(size_t) (2)], engine->readings().levelDb[(size_t) (3)]);
    EXPECT_GT (engine->readings().levelDb[(size_t) (2)], engine->readings().levelDb[(size_t) (10)] + 20.0f);
}

TEST (Analysis, LongSilenceCutsEveryBandOnlyAboveSens80)
{
    struct Case
    {
        float sens;
        float expectedCut;
    };
    // With silence, every band reads the same level, so targetsFromDisplay's excess is just
    // −thresholdDb and only a negative threshold gives a cut. At sens 100, the threshold is −2 dB,
    // so 3.2 dB is 2 dB scaled by 1.6, and 1.6 is 1 dB scaled the same way.
    for (const auto& c : { Case { 100.0f, 3.2f }, Case { 90.0f, 1.6f }, Case { 79.9f, 0.0f }, Case { 50.0f, 0.0f } })
    {
        auto engine = makeEngine (44100.0, 1);
        engine->setParameters (100.0f, c.sens, 55.0f, 100.0f);
        // Twenty seconds lets every one-pole smoother settle onto its target.
        for (int i = 0; i < 44100 * 20; ++i)
            engine->pushSample (0.0f);
        for (int b = 0; b < numBands; ++b)
        {
            EXPECT_NEAR (engine->getAnalysis().cut (b), c.expectedCut, 1e-3f) << "sens " << c.sens << " band " << b;
            // Once settled, the published cut equals the analysis's own value.
            EXPECT_EQ (engine->readings().cutDb[(size_t) (b)], engine->getAnalysis().cut (b));
        }
    }
}

namespace
{
// The cut a hop aims for, from the levels it published.
std::array<float, numBands> targetsFromDisplay (const ResonanceSuppressor& e)
{
    // The level average is taken over all bands, and each band's excess above that mean plus the
    // threshold is scaled by depth and capped at 18 dB. For example, with a mean of −40 dB, a band
    // at −30, a threshold of 3 and a scale of 0.88, the target is 7 × 0.88 = 6.16 dB.
    float total = 0.0f;
    for (int b = 0; b < numBands; ++b)
        total += e.readings().levelDb[(size_t) (b)];
    const float mean = total / (float) numBands;

    std::array<float, numBands> targets {};
    for (int b = 0; b < numBands; ++b)
    {
        const float excess = e.readings().levelDb[(size_t) (b)] - mean - e.getSteering().thresholdDb;
        targets[(size_t) b] = std::min (excess > 0.0f ? excess * e.getSteering().depthScale : 0.0f, 18.0f);
    }
    return targets;
}
}   // namespace

TEST (Analysis, ASteadySineIsCutAtTheAttackRateAndReleasedAtTheReleaseRate)
{
    const double rate = 44100.0;
    auto engine = makeEngine (rate, 1);
    engine->setParameters (55.0f, 50.0f, 55.0f, 100.0f);
    const int band = 12;
    const auto tone = sine ((int) (rate * 2), kov::bandCentreHz (band), rate, 0.5f);
    const auto bed = noise ((int) tone.size(), 6, 0.02f);

    float previousCut = 0.0f;
    int attackHops = 0;
    for (size_t i = 0; i < tone.size(); ++i)
    {
        engine->pushSample (tone[i] + bed[i]);
        // Readings change only when a hop runs, which is when the counter has just wrapped to 0.
        if (engine->getAnalysis().getHopCounter() != 0)
            continue;

        const float target = targetsFromDisplay (*engine)[(size_t) band];
        const float cut = engine->readings().cutDb[(size_t) (band)];
        if (target > previousCut)
        {
            // On a rising hop, the cut is a one-pole step: target + (previous − target) × attack
            // factor.
            EXPECT_NEAR (cut, (previousCut - target) * tablesOf (*engine).cutAttackCoef + target, 1e-3f);
            ++attackHops;
        }
        previousCut = cut;
    }

    EXPECT_GT (attackHops, 3);
    const float settledTarget = targetsFromDisplay (*engine)[(size_t) band];
    EXPECT_GT (settledTarget, 6.0f);
    // After two seconds, band 12's cut sits within 0.05 dB of its target, while bands far from the
    // tone stay near zero.
    EXPECT_NEAR (engine->getAnalysis().cut (band), settledTarget, 0.05f);
    for (const int far : { 0, 3, 20, 21 })
        EXPECT_LT (engine->getAnalysis().cut (far), 0.5f) << far;

    // The tone stops: the cut falls back by the release factor per hop.
    int releaseHops = 0;
    // Only the noise bed continues, so band 12's target falls and each hop's cut should follow the
    // release factor.
    for (size_t i = 0; i < bed.size(); ++i)
    {
        engine->pushSample (bed[i]);
        if (engine->getAnalysis().getHopCounter() != 0)
            continue;

        const float target = targetsFromDisplay (*engine)[(size_t) band];
        const float cut = engine->readings().cutDb[(size_t) (band)];
        if (target <= previousCut)
        {
            EXPECT_NEAR (cut, (previousCut - target) * tablesOf (*engine).cutReleaseCoef + target, 1e-3f);
            ++releaseHops;
        }
        previousCut = cut;
    }
    // Two seconds is about 344 hops, so more than 20 release hops shows the release ran for more
    // than a moment.
    EXPECT_GT (releaseHops, 20);
    EXPECT_LT (engine->getAnalysis().cut (band), 1.0f);
}

TEST (Analysis, TheCutNeverExceeds18dB)
{
    auto engine = makeEngine (48000.0, 1);
    engine->setParameters (100.0f, 100.0f, 55.0f, 100.0f);
    // At full depth and sensitivity, a loud 2 kHz tone drives band 12 (centre about 2.06 kHz) hard
    // into the cap.
    for (const float x : sine (48000 * 2, 2000.0, 48000.0, 0.9f))
        engine->pushSample (x);
    for (int b = 0; b < numBands; ++b)
        EXPECT_LE (engine->getAnalysis().cut (b), 18.0f);
    EXPECT_GT (engine->getAnalysis().cut (12), 17.9f);
}

TEST (Analysis, SteeringValuesFollowTheParameters)
{
    auto engine = makeEngine (48000.0);
    engine->setParameters (55.0f, 50.0f, 55.0f, 100.0f);
    EXPECT_FLOAT_EQ (engine->getSteering().depthScale, 0.88f);
    EXPECT_FLOAT_EQ (engine->getSteering().thresholdDb, 3.0f);
    EXPECT_FLOAT_EQ (engine->getSteering().mixAmount, 1.0f);
    // The extremes of each parameter: no depth, highest sensitivity, highest sharpness (Q 10) and
    // a quarter mix.
    engine->setParameters (0.0f, 100.0f, 100.0f, 25.0f);
    EXPECT_FLOAT_EQ (engine->getSteering().depthScale, 0.0f);
    EXPECT_FLOAT_EQ (engine->getSteering().thresholdDb, -2.0f);
    EXPECT_FLOAT_EQ (engine->getSteering().mixAmount, 0.25f);
    EXPECT_FLOAT_EQ (engine->getFilterBank().getQ(), 10.0f);
}

TEST (Analysis, NonFiniteInputIsTakenAsSilenceAndNothingStaysPoisoned)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const float poison : bad)
    {
        auto engine = makeEngine (48000.0, 1);
        engine->setParameters (80.0f, 80.0f, 55.0f, 100.0f);
        const auto tone = sine (48000, 1000.0, 48000.0, 0.5f);

        for (size_t i = 0; i < tone.size(); ++i)
        {
            // A 500-sample burst in the middle reaches both the analysis and the filters, and
            // every output sample must stay finite.
            const bool burst = i >= 10000 && i < 10500;
            const float x = burst ? poison : tone[i];
            engine->pushSample (x);
            const float y = engine->processSample (0, x);
            ASSERT_TRUE (std::isfinite (y)) << i;
        }

        // After the tone resumes, the readings, filter memory and envelopes must all be finite
        // again.
        for (int b = 0; b < numBands; ++b)
        {
            EXPECT_TRUE (std::isfinite (engine->readings().levelDb[(size_t) (b)]));
            EXPECT_TRUE (std::isfinite (engine->readings().cutDb[(size_t) (b)]));
            EXPECT_TRUE (std::isfinite (engine->getFilterBank().getFilter (b, 0).s1));
            EXPECT_TRUE (std::isfinite (engine->getAnalysis().envelope (b)));
        }
    }
}

TEST (Analysis, PrepareRestartsTheAnalysisButKeepsTheDisplay)
{
    auto engine = makeEngine (48000.0, 1);
    for (const float x : sine (48000, 1000.0, 48000.0, 0.5f))
        engine->pushSample (x);
    const float shownLevel = engine->readings().levelDb[(size_t) (11)];

    // Re-preparing at a new rate clears the analysis but not the readings the display shows.
    engine->prepare (96000.0, 1);
    EXPECT_EQ (engine->readings().levelDb[(size_t) (11)], shownLevel);
    EXPECT_EQ (engine->getAnalysis().getHopCounter(), 0);
    for (int b = 0; b < numBands; ++b)
    {
        // Envelopes restart at 0.000001, not zero.
        EXPECT_EQ (engine->getAnalysis().envelope (b), 0.000001f);
        EXPECT_EQ (engine->getAnalysis().cut (b), 0.0f);
    }

    // The first hop sees 768 zeros and 256 new samples: levels start from
    // about -120 dB and rise.
    for (int i = 0; i < 256; ++i)
        engine->pushSample (0.0f);
    // The expected level is pinned to within 0.05 dB after one hop of silence.
    EXPECT_NEAR (engine->readings().levelDb[(size_t) (11)], -120.18f, 0.05f);
}
