# SPDX-FileCopyrightText: 2026 KOV
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes the LV2 bundle that is installed from the one JUCE generates:
#   cmake -DSOURCE=<JUCE's bundle> -DDEST=<new bundle> -DBINARY=<name.so> -DVERSION=<x.y.z>
#         -DTEXTS=<parameter texts, from velmora_parameter_texts> -P CompleteLv2Bundle.cmake
#
# JUCE's generator writes a generic description; this completes it the way
# Linux hosts and lv2_validate expect:
#  - a bundle directory and binary name without spaces;
#  - the plug-in's class (an equaliser) and its licence, and a maintainer
#    without an empty mail address (which tools show as a file:// link);
#  - units, toggles, the detector's choices and each parameter's description,
#    all from the parameter table;
#  - a release version in the manifest, where hosts look for it;
#  - the program property of the factory presets, and labels that keep them
#    in program order in hosts that sort presets by name;
#  - the UI's features and extension data in their proper places.
# Each step checks that it found what it changes, so a generator that writes
# something else stops the build instead of shipping a half-made bundle: the
# old bundle at DEST is removed first, and the new one written only once
# every step has succeeded, so a failed run leaves no bundle at all.

cmake_minimum_required(VERSION 3.22)

foreach(required SOURCE DEST BINARY VERSION TEXTS)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "CompleteLv2Bundle: ${required} not given")
    endif()
endforeach()

# Replaces `from` (a regular expression) in `var`, which must contain it.
function(replace_required var from to what)
    string(REGEX MATCH "${from}" found "${${var}}")
    if(found STREQUAL "")
        message(FATAL_ERROR "CompleteLv2Bundle: ${what} not found in the generated description")
    endif()
    string(REGEX REPLACE "${from}" "${to}" result "${${var}}")
    set(${var} "${result}" PARENT_SCOPE)
endfunction()

file(GLOB binaries "${SOURCE}/*.so")
list(LENGTH binaries count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "CompleteLv2Bundle: expected one binary in ${SOURCE}, found ${count}")
endif()

# LV2 has no major version (the URI is one), and it takes a minor version of
# zero, or an odd minor or micro version, for a development build that hosts
# may hide. So a release x.y.z is minor version 2(y + 1), micro version 2z:
# always even, never zero, and rising with every release of the same URI.
# The release's own name stays in doap:release.
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "CompleteLv2Bundle: VERSION ${VERSION} is not x.y.z")
endif()
math(EXPR lv2_minor_version "2 * (${CMAKE_MATCH_2} + 1)")
math(EXPR lv2_micro_version "2 * ${CMAKE_MATCH_3}")

file(REMOVE_RECURSE "${DEST}")

#-----------------------------------------------------------------------------
file(READ "${SOURCE}/manifest.ttl" manifest)
replace_required(manifest "lv2:binary <[^>]*>" "lv2:binary <${BINARY}>" "the binary's name")
replace_required(manifest "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:EQPlugin ;" "the plug-in's class")
replace_required(manifest "(\tlv2:binary <${BINARY}> ;\n)(\trdfs:seeAlso <dsp.ttl> \\.)"
                 "\\1\tlv2:minorVersion ${lv2_minor_version} ;\n\tlv2:microVersion ${lv2_micro_version} ;\n\\2"
                 "the plug-in's entry")

# The factory presets name the program to recall with a property of the
# plug-in's own, which the generator does not define.
string(REGEX MATCH "<([^>]*):Program>" program "${manifest}")
if(program STREQUAL "")
    message(FATAL_ERROR "CompleteLv2Bundle: the presets' program property not found")
endif()
string(APPEND manifest "
${program}
	a rdf:Property ;
	rdfs:label \"Program\" ;
	rdfs:comment \"The factory preset to recall, by its number\" ;
	rdfs:range xsd:int .
")
# Hosts list presets by their labels, so each label starts with its number
# ("01 Vocal De-Harsh"). The generator numbers presets from 1 in program
# order and names the program, from 0, in each.
set(preset 1)
while(manifest MATCHES ":preset${preset}>")
    math(EXPR program "${preset} - 1")
    if(preset LESS 10)
        set(number "0${preset}")
    else()
        set(number "${preset}")
    endif()
    replace_required(manifest
        "(:preset${preset}>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>]*> ;\n\trdfs:label \")([^\"]*\" ;\n\tstate:state \\[ <[^>]*:Program> \"${program}\"\\^\\^xsd:int ; \\] \\.)"
        "\\1${number} \\2" "preset ${preset} with program ${program}")
    math(EXPR preset "${preset} + 1")
endwhile()
if(preset EQUAL 1)
    message(FATAL_ERROR "CompleteLv2Bundle: no factory preset found")
endif()
replace_required(manifest "@prefix rdfs:" "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix rdfs:" "the prefixes")

#-----------------------------------------------------------------------------
file(READ "${SOURCE}/dsp.ttl" dsp)

replace_required(dsp "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:EQPlugin , doap:Project ;" "the plug-in's class")
replace_required(dsp "\t\tfoaf:mbox <> ;\n" "" "the empty mail address")
replace_required(dsp "\tlv2:minorVersion [0-9]+ ;\n\tlv2:microVersion [0-9]+ ;\n" "" "the generated version")
replace_required(dsp "\tdoap:release \\[\n\t\ta doap:Version ;\n\t\tdoap:revision \"${VERSION}\" ;"
                 "\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision \"${VERSION}\" ;" "release ${VERSION}")
replace_required(dsp "(\tdoap:description \"[^\"]*\" ;\n)"
                 "\\1\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n" "the description")

# Each parameter's description and kind, from the parameter table
# (written by velmora_parameter_texts): percentages and frequencies get
# their units; a switch is a parameter whose range is true or false (port
# properties belong to ports, not to parameters); a choice is a whole
# number with a label for each value. The generator writes a choice as a
# float with the enumeration port property, which is for ports only; a
# parameter says the same with an integer range and its scale points (the
# choices' indices, which are also their plain values).
include("${TEXTS}")
foreach(id ${velmora_parameters})
    set(comment "${velmora_parameter_${id}_comment}")
    set(kind "${velmora_parameter_${id}_kind}")
    set(added "\trdfs:comment \"${comment}\" ;\n")
    if(kind STREQUAL "percent")
        string(APPEND added "\tunits:unit units:pc ;\n")
    elseif(kind STREQUAL "frequency")
        string(APPEND added "\tunits:unit units:hz ;\n")
    endif()
    replace_required(dsp "(plug:${id}\n\ta lv2:Parameter ;\n)" "\\1${added}" "parameter ${id}")

    if(kind STREQUAL "toggle")
        replace_required(dsp "(plug:${id}\n[^.]*)rdfs:range atom:Float ;" "\\1rdfs:range atom:Bool ;" "the range of ${id}")
        replace_required(dsp "(plug:${id}\n[^.]*)\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n" "\\1"
                         "the toggle of ${id}")
    elseif(kind STREQUAL "choice")
        replace_required(dsp "(plug:${id}\n[^.]*)rdfs:range atom:Float ;" "\\1rdfs:range atom:Int ;" "the range of ${id}")
        replace_required(dsp "(plug:${id}\n[^.]*)\tlv2:portProperty lv2:enumeration ;\n" "\\1" "the enumeration of ${id}")
        # Its scale points: the choices in order, valued from 0, and no other.
        set(points "")
        set(value 0)
        foreach(choice ${velmora_parameter_${id}_choices})
            if(value GREATER 0)
                string(APPEND points ", ")
            endif()
            string(APPEND points "\\[\n\t\trdfs:label \"${choice}\" ;\n\t\trdf:value ${value} ;\n\t\\]")
            math(EXPR value "${value} + 1")
        endforeach()
        replace_required(dsp "(plug:${id}\n[^.]*\tlv2:scalePoint ${points} \\.\n)" "\\1"
                         "the ${id}'s choices (${velmora_parameter_${id}_choices}, and no other)")
    endif()
endforeach()

#-----------------------------------------------------------------------------
file(READ "${SOURCE}/ui.ttl" ui)
replace_required(ui "\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\tui:resize ;" "the UI's extension data")
replace_required(ui "\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;"
                 "\t\tui:resize ,\n\t\topts:options ;" "the UI's optional features")

#-----------------------------------------------------------------------------
file(MAKE_DIRECTORY "${DEST}")
configure_file("${binaries}" "${DEST}/${BINARY}" COPYONLY)
file(WRITE "${DEST}/manifest.ttl" "${manifest}")
file(WRITE "${DEST}/dsp.ttl" "${dsp}")
file(WRITE "${DEST}/ui.ttl" "${ui}")
