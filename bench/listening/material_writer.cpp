// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The score side of the listening material (bench/listening/make_material.sh
// builds and runs it): short musical phrases written as Standard MIDI Files
// for the General MIDI synthesiser to play, and a drum loop laid out from
// single drum hits.
//
//   material_writer midi OUTDIR
//       writes piano.mid, guitar.mid, strings.mid, bass_piano.mid, brass.mid
//   material_writer drums OUT.wav KICK SNARE CLOSED_HAT OPEN_HAT
//       a 2-bar pattern at 100 bpm, played three times, at the hits' own
//       rate (all four must share it), stereo 32-bit float
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// ---------------------------------------------------------------------------
// Standard MIDI Files: one track (format 0), 480 ticks to the quarter note.
// ---------------------------------------------------------------------------
constexpr int ticksPerBeat = 480;

struct Event
{
    std::uint32_t tick = 0;
    int order = 0;   // at one tick: set-up first, then note-offs, then note-ons
    std::vector<std::uint8_t> bytes;
};

class Score
{
public:
    explicit Score (double bpm)
    {
        const auto microsPerBeat = (std::uint32_t) (60000000.0 / bpm + 0.5);
        add (0, 0,
             { 0xff, 0x51, 0x03, (std::uint8_t) (microsPerBeat >> 16), (std::uint8_t) (microsPerBeat >> 8),
               (std::uint8_t) microsPerBeat });
        add (0, 0, { 0xff, 0x58, 0x04, 4, 2, 24, 8 });   // 4/4
    }

    // General MIDI program (0-based), channel volume and pan for a channel.
    void voice (int channel, int program, int volume = 100, int pan = 64)
    {
        const auto ch = (std::uint8_t) channel;
        add (0, 0, { (std::uint8_t) (0xc0 | ch), (std::uint8_t) program });
        add (0, 0, { (std::uint8_t) (0xb0 | ch), 7, (std::uint8_t) volume });
        add (0, 0, { (std::uint8_t) (0xb0 | ch), 10, (std::uint8_t) pan });
    }

    // Notes sounding together from `startBeat` for `beats` beats.
    void play (int channel, double startBeat, double beats, int velocity, std::initializer_list<int> keys)
    {
        const auto on = (std::uint32_t) (startBeat * ticksPerBeat + 0.5);
        const auto off = (std::uint32_t) ((startBeat + beats) * ticksPerBeat + 0.5);
        const auto ch = (std::uint8_t) channel;
        for (const int key : keys)
        {
            add (on, 2, { (std::uint8_t) (0x90 | ch), (std::uint8_t) key, (std::uint8_t) velocity });
            add (off, 1, { (std::uint8_t) (0x80 | ch), (std::uint8_t) key, 64 });
        }
    }

    bool write (const std::string& path) const
    {
        auto sorted = events;
        std::stable_sort (sorted.begin(), sorted.end(), [] (const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });

        std::vector<std::uint8_t> track;
        std::uint32_t now = 0;
        for (const auto& e : sorted)
        {
            appendVariableLength (track, e.tick - now);
            now = e.tick;
            track.insert (track.end(), e.bytes.begin(), e.bytes.end());
        }
        appendVariableLength (track, ticksPerBeat);   // a beat of silence before the end
        track.insert (track.end(), { 0xff, 0x2f, 0x00 });

        std::vector<std::uint8_t> file { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1 };
        file.push_back ((std::uint8_t) (ticksPerBeat >> 8));
        file.push_back ((std::uint8_t) ticksPerBeat);
        file.insert (file.end(), { 'M', 'T', 'r', 'k' });
        const auto size = (std::uint32_t) track.size();
        file.insert (file.end(), { (std::uint8_t) (size >> 24), (std::uint8_t) (size >> 16), (std::uint8_t) (size >> 8),
                                   (std::uint8_t) size });
        file.insert (file.end(), track.begin(), track.end());

        std::ofstream out (path, std::ios::binary);
        out.write (reinterpret_cast<const char*> (file.data()), (std::streamsize) file.size());
        return (bool) out;
    }

private:
    void add (std::uint32_t tick, int order, std::initializer_list<std::uint8_t> bytes)
    {
        events.push_back ({ tick, order, std::vector<std::uint8_t> (bytes) });
    }

    static void appendVariableLength (std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        std::uint8_t groups[5];
        int n = 0;
        do
        {
            groups[n++] = (std::uint8_t) (value & 0x7f);
            value >>= 7;
        } while (value != 0);
        while (n > 1)
            out.push_back ((std::uint8_t) (groups[--n] | 0x80));
        out.push_back (groups[0]);
    }

    std::vector<Event> events;
};

// Solo piano, 96 bpm: C - Am - F - G - C, bass and chords in the left hand,
// a running eighth-note melody in the right.
Score piano()
{
    Score s (96.0);
    s.voice (0, 0);
    const int melody[4][8] = { { 76, 79, 84, 79, 76, 74, 72, 74 },
                               { 76, 81, 84, 83, 81, 79, 76, 72 },
                               { 77, 81, 84, 81, 77, 79, 81, 84 },
                               { 86, 83, 79, 83, 86, 84, 83, 81 } };
    for (int bar = 0; bar < 4; ++bar)
    {
        const double b = bar * 4.0;
        for (int i = 0; i < 8; ++i)
            s.play (0, b + i * 0.5, 0.5, i % 2 == 0 ? 84 : 70, { melody[bar][i] });
    }
    s.play (0, 0.0, 2.0, 80, { 36, 48 });
    s.play (0, 2.0, 2.0, 70, { 43 });
    s.play (0, 1.0, 1.0, 62, { 60, 64, 67 });
    s.play (0, 3.0, 1.0, 62, { 60, 64, 67 });
    s.play (0, 4.0, 2.0, 80, { 33, 45 });
    s.play (0, 6.0, 2.0, 70, { 40 });
    s.play (0, 5.0, 1.0, 62, { 60, 64, 69 });
    s.play (0, 7.0, 1.0, 62, { 60, 64, 69 });
    s.play (0, 8.0, 2.0, 80, { 29, 41 });
    s.play (0, 10.0, 2.0, 70, { 36 });
    s.play (0, 9.0, 1.0, 62, { 60, 65, 69 });
    s.play (0, 11.0, 1.0, 62, { 60, 65, 69 });
    s.play (0, 12.0, 2.0, 80, { 31, 43 });
    s.play (0, 14.0, 2.0, 70, { 38 });
    s.play (0, 13.0, 1.0, 62, { 59, 62, 67 });
    s.play (0, 15.0, 1.0, 62, { 59, 62, 65 });
    s.play (0, 16.0, 4.0, 78, { 36, 48, 64, 67, 72, 76, 84 });
    return s;
}

// Nylon-string guitar, 100 bpm: a fingerpicked eighth-note pattern over
// Am - Dm - G - E7, every note left ringing to the end of its bar, then a
// slow strum of Am.
Score guitar()
{
    Score s (100.0);
    s.voice (0, 24);
    const int chords[4][6] = {
        { 45, 52, 57, 60, 64, 69 }, { 50, 57, 62, 65, 69, 74 }, { 43, 47, 50, 55, 59, 67 }, { 40, 47, 52, 56, 62, 64 }
    };
    const int pattern[8] = { 0, 3, 4, 5, 2, 4, 3, 4 };
    const int velocity[8] = { 82, 60, 66, 72, 64, 62, 58, 60 };
    for (int bar = 0; bar < 4; ++bar)
        for (int i = 0; i < 8; ++i)
        {
            const double start = bar * 4.0 + i * 0.5;
            s.play (0, start, bar * 4.0 + 4.0 - start, velocity[i], { chords[bar][pattern[i]] });
        }
    const int strum[6] = { 45, 52, 57, 60, 64, 69 };
    for (int i = 0; i < 6; ++i)
        s.play (0, 16.0 + i * 0.06, 4.0 - i * 0.06, 70 + i * 2, { strum[i] });
    return s;
}

// String ensemble, 96 bpm: sustained chords Dm - Bb - F/C - A - Dm in five
// voices, the top voice moving in half notes.
Score strings()
{
    Score s (96.0);
    s.voice (0, 48);
    s.play (0, 0.0, 4.0, 70, { 38, 50, 57, 62 });
    s.play (0, 0.0, 2.0, 76, { 65 });
    s.play (0, 2.0, 2.0, 80, { 69 });
    s.play (0, 4.0, 4.0, 74, { 34, 46, 58, 62 });
    s.play (0, 4.0, 2.0, 82, { 70 });
    s.play (0, 6.0, 2.0, 80, { 65 });
    s.play (0, 8.0, 4.0, 76, { 36, 48, 57, 60 });
    s.play (0, 8.0, 2.0, 84, { 69 });
    s.play (0, 10.0, 2.0, 84, { 72 });
    s.play (0, 12.0, 4.0, 80, { 33, 45, 57, 61 });
    s.play (0, 12.0, 2.0, 88, { 76 });
    s.play (0, 14.0, 2.0, 84, { 73 });
    s.play (0, 16.0, 4.0, 74, { 38, 50, 57, 62, 74 });
    return s;
}

// Electric bass (finger) and piano, 100 bpm: an eighth-note bass groove on
// Em7 - A7 - Dmaj7 - G, the piano comping on the off-beats, slightly left.
Score bassAndPiano()
{
    Score s (100.0);
    s.voice (0, 33, 110);
    s.voice (1, 0, 90, 44);
    const int bass[4][8] = { { 40, 40, 52, 40, 47, 50, 52, 47 },
                             { 45, 45, 57, 45, 52, 55, 57, 52 },
                             { 38, 38, 50, 38, 45, 49, 50, 45 },
                             { 43, 43, 55, 43, 50, 52, 53, 54 } };
    for (int bar = 0; bar < 4; ++bar)
        for (int i = 0; i < 8; ++i)
            s.play (0, bar * 4.0 + i * 0.5, 0.42, i % 2 == 0 ? 96 : 78, { bass[bar][i] });
    s.play (0, 16.0, 3.0, 100, { 40 });

    s.play (1, 0.5, 0.9, 66, { 62, 67, 71, 74 });
    s.play (1, 2.5, 0.9, 62, { 62, 67, 71, 74 });
    s.play (1, 4.5, 0.9, 66, { 61, 67, 69, 73 });
    s.play (1, 6.5, 0.9, 62, { 61, 67, 69, 73 });
    s.play (1, 8.5, 0.9, 66, { 61, 66, 69, 73 });
    s.play (1, 10.5, 0.9, 62, { 61, 66, 69, 73 });
    s.play (1, 12.5, 0.9, 66, { 59, 62, 67, 71 });
    s.play (1, 14.5, 0.9, 62, { 59, 62, 67, 71 });
    s.play (1, 16.0, 3.0, 64, { 59, 62, 67, 74 });
    return s;
}

// Brass section, 112 bpm, B-flat major: stabs, a phrase harmonised in
// thirds over a held fifth, and a long final chord.
Score brass()
{
    Score s (112.0);
    s.voice (0, 61);
    s.play (0, 0.0, 0.8, 100, { 46, 58, 62, 65, 70 });
    s.play (0, 1.5, 0.4, 92, { 46, 58, 62, 65, 70 });
    s.play (0, 2.0, 1.5, 96, { 48, 60, 63, 67, 72 });
    s.play (0, 4.0, 4.0, 80, { 46, 53 });
    const int upper[8] = { 70, 72, 74, 75, 77, 75, 74, 72 };
    const int lower[8] = { 67, 69, 70, 72, 74, 72, 70, 69 };
    for (int i = 0; i < 8; ++i)
        s.play (0, 4.0 + i * 0.5, 0.45, i % 2 == 0 ? 92 : 80, { lower[i], upper[i] });
    s.play (0, 8.0, 2.0, 94, { 51, 63, 67, 70, 75 });
    s.play (0, 10.0, 2.0, 96, { 53, 65, 69, 72, 77 });
    s.play (0, 12.0, 0.8, 102, { 43, 62, 67, 70, 74 });
    s.play (0, 13.0, 0.8, 98, { 48, 60, 64, 67, 72 });
    s.play (0, 14.0, 2.0, 100, { 53, 60, 65, 69, 72 });
    s.play (0, 16.0, 4.0, 104, { 46, 58, 62, 65, 70, 74 });
    return s;
}

int writeMidi (const std::string& dir)
{
    const struct
    {
        const char* name;
        Score score;
    } scores[] = { { "piano", piano() },
                   { "guitar", guitar() },
                   { "strings", strings() },
                   { "bass_piano", bassAndPiano() },
                   { "brass", brass() } };
    for (const auto& s : scores)
    {
        const auto path = dir + "/" + s.name + ".mid";
        if (! s.score.write (path))
        {
            std::fprintf (stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The drum loop.
// ---------------------------------------------------------------------------
struct Hit
{
    std::vector<float> left, right;
    int rate = 0;
};

bool readHit (const char* path, Hit& hit)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path, SFM_READ, &info);
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot read %s: %s\n", path, sf_strerror (nullptr));
        return false;
    }
    std::vector<float> interleaved ((std::size_t) info.frames * (std::size_t) info.channels);
    sf_readf_float (file, interleaved.data(), info.frames);
    sf_close (file);

    hit.rate = info.samplerate;
    const auto frames = (std::size_t) info.frames;
    const auto channels = (std::size_t) info.channels;
    hit.left.resize (frames);
    hit.right.resize (frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        hit.left[i] = interleaved[i * channels];
        hit.right[i] = interleaved[i * channels + (channels > 1 ? 1 : 0)];
    }
    return true;
}

int writeDrums (const char* outPath, const char* const* hitPaths)
{
    Hit kick, snare, closedHat, openHat;
    if (! readHit (hitPaths[0], kick) || ! readHit (hitPaths[1], snare) || ! readHit (hitPaths[2], closedHat) ||
        ! readHit (hitPaths[3], openHat))
        return 1;
    const int rate = kick.rate;
    if (snare.rate != rate || closedHat.rate != rate || openHat.rate != rate)
    {
        std::fprintf (stderr, "the four hits must share one sample rate\n");
        return 1;
    }

    // Two bars of sixteenth notes at 100 bpm. Kick on 1 and 3 with pickups,
    // snare on 2 and 4 with a ghost note, hats on the eighths (accented on
    // the beat) opening on the last eighth of each bar.
    // clang-format off
    const char* const pattern[] = {
        "k...s.k.k.k.s...k...s...k.k.s..g",
        "h.h.h.h.h.h.h.o.h.h.h.h.h.h.h.o.",
    };
    // clang-format on
    constexpr int steps = 32, repeats = 3;
    const double stepSeconds = 60.0 / 100.0 / 4.0;
    const auto stepSamples = [&] (int step) { return (std::size_t) (step * stepSeconds * rate + 0.5); };
    const std::size_t length = stepSamples (steps * repeats) + (std::size_t) rate;   // a second to ring out
    std::vector<float> left (length, 0.0f), right (length, 0.0f);

    // A hit from `at`, for at most `maxLength` samples, the last 5 ms faded
    // out when it is cut short (a hi-hat closing on the one before).
    const auto place = [&] (const Hit& hit, std::size_t at, float gain, std::size_t maxLength) {
        const std::size_t n = std::min ({ hit.left.size(), maxLength, length - at });
        const auto fade = std::min (n, (std::size_t) (0.005 * rate));
        for (std::size_t i = 0; i < n; ++i)
        {
            float g = gain;
            if (n < hit.left.size() && i + fade >= n)
                g *= (float) (n - i) / (float) fade;
            left[at + i] += hit.left[i] * g;
            right[at + i] += hit.right[i] * g;
        }
    };

    for (int r = 0; r < repeats; ++r)
        for (int step = 0; step < steps; ++step)
        {
            const auto at = stepSamples (r * steps + step);
            const char drum = pattern[0][step];
            if (drum == 'k')
                place (kick, at, step % 8 == 0 ? 1.0f : 0.8f, length);
            else if (drum == 's')
                place (snare, at, 0.9f, length);
            else if (drum == 'g')
                place (snare, at, 0.3f, length);

            const char hat = pattern[1][step];
            if (hat == 'h' || hat == 'o')
            {
                // Each hat sounds until the next one (two steps on).
                const auto next = stepSamples (r * steps + step + 2) - at;
                place (hat == 'o' ? openHat : closedHat, at, step % 4 == 0 ? 0.55f : 0.4f, next);
            }
        }

    std::vector<float> interleaved (length * 2);
    for (std::size_t i = 0; i < length; ++i)
    {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open (outPath, SFM_WRITE, &info);
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot write %s: %s\n", outPath, sf_strerror (nullptr));
        return 1;
    }
    const auto written = sf_writef_float (file, interleaved.data(), (sf_count_t) length);
    sf_close (file);
    return written == (sf_count_t) length ? 0 : 1;
}
}   // namespace

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "midi" && argc == 3)
        return writeMidi (argv[2]);
    if (command == "drums" && argc == 7)
        return writeDrums (argv[2], argv + 3);
    std::fprintf (stderr, "usage: material_writer midi OUTDIR\n"
                          "       material_writer drums OUT.wav KICK SNARE CLOSED_HAT OPEN_HAT\n");
    return 2;
}
