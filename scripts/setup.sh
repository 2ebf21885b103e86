#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the Release plug-ins and tools, installs
# the VST3 and LV2 for the current user, and renders the demo.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}"
configure_and_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF -- \
    Velmora_VST3 velmora_lv2_bundle Velmora_Standalone velmora-render velmora_docs

# For the current user, without root: the plug-ins where hosts look for
# them, the programs in ~/.local/bin.
ARTEFACTS="$BUILD_DIR/Velmora_artefacts/Release"
VST3_DIR="$HOME/.vst3"
LV2_DIR="$HOME/.lv2"
BIN_DIR="$HOME/.local/bin"
mkdir -p "$VST3_DIR" "$LV2_DIR" "$BIN_DIR"
rm -rf "$VST3_DIR/KOV VELMORA.vst3" "$LV2_DIR/velmora.lv2" "$LV2_DIR/KOV VELMORA.lv2"
cp -R "$ARTEFACTS/VST3/KOV VELMORA.vst3" "$VST3_DIR/"
cp -R "$BUILD_DIR/lv2/velmora.lv2" "$LV2_DIR/"
install -m 755 "$ARTEFACTS/Standalone/KOV VELMORA" "$BIN_DIR/velmora"
install -m 755 "$BUILD_DIR/tools/velmora-render" "$BIN_DIR/velmora-render"

echo
echo "Installed:"
echo "  VST3           $VST3_DIR/KOV VELMORA.vst3"
echo "  LV2            $LV2_DIR/velmora.lv2"
echo "  Standalone     $BIN_DIR/velmora"
echo "  velmora-render $BIN_DIR/velmora-render"
echo "(For the whole system, or a Debian package, see docs/PACKAGING.md.)"
echo

RENDER="$BUILD_DIR/tools/velmora-render"
if [ -x "$RENDER" ]; then
    DEMO_DIR="${VELMORA_DEMO_DIR:-$ROOT/out/demo}"
    echo "== rendering the demo into $DEMO_DIR"
    "$RENDER" --demo "$DEMO_DIR"
fi
