// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The kernels for processors with AVX2: four doubles to a register. This
// file alone is compiled for AVX2 (without fused multiply-add); it runs
// only after KernelSets.cpp has asked the processor.
#include "KernelBuilds.h"

#if defined(__AVX2__)
 #include "VectorAvx2.h"

 #include "Cascade.h"
 #include "Transform.h"

namespace kov::kernels
{
bool avx2Built() noexcept { return true; }
Peaks cascadeAvx2 (CascadeState& state, const CascadeInput& in) noexcept
{
    return runCascade<Avx2, Avx2Pairs> (state, in);
}
void transformAvx2 (TransformJob& job) noexcept { runTransform<Avx2> (job); }
}   // namespace kov::kernels
#else
namespace kov::kernels
{
bool avx2Built() noexcept { return false; }
Peaks cascadeAvx2 (CascadeState& state, const CascadeInput& in) noexcept { return cascadePlain (state, in); }
void transformAvx2 (TransformJob& job) noexcept { transformPlain (job); }
}   // namespace kov::kernels
#endif
