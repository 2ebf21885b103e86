# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
#
# What `cmake --install` puts where (CMAKE_INSTALL_PREFIX and DESTDIR
# honoured, GNU directories), and the Debian package `cpack -G DEB` makes of
# it:
#   lib/vst3/KOV VELMORA.vst3         the VST3 bundle
#   lib/lv2/velmora.lv2               the LV2 bundle, its description completed
#   bin/velmora, bin/velmora-render   the Standalone program and the renderer
#   share/man/man1/                   velmora(1), velmora-render(1)
#   share/applications/, share/icons/hicolor/scalable/apps/
#   share/doc/velmora/                README, LICENSE, copyright, changelog
# The plug-in folders are the ones hosts search (lib/, not the multiarch
# library folder).

set(CMAKE_INSTALL_DOCDIR "share/doc/velmora" CACHE PATH "Documentation folder")
include(GNUInstallDirs)

set(VELMORA_VST3_INSTALL_DIR "lib/vst3" CACHE STRING "Where the VST3 bundle goes, below the prefix")
set(VELMORA_LV2_INSTALL_DIR "lib/lv2" CACHE STRING "Where the LV2 bundle goes, below the prefix")

# The LV2 bundle as it is installed: JUCE's, completed (CompleteLv2Bundle.cmake)
# with the parameters' texts from their table (ParameterTexts.cpp).
add_executable(velmora_parameter_texts cmake/ParameterTexts.cpp)
target_include_directories(velmora_parameter_texts PRIVATE plugin plugin/engine)
target_compile_features(velmora_parameter_texts PRIVATE cxx_std_17)
velmora_own_warnings(velmora_parameter_texts)
set(VELMORA_PARAMETER_TEXTS "${CMAKE_BINARY_DIR}/lv2/parameter-texts.cmake")
add_custom_command(OUTPUT "${VELMORA_PARAMETER_TEXTS}"
    COMMAND velmora_parameter_texts "${VELMORA_PARAMETER_TEXTS}"
    DEPENDS velmora_parameter_texts
    COMMENT "Writing the parameters' texts for the LV2 description"
    VERBATIM)

get_target_property(velmora_juce_lv2_bundle Velmora_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
set(VELMORA_LV2_BUNDLE "${CMAKE_BINARY_DIR}/lv2/velmora.lv2")
add_custom_target(velmora_lv2_bundle ALL
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${velmora_juce_lv2_bundle}" "-DDEST=${VELMORA_LV2_BUNDLE}" -DBINARY=velmora.so
            "-DVERSION=${PROJECT_VERSION}" "-DTEXTS=${VELMORA_PARAMETER_TEXTS}"
            -P "${PROJECT_SOURCE_DIR}/cmake/CompleteLv2Bundle.cmake"
    DEPENDS "${VELMORA_PARAMETER_TEXTS}"
    COMMENT "Completing the LV2 bundle's description"
    VERBATIM)
add_dependencies(velmora_lv2_bundle Velmora_LV2)

# Manual pages, compressed as Debian keeps them.
set(velmora_man_pages)
foreach(page velmora velmora-render)
    set(compressed "${CMAKE_BINARY_DIR}/man/${page}.1.gz")
    add_custom_command(OUTPUT "${compressed}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/man"
        COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" "${PROJECT_SOURCE_DIR}/docs/man/${page}.1" "${compressed}"
        DEPENDS "${PROJECT_SOURCE_DIR}/docs/man/${page}.1"
        VERBATIM)
    list(APPEND velmora_man_pages "${compressed}")
endforeach()
set(velmora_changelog "${CMAKE_BINARY_DIR}/man/changelog.gz")
add_custom_command(OUTPUT "${velmora_changelog}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/man"
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" "${PROJECT_SOURCE_DIR}/packaging/changelog" "${velmora_changelog}"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog"
    VERBATIM)
add_custom_target(velmora_docs ALL DEPENDS ${velmora_man_pages} "${velmora_changelog}")

get_target_property(velmora_vst3_bundle Velmora_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
# Shared objects loaded by hosts are not programs: no execute bits.
set(velmora_bundle_permissions FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY "${velmora_vst3_bundle}" DESTINATION "${VELMORA_VST3_INSTALL_DIR}" ${velmora_bundle_permissions})
install(DIRECTORY "${VELMORA_LV2_BUNDLE}" DESTINATION "${VELMORA_LV2_INSTALL_DIR}" ${velmora_bundle_permissions})
install(PROGRAMS "$<TARGET_FILE:Velmora_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME velmora)
if(TARGET velmora-render)
    install(TARGETS velmora-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
# The plug-ins and the Standalone are installed as files, not as targets, so
# `cmake --install --strip` (and the package) strips them here, the
# compiler's notes too; the renderer with them where it is built.
set(velmora_stripped_binaries
    "\"\${CMAKE_INSTALL_PREFIX}/${VELMORA_VST3_INSTALL_DIR}/KOV VELMORA.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux/KOV VELMORA.so\""
    "\"\${CMAKE_INSTALL_PREFIX}/${VELMORA_LV2_INSTALL_DIR}/velmora.lv2/velmora.so\""
    "\"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velmora\"")
if(TARGET velmora-render)
    list(APPEND velmora_stripped_binaries "\"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velmora-render\"")
endif()
list(JOIN velmora_stripped_binaries " " velmora_stripped_binaries)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(binary ${velmora_stripped_binaries})
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                                    \"\$ENV{DESTDIR}\${binary}\" RESULT_VARIABLE stripped)
            if(NOT stripped EQUAL 0)
                message(FATAL_ERROR \"cannot strip \${binary}\")
            endif()
        endforeach()
    endif()")
install(FILES ${velmora_man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/dev.kovaudio.velmora.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/velmora.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/packaging/copyright"
              "${velmora_changelog}"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

#-----------------------------------------------------------------------------
# The Debian package. Its dependencies are worked out from the binaries
# (dpkg-shlibdeps); JACK is loaded at run time only when a server runs, so it
# is suggested, not required.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR KOV)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "KOV <packages@kovaudio.dev>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kovaudio.dev/plugins/velmora")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2 | pipewire-jack")
set(CPACK_DEBIAN_PACKAGE_ENHANCES "ardour")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "perceptual resonance suppressor plug-in (VST3, LV2, JACK)
Velmora measures the spectrum of the audio every 256 samples, finds the
bands that ring out above the average of its 22 bands (160 Hz to 14 kHz)
and cuts them with 22 dynamic peaking filters: harsh or ringing
resonances are tamed as they happen and the rest is left alone.

This package holds the VST3 and LV2 plug-ins, the Standalone program
velmora (JACK or ALSA), and velmora-render, which runs audio files
through the same processor from the command line, with a report of the
cuts.")
include(CPack)
