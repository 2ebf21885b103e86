// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The kernels for every processor: SSE2 on x86, plain C++ elsewhere.
#include "SuppressorKernelsImpl.h"

namespace kov::kernels
{
#if VELMORA_KERNELS_SSE2
using Baseline = Sse2;
#else
using Baseline = Portable;
#endif

void runCascadeBaseline (CascadeJob& job) noexcept     { runCascade<Baseline, Baseline> (job); }
void runTransformBaseline (TransformJob& job) noexcept { runTransform<Baseline> (job); }
} // namespace kov::kernels
