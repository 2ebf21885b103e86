// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The AVX2 cascade compiled for AVX-512 (F and VL), on the same 256-bit
// registers: with 32 of them, the middle steps keep every state in one. The
// transform gains nothing from it and stays the AVX2 build's. This file
// alone is compiled for AVX-512; it runs only after KernelSets.cpp has
// asked the processor.
#include "KernelBuilds.h"

#if defined(__AVX512F__) && defined(__AVX512VL__)
 #include "VectorAvx2.h"

 #include "Cascade.h"

namespace kov::kernels
{
bool avx512Built() noexcept { return true; }
Peaks cascadeAvx512 (CascadeState& state, const CascadeInput& in) noexcept
{
    return runCascade<Avx2, Avx2Pairs> (state, in);
}
}   // namespace kov::kernels
#else
namespace kov::kernels
{
bool avx512Built() noexcept { return false; }
Peaks cascadeAvx512 (CascadeState& state, const CascadeInput& in) noexcept { return cascadePlain (state, in); }
}   // namespace kov::kernels
#endif
