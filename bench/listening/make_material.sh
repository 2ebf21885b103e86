#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The listening benchmark's material, made from Debian-packaged sounds:
# five General MIDI phrases (written by material_writer.cpp) played by
# FluidSynth with the FluidR3 GM sound font, and a drum loop laid out from
# a Hydrogen drum kit's hits. Every file is 48 kHz stereo 32-bit float,
# 11 s long (a 0.3 s fade at the end), and brought to -14 dBFS RMS unless
# that would put its peak above -1 dBFS, in which case to a -1 dBFS peak.
#
#   bash bench/listening/make_material.sh OUTDIR
#
# Needs: a C++17 compiler, pkg-config and libsndfile1-dev, fluidsynth,
# fluid-soundfont-gm, hydrogen-drumkits, sox. The same packages give the
# same files.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
kit=/usr/share/hydrogen/data/drumkits/ColomboAcousticDrumkit
seconds=11

for tool in c++ pkg-config fluidsynth sox; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 1; }
done
for file in "$soundfont" "$kit/drumkit.xml"; do
    [ -e "$file" ] || { echo "$0: $file is needed" >&2; exit 1; }
done

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One small program; not part of the CMake build, so it needs no build tree.
# shellcheck disable=SC2046
c++ -std=c++17 -O2 -Wall -Wextra -o "$work/material_writer" "$here/material_writer.cpp" \
    $(pkg-config --cflags --libs sndfile)

# 48 kHz stereo, the first $seconds seconds with a short fade at the end,
# then the level: the smaller of the gains to -14 dBFS RMS and to a -1 dBFS
# peak. Float throughout, so nothing is dithered and every run is the same.
finish() {
    local in=$1 dest=$2 shaped="$work/shaped.wav" stats rms peak gain
    sox -V1 "$in" -e floating-point -b 32 -c 2 "$shaped" rate -v 48000 trim 0 "$seconds" fade t 0 "$seconds" 0.3
    stats=$(sox -V1 "$shaped" -n stats 2>&1)
    rms=$(awk '/^RMS lev dB/ { print $4 }' <<<"$stats")
    peak=$(awk '/^Pk lev dB/ { print $4 }' <<<"$stats")
    gain=$(awk -v r="$rms" -v p="$peak" 'BEGIN { a = -14 - r; b = -1 - p; printf "%.3f", (a < b ? a : b) }')
    sox -V1 "$shaped" -e floating-point -b 32 "$dest" gain "$gain"
    printf '%-16s RMS %6.1f dBFS, peak %5.1f dBFS -> gain %+.1f dB\n' "$(basename "$dest")" "$rms" "$peak" "$gain"
}

"$work/material_writer" midi "$work"
for name in piano guitar strings bass_piano brass; do
    fluidsynth -n -i -q -r 48000 -g 0.6 -O float -F "$work/$name.raw.wav" "$soundfont" "$work/$name.mid" >/dev/null
    finish "$work/$name.raw.wav" "$out/$name.wav"
done

"$work/material_writer" drums "$work/drums.raw.wav" \
    "$kit/bassdrum-4mics-br-stereo-normal3.flac" \
    "$kit/snare-opaque-normal-mic-normal_shot2.flac" \
    "$kit/hihat-closed-1.flac" \
    "$kit/hihat-open-1.flac"
finish "$work/drums.raw.wav" "$out/drums.wav"
