// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every build of the kernels shares, and the rule they keep: each
// kernel source (KernelsPlain.cpp, KernelsSse2.cpp, KernelsAvx2.cpp, ...) is
// compiled for one instruction set and includes the vector interface,
// Cascade.h and Transform.h. Everything in them has internal linkage and
// uses no inline code of the standard library (the C library's memcpy is
// compiled elsewhere), so that no function built for AVX2 can stand in for
// the baseline's at link time.

#include "Kernels.h"

#include <type_traits>
#include <utility>

#if defined(__GNUC__) || defined(__clang__)
 #define VELMORA_INLINE inline __attribute__ ((always_inline))
 #define VELMORA_NOINLINE __attribute__ ((noinline))
#else
 #define VELMORA_INLINE __forceinline
 #define VELMORA_NOINLINE __declspec(noinline)
#endif

namespace kov::kernels
{
namespace
{
// Calls f with the integral constants count - 1 down to 0: loops over
// registers unrolled at compile time.
template <int... J, class F>
VELMORA_INLINE void forEachDescending (std::integer_sequence<int, J...>, F&& f) noexcept
{
    constexpr int count = (int) sizeof...(J);
    (f (std::integral_constant<int, count - 1 - J> {}), ...);
}

template <int N>
using Int = std::integral_constant<int, N>;
}   // namespace
}   // namespace kov::kernels
