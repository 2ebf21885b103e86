// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoSignal.h"

#include "Exactly.h"
#include "BandLayout.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <set>

namespace kov::render
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// A small fixed-seed generator of our own, so the signal never depends on
// a library's idea of random numbers.
class Noise
{
public:
    explicit Noise (std::uint64_t seed) : state (seed) {}

    // Uniform in [-1, 1).
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto bits = (std::uint32_t) (state >> 33);
        return (double) bits / 1073741824.0 - 1.0;   // 31 random bits
    }

private:
    std::uint64_t state;
};

// A two-pole resonator: rings at `hz` with the given decay time.
class Resonator
{
public:
    Resonator (double hz, double decaySeconds, double sampleRate)
    {
        const double r = std::exp (-1.0 / (decaySeconds * sampleRate));
        a1 = -2.0 * r * std::cos (twoPi * hz / sampleRate);
        a2 = r * r;
        gain = (1.0 - r);
    }

    double process (double x)
    {
        const double y = gain * x - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double a1 = 0.0, a2 = 0.0, gain = 1.0, y1 = 0.0, y2 = 0.0;
};

// 0 outside [start, end], 1 inside, with raised-cosine edges of `fade` s.
double gate (double t, double start, double end, double fade)
{
    if (t <= start || t >= end)
        return 0.0;
    const double in = std::min (1.0, (t - start) / fade);
    const double out = std::min (1.0, (end - t) / fade);
    const double g = std::min (in, out);
    return 0.5 - 0.5 * std::cos (g * twoPi * 0.5);
}

// Pink-like noise from white: three one-pole lowpasses in parallel whose
// sum falls by about 3 dB per octave across the audio band.
class Tilt
{
public:
    explicit Tilt (double sampleRate)
    {
        for (size_t k = 0; k < poles.size(); ++k)
            poles[k] = std::exp (-twoPi * cornerHz[k] / sampleRate);
    }

    double process (double white)
    {
        double sum = 0.0;
        for (size_t k = 0; k < poles.size(); ++k)
        {
            state[k] = poles[k] * state[k] + (1.0 - poles[k]) * white * weight[k];
            sum += state[k];
        }
        return sum + white * 0.012;
    }

private:
    static constexpr std::array<double, 4> cornerHz { 40.0, 300.0, 2200.0, 16000.0 };
    static constexpr std::array<double, 4> weight { 5.6, 2.1, 0.78, 0.29 };
    std::array<double, 4> poles {}, state {};
};
}   // namespace

double DemoResonance::hz() const { return kov::bandCentreHz (band); }

bool DemoResonance::onCentre() const { return kov::exactlyEqual (band, std::floor (band)); }

const std::vector<DemoResonance>& demoResonances()
{
    static const std::vector<DemoResonance> resonances {
        { 11.0, 1.0, 4.5, false },    // a held ring in the upper mids, on band 11's centre
        { 15.5, 3.0, 7.5, true },     // struck again and again, between bands 15 and 16
        { 5.0, 5.0, 9.0, false },     // a boomy low-mid room mode, on a centre
        { 8.5, 7.5, 10.5, false },    // a nasal ring between bands 8 and 9
        { 18.0, 9.5, 11.5, false },   // a whistle at the top, on a centre
    };
    return resonances;
}

juce::String demoDescription()
{
    juce::StringArray on, between;
    std::set<double> seen;
    for (const auto& r : demoResonances())
        if (seen.insert (r.band).second)
            (r.onCentre() ? on : between).add (juce::String ((int) std::lround (r.hz())) + " Hz");
    return "noise tilted like a real recording, with resonances ringing on band centres at " +
           on.joinIntoString (", ") + " and between centres at " + between.joinIntoString (", ");
}

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds, int numChannels)
{
    const int length = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> audio (numChannels, length);
    audio.clear();

    // The bed: tilted noise, mostly shared by the channels with a little of
    // each channel's own.
    Noise shared (0x5eedULL);
    std::vector<Noise> own;
    std::vector<Tilt> ownTilt;
    Tilt sharedTilt (sampleRate);
    for (int c = 0; c < numChannels; ++c)
    {
        own.emplace_back ((std::uint64_t) (0x1000 + c));
        ownTilt.emplace_back (sampleRate);
    }

    std::vector<double> bed ((size_t) length * (size_t) numChannels);
    double bedSquares = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double common = sharedTilt.process (shared.next());
        for (int c = 0; c < numChannels; ++c)
        {
            const double x = common * 0.9 + ownTilt[(size_t) c].process (own[(size_t) c].next()) * 0.436;
            bed[(size_t) i * (size_t) numChannels + (size_t) c] = x;
            bedSquares += x * x;
        }
    }

    // About -30 dBFS RMS.
    const double bedRms = 0.0316;
    const double bedGain = bedRms / std::sqrt (bedSquares / (double) bed.size());
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < numChannels; ++c)
            audio.setSample (c, i, (float) (bed[(size_t) i * (size_t) numChannels + (size_t) c] * bedGain));

    // Each resonance is noise rung through a narrow resonator (or, for the
    // pinged one, short bursts that ring out), scaled so that it stands out
    // of the bed around it by a set amount while it sounds: the bed's level
    // per hertz falls with frequency, so a higher resonance needs less.
    const double binHz = sampleRate / 1024.0;
    const double pingInterval = 0.4;
    const int burstLength = std::max (1, (int) (0.002 * sampleRate));
    std::uint64_t seed = 0xabcdULL;

    std::vector<double> ringing ((size_t) length);

    for (const auto& r : demoResonances())
    {
        const double hz = r.hz();
        if (hz >= 0.45 * sampleRate)
            continue;

        Resonator resonator (hz, r.pings ? 0.12 : 0.03, sampleRate);
        Noise exciter (seed++);
        double sumSquares = 0.0;
        int active = 0;

        const auto start = (int) (r.startSeconds * sampleRate);
        const auto end = std::min (length, (int) (r.endSeconds * sampleRate));
        const auto interval = (int) (pingInterval * sampleRate);

        for (int i = 0; i < length; ++i)
        {
            const double t = (double) i / sampleRate;
            double excitation = 0.0;

            if (r.pings)
                excitation = (i >= start && i < end && (i - start) % interval < burstLength) ? exciter.next() : 0.0;
            else
                excitation = exciter.next() * gate (t, r.startSeconds, r.endSeconds, 0.25);

            const double y = resonator.process (excitation);
            ringing[(size_t) i] = y;

            if (i >= start && i < end)
            {
                sumSquares += y * y;
                ++active;
            }
        }

        // A band's level is the mean over its bins; a narrow resonance fills
        // about one and a half of them, so wider (higher) bands need more;
        // the tilted bed is louder per bin below 1 kHz and quieter above.
        const double bandBins = std::max (1.0, hz * 0.2136 / binHz);
        const double bedAtHz = std::sqrt (1000.0 / hz);
        const double excessDb = r.pings ? 16.0 : 12.0;
        const double target = bedRms * 0.036 * bandBins * bedAtHz * std::pow (10.0, excessDb / 20.0);
        const double rms = active > 0 ? std::sqrt (sumSquares / active) : 0.0;
        const double gain = rms > 0.0 ? target / rms : 0.0;

        for (int c = 0; c < numChannels; ++c)
        {
            float* samples = audio.getWritePointer (c);
            for (int i = 0; i < length; ++i)
                samples[i] += (float) (ringing[(size_t) i] * gain);
        }
    }

    // A fixed headroom: the loudest sample at -3 dBFS.
    const float peak = audio.getMagnitude (0, length);
    if (peak > 0.0f)
        audio.applyGain (0.70794578f / peak);

    return audio;
}

}   // namespace kov::render
