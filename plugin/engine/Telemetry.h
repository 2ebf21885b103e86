// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the plug-in shows of its work: each band's level, cut, threshold
// and filter position from the last analysis hop, the detector that
// listened, and the last block's input and output peaks. One record, owned
// by the processor, written once per block by the audio thread and read by
// the window's timers and the renderer. Every value is one atomic stored and
// loaded whole, without a lock; a reader may see two blocks mixed.

#include "Analysis.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace kov
{
class Telemetry
{
public:
    using Published = std::array<std::atomic<float>, numBands>;

    // On the audio thread; a hop already published is not published again.
    void publish (const Readings& hop) noexcept
    {
        if (hop.hop == publishedHop)
            return;
        publishedHop = hop.hop;
        detectorHeard.store (hop.detector, std::memory_order_relaxed);
        for (std::size_t b = 0; b < (std::size_t) numBands; ++b)
        {
            levels[b].store (hop.levelDb[b], std::memory_order_relaxed);
            cuts[b].store (hop.cutDb[b], std::memory_order_relaxed);
            thresholds[b].store (hop.thresholdDb[b], std::memory_order_relaxed);
            centres[b].store (hop.centreHz[b], std::memory_order_relaxed);
        }
    }

    void publishPeaks (float input, float output) noexcept
    {
        inputPeak.store (input, std::memory_order_relaxed);
        outputPeak.store (output, std::memory_order_relaxed);
    }

    // From any thread.
    float levelDb (int band) const noexcept { return levels[(std::size_t) band].load (std::memory_order_relaxed); }
    float cutDb (int band) const noexcept { return cuts[(std::size_t) band].load (std::memory_order_relaxed); }
    // The level above which the band is cut: what it is judged against plus
    // the tolerated excess.
    float thresholdDb (int band) const noexcept
    {
        return thresholds[(std::size_t) band].load (std::memory_order_relaxed);
    }
    // Where the band's filter sits.
    float centreHz (int band) const noexcept { return centres[(std::size_t) band].load (std::memory_order_relaxed); }
    Detector detector() const noexcept { return detectorHeard.load (std::memory_order_relaxed); }

    // Linear, 1.0 = full scale.
    float inputPeakLevel() const noexcept { return inputPeak.load (std::memory_order_relaxed); }
    float outputPeakLevel() const noexcept { return outputPeak.load (std::memory_order_relaxed); }

private:
    Published levels {}, cuts {}, thresholds {}, centres {};
    std::atomic<Detector> detectorHeard { Detector::classic };
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };
    unsigned long long publishedHop = 0;   // the audio thread's own
};
}   // namespace kov
