# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Editor tests. Everything renders into images, so no display is needed.
velmora_add_test(editor_tests
    SOURCES editor_view_tests.cpp editor_interaction_tests.cpp editor_scale_tests.cpp)
target_compile_definitions(editor_tests PRIVATE VELMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")

# Opening and closing the window while audio and automation run; also part
# of the sanitizer build.
velmora_add_test(editor_lifetime_tests SANITIZED
    SOURCES editor_lifetime_tests.cpp)
