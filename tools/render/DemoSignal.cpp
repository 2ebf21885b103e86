#include "DemoSignal.h"

#include "ResonanceSuppressor.h"

#include <cmath>
#include <cstdint>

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
} // namespace

const std::vector<DemoResonance>& demoResonances()
{
    static const std::vector<DemoResonance> resonances {
        { 11, 1.0, 4.5, false },   // a held ring in the upper mids
        { 15, 3.0, 7.5, true },    // struck again and again, like a ringing drum
        { 5, 5.0, 9.0, false },    // a boomy low-mid room mode
        { 11, 8.0, 10.5, false },  // the upper-mid ring comes back
        { 18, 9.5, 11.5, false },  // a whistle at the top
    };
    return resonances;
}

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds, int numChannels)
{
    const int length = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> audio (numChannels, length);
    audio.clear();

    // Broadband bed: white noise, flat across the bands, mostly shared by the
    // channels with a little of each channel's own; about -30 dBFS RMS.
    const double bedRms = 0.0316;
    Noise shared (0x5eedULL);
    std::vector<Noise> own;
    for (int c = 0; c < numChannels; ++c)
        own.emplace_back ((std::uint64_t) (0x1000 + c));

    const double uniformRms = 1.0 / std::sqrt (3.0);
    const double sharedGain = bedRms * 0.9 / uniformRms;
    const double ownGain = bedRms * 0.436 / uniformRms;   // 0.9^2 + 0.436^2 = 1

    for (int i = 0; i < length; ++i)
    {
        const double bed = shared.next() * sharedGain;
        for (int c = 0; c < numChannels; ++c)
            audio.setSample (c, i, (float) (bed + own[(size_t) c].next() * ownGain));
    }

    // Each resonance is noise rung through a narrow resonator (or, for the
    // pinged one, short bursts that ring out), scaled so that its band
    // stands out of the bed by a set amount while it sounds.
    const double binHz = sampleRate / 1024.0;
    const double pingInterval = 0.4;
    const int burstLength = std::max (1, (int) (0.002 * sampleRate));
    std::uint64_t seed = 0xabcdULL;

    std::vector<double> ringing ((size_t) length);

    for (const auto& r : demoResonances())
    {
        const double hz = kov::ResonanceSuppressor::bandCentreHz (r.band);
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
        // about one and a half of them, so wider (higher) bands need more.
        const double bandBins = std::max (1.0, hz * 0.2136 / binHz);
        const double excessDb = r.pings ? 16.0 : 12.0;
        const double target = bedRms * 0.036 * bandBins * std::pow (10.0, excessDb / 20.0);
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

} // namespace kov::render
