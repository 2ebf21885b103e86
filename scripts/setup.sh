#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the Release plug-ins and tools, installs
# the VST3 and LV2 for the current user, and renders the demo.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure_and_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -- Velmora_VST3 Velmora_LV2 Velmora_Standalone velmora-render

ARTEFACTS="$BUILD_DIR/Velmora_artefacts/Release"
VST3_DIR="$HOME/.vst3"
LV2_DIR="$HOME/.lv2"
mkdir -p "$VST3_DIR" "$LV2_DIR"
rm -rf "$VST3_DIR/KOV VELMORA.vst3" "$LV2_DIR/KOV VELMORA.lv2"
cp -R "$ARTEFACTS/VST3/KOV VELMORA.vst3" "$VST3_DIR/"
cp -R "$ARTEFACTS/LV2/KOV VELMORA.lv2" "$LV2_DIR/"

echo
echo "Installed:"
echo "  VST3        $VST3_DIR/KOV VELMORA.vst3"
echo "  LV2         $LV2_DIR/KOV VELMORA.lv2"
echo "  Standalone  $ARTEFACTS/Standalone/KOV VELMORA"
echo

RENDER="$BUILD_DIR/tools/velmora-render"
if [ -x "$RENDER" ]; then
    DEMO_DIR="${VELMORA_DEMO_DIR:-$ROOT/out/demo}"
    echo "== rendering the demo into $DEMO_DIR"
    "$RENDER" --demo "$DEMO_DIR"
fi
