// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The demo's test signal, made in memory: a bed of noise tilted down
// towards the highs the way real recordings are (about 3 dB per octave,
// like pink noise), with ringing resonances that come and go, some exactly
// on a band's centre and some between two centres. So the demo shows the
// detector as it meets real material: where it helps, and where a
// resonance between two bands, or the natural tilt, is treated differently.
// Deterministic: the same call gives the same samples every time.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kov::render
{

struct DemoResonance
{
    double band = 0.0;   // where it rings, in bands: 11 is band 11's centre, 8.5 halfway to band 9
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    bool pings = false;   // struck repeatedly and ringing out, rather than held

    double hz() const;
    bool onCentre() const;
};

inline constexpr double demoSampleRate = 48000.0;
inline constexpr double demoSeconds = 12.0;
inline constexpr int demoChannels = 2;

// When and where the demo's resonances ring.
const std::vector<DemoResonance>& demoResonances();

// One line saying what the signal holds, for the demo's summary.
juce::String demoDescription();

juce::AudioBuffer<float> makeDemoSignal (double sampleRate = demoSampleRate, double seconds = demoSeconds,
                                         int numChannels = demoChannels);

}   // namespace kov::render
