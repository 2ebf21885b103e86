# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by setup.sh and test.sh: installs what is missing and builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELMORA_BUILD_DIR:-$ROOT/build}"
ASAN_BUILD_DIR="${VELMORA_ASAN_BUILD_DIR:-$ROOT/build-asan}"
ARM64_BUILD_DIR="${VELMORA_ARM64_BUILD_DIR:-$ROOT/build-aarch64}"

# Debian packages: what building, installing and the demo need (command
# (a), scripts/setup.sh) ...
BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source libflac-dev libsndfile1-dev libjack-jackd2-dev
    fonts-dejavu-core
)
# ... and what the test suite adds (command (b), scripts/test.sh): the test
# framework, the second compiler and the formatter, a display, the format
# checkers, a JACK server, a real host, the arm64 cross build and emulator.
TEST_PACKAGES=(
    git clang clang-format libgtest-dev
    xvfb xauth x11-utils xdotool imagemagick
    lilv-utils lv2-dev sordi desktop-file-utils man-db sox
    jackd2 ardour
    g++-aarch64-linux-gnu qemu-user
)

# How long an install waits for a package lock another process holds (an
# automatic update, say) before it gives up.
APT_LOCK_WAIT_SECONDS="${VELMORA_APT_LOCK_WAIT_SECONDS:-600}"

# install_packages PACKAGE...: installs those that are missing.
install_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        echo "== all required packages are installed"
        return
    fi

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "error: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$APT_LOCK_WAIT_SECONDS")
    echo "== installing: ${missing[*]}"

    # The package lists' lock is not covered by the timeout: wait for it
    # here, as long.
    local waited=0 output
    until output=$("${apt[@]}" update -qq 2>&1); do
        if ! grep -q "Could not get lock" <<<"$output" || [ "$waited" -ge "$APT_LOCK_WAIT_SECONDS" ]; then
            echo "$output" >&2
            exit 1
        fi
        [ "$waited" -eq 0 ] && echo "== the package lists are locked by another process; waiting up to ${APT_LOCK_WAIT_SECONDS} s"
        sleep 10
        waited=$((waited + 10))
    done
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR [cmake args...] -- [targets...]
configure_and_build() {
    local dir="$1"; shift
    local args=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    targets=("$@")

    echo "== configuring $dir"
    cmake -S "$ROOT" -B "$dir" -G Ninja "${args[@]}" >/dev/null
    echo "== building $dir ${targets[*]:-(all)}"
    if [ ${#targets[@]} -eq 0 ]; then
        cmake --build "$dir" -j "$(nproc)"
    else
        cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
    fi
}
