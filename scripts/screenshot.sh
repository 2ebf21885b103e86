#!/bin/sh
# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes a screenshot of the Standalone's real window on a private Xvfb
# display and writes it as a PNG (default docs/screenshot.png).
#
#   scripts/screenshot.sh [standalone-binary] [output.png]
#
# SCREENSHOT_SCALE=2 shows the window at a desktop scale of 2 (GDK_SCALE),
# as on a high-density screen: the README's docs/screenshot-200.png.
#
# So that the window shows live values, the Standalone gets a private ALSA
# set-up: its default capture device plays a looped test signal (two
# resonances over quiet noise) and its playback goes nowhere; the input is
# unmuted in its private settings. SCREENSHOT_SILENT=1 skips all that and
# shows the window with no audio device.
#
# Needs Xvfb, xdotool, ImageMagick's `import` and perl:
#   apt-get install --no-install-recommends xvfb xdotool imagemagick
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-"$root/build/Velmora_artefacts/Release/Standalone/KOV VELMORA"}
output=${2:-"$root/docs/screenshot.png"}
settle=${SCREENSHOT_SETTLE_SECONDS:-3}

for tool in Xvfb xdotool import perl; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "screenshot.sh: '$tool' not found (apt-get install --no-install-recommends xvfb xdotool imagemagick)" >&2
        exit 1
    }
done
[ -x "$binary" ] || { echo "screenshot.sh: no Standalone at '$binary' (build target Velmora_Standalone)" >&2; exit 1; }

# A display number nobody uses.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done

# A throw-away home: the Standalone keeps its audio settings there.
scratch=$(mktemp -d)
xvfb_pid=""
app_pid=""
feed_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$feed_pid" ] && kill "$feed_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

scale=${SCREENSHOT_SCALE:-1}
case "$scale" in 1|2|3|4) ;; *) echo "screenshot.sh: SCREENSHOT_SCALE is a whole number from 1 to 4" >&2; exit 1;; esac
Xvfb ":$display" -screen 0 "$((1024 * scale))x$((768 * scale))x24" -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!

export DISPLAY=":$display"
i=0
until xdpyinfo >/dev/null 2>&1 || xdotool getdisplaygeometry >/dev/null 2>&1; do
    i=$((i + 1))
    [ "$i" -gt 100 ] && { echo "screenshot.sh: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
    sleep 0.1
done

if [ "${SCREENSHOT_SILENT:-0}" != 1 ]; then
    # 4 s of 32-bit float stereo at 48 kHz, the format the Standalone asks
    # ALSA for; looped into a pipe that the capture device reads.
    perl -e '
        my $rate = 48000; srand (1);
        binmode STDOUT;
        for my $i (0 .. 4 * $rate - 1) {
            my $s = 0.35 * sin (2 * 3.14159265358979 * 2600 * $i / $rate)
                  + 0.2 * sin (2 * 3.14159265358979 * 640 * $i / $rate)
                  + 0.05 * (rand() - 0.5);
            print pack ("f<f<", $s, $s);
        }' >"$scratch/signal.raw"
    mkfifo "$scratch/capture.fifo"
    cat >"$scratch/.asoundrc" <<EOF
pcm.!default {
    type asym
    playback.pcm "screenshot_out"
    capture.pcm "screenshot_in"
}
pcm.screenshot_out {
    type null
}
pcm.screenshot_in {
    type file
    slave.pcm "null"
    file "/dev/null"
    infile "$scratch/capture.fifo"
    format "raw"
}
EOF
    mkdir -p "$scratch/.config"
    cat >"$scratch/.config/KOV VELMORA.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF
    (while :; do cat "$scratch/signal.raw" || exit 0; done >"$scratch/capture.fifo") 2>/dev/null &
    feed_pid=$!
fi

HOME="$scratch" GDK_SCALE="$scale" "$binary" >"$scratch/app.log" 2>&1 &
app_pid=$!

# Wait for the plug-in's window to be mapped.
window=""
i=0
while [ -z "$window" ]; do
    window=$(xdotool search --onlyvisible --name "KOV VELMORA" 2>/dev/null | head -n 1 || true)
    i=$((i + 1))
    if [ "$i" -gt 150 ]; then
        echo "screenshot.sh: the Standalone's window did not appear" >&2
        cat "$scratch/app.log" >&2
        exit 1
    fi
    kill -0 "$app_pid" 2>/dev/null || { echo "screenshot.sh: the Standalone exited" >&2; cat "$scratch/app.log" >&2; exit 1; }
    sleep 0.1
done

# Let the first frames and the views' timers run.
sleep "$settle"

mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "screenshot.sh: wrote $output ($(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'))"
