// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The builds of the kernels, one source each, compiled for its own
// instruction set. Only KernelSets.cpp calls them, after asking the
// processor. A build the compiler cannot make says so (`...Built` is false)
// and falls back on the plain one.

#include "Kernels.h"

namespace kov::kernels
{
Peaks cascadePlain (CascadeState&, const CascadeInput&) noexcept;
void transformPlain (TransformJob&) noexcept;

bool sse2Built() noexcept;
Peaks cascadeSse2 (CascadeState&, const CascadeInput&) noexcept;
void transformSse2 (TransformJob&) noexcept;

bool avx2Built() noexcept;
Peaks cascadeAvx2 (CascadeState&, const CascadeInput&) noexcept;
void transformAvx2 (TransformJob&) noexcept;

bool neonBuilt() noexcept;
Peaks cascadeNeon (CascadeState&, const CascadeInput&) noexcept;
void transformNeon (TransformJob&) noexcept;

// The cascade alone: the transform gains nothing from AVX-512.
bool avx512Built() noexcept;
Peaks cascadeAvx512 (CascadeState&, const CascadeInput&) noexcept;
}   // namespace kov::kernels
