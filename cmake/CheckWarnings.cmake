# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
# Compiles (syntax only) every one of our translation units in a build's
# compile_commands.json with clang and the warnings JUCE recommends for it
# (JUCEHelperTargets.cmake) plus -Wfloat-equal, which JUCE 8 adds, as
# errors. The build itself may use GCC: this is the check that the code
# also stays clean under the compiler of the macOS builds.
#
#   cmake -DCOMPILE_COMMANDS=... -DSOURCE_DIR=... -DCLANGXX=... -DUNDER=plugin,tools
#         [-DCLANG_TARGET=aarch64-linux-gnu] -P CheckWarnings.cmake   (UNDER: folders, comma-separated)

set(clang_warnings
    -Wall -Wshadow-all -Wshorten-64-to-32 -Wstrict-aliasing -Wuninitialized -Wunused-parameter -Wconversion
    -Wsign-compare -Wint-conversion -Wconditional-uninitialized -Wconstant-conversion -Wsign-conversion
    -Wbool-conversion -Wextra-semi -Wunreachable-code -Wcast-align -Wshift-sign-overflow -Wmissing-prototypes
    -Wnullable-to-nonnull-conversion -Wno-ignored-qualifiers -Wswitch-enum -Wpedantic -Wdeprecated
    -Wzero-as-null-pointer-constant -Wunused-private-field -Woverloaded-virtual -Wreorder
    -Winconsistent-missing-destructor-override
    -Wfloat-equal -Werror)

cmake_minimum_required(VERSION 3.22)
string(REPLACE "," ";" UNDER "${UNDER}")

file(READ "${COMPILE_COMMANDS}" database)
string(JSON count LENGTH "${database}")
math(EXPR last "${count} - 1")

set(checked "")
set(failed 0)
foreach(i RANGE ${last})
    string(JSON file GET "${database}" ${i} file)
    string(JSON directory GET "${database}" ${i} directory)
    string(JSON command GET "${database}" ${i} command)

    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
    set(ours FALSE)
    foreach(folder IN LISTS UNDER)
        if(relative MATCHES "^${folder}/")
            set(ours TRUE)
        endif()
    endforeach()
    if(NOT ours OR relative IN_LIST checked)
        continue()
    endif()
    list(APPEND checked "${relative}")

    # The build's own options, less its compiler, output and warnings; the
    # framework's headers as system headers, whose warnings are not ours.
    separate_arguments(arguments UNIX_COMMAND "${command}")
    list(POP_FRONT arguments)
    set(options "")
    set(skip_next FALSE)
    foreach(argument IN LISTS arguments)
        if(skip_next)
            set(skip_next FALSE)
        elseif(argument MATCHES "^-(o|MF|MT)$")
            set(skip_next TRUE)
        elseif(argument MATCHES "^-(c|MD|W.*|fsanitize.*|fno-sanitize.*)$" OR argument STREQUAL file)
        elseif(argument MATCHES "^-I(.*juce.*modules.*)$")
            list(APPEND options -isystem "${CMAKE_MATCH_1}")
        else()
            list(APPEND options "${argument}")
        endif()
    endforeach()
    if(CLANG_TARGET)
        list(PREPEND options "--target=${CLANG_TARGET}")
    endif()

    execute_process(COMMAND "${CLANGXX}" ${options} -fsyntax-only ${clang_warnings} "${file}"
                    WORKING_DIRECTORY "${directory}" RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message("${errors}")
        math(EXPR failed "${failed} + 1")
    endif()
endforeach()

list(LENGTH checked total)
if(total EQUAL 0)
    message(FATAL_ERROR "no sources under ${UNDER} in ${COMPILE_COMMANDS}")
endif()
if(failed GREATER 0)
    message(FATAL_ERROR "${failed} of ${total} sources do not compile cleanly with ${CLANGXX}")
endif()
message(STATUS "${total} sources compile cleanly with ${CLANGXX}")
