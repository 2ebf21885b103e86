# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Presets, programs, state persistence and the reader of saved projects.
# Built in the sanitizer tree too: damaged project data must be survived
# there without a single invalid read.
velmora_add_test(state_tests SANITIZED SOURCES
    state_processor_tests.cpp
    state_reader_tests.cpp)
