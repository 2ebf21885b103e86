// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Exact comparison of two floating-point values, where exactness is what is
// meant: a cut against the cut its filter was designed for, a number against
// its whole part, a file's rate against the rate asked for. It says so where
// a bare == would read as a slip (and draws the compilers' float-equal
// warning). Not for the kernels, which use no inline code of the library.

#include <functional>

namespace kov
{
template <class T>
constexpr bool exactlyEqual (T a, T b) noexcept
{
    return std::equal_to<T>() (a, b);
}
}   // namespace kov
