# Where `cmake --install` puts the program and its desktop files, and the
# Debian package CPack builds from that.
if(NOT TARGET velmora)
  return()
endif()

include(GNUInstallDirs)

# The AppStream id; the metainfo file is named after it.
set(VELMORA_APP_ID io.github.velmora.velmora)
set(VELMORA_DATA ${PROJECT_SOURCE_DIR}/data)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELMORA_DATA}/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELMORA_DATA}/velmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${VELMORA_DATA}/${VELMORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VELMORA_DATA}/velmora.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WAV player for comparing full resolution and 16-bit by ear")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora plays uncompressed PCM WAV files (8, 16, 24 or 32 bits, mono or\n\
stereo, up to 96 kHz; 192 kHz files at 96 kHz). A switch truncates every\n\
sample to its top 16 bits while the sound plays, so that full resolution\n\
and 16-bit resolution can be compared by ear without stopping.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora developers" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The dependencies come from the libraries the binary really links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
