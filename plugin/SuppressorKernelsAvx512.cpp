// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The cascade for processors with AVX-512F and VL. This file alone is
// compiled for them (without fused multiply-add); the code is the AVX2
// build's, on 256-bit registers, of which there are 32 here. The engine
// calls into it only after asking the processor.
#include "SuppressorKernelsImpl.h"

namespace kov::kernels
{
#if defined(__AVX2__) && defined(__AVX512F__) && defined(__AVX512VL__)
bool avx512KernelsBuilt() noexcept                 { return true; }
void runCascadeAvx512 (CascadeJob& job) noexcept   { runCascade<Avx2, Avx2Pairs> (job); }
#else
bool avx512KernelsBuilt() noexcept                 { return false; }
void runCascadeAvx512 (CascadeJob& job) noexcept   { runCascadeAvx2 (job); }
#endif
} // namespace kov::kernels
