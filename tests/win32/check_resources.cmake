# Run after linking win32_check.exe: the version block and the manifest must be
# in the program file, with the texts users and Windows read from them, and
# the resource script must hold icon group 101 with the seven 32-bit sizes.
#   cmake -DPROGRAM=<exe> -DVERSION=<version> -DRC=<windres> -DRC_SCRIPT=<rc>
#         -P check_resources.cmake
cmake_minimum_required(VERSION 3.25)
# Only the texts looked for: a stray bracket elsewhere would merge list items.
file(STRINGS "${PROGRAM}" wide ENCODING UTF-16LE REGEX "^(Molvane|[0-9][0-9.+]*)")
foreach(text "${VERSION}" "Molvane.exe" "Molvane")
    if(NOT text IN_LIST wide)
        message(FATAL_ERROR "${PROGRAM}: no \"${text}\" in its version block")
    endif()
endforeach()
file(READ "${PROGRAM}" bytes)
foreach(text "level=\"asInvoker\"" ">PerMonitorV2<" "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")
    string(FIND "${bytes}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${PROGRAM}: no ${text} in its manifest")
    endif()
endforeach()
# windres reads the script, icon file included, and writes it back out
# decompiled: one line per image of the group, "width height colours pad",
# planes and bits first (256 is written as 0).
execute_process(COMMAND "${RC}" -i "${RC_SCRIPT}" -O rc OUTPUT_VARIABLE decompiled
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${RC} cannot read ${RC_SCRIPT}")
endif()
string(FIND "${decompiled}" "101 14 /* RT_GROUP_ICON */" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${RC_SCRIPT}: no icon group 101")
endif()
string(REGEX MATCHALL "\"\\\\[0-7]+\\\\[0-7]+\\\\000\\\\000\", 1, 32," images "${decompiled}")
set(expected "\\020" "\\030" "\\040" "\\060" "\\100" "\\200" "\\000")
list(LENGTH images count)
if(NOT count EQUAL 7)
    message(FATAL_ERROR "${RC_SCRIPT}: icon group 101 has ${count} 32-bit images, not 7")
endif()
foreach(image size IN ZIP_LISTS images expected)
    string(FIND "${image}" "\"${size}${size}" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "${RC_SCRIPT}: icon image ${image} where ${size} was expected")
    endif()
endforeach()
message(STATUS "win32_check.exe: icon group 101 (7 sizes), version block ${VERSION}, manifest")
