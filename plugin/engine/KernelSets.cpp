// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that asks the processor what it can do, and the kernel sets
// it may run; and the layout of a design in the cascade's state.
#include "KernelBuilds.h"

#include <string_view>

namespace kov::kernels
{
namespace
{
bool processorHas (const char* feature) noexcept
{
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    const std::string_view name (feature);
    if (name == "avx2")
        return __builtin_cpu_supports ("avx2");
    if (name == "avx512")
        return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
#endif
    (void) feature;
    return false;
}

const KernelSet plain { "plain C++", cascadePlain, transformPlain };
const KernelSet sse2 { "SSE2", cascadeSse2, transformSse2 };
const KernelSet neon { "NEON", cascadeNeon, transformNeon };
const KernelSet avx2 { "AVX2", cascadeAvx2, transformAvx2 };
const KernelSet avx512 { "AVX-512 cascade, AVX2 transform", cascadeAvx512, transformAvx2 };

bool canRun (const KernelSet& set) noexcept
{
    if (&set == &sse2)
        return sse2Built();
    if (&set == &neon)
        return neonBuilt();
    if (&set == &avx2)
        return avx2Built() && processorHas ("avx2");
    if (&set == &avx512)
        return avx2Built() && avx512Built() && processorHas ("avx2") && processorHas ("avx512");
    return true;
}
}   // namespace

// What every processor of the architecture the engine was built for has:
// SSE2 on x86-64, NEON on arm64.
const KernelSet& baselineKernels() noexcept { return canRun (sse2) ? sse2 : canRun (neon) ? neon : plain; }

const KernelSet& fastestKernels() noexcept
{
    static const KernelSet& fastest = canRun (avx512) ? avx512 : canRun (avx2) ? avx2 : baselineKernels();
    return fastest;
}

std::vector<const KernelSet*> kernelSetsForThisProcessor()
{
    std::vector<const KernelSet*> sets;
    for (const auto* set : { &plain, &sse2, &neon, &avx2, &avx512 })
        if (canRun (*set))
            sets.push_back (set);
    return sets;
}

void setDesign (CascadeState& state, int band, const double (&design)[numCoefficients]) noexcept
{
    for (int q = 0; q < numCoefficients; ++q)
    {
        double* const quad = &state.quads[q][0][0] + quadLane[band];
        quad[0] = quad[1] = state.pairs[q][band][0] = state.pairs[q][band][1] = design[q];
    }
}

void getDesign (const CascadeState& state, int band, double (&design)[numCoefficients]) noexcept
{
    for (int q = 0; q < numCoefficients; ++q)
        design[q] = state.pairs[q][band][0];
}
}   // namespace kov::kernels
