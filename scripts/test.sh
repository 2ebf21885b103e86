#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything, and runs the whole suite
# through ctest: the sanitizer build's tests first, then the arm64 build's
# under emulation, then the Release tree's (which compares its own render of
# the block script with the arm64 build's), then the same suite built against
# upstream JUCE 8.0.12 (scripts/test-juce8.sh).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
configure_and_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVELMORA_WARNINGS_AS_ERRORS=ON -DVELMORA_BUILD_TESTS=ON \
    -DVELMORA_ARM64_BUILD_DIR="$ARM64_BUILD_DIR" --
configure_and_build "$ARM64_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVELMORA_ENGINE_ONLY=ON -DVELMORA_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/aarch64-linux-gnu.cmake" --
configure_and_build "$ASAN_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON -- sanitized_tests

# Editors and the Standalone need a display; Xvfb gives them a real one.
run_ctest() {
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$1" --output-on-failure -j "$(nproc)" "${@:2}"
}

echo "== sanitizer build, $(cat "$ASAN_BUILD_DIR/juce-version.txt"): address and undefined-behaviour checks"
ASAN_OPTIONS=detect_leaks=1 run_ctest "$ASAN_BUILD_DIR" -L "sanitized|host"
echo "== arm64 build, under qemu-user: the engine's tests (no JUCE)"
ctest --test-dir "$ARM64_BUILD_DIR" --output-on-failure -j "$(nproc)"
echo "== Release build, $(cat "$BUILD_DIR/juce-version.txt"): the whole suite"
run_ctest "$BUILD_DIR"

# The same product against the newest JUCE 8, as newer distributions and the
# macOS and Windows builds have it; JUCE is installed once and kept.
bash "$ROOT/scripts/test-juce8.sh" "$ROOT/../shared/juce/juce-8.0.12.tar.xz"
