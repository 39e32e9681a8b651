# The Windows resources of the molvane program (icon, version block, manifest)
# as a resource script in the current build folder, written from the templates
# in src/host with the version of molvane_version.cmake. Used by the Windows
# build and by `make win32-check`.
function(molvane_win32_resources out_rc ico_file)
    set(sources "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/host")
    set(MOLVANE_ICO_FILE "${ico_file}")
    set(MOLVANE_MANIFEST_FILE "${CMAKE_CURRENT_BINARY_DIR}/molvane.manifest")
    configure_file("${sources}/molvane.manifest.in" "${MOLVANE_MANIFEST_FILE}" @ONLY)
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/molvane.rc")
    configure_file("${sources}/molvane.rc.in" "${rc}" @ONLY)
    set(${out_rc} "${rc}" PARENT_SCOPE)
endfunction()
