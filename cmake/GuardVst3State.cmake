# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The VST3 wrapper with a bounds check on the saved state's trailer.
#
# JUCE's VST3 wrapper appends a trailer to the plug-in's state: 8 zero bytes,
# a private value tree, the tree's length as 8 bytes, and "JUCEPrivateData".
# On a restore it subtracts the length it reads from the host's byte count,
# unchecked, and hands the plug-in the rest. A damaged length makes that byte
# count wrap: the plug-in is told the state holds up to gigabytes more than
# the host gave, and a reader that follows a damaged tree then runs off the
# end of the host's buffer. No reader can be safe behind that, since the true
# size never reaches it.
#
# So the VST3 format compiles a copy of the wrapper in which a length that
# does not fit the state is taken as damage: the plug-in is handed the whole
# state, as the host gave it (its reader stops where its own tree ends, so
# an intact tree still loads). The copy is made at configure time from the
# JUCE in use; if the wrapper's code is not what this expects, configuring
# stops, naming what it did not find, rather than building an unguarded
# plug-in.
#
# velmora_guard_vst3_state(<VST3 target>)

function(velmora_guard_vst3_state vst3_target)
    set(client_library juce_audio_plugin_client_VST3)
    if(NOT TARGET ${client_library})
        message(FATAL_ERROR "GuardVst3State: the framework's ${client_library} target not found")
    endif()
    get_target_property(sources ${client_library} INTERFACE_SOURCES)

    set(client_sources ${sources})
    list(FILTER client_sources INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.(cpp|mm)$")
    if(client_sources STREQUAL "")
        message(FATAL_ERROR "GuardVst3State: the VST3 wrapper's source not found in ${client_library}")
    endif()

    list(GET client_sources 0 first)
    get_filename_component(client_dir "${first}" DIRECTORY)
    set(guard_dir "${CMAKE_BINARY_DIR}/vst3-wrapper")

    # JUCE 7 keeps the wrapper in VST3/juce_VST3_Wrapper.cpp, which the
    # client source includes by a relative path; JUCE 8 keeps it in the
    # client source itself. Each is copied to the same relative place.
    set(candidates "juce_audio_plugin_client_VST3.cpp" "VST3/juce_VST3_Wrapper.cpp")

    # The splitting code, and the same with the check in front of it.
    set(unchecked "                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
")
    set(checked "                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // A length that does not fit what the host handed over is
                // damage: the plug-in gets the state as the host gave it.
                if (size < jucePrivDataIdentifierSize + 2 * sizeof (uint64)
                    || privateDataSize > size - jucePrivDataIdentifierSize - 2 * sizeof (uint64))
                {
                    pluginInstance->setStateInformation (data, sizeAsInt);
                    return;
                }

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
")

    set(patched 0)
    foreach(candidate ${candidates})
        set(original "${client_dir}/${candidate}")
        if(NOT EXISTS "${original}")
            continue()
        endif()
        file(READ "${original}" text)
        string(FIND "${text}" "${unchecked}" at)
        if(NOT at EQUAL -1)
            string(REPLACE "${unchecked}" "${checked}" text "${text}")
            math(EXPR patched "${patched} + 1")
        endif()
        file(WRITE "${guard_dir}/${candidate}.new" "${text}")
        file(COPY_FILE "${guard_dir}/${candidate}.new" "${guard_dir}/${candidate}" ONLY_IF_DIFFERENT)
        file(REMOVE "${guard_dir}/${candidate}.new")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
    endforeach()
    if(NOT patched EQUAL 1)
        message(FATAL_ERROR "GuardVst3State: the wrapper's trailer code found ${patched} times, not once, in "
                            "${client_dir}")
    endif()

    # The Objective-C++ source (macOS) includes the C++ one beside it.
    foreach(source ${client_sources})
        if(source MATCHES "\\.mm$")
            configure_file("${source}" "${guard_dir}/juce_audio_plugin_client_VST3.mm" COPYONLY)
        endif()
    endforeach()

    set(guarded_sources)
    foreach(source ${sources})
        if(source IN_LIST client_sources)
            get_filename_component(name "${source}" NAME)
            set(source "${guard_dir}/${name}")
        endif()
        list(APPEND guarded_sources "${source}")
    endforeach()
    set_property(TARGET ${client_library} PROPERTY INTERFACE_SOURCES ${guarded_sources})

    # The copies' own relative includes ("../utility/...") resolve against
    # the originals' folders.
    target_include_directories(${vst3_target} PRIVATE "${client_dir}" "${client_dir}/VST3")
endfunction()
