// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The kernels in plain C++: what a processor runs that has no vector build
// of its own, and the yardstick the tests hold every build to.
#include "VectorPlain.h"

#include "Cascade.h"
#include "KernelBuilds.h"
#include "Transform.h"

namespace kov::kernels
{
Peaks cascadePlain (CascadeState& state, const CascadeInput& in) noexcept
{
    return runCascade<Plain, Plain> (state, in);
}
void transformPlain (TransformJob& job) noexcept { runTransform<Plain> (job); }
}   // namespace kov::kernels
