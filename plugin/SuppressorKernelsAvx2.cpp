// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The kernels for processors with AVX2. This file alone is compiled for
// AVX2 (without fused multiply-add); the engine calls into it only after
// asking the processor.
#include "SuppressorKernelsImpl.h"

namespace kov::kernels
{
#if defined(__AVX2__)
bool avx2KernelsBuilt() noexcept                   { return true; }
void runCascadeAvx2 (CascadeJob& job) noexcept     { runCascade<Avx2, Avx2Pairs> (job); }
void runTransformAvx2 (TransformJob& job) noexcept { runTransform<Avx2> (job); }
#else
bool avx2KernelsBuilt() noexcept                   { return false; }
void runCascadeAvx2 (CascadeJob& job) noexcept     { runCascadeBaseline (job); }
void runTransformAvx2 (TransformJob& job) noexcept { runTransformBaseline (job); }
#endif
} // namespace kov::kernels
