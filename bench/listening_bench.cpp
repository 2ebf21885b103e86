// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// What each detector does to real audio. A narrow +12 dB boost (peaking,
// Q 8) is planted into recordings and noise at band centres and between
// them; the engine then runs as the plug-in runs it, default parameters,
// full focus range, and long-term spectra of its input and output tell how
// much of the boost came off, and how much the rest of the spectrum moved,
// with and without a boost planted. A benchmark: it prints figures and
// judges nothing.
//
//   bash bench/listening/make_material.sh /tmp/velmora-material
//   build/bench/listening_bench /tmp/velmora-material
//       [--detector adaptive|classic|both] [--csv] [--levels] [--at HZ,HZ,bBAND,...]
//
// The material: white and pink noise made here, and every .wav and .flac
// in the directory (48 kHz; mono files play on both channels). --detector
// picks one detector (both by default). --at replaces the plant positions:
// a frequency in Hz, or b followed by a (fractional) band index, e.g.
// --at b11.5,3000. --csv adds machine-readable rows; --levels shows each
// material's third-octave spectrum.
//
// The measures, on Welch spectra (Hann, 8192 points, 50 % overlap, power
// averaged over the file after its first 0.5 s, both channels):
//   A input with the boost, B input without, C output with, D output without.
//   planted:  A - B over the boost's -3 dB bandwidth, f0 (1 +- 1/2Q)
//   removed:  A - C over the same, in dB and as a share of the planted dB
//             (0..100 %: cutting past the boost is damage, not credit)
//   elsewhere: output minus input (C - A) in the third-octave bands (ISO,
//             100 Hz to 16 kHz) whose centres lie more than half an octave
//             from f0: largest and mean magnitude
//   nothing planted: D - B, largest third-octave magnitude
// Third-octave bands more than 60 dB below the material's loudest are left
// out of the changes: nothing there is heard under the rest.
//
// Every material and plant position is independent; they run on all cores.
#include "BlockProcessor.h"
#include "ResonanceSuppressor.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Plants a narrow peaking boost into noise and recordings, runs the resonance engine over them and
// compares long-term spectra of input and output. main gathers the material (two noises made here
// plus the directory's 48 kHz files) in parallel, takes each material's input spectrum and
// third-octave levels once, then runs every detector on the unplanted audio and on every planted
// position. longTermSpectrum, plantBandLevelDb and thirdOctaveChange turn each run into a Case or
// a clean Change. Result slots are sized before any parallel job starts, so each job writes only
// its own slot, and the one Fft is shared read-only. summarise then condenses each detector's
// results for the printed tables and the CSV rows.
constexpr double rate = 48000.0;
// Block length runEngine feeds the engine; a file's last block may be shorter.
constexpr int blockSize = 512;
constexpr double pi = 3.141592653589793238462643383279502884;

// The planted boost.
constexpr double plantGainDb = 12.0;
// Also sets the width that is measured: plantBandLevelDb reads f0 (1 +- 1/16), so a 1000 Hz plant
// is read from 937.5 to 1062.5 Hz.
constexpr double plantQ = 8.0;

// The long-term spectra.
constexpr int fftSize = 8192;
// 4097 bins, DC to Nyquist inclusive, each 48000 / 8192 = 5.859375 Hz wide.
constexpr int numSpectrumBins = fftSize / 2 + 1;
// 24000 samples; readMaterial asks for more than 1.5 s so at least a second is left to analyse.
constexpr double skipSeconds = 0.5;

// Third-octave bands this far below the material's loudest are left out of
// the change figures.
constexpr double quietBandDb = 60.0;

// The noise made here: 2^19 samples (10.9 s), each channel its own noise,
// -20 dBFS RMS.
constexpr int noiseLengthLog2 = 19;
// scaleToRms turns this into a linear RMS of 0.1 per sample, taken over both channels together.
constexpr double noiseRmsDb = -20.0;

// Only the printed band column uses this: a geometric scale with index 0 at 160 Hz and 21 at 160 x
// 87.5 = 14 kHz. For 1000 Hz: 21 x ln 6.25 / ln 87.5 = 21 x 1.8326 / 4.4716, about 8.61.
double bandIndexOf (double hz) { return 21.0 * std::log (hz / 160.0) / std::log (87.5); }

// Where the boosts are planted: band centres, points halfway between two
// centres (on the bands' own scale, so geometrically), and round figures.
// Add entries here, or give --at.
std::vector<double> defaultPositionsHz()
{
    // Fractional indices such as 11.5 land between two centres on the engine's own band scale.
    const auto band = [] (double index) { return kov::bandCentreHz (index); };
    // The order here fixes the position index p used by every result and table.
    return { 300.0, band (4.0), band (11.0), band (11.5), band (16.0), band (16.5), 8000.0, 10000.0, 12000.0 };
}

// ---------------------------------------------------------------------------
// A radix-2 transform, in place.
// ---------------------------------------------------------------------------
class Fft
{
public:
    // size is 2^log2Size; twiddles hold the N/2 roots e^(-2 pi i k / N); reversed maps each index
    // to its bit-reversed twin, e.g. with log2Size 3, 1 (001) to 4 (100) and 3 (011) to 6 (110).
    explicit Fft (int log2Size) : size (1 << log2Size), twiddles ((std::size_t) size / 2), reversed ((std::size_t) size)
    {
        for (std::size_t k = 0; k < twiddles.size(); ++k)
            twiddles[k] = std::polar (1.0, -2.0 * pi * (double) k / (double) size);
        for (int i = 0; i < size; ++i)
        {
            int r = 0;
            for (int bit = 0; bit < log2Size; ++bit)
                r |= ((i >> bit) & 1) << (log2Size - 1 - bit);
            reversed[(std::size_t) i] = r;
        }
    }

    // pinkNoise reads the length back from here to size its spectrum.
    int getSize() const noexcept { return size; }

    // X[k] = sum x[n] e^(-2 pi i k n / N).
    void forward (std::vector<std::complex<double>>& x) const
    {
        // Reorders the input into bit-reversed order; the caller's vector must hold at least size
        // elements, as nothing is checked.
        for (int i = 0; i < size; ++i)
        {
            const int r = reversed[(std::size_t) i];
            // Swapping only when i < r moves each pair once; swapping at both ends would put the
            // pair back.
            if (i < r)
                std::swap (x[(std::size_t) i], x[(std::size_t) r]);
        }
        // Iterative radix-2 stages: each doubles the sub-transform length, merging pairs of
        // half-length results, so log2 N stages finish the N-point transform.
        for (int half = 1; half < size; half *= 2)
        {
            // Maps the local twiddle of a 2 x half point stage into the N-point table: for N 8 and
            // half 2, stride 2, so index k x 2 gives e^(-2 pi i k / 4).
            const int stride = size / (2 * half);
            for (int start = 0; start < size; start += 2 * half)
                for (int k = 0; k < half; ++k)
                {
                    // Butterfly: t is taken from b before b is overwritten, and b = a - t must
                    // read a before a += t changes it.
                    auto& a = x[(std::size_t) (start + k)];
                    auto& b = x[(std::size_t) (start + k + half)];
                    const auto t = b * twiddles[(std::size_t) (k * stride)];
                    b = a - t;
                    a += t;
                }
        }
    }

private:
    // Transform length N, a power of two.
    int size;
    // N/2 roots of unity, shared read-only by every thread calling forward.
    std::vector<std::complex<double>> twiddles;
    // Bit-reversed index per position, built once in the constructor.
    std::vector<int> reversed;
};

// ---------------------------------------------------------------------------
// Audio, spectra and the measures on them.
// ---------------------------------------------------------------------------
struct Stereo
{
    // The two channels must be the same length; length() reads only the left one.
    std::vector<float> left, right;
    std::size_t length() const noexcept { return left.size(); }
};

using Spectrum = std::vector<double>;   // power per bin, 0 .. fftSize/2

// Power averaged over Hann frames with 50 % overlap, after the first
// skipSeconds, summed over both channels. The channels share one complex
// transform (left real, right imaginary): |L_k|^2 + |R_k|^2 is
// (|Z_k|^2 + |Z_(N-k)|^2) / 2.
Spectrum longTermSpectrum (const Fft& fft, const Stereo& audio)
{
    // Built once, at first call, under C++'s thread-safe static initialisation, so parallel
    // callers share it. Dividing by fftSize, not fftSize - 1, makes it the periodic Hann that
    // overlaps evenly at 50 %.
    static const std::vector<double> window = [] {
        std::vector<double> w (fftSize);
        for (int n = 0; n < fftSize; ++n)
            w[(std::size_t) n] = 0.5 - 0.5 * std::cos (2.0 * pi * n / fftSize);
        return w;
    }();

    Spectrum power (numSpectrumBins, 0.0);
    std::vector<std::complex<double>> z (fftSize);
    // 0.5 s at 48 kHz skips the first 24000 samples.
    const auto first = (std::size_t) (skipSeconds * rate);
    int frames = 0;
    // Hop of 4096 samples, and only whole frames; audio shorter than 24000 + 8192 samples gives no
    // frames and leaves every bin at zero.
    for (std::size_t start = first; start + fftSize <= audio.length(); start += fftSize / 2)
    {
        for (std::size_t n = 0; n < (std::size_t) fftSize; ++n)
            z[n] = { audio.left[start + n] * window[n], audio.right[start + n] * window[n] };
        fft.forward (z);
        for (int k = 0; k < numSpectrumBins; ++k)
        {
            // The modulo keeps k = 0 on itself; the Nyquist bin 4096 is also its own mirror, so
            // both are counted once in full.
            const auto mirror = (std::size_t) ((fftSize - k) % fftSize);
            power[(std::size_t) k] += 0.5 * (std::norm (z[(std::size_t) k]) + std::norm (z[mirror]));
        }
        ++frames;
    }
    // Dividing by the frame count makes spectra of files of different lengths comparable; max
    // keeps a zero-frame run from dividing by zero.
    for (auto& p : power)
        p /= std::max (frames, 1);
    return power;
}

// Power summed over the bins whose centres lie in [lowHz, highHz), in dB.
double bandLevelDb (const Spectrum& power, double lowHz, double highHz)
{
    // 5.859375 Hz per bin at 48 kHz and 8192 points.
    const double binHz = rate / fftSize;
    // The first bin at or above lowHz, never DC. A 1000 Hz plant's 937.5 Hz edge gives 937.5 /
    // 5.859375 = 160, so bin 160.
    const int first = std::max (1, (int) std::ceil (lowHz / binHz));
    // The last bin strictly below highHz: 1062.5 Hz gives ceil (181.3) - 1 = 181, so that plant is
    // read from bins 160 to 181.
    const int last = std::min (numSpectrumBins - 1, (int) std::ceil (highHz / binHz) - 1);
    double sum = 0.0;
    for (int k = first; k <= last; ++k)
        sum += power[(std::size_t) k];
    // The tiny floor keeps the log finite when the range is empty or silent, giving -300 dB
    // instead of minus infinity.
    return 10.0 * std::log10 (sum + 1e-30);
}

// The boost's -3 dB bandwidth: f0 (1 +- 1/2Q).
double plantBandLevelDb (const Spectrum& power, double f0)
{
    return bandLevelDb (power, f0 * (1.0 - 0.5 / plantQ), f0 * (1.0 + 0.5 / plantQ));
}

// Third-octave bands, ISO centres 100 Hz .. 16 kHz: exact centres 10^(n/10),
// edges a twentieth of a decade either side.
constexpr int numThirds = 23;
// Nominal labels, indexed by band 0 to 22, matching thirdNominalHz.
const char* const thirdNames[numThirds] = { "100", "125", "160",  "200",   "250",  "315",   "400",  "500",
                                            "630", "800", "1k",   "1.25k", "1.6k", "2k",    "2.5k", "3.15k",
                                            "4k",  "5k",  "6.3k", "8k",    "10k",  "12.5k", "16k" };
// A band of -1 means no band was counted and prints as "-".
const char* thirdName (int band) { return band >= 0 ? thirdNames[band] : "-"; }
const int thirdNominalHz[numThirds] = { 100,  125,  160,  200,  250,  315,  400,  500,  630,   800,   1000, 1250,
                                        1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000 };
// 0 stands for no band in the CSV columns.
int thirdNominal (int band) { return band >= 0 ? thirdNominalHz[band] : 0; }
// Band 0 is 10^2 = 100 Hz, band 10 is 1000 Hz, band 22 is 10^4.2, about 15849 Hz; the names above
// are the rounded ISO labels.
double thirdCentreHz (int band) { return std::pow (10.0, (20 + band) / 10.0); }

// Edges at 10^(+-0.05) times the centre, so 1000 Hz spans 891.3 to 1122.0 Hz; one band's top edge
// equals the next band's bottom edge, and bandLevelDb's half-open ranges give each bin to at most
// one band.
std::vector<double> thirdOctaveLevels (const Spectrum& power)
{
    std::vector<double> levels (numThirds);
    for (int b = 0; b < numThirds; ++b)
    {
        const double centre = thirdCentreHz (b);
        levels[(std::size_t) b] = bandLevelDb (power, centre * std::pow (10.0, -0.05), centre * std::pow (10.0, 0.05));
    }
    return levels;
}

// Summary of output minus input over a set of third-octave bands; a default Change with bands 0
// means nothing was counted.
struct Change
{
    double largest = 0.0;         // |dB|
    // Keeps the sign so the tables can show whether the largest change was a cut or a lift.
    double largestSigned = 0.0;   // the same change with its sign: negative, the output is lower
    // Index into the third-octave tables; -1 until a band is counted.
    int largestBand = -1;
    // Mean of the absolute changes over the counted bands.
    double mean = 0.0;   // |dB|
    int bands = 0;       // bands counted
};

// Output against input per third-octave band, over the bands `counted` picks
// and, of those, only the ones the material fills: a band whose input lies
// more than quietBandDb below the input's loudest band is left out (nothing
// there is heard under the rest, and the ratio of two near-silences says
// nothing about the sound).
Change thirdOctaveChange (const std::vector<double>& input, const std::vector<double>& output,
                          const std::function<bool (int)>& counted)
{
    // The loudest band is taken over all 23 bands, not only the ones `counted` picks, so the quiet
    // threshold is the same for every caller.
    const double loudest = *std::max_element (input.begin(), input.end());
    Change c;
    for (int b = 0; b < numThirds; ++b)
    {
        if (! counted (b) || input[(std::size_t) b] < loudest - quietBandDb)
            continue;
        const double signedChange = output[(std::size_t) b] - input[(std::size_t) b];
        const double d = std::abs (signedChange);
        // The largestBand check makes the first counted band win even when its change is exactly 0
        // dB.
        if (d > c.largest || c.largestBand < 0)
        {
            c.largest = d;
            c.largestSigned = signedChange;
            c.largestBand = b;
        }
        c.mean += d;
        ++c.bands;
    }
    // With no band counted, the mean stays 0 rather than dividing by zero.
    c.mean /= std::max (c.bands, 1);
    return c;
}

// The RBJ cookbook's peaking boost, in double, on both channels.
Stereo plant (const Stereo& in, double f0)
{
    // A is the square root of the peak gain as an amplitude: 10^(12/40), about 1.995, gives A^2 =
    // +12 dB at f0.
    const double A = std::pow (10.0, plantGainDb / 40.0);
    const double w0 = 2.0 * pi * f0 / rate;
    const double alpha = std::sin (w0) / (2.0 * plantQ);
    // All coefficients are divided by a0, so the recursion below runs with a leading coefficient
    // of 1.
    const double a0 = 1.0 + alpha / A;
    const double b0 = (1.0 + alpha * A) / a0, b1 = -2.0 * std::cos (w0) / a0, b2 = (1.0 - alpha * A) / a0;
    // The peaking filter's a1 equals its b1, both -2 cos w0 / a0.
    const double a1 = b1, a2 = (1.0 - alpha / A) / a0;

    Stereo out;
    // Each channel is filtered from zero state on its own; nothing carries over from left to
    // right.
    for (int c = 0; c < 2; ++c)
    {
        const auto& x = c == 0 ? in.left : in.right;
        auto& y = c == 0 ? out.left : out.right;
        y.resize (x.size());
        // The state stays in double across the whole file, and only the output sample is rounded
        // to float.
        double s1 = 0.0, s2 = 0.0;   // transposed direct form II
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double v = x[i];
            const double o = b0 * v + s1;
            s1 = b1 * v - a1 * o + s2;
            s2 = b2 * v - a2 * o;
            y[i] = (float) o;
        }
    }
    return out;
}

// The engine as the plug-in drives it: 512-sample blocks through the block
// processor, default parameters, the whole range.
Stereo runEngine (const Stereo& in, kov::Detector detector)
{
    // The engine is declared before the block processor, so it is destroyed after it.
    auto engine = std::make_unique<kov::ResonanceSuppressor>();
    kov::BlockProcessor block { *engine };
    // 48 kHz, two channels, 512-sample blocks, as the plug-in is prepared.
    block.prepare (rate, 2, blockSize);
    kov::BlockProcessor::Settings settings;
    settings.detector = detector;
    // Only the detector and the range are set; every other setting keeps its default value.
    settings.lowHz = 20.0f;
    settings.highHz = 20000.0f;

    // The engine works in place on this copy; the caller's audio is left as it was.
    Stereo out = in;
    for (std::size_t start = 0; start < out.length(); start += blockSize)
    {
        // The tail of a file shorter than a block goes in as a short block instead of being
        // padded. The 2^19-sample noises divide into 1024 whole blocks.
        const int n = (int) std::min ((std::size_t) blockSize, out.length() - start);
        // Pointers into the copy, moved on by one block each pass.
        float* channels[2] = { out.left.data() + start, out.right.data() + start };
        block.process (channels, 2, 2, n, settings);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The material.
// ---------------------------------------------------------------------------
struct Material
{
    // For files, the file name without its extension; also how summarise finds the two noises.
    std::string name;
    // True for the two noises made here; summarise leaves these out of the recording figures.
    bool isNoise = false;
    Stereo audio;
};

// RMS over both channels pooled, then one gain for both, so their balance is kept: at -20 dBFS, an
// RMS of 0.05 gets a gain of 2.
void scaleToRms (Stereo& s, double rmsDb)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < s.length(); ++i)
        sum += (double) s.left[i] * s.left[i] + (double) s.right[i] * s.right[i];
    const double rms = std::sqrt (sum / (2.0 * (double) s.length()));
    const auto gain = (float) (std::pow (10.0, rmsDb / 20.0) / rms);
    for (std::size_t i = 0; i < s.length(); ++i)
    {
        s.left[i] *= gain;
        s.right[i] *= gain;
    }
}

Material whiteNoise()
{
    Material m { "white_noise", true, {} };
    const auto length = (std::size_t) 1 << noiseLengthLog2;
    // A fixed seed, so every run measures the same noise.
    std::mt19937_64 rng (20260101);
    // Unit-variance Gaussian; only the shape matters, as scaleToRms sets the level.
    std::normal_distribution<double> gauss;
    m.audio.left.resize (length);
    m.audio.right.resize (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        // Left and right take alternate draws from one generator, so the channels differ.
        m.audio.left[i] = (float) gauss (rng);
        m.audio.right[i] = (float) gauss (rng);
    }
    scaleToRms (m.audio, noiseRmsDb);
    return m;
}

// Gaussian noise shaped in the frequency domain to exactly 1/f power from
// 20 Hz up (each third-octave band holds the same power), falling away
// below 20 Hz so that no power hides under the audible range.
Material pinkNoise()
{
    // Built as a spectrum, then turned into 2^19 real samples by one transform per channel.
    Material m { "pink_noise", true, {} };
    const Fft fft (noiseLengthLog2);
    const int n = fft.getSize();
    std::mt19937_64 rng (20260102);
    std::normal_distribution<double> gauss;
    for (int c = 0; c < 2; ++c)
    {
        std::vector<std::complex<double>> x ((std::size_t) n);
        // k starts at 1, so the DC bin stays zero.
        for (int k = 1; k <= n / 2; ++k)
        {
            // About 0.0916 Hz per bin for a 524288-point transform at 48 kHz.
            const double f = k * rate / n;
            // Amplitude 1/sqrt f gives power 1/f; below 20 Hz the amplitude rises linearly from
            // zero and meets 1/sqrt 20 exactly at 20 Hz, so the shape has no step.
            const double shape = f < 20.0 ? f / 20.0 / std::sqrt (20.0) : 1.0 / std::sqrt (f);
            // The Nyquist bin is its own mirror and must be real for a real signal, so its
            // imaginary part is zero.
            std::complex<double> v { gauss (rng) * shape, k == n / 2 ? 0.0 : gauss (rng) * shape };
            x[(std::size_t) k] = v;
            // Writing the conjugate into the mirror bin keeps the spectrum Hermitian; at k = n/2
            // both writes hit one slot with the same real value.
            x[(std::size_t) (n - k)] = std::conj (v);
        }
        // The inverse transform is the forward one on the conjugate; the
        // spectrum is Hermitian, so the result is real.
        for (auto& v : x)
            v = std::conj (v);
        // The result is N times the inverse transform; no division by N is needed, as scaleToRms
        // sets the level afterwards.
        fft.forward (x);
        auto& channel = c == 0 ? m.audio.left : m.audio.right;
        channel.resize ((std::size_t) n);
        for (int i = 0; i < n; ++i)
            channel[(std::size_t) i] = (float) x[(std::size_t) i].real();
    }
    scaleToRms (m.audio, noiseRmsDb);
    return m;
}

// Fills m even when it returns false; the caller then drops that slot.
bool readMaterial (const std::string& path, const std::string& name, Material& m)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        std::fprintf (stderr, "skipping %s: %s\n", path.c_str(), sf_strerror (nullptr));
        return false;
    }
    // Only 48 kHz is taken, as every constant here assumes that rate.
    if (info.samplerate != (int) rate || info.channels < 1)
    {
        std::fprintf (stderr, "skipping %s: %d Hz, %d channels (48000 Hz needed)\n", path.c_str(), info.samplerate,
                      info.channels);
        sf_close (file);
        return false;
    }
    const auto frames = (std::size_t) info.frames;
    const auto channels = (std::size_t) info.channels;
    std::vector<float> interleaved (frames * channels);
    // The count actually read, which the code below trusts over info.frames.
    const auto got = (std::size_t) sf_readf_float (file, interleaved.data(), info.frames);
    sf_close (file);

    m.name = name;
    m.isNoise = false;
    m.audio.left.resize (got);
    m.audio.right.resize (got);
    for (std::size_t i = 0; i < got; ++i)
    {
        m.audio.left[i] = interleaved[i * channels];
        // A mono file's only channel is copied to the right as well.
        m.audio.right[i] = interleaved[i * channels + (channels > 1 ? 1 : 0)];
    }
    // Needs more than 72000 samples (1.5 s), so at least one second is left after the skipped
    // start.
    return got > (std::size_t) ((skipSeconds + 1.0) * rate);
}

// Names only, not paths; an unopenable directory gives an empty list.
std::vector<std::string> audioFilesIn (const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir (dir.c_str()))
    {
        while (const dirent* e = readdir (d))
        {
            const std::string name = e->d_name;
            const auto dot = name.rfind ('.');
            // Hidden files and names without an extension are skipped.
            if (dot == std::string::npos || name[0] == '.')
                continue;
            std::string ext = name.substr (dot + 1);
            // Lower-cased so ".WAV" and ".Flac" count too.
            for (auto& ch : ext)
                ch = (char) std::tolower ((unsigned char) ch);
            if (ext == "wav" || ext == "flac")
                names.push_back (name);
        }
        closedir (d);
    }
    // Sorted because readdir order is not fixed; the material order, and so every table, stays the
    // same from run to run.
    std::sort (names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------
// Results.
// ---------------------------------------------------------------------------
struct Case
{
    // planted is A - B, removed A - C, and removedPercent removed as a share of planted, clamped
    // to 0 to 100.
    double plantedDb = 0.0, removedDb = 0.0, removedPercent = 0.0;
    // Far-band change of output C against planted input A.
    Change elsewhere;
};

struct MaterialResult
{
    // Sized before any parallel job runs; each job writes only its own [d][p] slots.
    std::vector<std::vector<Case>> cases;   // [detector][position]
    // Output against input with nothing planted, all bands counted.
    std::vector<Change> clean;              // [detector], nothing planted
};

// Any value other than adaptive prints as classic.
const char* detectorName (kov::Detector d) { return d == kov::Detector::adaptive ? "adaptive" : "classic"; }

// Runs fn (0) .. fn (count - 1) on every core.
void parallelFor (int count, const std::function<void (int)>& fn)
{
    // Each fetch_add hands out the next index exactly once, so every index runs once across all
    // threads.
    std::atomic<int> next { 0 };
    const auto worker = [&] {
        // A thread stops once the counter passes count; extra increments past it are harmless.
        for (int i; (i = next.fetch_add (1)) < count;)
            fn (i);
    };
    // hardware_concurrency may report 0, which max turns into a single thread; there are never
    // more threads than jobs.
    const int threads = std::max (1, std::min ((int) std::thread::hardware_concurrency(), count));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is also a worker.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back (worker);
    worker();
    // Joining before returning keeps `next` and fn alive while any thread still uses them.
    for (auto& t : pool)
        t.join();
}

// Whole hertz: 1250.7 prints as "1251 Hz".
std::string hzLabel (double hz)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.0f Hz", hz);
    return text;
}

// Takes the vector by value so the sort leaves the caller's copy alone. Four values 1, 3, 5, 9
// give (3 + 5) / 2 = 4; none give 0.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const std::size_t n = v.size();
    if (n == 0)
        return 0.0;
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One detector's figures over all materials and positions.
struct Summary
{
    double averageRemoved = 0.0;
    std::vector<double> removedByPosition;
    int worstPosition = 0;
    // Starts at 100 %, but the first case always replaces it.
    double worstCase = 100.0;
    int worstCaseMaterial = 0, worstCasePosition = 0;
    double meanElsewhere = 0.0, largestElsewhereAveraged = 0.0, largestElsewhere = 0.0;
    int largestElsewhereMaterial = 0, largestElsewherePosition = 0;
    double whiteClean = 0.0, pinkClean = 0.0;
    double recordingsMedian = 0.0, recordingsWorst = 0.0;
    // -1 when no recording was loaded; main then skips the recordings line.
    int recordingsWorstMaterial = -1;
};

// Reads only detector d's slots; numPositions must match each MaterialResult's inner size.
Summary summarise (std::size_t d, const std::vector<Material>& materials, const std::vector<MaterialResult>& results,
                   std::size_t numPositions)
{
    Summary s;
    s.removedByPosition.assign (numPositions, 0.0);
    int cases = 0;
    std::vector<double> recordings;
    for (std::size_t m = 0; m < materials.size(); ++m)
    {
        for (std::size_t p = 0; p < numPositions; ++p)
        {
            const Case& c = results[m].cases[d][p];
            s.averageRemoved += c.removedPercent;
            // Dividing at every step leaves each position's entry as its mean over materials.
            s.removedByPosition[p] += c.removedPercent / (double) materials.size();
            s.meanElsewhere += c.elsewhere.mean;
            s.largestElsewhereAveraged += c.elsewhere.largest;
            // The cases == 0 test takes the first case, so ties keep the earliest material and
            // position.
            if (c.removedPercent < s.worstCase || cases == 0)
            {
                s.worstCase = c.removedPercent;
                s.worstCaseMaterial = (int) m;
                s.worstCasePosition = (int) p;
            }
            // Strict comparison from 0: if every largest change is 0 dB, the indices stay at
            // material 0, position 0.
            if (c.elsewhere.largest > s.largestElsewhere)
            {
                s.largestElsewhere = c.elsewhere.largest;
                s.largestElsewhereMaterial = (int) m;
                s.largestElsewherePosition = (int) p;
            }
            ++cases;
        }
        const double clean = results[m].clean[d].largest;
        // The two noises are found by name to fill their own columns.
        if (materials[m].name == "white_noise")
            s.whiteClean = clean;
        else if (materials[m].name == "pink_noise")
            s.pinkClean = clean;
        if (! materials[m].isNoise)
        {
            // Only recordings feed the median and worst clean figures.
            recordings.push_back (clean);
            if (clean > s.recordingsWorst || s.recordingsWorstMaterial < 0)
            {
                s.recordingsWorst = clean;
                s.recordingsWorstMaterial = (int) m;
            }
        }
    }
    // Averages over materials x positions; max guards an empty run.
    s.averageRemoved /= std::max (cases, 1);
    s.meanElsewhere /= std::max (cases, 1);
    s.largestElsewhereAveraged /= std::max (cases, 1);
    // min_element picks the first of equal minima; positions are never empty, as parsePositions
    // refuses an empty list and the defaults hold nine.
    s.worstPosition = (int) (std::min_element (s.removedByPosition.begin(), s.removedByPosition.end()) -
                             s.removedByPosition.begin());
    s.recordingsMedian = median (recordings);
    return s;
}

// Exit status 2 for a bad command line, apart from the 1 used for an unreadable directory.
int usage()
{
    std::fprintf (stderr, "usage: listening_bench MATERIAL_DIR [--detector adaptive|classic|both] [--csv] [--levels]\n"
                          "                       [--at HZ,HZ,bBAND,...]\n");
    return 2;
}

// Reads a comma-separated list of Hz values or b-prefixed band indices into Hz; on false,
// positions may hold a partial list, but main then exits.
bool parsePositions (const std::string& text, std::vector<double>& positions)
{
    positions.clear();
    std::size_t from = 0;
    // `<=` lets the item after the last comma be read; moving past the end stops the loop.
    while (from <= text.size())
    {
        // npos becomes the string's end, so the last item runs to the end.
        const auto comma = std::min (text.find (',', from), text.size());
        std::string item = text.substr (from, comma - from);
        from = comma + 1;
        // Empty items, as in "300,,3000" or a trailing comma, are skipped.
        if (item.empty())
            continue;
        const bool isBand = item[0] == 'b' || item[0] == 'B';
        char* end = nullptr;
        const double v = std::strtod (item.c_str() + (isBand ? 1 : 0), &end);
        // Any character after the number refuses the list: "3000Hz" fails, "3000" passes.
        if (end == nullptr || *end != '\0')
            return false;
        const double hz = isBand ? kov::bandCentreHz (v) : v;
        // Must lie above 20 Hz and below 21.6 kHz; a NaN fails too, as both comparisons are false.
        if (! (hz > 20.0 && hz < 0.45 * rate))
            return false;
        positions.push_back (hz);
    }
    // A list of only commas gives no positions and counts as a bad argument.
    return ! positions.empty();
}
}   // namespace

int main (int argc, char** argv)
{
    // The directory must come first; a leading option is treated as a usage error.
    if (argc < 2 || argv[1][0] == '-')
        return usage();
    const std::string dir = argv[1];
    // Both detectors unless --detector picks one; this order is the summaries' order.
    std::vector<kov::Detector> detectors { kov::Detector::adaptive, kov::Detector::classic };
    std::vector<double> positions = defaultPositionsHz();
    bool csv = false, showLevels = false;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--csv")
            csv = true;
        else if (arg == "--levels")
            showLevels = true;
        else if (arg == "--detector" && i + 1 < argc)
        {
            // Taking the value advances i, so the loop does not read it again as an option.
            const std::string which = argv[++i];
            if (which == "adaptive")
                detectors = { kov::Detector::adaptive };
            else if (which == "classic")
                detectors = { kov::Detector::classic };
            else if (which != "both")
                return usage();
        }
        else if (arg == "--at" && i + 1 < argc)
        {
            if (! parsePositions (argv[++i], positions))
                return usage();
        }
        else
            return usage();
    }

    const auto started = std::chrono::steady_clock::now();

    // Checks the directory before any noise is made or file read, so a bad path fails at once.
    if (DIR* d = opendir (dir.c_str()))
        closedir (d);
    else
    {
        std::fprintf (stderr, "listening_bench: cannot open the directory %s\n", dir.c_str());
        return 1;
    }

    // The material, noise first.
    const auto files = audioFilesIn (dir);
    // Slot 0 is pink noise, 1 white, then one per file in sorted order; filled in place by the
    // parallel jobs.
    std::vector<Material> materials (2 + files.size());
    // char, not bool: vector<bool> packs elements into shared bits, so parallel writes to
    // different flags could collide.
    std::vector<char> usable (materials.size(), 1);
    parallelFor ((int) materials.size(), [&] (int i) {
        const auto m = (std::size_t) i;
        if (m == 0)
            materials[m] = pinkNoise();
        else if (m == 1)
            materials[m] = whiteNoise();
        else
        {
            const auto& file = files[m - 2];
            usable[m] = readMaterial (dir + "/" + file, file.substr (0, file.rfind ('.')), materials[m]) ? 1 : 0;
        }
    });
    {
        // Drops unreadable or too-short files, keeping the order.
        std::vector<Material> kept;
        for (std::size_t m = 0; m < materials.size(); ++m)
            if (usable[m] != 0)
                kept.push_back (std::move (materials[m]));
        materials = std::move (kept);
    }
    // Only the two noises are left.
    if (materials.size() <= 2)
        std::fprintf (stderr, "note: no recordings in %s; noise only\n", dir.c_str());

    // Input spectra (shared by every detector), then each material's
    // output with nothing planted, then every planted case.
    const Fft fft (13);
    // Keeps the hard-coded 13 in step with fftSize.
    static_assert (fftSize == 1 << 13, "the spectra's transform size");
    const std::size_t numMaterials = materials.size(), numPositions = positions.size();
    const std::size_t numDetectors = detectors.size();
    std::vector<std::vector<double>> inputThirds (numMaterials);
    std::vector<Spectrum> inputSpectra (numMaterials);
    std::vector<MaterialResult> results (numMaterials);
    // All slots are allocated here, before the parallel loops write into them.
    for (auto& r : results)
    {
        r.cases.assign (numDetectors, std::vector<Case> (numPositions));
        r.clean.assign (numDetectors, Change {});
    }

    // Input spectra and thirds per material, read by both later loops.
    parallelFor ((int) numMaterials, [&] (int m) {
        inputSpectra[(std::size_t) m] = longTermSpectrum (fft, materials[(std::size_t) m].audio);
        inputThirds[(std::size_t) m] = thirdOctaveLevels (inputSpectra[(std::size_t) m]);
    });
    // One job per material and detector: with two detectors, job 5 is material 2, detector 1.
    parallelFor ((int) (numMaterials * numDetectors), [&] (int job) {
        const auto m = (std::size_t) job / numDetectors, d = (std::size_t) job % numDetectors;
        const auto output = thirdOctaveLevels (longTermSpectrum (fft, runEngine (materials[m].audio, detectors[d])));
        // All bands count here; only the quiet-band rule leaves any out.
        results[m].clean[d] = thirdOctaveChange (inputThirds[m], output, [] (int) { return true; });
    });

    // Each job plants once and reuses that audio and its spectrum for every detector.
    parallelFor ((int) (numMaterials * numPositions), [&] (int job) {
        const auto m = (std::size_t) job / numPositions, p = (std::size_t) job % numPositions;
        const double f0 = positions[p];
        const Stereo planted = plant (materials[m].audio, f0);
        const Spectrum a = longTermSpectrum (fft, planted);
        // A is the planted input, B the unplanted input already measured.
        const double levelA = plantBandLevelDb (a, f0), levelB = plantBandLevelDb (inputSpectra[m], f0);
        const auto thirdsA = thirdOctaveLevels (a);
        // At f0 1000 Hz, the 800 Hz, 1 kHz and 1.25 kHz bands (within half an octave) are left
        // out; 630 Hz at 0.66 octaves counts.
        const auto farFromPlant = [f0] (int b) { return std::abs (std::log2 (thirdCentreHz (b) / f0)) > 0.5; };
        for (std::size_t d = 0; d < numDetectors; ++d)
        {
            const Spectrum c = longTermSpectrum (fft, runEngine (planted, detectors[d]));
            Case& k = results[m].cases[d][p];
            // Independent of the detector; written into each detector's Case.
            k.plantedDb = levelA - levelB;
            k.removedDb = levelA - plantBandLevelDb (c, f0);
            // E.g. planted 11.2 dB and removed 5.6 dB give 50 %; removing 14 dB still shows 100 %;
            // a negative removal shows 0 %. A plant that did not raise its band gives 0 %.
            k.removedPercent = k.plantedDb > 0.0 ? std::clamp (100.0 * k.removedDb / k.plantedDb, 0.0, 100.0) : 0.0;
            // Compared against the planted input A, so the boost itself is not counted as a
            // change.
            k.elsewhere = thirdOctaveChange (thirdsA, thirdOctaveLevels (c), farFromPlant);
        }
    });

    // Covers loading and all processing, not the printing below.
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // ---- the tables ------------------------------------------------------
    std::printf ("Listening benchmark: +%.0f dB peaking boost, Q %.0f, planted at", plantGainDb, plantQ);
    for (const double f : positions)
        std::printf (" %s", hzLabel (f).c_str());
    std::printf (
        "\nengine at 48 kHz stereo, 512-sample blocks, default depth/sens/sharpness/mix, range 20 Hz-20 kHz\n");
    std::printf ("material:");
    for (const auto& m : materials)
        std::printf (" %s (%.1f s)", m.name.c_str(), (double) m.audio.length() / rate);
    std::printf ("\n");
    std::printf ("third-octave changes leave out bands more than %.0f dB below the material's loudest band;\n"
                 "signed changes: negative, the output is lower\n",
                 quietBandDb);
    if (showLevels)
    {
        // Levels are relative to each material's loudest band; the star marks bands
        // thirdOctaveChange leaves out.
        std::printf ("\ninput third-octave levels, dB below each material's loudest band (* left out)\n%-14s", "");
        for (int b = 0; b < numThirds; ++b)
            std::printf (" %5s", thirdName (b));
        std::printf ("\n");
        for (std::size_t m = 0; m < numMaterials; ++m)
        {
            const double loudest = *std::max_element (inputThirds[m].begin(), inputThirds[m].end());
            std::printf ("%-14s", materials[m].name.c_str());
            for (int b = 0; b < numThirds; ++b)
            {
                const double level = std::round (inputThirds[m][(std::size_t) b] - loudest) + 0.0;   // no "-0"
                std::printf (" %4.0f%s", level, level < -quietBandDb ? "*" : " ");
            }
            std::printf ("\n");
        }
    }

    std::vector<Summary> summaries;
    for (std::size_t d = 0; d < numDetectors; ++d)
    {
        std::printf ("\n=== detector: %s ===\n", detectorName (detectors[d]));
        std::printf ("%-14s %9s %6s  %8s %8s %8s  %18s %9s\n", "material", "position", "band", "planted", "removed",
                     "removed", "elsewhere largest", "mean");
        std::printf ("%-14s %9s %6s  %8s %8s %8s  %18s %9s\n", "", "", "", "dB", "dB", "%", "dB (at)", "dB");
        for (std::size_t m = 0; m < numMaterials; ++m)
        {
            for (std::size_t p = 0; p < numPositions; ++p)
            {
                const Case& c = results[m].cases[d][p];
                char at[64];
                // The signed largest change and its band name; "-" when no band was counted.
                std::snprintf (at, sizeof at, "%+5.1f (%s)", c.elsewhere.largestSigned,
                               thirdName (c.elsewhere.largestBand));
                // The material name is printed only on its first row.
                std::printf ("%-14s %9s %6.2f  %8.1f %8.1f %7.0f%%  %18s %9.1f\n",
                             p == 0 ? materials[m].name.c_str() : "", hzLabel (positions[p]).c_str(),
                             bandIndexOf (positions[p]), c.plantedDb, c.removedDb, c.removedPercent, at,
                             c.elsewhere.mean);
            }
        }
        std::printf ("\nnothing planted: third-octave change, output against input\n");
        std::printf ("%-14s %18s %9s %7s\n", "material", "largest dB (at)", "mean dB", "bands");
        for (std::size_t m = 0; m < numMaterials; ++m)
        {
            const Change& c = results[m].clean[d];
            // bands shows how many of the 23 bands passed the quiet-band rule.
            std::printf ("%-14s %+8.1f (%6s Hz) %9.1f %7d\n", materials[m].name.c_str(), c.largestSigned,
                         thirdName (c.largestBand), c.mean, c.bands);
        }

        // Kept in detector order for the side-by-side table and the CSV summary.
        const Summary s = summarise (d, materials, results, numPositions);
        summaries.push_back (s);
        std::printf ("\nsummary (%s)\n", detectorName (detectors[d]));
        std::printf ("  removed, average over %zu positions x %zu materials: %5.1f %%\n", numPositions, numMaterials,
                     s.averageRemoved);
        std::printf ("  removed by position (average over materials):");
        for (std::size_t p = 0; p < numPositions; ++p)
            std::printf ("%s %s %.0f %%", p == 0 ? "" : ",", hzLabel (positions[p]).c_str(), s.removedByPosition[p]);
        // Worst position is the lowest mean over materials; the worst single case is the lowest
        // removedPercent anywhere.
        std::printf ("\n  worst position: %s, %.1f %%; worst single case: %s at %s, %.1f %%\n",
                     hzLabel (positions[(std::size_t) s.worstPosition]).c_str(),
                     s.removedByPosition[(std::size_t) s.worstPosition],
                     materials[(std::size_t) s.worstCaseMaterial].name.c_str(),
                     hzLabel (positions[(std::size_t) s.worstCasePosition]).c_str(), s.worstCase);
        std::
            printf ("  change elsewhere: mean %.2f dB (averaged over cases); largest %.2f dB averaged, %.1f dB at most "
                    "(%s at %s)\n",
                    s.meanElsewhere, s.largestElsewhereAveraged, s.largestElsewhere,
                    materials[(std::size_t) s.largestElsewhereMaterial].name.c_str(),
                    hzLabel (positions[(std::size_t) s.largestElsewherePosition]).c_str());
        std::printf ("  nothing planted, largest third-octave change: white noise %.1f dB, pink noise %.1f dB\n",
                     s.whiteClean, s.pinkClean);
        // Printed only when at least one recording was loaded.
        if (s.recordingsWorstMaterial >= 0)
            std::printf ("  nothing planted, recordings: median %.1f dB, worst %.1f dB (%s)\n", s.recordingsMedian,
                         s.recordingsWorst, materials[(std::size_t) s.recordingsWorstMaterial].name.c_str());
    }

    // Only when both detectors ran; each column follows the summaries' order.
    if (numDetectors > 1)
    {
        std::printf ("\n=== side by side ===\n%-46s", "");
        for (const auto d : detectors)
            std::printf (" %10s", detectorName (d));
        std::printf ("\n");
        // One row: a label, then each detector's figure from its Summary.
        const auto row = [&] (const char* label, const std::function<double (const Summary&)>& value,
                              const char* unit) {
            std::printf ("%-46s", label);
            for (const auto& s : summaries)
                std::printf (" %8.1f %-2s", value (s), unit);
            std::printf ("\n");
        };
        row (
            "removed, average", [] (const Summary& s) { return s.averageRemoved; }, "%");
        row (
            "removed, worst position",
            [] (const Summary& s) { return s.removedByPosition[(std::size_t) s.worstPosition]; }, "%");
        row (
            "removed, worst single case", [] (const Summary& s) { return s.worstCase; }, "%");
        row (
            "change elsewhere, mean", [] (const Summary& s) { return s.meanElsewhere; }, "dB");
        row (
            "change elsewhere, largest (averaged)", [] (const Summary& s) { return s.largestElsewhereAveraged; }, "dB");
        row (
            "nothing planted: white noise, largest", [] (const Summary& s) { return s.whiteClean; }, "dB");
        row (
            "nothing planted: pink noise, largest", [] (const Summary& s) { return s.pinkClean; }, "dB");
        row (
            "nothing planted: recordings, median largest", [] (const Summary& s) { return s.recordingsMedian; }, "dB");
        row (
            "nothing planted: recordings, worst largest", [] (const Summary& s) { return s.recordingsWorst; }, "dB");
    }

    if (csv)
    {
        // One row per planted case and one clean row per material and detector; clean rows leave
        // the planted columns empty.
        std::printf ("\nkind,detector,material,position_hz,planted_db,removed_db,removed_pct,largest_change_db_signed,"
                     "largest_change_band_hz,mean_change_db\n");
        for (std::size_t d = 0; d < numDetectors; ++d)
            for (std::size_t m = 0; m < numMaterials; ++m)
            {
                for (std::size_t p = 0; p < numPositions; ++p)
                {
                    const Case& c = results[m].cases[d][p];
                    // The band is written as its nominal frequency, 0 when no band was counted.
                    std::printf ("planted,%s,%s,%.1f,%.3f,%.3f,%.2f,%.3f,%d,%.3f\n", detectorName (detectors[d]),
                                 materials[m].name.c_str(), positions[p], c.plantedDb, c.removedDb, c.removedPercent,
                                 c.elsewhere.largestSigned, thirdNominal (c.elsewhere.largestBand), c.elsewhere.mean);
                }
                const Change& c = results[m].clean[d];
                std::printf ("clean,%s,%s,,,,,%.3f,%d,%.3f\n", detectorName (detectors[d]), materials[m].name.c_str(),
                             c.largestSigned, thirdNominal (c.largestBand), c.mean);
            }
        std::printf ("\nkind,detector,figure,value\n");
        for (std::size_t d = 0; d < numDetectors; ++d)
        {
            const Summary& s = summaries[d];
            const char* name = detectorName (detectors[d]);
            std::printf ("summary,%s,removed_avg_pct,%.2f\n", name, s.averageRemoved);
            std::printf ("summary,%s,removed_worst_position_pct,%.2f\n", name,
                         s.removedByPosition[(std::size_t) s.worstPosition]);
            // The position's frequency, so the worst position can be read without the table.
            std::printf ("summary,%s,removed_worst_position_hz,%.1f\n", name, positions[(std::size_t) s.worstPosition]);
            std::printf ("summary,%s,removed_worst_case_pct,%.2f\n", name, s.worstCase);
            std::printf ("summary,%s,elsewhere_mean_db,%.3f\n", name, s.meanElsewhere);
            std::printf ("summary,%s,elsewhere_largest_avg_db,%.3f\n", name, s.largestElsewhereAveraged);
            std::printf ("summary,%s,clean_white_db,%.3f\n", name, s.whiteClean);
            std::printf ("summary,%s,clean_pink_db,%.3f\n", name, s.pinkClean);
            std::printf ("summary,%s,clean_recordings_median_db,%.3f\n", name, s.recordingsMedian);
            std::printf ("summary,%s,clean_recordings_worst_db,%.3f\n", name, s.recordingsWorst);
        }
    }

    // The time printed is the processing time measured above, not the whole run.
    std::printf ("\n%zu materials x %zu positions x %zu detector(s) in %.1f s\n", numMaterials, numPositions,
                 numDetectors, seconds);
    return 0;
}
