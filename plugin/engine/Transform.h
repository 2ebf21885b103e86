// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The analysis transform, over a vector interface: the 1024-point transform
// of a windowed frame and the magnitudes of its bins, to the bit those of
// the straightforward transform. Include a vector interface first.

#include "KernelBuild.h"

namespace kov::kernels
{
namespace
{
// The transform: radix-2 decimation in time, the very butterflies of the
// straightforward in-place transform on a bit-reversed frame, each with its
// own twiddle: t = v * w, then u + t and u - t. Only where the values are
// kept differs. After the stages of length L, the transform of the samples
// n = r (mod 1024 / L) sits at r + (1024 / L) * k, k = 0 .. L - 1, so the
// frame is read in its natural order and the butterflies of one k for
// neighbouring r fill the lanes of a register. Two stages run per pass over
// the data.

template <class I>
VELMORA_INLINE void butterfly (typename I::V& uRe, typename I::V& uIm, typename I::V& vRe, typename I::V& vIm,
                               typename I::V wRe, typename I::V wIm) noexcept
{
    const auto tRe = I::sub (I::mul (vRe, wRe), I::mul (vIm, wIm));
    const auto tIm = I::add (I::mul (vRe, wIm), I::mul (vIm, wRe));
    vRe = I::sub (uRe, tRe);
    vIm = I::sub (uIm, tIm);
    uRe = I::add (uRe, tRe);
    uIm = I::add (uIm, tIm);
}

// A butterfly of the stage of length 4, whose inputs u and v are real: their
// imaginary parts are +0. Then t = v * w is (vRe * wRe, vRe * wIm) but for
// the sign of a zero, and so are u + t and u - t with imaginary parts tIm
// and 0 - tIm.
template <class I>
VELMORA_INLINE void realButterfly (typename I::V& uRe, typename I::V& uIm, typename I::V& vRe, typename I::V& vIm,
                                   typename I::V wRe, typename I::V wIm) noexcept
{
    const auto tRe = I::mul (vRe, wRe);
    const auto tIm = I::mul (vRe, wIm);
    vRe = I::sub (uRe, tRe);
    uRe = I::add (uRe, tRe);
    uIm = tIm;
    vIm = I::sub (I::zero(), tIm);
}

// Stages of length 2 and 4 from the windowed real frame: samples r, r + 512,
// r + 256 and r + 768 make one transform of length 4, stored at r, r + 256,
// r + 512 and r + 768. In the stage of length 2 the twiddle is exactly 1 + 0i
// and both imaginary parts are +0, so t = v exactly and the imaginary parts
// stay +0; that stage keeps only its real sums and differences. The stage of
// length 4 leaves out the products and sums with those zeros.
//
// Left out, they could change only the sign of a zero among the values.
// Sums, differences and products of values equal but for the signs of zeros
// are again equal but for the sign of a zero, and re * re + im * im has none:
// the magnitudes, all the transform gives, are the same to the bit.
template <class I>
void firstStages (const TransformJob& job, double* re, double* im) noexcept
{
    using V = typename I::V;
    const V w0Re = I::set1 (job.twiddleRe[1]), w0Im = I::set1 (job.twiddleIm[1]);
    const V w1Re = I::set1 (job.twiddleRe[2]), w1Im = I::set1 (job.twiddleIm[2]);

    for (int r = 0; r < frameSize / 4; r += I::width)
    {
        const V x0 = I::windowed (job.frame + r, job.window + r);
        const V x1 = I::windowed (job.frame + r + 512, job.window + r + 512);
        const V x2 = I::windowed (job.frame + r + 256, job.window + r + 256);
        const V x3 = I::windowed (job.frame + r + 768, job.window + r + 768);

        V aRe = I::add (x0, x1), aIm;
        V bRe = I::sub (x0, x1), bIm;
        V cRe = I::add (x2, x3), cIm;
        V dRe = I::sub (x2, x3), dIm;
        realButterfly<I> (aRe, aIm, cRe, cIm, w0Re, w0Im);
        realButterfly<I> (bRe, bIm, dRe, dIm, w1Re, w1Im);

        I::store (re + r, aRe);
        I::store (im + r, aIm);
        I::store (re + r + 256, bRe);
        I::store (im + r + 256, bIm);
        I::store (re + r + 512, cRe);
        I::store (im + r + 512, cIm);
        I::store (re + r + 768, dRe);
        I::store (im + r + 768, dIm);
    }
}

// The stages of length 2L and 4L, from the transforms of length L.
template <class I>
void stagePair (const TransformJob& job, int L, const double* srcRe, const double* srcIm, double* dstRe,
                double* dstIm) noexcept
{
    using V = typename I::V;
    const int R = frameSize / (4 * L);   // transforms of length 4L
    const double* wRe = job.twiddleRe;
    const double* wIm = job.twiddleIm;

    for (int k = 0; k < L; ++k)
    {
        const V w1Re = I::set1 (wRe[L - 1 + k]), w1Im = I::set1 (wIm[L - 1 + k]);           // length 2L, k
        const V w2Re = I::set1 (wRe[2 * L - 1 + k]), w2Im = I::set1 (wIm[2 * L - 1 + k]);   // length 4L, k
        const V w3Re = I::set1 (wRe[3 * L - 1 + k]), w3Im = I::set1 (wIm[3 * L - 1 + k]);   // length 4L, k + L

        for (int r = 0; r < R; r += I::width)
        {
            const int from = r + 4 * R * k;
            V aRe = I::load (srcRe + from), aIm = I::load (srcIm + from);
            V bRe = I::load (srcRe + from + R), bIm = I::load (srcIm + from + R);
            V cRe = I::load (srcRe + from + 2 * R), cIm = I::load (srcIm + from + 2 * R);
            V dRe = I::load (srcRe + from + 3 * R), dIm = I::load (srcIm + from + 3 * R);

            // length 2L: residues r and r + 2R, and r + R and r + 3R
            butterfly<I> (aRe, aIm, cRe, cIm, w1Re, w1Im);
            butterfly<I> (bRe, bIm, dRe, dIm, w1Re, w1Im);
            // length 4L: k from a and b, k + L from c and d
            butterfly<I> (aRe, aIm, bRe, bIm, w2Re, w2Im);
            butterfly<I> (cRe, cIm, dRe, dIm, w3Re, w3Im);

            const int to = r + R * k;
            I::store (dstRe + to, aRe);
            I::store (dstIm + to, aIm);
            I::store (dstRe + to + R * L, cRe);
            I::store (dstIm + to + R * L, cIm);
            I::store (dstRe + to + 2 * R * L, bRe);
            I::store (dstIm + to + 2 * R * L, bIm);
            I::store (dstRe + to + 3 * R * L, dRe);
            I::store (dstIm + to + 3 * R * L, dIm);
        }
    }
}

// The stages of length 512 and 1024 from the four transforms of length 256,
// and the magnitudes sqrt (re * re + im * im) of bins 0..512. P holds two
// lanes: the two pairs of residues at one k in the stage of length 512, then
// bins k and k + 256.
template <class P>
void lastStages (const TransformJob& job, const double* re, const double* im) noexcept
{
    using V = typename P::V;
    const double* wRe = job.twiddleRe;
    const double* wIm = job.twiddleIm;
    double* magnitude = job.magnitude;

    for (int k = 0; k < 256; ++k)
    {
        V uRe = P::load (re + 4 * k), uIm = P::load (im + 4 * k);           // residues 0 and 1
        V vRe = P::load (re + 4 * k + 2), vIm = P::load (im + 4 * k + 2);   // residues 2 and 3
        butterfly<P> (uRe, uIm, vRe, vIm, P::set1 (wRe[255 + k]), P::set1 (wIm[255 + k]));

        // even samples' transform at k and k + 256, then the odd samples'
        V eRe = P::lowHalves (uRe, vRe), eIm = P::lowHalves (uIm, vIm);
        V oRe = P::highHalves (uRe, vRe), oIm = P::highHalves (uIm, vIm);
        butterfly<P> (eRe, eIm, oRe, oIm, P::set (wRe[511 + k], wRe[767 + k]), P::set (wIm[511 + k], wIm[767 + k]));

        P::storeLanes (magnitude + k, magnitude + k + 256, P::sqrt (P::add (P::mul (eRe, eRe), P::mul (eIm, eIm))));
        if (k == 0)   // bin 512 is the one upper bin in use
        {
            double unused;
            P::storeLanes (magnitude + 512, &unused, P::sqrt (P::add (P::mul (oRe, oRe), P::mul (oIm, oIm))));
        }
    }
}

#if defined(__AVX2__)
// The same with four neighbouring k in the lanes, the four residues of each
// k turned from rows into columns first. (The AVX-512 file builds only the
// cascade and leaves it unused.)
template <>
[[maybe_unused]] void lastStages<Avx2> (const TransformJob& job, const double* re, const double* im) noexcept
{
    using I = Avx2;
    using V = I::V;
    const double* wRe = job.twiddleRe;
    const double* wIm = job.twiddleIm;
    double* magnitude = job.magnitude;

    V power0 = I::zero(), power2 = I::zero();   // re * re + im * im of bins k - 4 .. k - 1 and 256 on
    for (int k = 0; k < 256; k += 4)
    {
        V r0Re = I::load (re + 4 * k), r1Re = I::load (re + 4 * k + 4);
        V r2Re = I::load (re + 4 * k + 8), r3Re = I::load (re + 4 * k + 12);
        V r0Im = I::load (im + 4 * k), r1Im = I::load (im + 4 * k + 4);
        V r2Im = I::load (im + 4 * k + 8), r3Im = I::load (im + 4 * k + 12);
        I::transpose (r0Re, r1Re, r2Re, r3Re);
        I::transpose (r0Im, r1Im, r2Im, r3Im);

        // length 512: residues 0 and 2 give the even samples' transform at k
        // and k + 256, residues 1 and 3 the odd samples'
        const V w1Re = I::load (wRe + 255 + k), w1Im = I::load (wIm + 255 + k);
        butterfly<I> (r0Re, r0Im, r2Re, r2Im, w1Re, w1Im);
        butterfly<I> (r1Re, r1Im, r3Re, r3Im, w1Re, w1Im);

        // length 1024: bins k (and 512) from r0 and r1, bins k + 256 from r2 and r3
        butterfly<I> (r0Re, r0Im, r1Re, r1Im, I::load (wRe + 511 + k), I::load (wIm + 511 + k));
        butterfly<I> (r2Re, r2Im, r3Re, r3Im, I::load (wRe + 767 + k), I::load (wIm + 767 + k));

        // The square roots are the loop's bound (one costs as much as four):
        // those of the previous k go first, their inputs long done, so the
        // unit never waits for this k's butterflies.
        if (k > 0)
        {
            I::store (magnitude + k - 4, I::sqrt (power0));
            I::store (magnitude + k - 4 + 256, I::sqrt (power2));
        }
        power0 = I::add (I::mul (r0Re, r0Re), I::mul (r0Im, r0Im));
        power2 = I::add (I::mul (r2Re, r2Re), I::mul (r2Im, r2Im));
        if (k == 0)   // bin 512 is the one upper bin in use
        {
            alignas (32) double top[4];
            I::store (top, I::sqrt (I::add (I::mul (r1Re, r1Re), I::mul (r1Im, r1Im))));
            magnitude[512] = top[0];
        }
    }
    I::store (magnitude + 252, I::sqrt (power0));
    I::store (magnitude + 252 + 256, I::sqrt (power2));
}
#endif

template <class I>
void runTransform (TransformJob& job) noexcept
{
    double* aRe = job.workRe[0];
    double* aIm = job.workIm[0];
    double* bRe = job.workRe[1];
    double* bIm = job.workIm[1];

    firstStages<I> (job, aRe, aIm);
    stagePair<I> (job, 4, aRe, aIm, bRe, bIm);
    stagePair<I> (job, 16, bRe, bIm, aRe, aIm);
    stagePair<I> (job, 64, aRe, aIm, bRe, bIm);
    lastStages<I> (job, bRe, bIm);
}

}   // namespace
}   // namespace kov::kernels
