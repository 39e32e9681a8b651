# The program's version, in the one place it is written: release, then "+"
# and the build number. The About dialog, the Windows version block and the
# Debian package all take it from here.
set(MOLVANE_VERSION "1.0.1+1")

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\+([0-9]+)$" _molvane_version_parts
       "${MOLVANE_VERSION}")
if(NOT _molvane_version_parts)
    message(FATAL_ERROR "MOLVANE_VERSION must read major.minor.patch+build, not ${MOLVANE_VERSION}")
endif()
set(MOLVANE_VERSION_MAJOR ${CMAKE_MATCH_1})
set(MOLVANE_VERSION_MINOR ${CMAKE_MATCH_2})
set(MOLVANE_VERSION_PATCH ${CMAKE_MATCH_3})
set(MOLVANE_VERSION_BUILD ${CMAKE_MATCH_4})
set(MOLVANE_RELEASE "${MOLVANE_VERSION_MAJOR}.${MOLVANE_VERSION_MINOR}.${MOLVANE_VERSION_PATCH}")
