// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The kernels for every x86-64 processor: SSE2, two doubles to a register.
#include "KernelBuilds.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include "VectorSse2.h"

 #include "Cascade.h"
 #include "Transform.h"

namespace kov::kernels
{
bool sse2Built() noexcept { return true; }
Peaks cascadeSse2 (CascadeState& state, const CascadeInput& in) noexcept { return runCascade<Sse2, Sse2> (state, in); }
void transformSse2 (TransformJob& job) noexcept { runTransform<Sse2> (job); }
}   // namespace kov::kernels
#else
namespace kov::kernels
{
bool sse2Built() noexcept { return false; }
Peaks cascadeSse2 (CascadeState& state, const CascadeInput& in) noexcept { return cascadePlain (state, in); }
void transformSse2 (TransformJob& job) noexcept { transformPlain (job); }
}   // namespace kov::kernels
#endif
