# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Painting cost of the editor: the whole window, and one spectrum frame.
add_executable(editor_bench editor_bench.cpp)
velmora_use_plugin_library(editor_bench)
