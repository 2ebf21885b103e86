# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by setup.sh and test.sh: installs what is missing and builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELMORA_BUILD_DIR:-$ROOT/build}"
ASAN_BUILD_DIR="${VELMORA_ASAN_BUILD_DIR:-$ROOT/build-asan}"
ARM64_BUILD_DIR="${VELMORA_ARM64_BUILD_DIR:-$ROOT/build-aarch64}"

# Debian packages the build, the tests and the demo need.
PACKAGES=(
    build-essential cmake ninja-build pkg-config git clang clang-format
    juce-modules-source libflac-dev libsndfile1-dev
    libgtest-dev libbenchmark-dev
    fonts-dejavu-core
    xvfb xauth x11-utils xdotool imagemagick
    lilv-utils sox
    libjack-jackd2-dev jackd2
    lv2-dev sordi desktop-file-utils man-db ardour
    g++-aarch64-linux-gnu qemu-user
)

install_packages() {
    local missing=()
    for pkg in "${PACKAGES[@]}"; do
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
    echo "== installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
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
