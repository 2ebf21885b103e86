// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The filter cascade over a stretch of audio, over a vector interface `I`
// and a two-lane pair interface `PI` (include them first): 22 peaking
// filters per channel, one after another, every one of their roundings as
// the straightforward per-sample form has them, the output mixed with the
// input.
//
// Glossary
//   stretch    the samples of one call (at most 16 hops of the analysis).
//   step       one tick of the wavefront: at step t band k filters sample
//              t - k. A stretch of L samples takes L + 21 steps.
//   wavefront  band k of sample n needs only band k - 1 of sample n and band
//              k's own past, so the bands of one step are independent and
//              run side by side in the lanes of a register.
//   edge       the first and the last 22 steps of a stretch, where bands
//              start (take their first sample) and finish (give their last)
//              one after another: `firstSteps`, `lastSteps`, and
//              `edgeSteps` where a stretch is too short for both.
//   middle     the steps between the edges, where every band is busy
//              (`middleSteps`); the states stay in registers throughout.
//   piece      up to 128 steps whose input samples are converted before
//              and whose outputs are mixed after, so the steps only filter.
//   switch     a hop's new designs: band k takes them at step sample + k,
//              while the bands above still finish the samples before.
//   pair       the two channels of one band side by side: the unit of the
//              pair interface, and a whole register with two lanes; with four
//              lanes a register holds two bands (`quads`).
//
// The wavefront, for a stretch of 4 samples through 3 bands (a number is
// the sample a band filters at that step; the top band's output is the
// output sample, mixed with its input):
//
//   step     0   1   2   3   4   5
//   band 2   .   .   0   1   2   3
//   band 1   .   0   1   2   3   .
//   band 0   0   1   2   3   .   .
//            first   middle   last
//
// With four lanes, in the middle steps register j holds bands j and j + 11
// of both channels: it takes register j - 1's output of the step before as
// its input, and register 0 takes the new sample beside the previous output
// of register 10's lower band (band 10, which feeds band 11).

#include "KernelBuild.h"

namespace kov::kernels
{
namespace
{
template <class I>
struct CascadeShape
{
    static constexpr int bandsPerRegister = I::width / 2;
    static constexpr int registers = numBands / bandsPerRegister;
    static_assert (numBands % bandsPerRegister == 0, "bands must fill the registers");
    // With one band to a register there are more values than registers: the
    // first and last steps work in the band-by-band arrays, in place.
    static constexpr bool edgesInPlace = bandsPerRegister == 1;
};

// The cascade's values band by band, both channels side by side, so that
// `width / 2` neighbouring bands fill one register: the layout of the first
// and last numBands steps of a stretch, and between phases.
struct BandMajor
{
    const double (*coefficients)[numBands][2];   // [coefficient][band][channel], the state's pairs
    alignas (32) double s1[numBands][2];
    alignas (32) double s2[numBands][2];
    alignas (32) double y[numBands][2];   // each band's output of the last step
    double (*states)[numBands][2];        // the state's s1 and s2, read at each band's first
                                          // sample and written after its last
};

// The first and last numBands steps of a stretch, where bands start one
// step after another, or finish so. Neighbouring bands share a register (two
// to a register with AVX2), each taking its input from the band below, and
// the states stay in registers. Only registers with a band that has a
// sample at the step are worked; a band sharing a register before its first
// or after its last sample computes freely, and its states are put back
// before its first sample and taken after its last.
// With one band to a register (SSE2) there are more values than registers:
// they stay where they are, in the band-by-band arrays.
template <class I, bool inPlace = CascadeShape<I>::edgesInPlace>
struct EdgeValues
{
    typename I::V heldS1[CascadeShape<I>::registers], heldS2[CascadeShape<I>::registers],
        heldY[CascadeShape<I>::registers];
};

template <class I>
struct EdgeValues<I, true>
{
    typename I::V* heldS1;
    typename I::V* heldS2;
    typename I::V* heldY;
};

template <class I, class PI>
struct EdgeRegisters : EdgeValues<I>
{
    using V = typename I::V;
    static constexpr int perRegister = CascadeShape<I>::bandsPerRegister;
    static constexpr int count = CascadeShape<I>::registers;
    static constexpr bool inPlace = CascadeShape<I>::edgesInPlace;
    static constexpr auto each = std::make_integer_sequence<int, count> {};

    // Register by register, unrolled: a loop here becomes a block copy that
    // the loads then wait for. As a stretch starts (`fresh`), no band has
    // begun and the registers start from zeros: each band takes its states
    // as it starts.
    VELMORA_INLINE EdgeRegisters (BandMajor& m, bool fresh) noexcept
    {
        auto& s1 = this->heldS1;
        auto& s2 = this->heldS2;
        auto& y = this->heldY;
        if constexpr (inPlace)
        {
            s1 = reinterpret_cast<V*> (m.s1);
            s2 = reinterpret_cast<V*> (m.s2);
            y = reinterpret_cast<V*> (m.y);
        }
        else if (fresh)
        {
            forEachDescending (each, [&] (auto jc) noexcept {
                constexpr int j = decltype (jc)::value;
                s1[j] = s2[j] = y[j] = I::zero();
            });
        }
        else
        {
            forEachDescending (each, [&] (auto jc) noexcept {
                constexpr int j = decltype (jc)::value;
                s1[j] = I::load (m.s1[j * perRegister]);
                s2[j] = I::load (m.s2[j * perRegister]);
                y[j] = I::load (m.y[j * perRegister]);
            });
        }
    }

    VELMORA_INLINE void storeTo (BandMajor& m) const noexcept
    {
        const auto& s1 = this->heldS1;
        const auto& s2 = this->heldS2;
        const auto& y = this->heldY;
        if constexpr (! inPlace)
            forEachDescending (each, [&] (auto jc) noexcept {
                constexpr int j = decltype (jc)::value;
                I::store (m.s1[j * perRegister], s1[j]);
                I::store (m.s2[j * perRegister], s2[j]);
                I::store (m.y[j * perRegister], y[j]);
            });
    }
    // One step: bands [lowest, highest] have a sample; band `starting`
    // takes its first (-1: none), band `finishing` gives its last. Each of
    // these is an int or, where the step is known when compiling, an
    // integral constant, so that the checks fold away. Band numBands - 1's
    // output goes to `wet` where it has a sample.
    template <class PairV, class Highest, class Lowest, class Starting, class Finishing>
    VELMORA_INLINE void step (BandMajor& m, PairV sample, float* wet, Highest highest, Lowest lowest, Starting starting,
                              Finishing finishing) noexcept
    {
        auto& s1 = this->heldS1;
        auto& s2 = this->heldS2;
        auto& y = this->heldY;

        // Upper registers first: each reads its lower neighbour's output of
        // the previous step before that is replaced.
        forEachDescending (each, [&] (auto jc) noexcept {
            constexpr int j = decltype (jc)::value;
            constexpr int b = j * perRegister;
            if (b > highest || b + perRegister - 1 < lowest)
                return;

            if (starting >= b && starting < b + perRegister)
            {
                s1[j] = I::takeBand (s1[j], I::load (m.states[0][b]), starting - b);
                s2[j] = I::takeBand (s2[j], I::load (m.states[1][b]), starting - b);
            }

            V x;
            if constexpr (j > 0)
                x = I::fromBelow (y[j - 1], y[j]);
            else
                x = I::shiftIn (sample, y[0]);

            const V out = I::add (I::mul (I::load (m.coefficients[0][b]), x), s1[j]);
            s1[j] = I::add (I::sub (I::mul (I::load (m.coefficients[1][b]), x),
                                    I::mul (I::load (m.coefficients[3][b]), out)),
                            s2[j]);
            s2[j] = I::sub (I::mul (I::load (m.coefficients[2][b]), x), I::mul (I::load (m.coefficients[4][b]), out));
            const auto rounded = I::toFloat (out);
            y[j] = I::toDouble (rounded);
            if constexpr (j == count - 1)
                I::storeUpperBand (wet, rounded);

            if (finishing >= b && finishing < b + perRegister)
            {
                PI::store (m.states[0][finishing], I::bandPair (s1[j], finishing - b));
                PI::store (m.states[1][finishing], I::bandPair (s2[j], finishing - b));
            }
        });
    }
};

// The first numBands steps of a stretch longer than numBands, where no band
// finishes: at step t bands 0..t have a sample and band t starts.
template <class I, class PI, class Switches>
VELMORA_NOINLINE void firstSteps (BandMajor& m, Switches& switches, const double (*input)[2], float (*wet)[2]) noexcept
{
    EdgeRegisters<I, PI> r (m, true);
    for (int t = 0; t < numBands; ++t)
    {
        switches.apply (t);
        r.step (m, PI::load (input[t]), wet[t], t, Int<0> {}, t, Int<-1> {});
    }
    r.storeTo (m);
}

// The last numBands steps of a stretch longer than numBands, in a piece of
// their own that starts at step `from`: its step d finishes band d, and
// bands d..numBands - 1 have a sample.
template <class I, class PI, class Switches>
VELMORA_NOINLINE void lastSteps (BandMajor& m, Switches& switches, const double (*input)[2], float (*wet)[2],
                                 int from) noexcept
{
    EdgeRegisters<I, PI> r (m, false);
    for (int d = 0; d < numBands; ++d)
    {
        switches.apply (from + d);
        r.step (m, PI::load (input[d]), wet[d], Int<numBands - 1> {}, d, Int<-1> {}, d);
    }
    r.storeTo (m);
}

// Steps [from, to) of a stretch of `length` samples, any of its first or
// last numBands steps. `input` and `wet` hold the steps of the piece that
// starts at step `pieceStart`.
template <class I, class PI, class Switches>
VELMORA_NOINLINE void edgeSteps (BandMajor& m, Switches& switches, const double (*input)[2], float (*wet)[2],
                                 int pieceStart, int from, int to, int length) noexcept
{
    EdgeRegisters<I, PI> r (m, from == 0);
    for (int t = from; t < to; ++t)
    {
        switches.apply (t);
        const int highest = t < numBands - 1 ? t : numBands - 1;
        const int lowest = t - (length - 1) > 0 ? t - (length - 1) : 0;
        const int starting = t < numBands ? t : -1;
        const int finishing = t - (length - 1);
        r.step (m, PI::load (input[t - pieceStart]), wet[t - pieceStart], highest, lowest, starting, finishing);
    }
    r.storeTo (m);
}

// One stretch through the cascade. I: the cascade's vector interface; PI:
// the pair interface for its input and output; channelCount: 1 or 2.
//
// Between its first and last numBands steps, where bands start and finish,
// every band has a sample, and a register holds bands j and j + G (AVX2) of
// both channels: then the input of register j is register j - 1's whole
// output of the previous step, and register 0 takes the new sample beside
// the output of the last register's lower band. The states stay in
// registers for those steps.
template <class I, class PI, int channelCount>
Peaks cascade (CascadeState& state, const CascadeInput& in) noexcept
{
    using V = typename I::V;
    using Shape = CascadeShape<I>;
    constexpr int G = Shape::registers;
    constexpr int W = I::width;
    constexpr auto groups = std::make_integer_sequence<int, G> {};
    static_assert (W == 2 || G == quadRegisters, "the four-lane builds read the quads layout");

    // The middle steps read the coefficients lane by lane: band b, channel c
    // sits in register b % G, lane 2 * (b / G) + c. With two lanes that is
    // the band-by-band layout; with four, `quads`.
    const double* const middleLanes = W == 4 ? &state.quads[0][0][0] : &state.pairs[0][0][0];
    const auto lanes = [middleLanes] (int q, int j) noexcept { return middleLanes + q * 2 * numBands + j * W; };

    // A hop's design goes into both layouts, as setDesign puts it: the next
    // call may be another build's.
    const auto setBand = [&state] (int b, const double (&c)[numCoefficients]) noexcept {
        const int at = quadLane[b];
        for (int q = 0; q < numCoefficients; ++q)
        {
            double* const quad = &state.quads[q][0][0] + at;
            quad[0] = quad[1] = state.pairs[q][b][0] = state.pairs[q][b][1] = c[q];
        }
    };

    BandMajor m;
    m.coefficients = state.pairs;
    m.states = state.states;
    if constexpr (Shape::edgesInPlace)   // the edges work in these arrays: any defined start will do
        for (int b = 0; b < numBands; ++b)
        {
            PI::store (m.s1[b], PI::zero());
            PI::store (m.s2[b], PI::zero());
            PI::store (m.y[b], PI::zero());
        }

    // The second lane of a mono stretch filters silence; its states are put
    // back as they were.
    double secondChannel[2][numBands];
    if constexpr (channelCount == 1)
        for (int b = 0; b < numBands; ++b)
        {
            secondChannel[0][b] = state.states[0][b][1];
            secondChannel[1][b] = state.states[1][b][1];
        }

    // A hop's design reaches band k at step sample + k.
    struct Switches
    {
        const CascadeInput& in;
        const decltype (setBand)& set;
        int next = 0, band = numBands;
        const CoefficientSwitch* current = nullptr;

        VELMORA_INLINE void apply (int t) noexcept
        {
            if (next < in.numSwitches && in.switches[next].sample == t)
            {
                current = &in.switches[next++];
                band = 0;
            }
            if (band < numBands)
            {
                set (band, current->coefficients[band]);
                ++band;
            }
        }
    } switches { in, setBand };

    const int length = in.length;
    float* const first = in.channels[0];
    float* const second = channelCount == 2 ? in.channels[1] : nullptr;
    const bool delta = in.delta;
    const float wetAmount = in.wetAmount, dryAmount = in.dryAmount;

    // Steps [numBands, length - 1) neither start nor end a band.
    const int middleFrom = length - 1 < numBands ? length - 1 : numBands;
    const int middleTo = length - 1 > middleFrom ? length - 1 : middleFrom;

    // Band j and band upper (j) share register j in the middle steps (the
    // same band twice with one band to a register).
    const auto upper = [] (int j) noexcept { return j + (Shape::bandsPerRegister - 1) * G; };

    // The middle steps, the states in registers.
    const auto middleSteps = [&] (const double (*input)[2], float (*wet)[2], int pieceStart, int a, int b) noexcept {
        // Register by register, unrolled, as for the edges.
        V s1[Shape::registers], s2[Shape::registers], y[Shape::registers];
        forEachDescending (groups, [&] (auto jc) noexcept {
            constexpr int j = decltype (jc)::value;
            s1[j] = I::fromPairs (m.s1[j], m.s1[upper (j)]);
            s2[j] = I::fromPairs (m.s2[j], m.s2[upper (j)]);
            y[j] = I::fromPairs (m.y[j], m.y[upper (j)]);
        });

        for (int t = a; t < b; ++t)
        {
            switches.apply (t);
            const V x0 = I::shiftIn (PI::load (input[t - pieceStart]), y[G - 1]);

            // Upper registers first: each reads its lower neighbour's output
            // of the previous step before that is replaced.
            forEachDescending (groups, [&] (auto jc) noexcept {
                constexpr int j = decltype (jc)::value;
                V x;
                if constexpr (j > 0)
                    x = y[j - 1];
                else
                    x = x0;

                const V out = I::add (I::mul (I::load (lanes (0, j)), x), s1[j]);
                s1[j] = I::add (I::sub (I::mul (I::load (lanes (1, j)), x), I::mul (I::load (lanes (3, j)), out)),
                                s2[j]);
                s2[j] = I::sub (I::mul (I::load (lanes (2, j)), x), I::mul (I::load (lanes (4, j)), out));
                const auto rounded = I::toFloat (out);
                y[j] = I::toDouble (rounded);
                if constexpr (j == G - 1)   // band numBands - 1: the sample t - (numBands - 1), done
                    I::storeUpperBand (wet[t - pieceStart], rounded);
            });
        }

        forEachDescending (groups, [&] (auto jc) noexcept {
            constexpr int j = decltype (jc)::value;
            I::toPairs (m.s1[j], m.s1[upper (j)], s1[j]);
            I::toPairs (m.s2[j], m.s2[upper (j)], s2[j]);
            I::toPairs (m.y[j], m.y[upper (j)], y[j]);
        });
    };

    // The steps in pieces: the piece's input samples converted first, its
    // outputs mixed after, so the steps themselves only filter. The last
    // numBands steps make a piece of their own.
    constexpr int piece = 128;
    static_assert (piece >= numBands, "the first numBands steps fit the first piece");
    alignas (32) double input[piece][2];
    alignas (32) float wet[piece][2];   // band numBands - 1's outputs, as floats
    const int steps = length + numBands - 1;
    typename PI::Peaks peaks;   // measured where each sample is mixed, its input read and its output written

    for (int from = 0, to = 0; from < steps; from = to)
    {
        to = from + piece < steps ? from + piece : steps;
        if (from < middleTo && to > middleTo)
            to = middleTo;

        {
            const int samplesTo = to < length ? to : length;
            int t = from;
            for (; t + PI::batch <= samplesTo; t += PI::batch)
                PI::inputs (first + t, second != nullptr ? second + t : nullptr, input + (t - from));
            for (; t < samplesTo; ++t)
                PI::store (input[t - from], PI::input (first[t], second != nullptr ? second[t] : 0.0f));
            for (; t < to; ++t)
                PI::store (input[t - from], PI::zero());
        }

        if (length <= numBands)
        {
            edgeSteps<I, PI> (m, switches, input, wet, from, from, to, length);
        }
        else if (from == middleTo)
        {
            lastSteps<I, PI> (m, switches, input, wet, from);
        }
        else
        {
            if (from == 0)
                firstSteps<I, PI> (m, switches, input, wet);
            const int a = from > middleFrom ? from : middleFrom;   // the piece's middle steps: [a, to)
            if (a < to)
                middleSteps (input, wet, from, a, to);
        }

        // Step t gave sample t - (numBands - 1).
        int t = from < numBands - 1 ? numBands - 1 : from;
        for (; t + PI::batch <= to; t += PI::batch)
        {
            const int n = t - (numBands - 1);
            PI::mixOuts (wet + (t - from), first + n, second != nullptr ? second + n : nullptr, delta, wetAmount,
                         dryAmount, peaks);
        }
        for (; t < to; ++t)
        {
            const int n = t - (numBands - 1);
            PI::mixOut (wet[t - from], first + n, second != nullptr ? second + n : nullptr, delta, wetAmount, dryAmount,
                        peaks);
        }
    }
    if constexpr (channelCount == 1)
        for (int b = 0; b < numBands; ++b)
        {
            state.states[0][b][1] = secondChannel[0][b];
            state.states[1][b][1] = secondChannel[1][b];
        }

    return { peaks.inputPeak(), peaks.outputPeak() };
}

template <class I, class PI>
Peaks runCascade (CascadeState& state, const CascadeInput& in) noexcept
{
    if (in.length <= 0)
        return {};
    return in.channels[1] != nullptr ? cascade<I, PI, 2> (state, in) : cascade<I, PI, 1> (state, in);
}

}   // namespace
}   // namespace kov::kernels
