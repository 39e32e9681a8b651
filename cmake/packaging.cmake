# Installation layout and the Debian package (`make package`).
#
#   bin/molvane, bin/molvane-cli          the programs
#   lib/molvane/libmolvane_app.so         their library, private to them
#   share/molvane/assets/                 the data folder the programs look for
#   share/applications/molvane.desktop    the desktop entry
#   share/icons/hicolor/<n>x<n>/apps/     the icon in the theme sizes
include(GNUInstallDirs)

set(MOLVANE_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/molvane")
# The programs find the library relative to themselves, wherever the tree is
# unpacked.
file(RELATIVE_PATH _molvane_bin_to_lib "/root/${CMAKE_INSTALL_BINDIR}"
     "/root/${MOLVANE_INSTALL_LIBDIR}")
set_target_properties(molvane molvane-cli PROPERTIES INSTALL_RPATH "$ORIGIN/${_molvane_bin_to_lib}")

install(TARGETS molvane molvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS molvane_app LIBRARY DESTINATION ${MOLVANE_INSTALL_LIBDIR})
install(DIRECTORY assets DESTINATION ${CMAKE_INSTALL_DATADIR}/molvane)
install(FILES src/host/molvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${MOLVANE_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME molvane)
set(CPACK_PACKAGE_VERSION "${MOLVANE_VERSION}")
set(CPACK_PACKAGE_CONTACT "Molvane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Workbench for commissioning and diagnosing motor drives")
set(CPACK_PACKAGE_DESCRIPTION
    "Commissioning, tuning and diagnosing servo, brushless and wheel drives over a serial line \
from one desktop window in English or Korean, with a command-line program for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The dependencies come from the libraries the programs link...
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}")
# ...plus what Qt loads as plug-ins, which no linked library names: without a
# platform plug-in the window cannot open at all...
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# ...and the Korean texts need a font with Hangul.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
include(CPack)
