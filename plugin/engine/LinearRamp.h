// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A value that moves to a new target in a straight line over a fixed number
// of samples: the bypass crossfade's gain. Each sample adds the same step,
// computed once when the target changes, so the ramp's float values are the
// same on every platform; the last sample lands exactly on the target.

#include "Exactly.h"

#include <cmath>

namespace kov
{
class LinearRamp
{
public:
    // The ramp's length for a rate: whole samples, rounded down. A ramp in
    // progress jumps to its target.
    void reset (double sampleRate, double seconds) noexcept
    {
        steps = (int) std::floor (seconds * sampleRate);
        jumpTo (target);
    }

    void jumpTo (float value) noexcept
    {
        current = target = value;
        remaining = 0;
    }

    // Starts a ramp from where the value is now; a ramp of no samples jumps.
    void setTarget (float value) noexcept
    {
        if (exactlyEqual (value, target))   // exactly the target already set: nothing to start
            return;
        if (steps <= 0)
        {
            jumpTo (value);
            return;
        }
        target = value;
        remaining = steps;
        step = (target - current) / (float) remaining;
    }

    bool isMoving() const noexcept { return remaining > 0; }

    float next() noexcept
    {
        if (! isMoving())
            return target;
        --remaining;
        current = isMoving() ? current + step : target;
        return current;
    }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int steps = 0, remaining = 0;
};
}   // namespace kov
