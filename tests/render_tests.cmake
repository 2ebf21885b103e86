# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# velmora-render, end to end: the tests run the built tool as a process on
# files they make, and read its outputs back. Also part of the sanitizer
# build, where the tool itself is built with the sanitizers.
if(VELMORA_BUILD_TOOLS)
    velmora_add_test(render_tests SANITIZED SOURCES render_tests.cpp render_files_tests.cpp render_plan_tests.cpp)
    add_dependencies(render_tests velmora-render)
    target_link_libraries(render_tests PRIVATE velmora_render_core)
    target_compile_definitions(render_tests PRIVATE VELMORA_RENDER_PATH="$<TARGET_FILE:velmora-render>"
                                                    VELMORA_RENDER_MAN_PAGE="${PROJECT_SOURCE_DIR}/docs/man/velmora-render.1")
endif()
