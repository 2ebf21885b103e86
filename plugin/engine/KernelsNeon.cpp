// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The kernels for every arm64 processor: NEON, two doubles to a register.
#include "KernelBuilds.h"

#if defined(__aarch64__) || defined(_M_ARM64)
 #include "VectorNeon.h"

 #include "Cascade.h"
 #include "Transform.h"

namespace kov::kernels
{
bool neonBuilt() noexcept { return true; }
Peaks cascadeNeon (CascadeState& state, const CascadeInput& in) noexcept { return runCascade<Neon, Neon> (state, in); }
void transformNeon (TransformJob& job) noexcept { runTransform<Neon> (job); }
}   // namespace kov::kernels
#else
namespace kov::kernels
{
bool neonBuilt() noexcept { return false; }
Peaks cascadeNeon (CascadeState& state, const CascadeInput& in) noexcept { return cascadePlain (state, in); }
void transformNeon (TransformJob& job) noexcept { transformPlain (job); }
}   // namespace kov::kernels
#endif
