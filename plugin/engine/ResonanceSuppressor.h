// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The resonance engine: the analysis (Analysis.h) decides every 256 samples
// how deep each band is cut and where inside the band its filter sits, and
// the filter bank (FilterBank.h) cuts. Standard library only; everything
// lives in fixed-size arrays inside the object, so nothing here allocates or
// locks on the audio thread.
//
// Threading: prepare() on the message thread while audio is stopped, the
// rest on the audio thread. What the window shows leaves through readings(),
// which the processor copies into its telemetry record.

#include "Analysis.h"
#include "FilterBank.h"
#include "Steering.h"

#include <array>
#include <cstddef>

namespace kov
{
class ResonanceSuppressor
{
public:
    static constexpr std::size_t maxChannels = FilterBank::maxChannels;

    // The largest sample magnitudes of a block, over the channels processed:
    // of its input and of its output. Both NaN where a sample was NaN.
    using Peaks = kernels::Peaks;

    ResonanceSuppressor() noexcept;

    // Sets the engine up for a rate and 0..2 channels: unity filters, fresh
    // window, bin maps and smoothing factors, all state cleared. The last
    // hop's readings and the steering are kept.
    void prepare (double sampleRate, std::size_t numChannels);

    // The four plain parameter values (0..100). A Q that moves by more than
    // 0.01 redesigns every band at its present cut and position, keeping the
    // states.
    void setParameters (float depth, float sens, float sharpness, float mix);

    // Which detector sets the cuts, and the range of frequencies (Hz) it
    // may cut in: a band whose centre lies outside it is never cut.
    void setDetector (Detector d) noexcept { analysis.setDetector (d); }
    void setFocusRange (float lowHz, float highHz) noexcept { analysis.setFocusRange (lowHz, highHz); }

    // One block of the audio callback, in place, for the first numChannels
    // (0..2) channels: each sample's mono mix feeds the analysis (a hop on a
    // sample already shapes that sample's filtering), then each channel's
    // sample runs through the cascade and is mixed with its input, or
    // replaced by input minus wet in delta mode. The same result, to the
    // bit, as pushSample and processSample sample by sample. Returns the
    // block's peaks, measured on the way.
    Peaks process (float* const* channels, std::size_t numChannels, int numSamples, bool delta) noexcept;

    // The same in its straightforward per-sample form: one mono sample of
    // the analysis signal (every 256th runs a hop, whose designs take effect
    // at once), and one sample of channel 0 or 1 through the 22 filters,
    // returned wet.
    void pushSample (float x) noexcept;
    float processSample (std::size_t channel, float x) noexcept { return bank.processSample (channel, x); }

    // What the last hop found, band by band.
    const Readings& readings() const noexcept { return analysis.readings(); }

    // Whether the kernels may be the fastest this processor runs (the
    // default), or only the baseline every processor of its kind runs (SSE2
    // on x86); or, for the tests and benchmarks that compare, a given set.
    // Every set gives the same result to the bit.
    void setWideKernelsAllowed (bool allowed) noexcept;
    void setKernels (const kernels::KernelSet& set) noexcept;
    const char* getKernelsName() const noexcept { return bank.getKernels().name; }

    // Read access, for the tests that look inside.
    const Analysis& getAnalysis() const noexcept { return analysis; }
    const FilterBank& getFilterBank() const noexcept { return bank; }
    const Steering& getSteering() const noexcept { return steering; }
    std::size_t getNumChannels() const noexcept { return bank.getNumChannels(); }

private:
    // A block is worked in stretches of at most 16 hops: first the analysis
    // runs through the stretch, keeping each hop's new designs, then the
    // cascade filters the stretch, switching designs at the hops' samples.
    static constexpr int maxStretch = 16 * hopSize;

    void feedAnalysis (const float* const* channels, std::size_t numChannels, int start, int length) noexcept;
    Peaks filterStretch (float* const* channels, std::size_t numChannels, int start, int length, bool delta) noexcept;

    Analysis analysis;
    FilterBank bank;
    Steering steering = defaultSteering;

    // Work of the stretch in hand: each hop's designs with the sample they
    // apply from.
    std::array<kernels::CoefficientSwitch, maxStretch / hopSize> switches {};
    int numSwitches = 0;
};
}   // namespace kov
