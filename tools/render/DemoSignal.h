#pragma once

// The demo's test signal, made in memory: broadband noise with ringing
// resonances at a few band centres that come and go. Deterministic: the
// same call gives the same samples every time.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kov::render
{

struct DemoResonance
{
    int band = 0;              // sits at this band's centre frequency
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    bool pings = false;        // struck repeatedly and ringing out, rather than held
};

inline constexpr double demoSampleRate = 48000.0;
inline constexpr double demoSeconds = 12.0;
inline constexpr int demoChannels = 2;

// When and where the demo's resonances ring.
const std::vector<DemoResonance>& demoResonances();

juce::AudioBuffer<float> makeDemoSignal (double sampleRate = demoSampleRate, double seconds = demoSeconds,
                                         int numChannels = demoChannels);

} // namespace kov::render
