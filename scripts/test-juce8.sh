#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and tests the product against an upstream JUCE 8 release, as a
# user on a newer distribution (or on macOS or Windows) builds it:
#
#   bash scripts/test-juce8.sh [JUCE-SOURCE-ARCHIVE]
#
# The archive (default: ../shared/juce/juce-8.0.12.tar.xz beside this
# checkout) is unpacked into build-juce-<version>/ and JUCE is installed to
# a prefix there, once: later runs reuse it. The product is then built
# against it in build-juce-<version>/product (Release, our warnings as
# errors) and its whole suite runs through ctest, but for the tests that
# need Debian's own JUCE files (none at present; each one left out is named
# with its reason below).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ARCHIVE="${1:-$ROOT/../shared/juce/juce-8.0.12.tar.xz}"
[ -f "$ARCHIVE" ] || { echo "error: no JUCE source archive at $ARCHIVE" >&2; exit 1; }
NAME="$(basename "$ARCHIVE")"
NAME="${NAME%%.tar*}"   # juce-8.0.12
DIR="$ROOT/build-$NAME"
PREFIX="$DIR/install"

install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# JUCE itself: unpacked and installed once per archive.
if [ ! -f "$PREFIX/.installed" ] || [ "$ARCHIVE" -nt "$PREFIX/.installed" ]; then
    echo "== installing $NAME into $PREFIX"
    rm -rf "$DIR/source" "$DIR/juce-build" "$PREFIX"
    mkdir -p "$DIR/source"
    tar -xJf "$ARCHIVE" -C "$DIR/source" --strip-components=1
    cmake -S "$DIR/source" -B "$DIR/juce-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" >/dev/null
    cmake --build "$DIR/juce-build" -j "$(nproc)" >/dev/null
    cmake --install "$DIR/juce-build" >/dev/null
    touch "$PREFIX/.installed"
else
    echo "== $NAME is installed in $PREFIX already"
fi

configure_and_build "$DIR/product" -DCMAKE_BUILD_TYPE=Release -DVELMORA_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_PREFIX_PATH="$PREFIX" --

# Tests that need Debian's JUCE and cannot run against another: a pattern
# for ctest -E, each with its reason printed.
SKIPPED=()
for skip in "${SKIPPED[@]}"; do
    echo "== skipped under $NAME: $skip"
done
EXCLUDE=()
if [ ${#SKIPPED[@]} -gt 0 ]; then
    EXCLUDE=(-E "$(printf '%s\n' "${SKIPPED[@]}" | cut -d: -f1 | paste -sd '|')")
fi

echo "== $(cat "$DIR/product/juce-version.txt") build: the whole suite"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$DIR/product" --output-on-failure -j "$(nproc)" "${EXCLUDE[@]}"
