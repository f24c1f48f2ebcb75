# SPDX-License-Identifier: MIT
# Where `cmake --install` puts the program and its desktop files, and the
# Debian package CPack builds from that.
if(NOT TARGET velmora)
  return()
endif()

include(GNUInstallDirs)
# Directories the install makes are 755 whatever the umask of whoever builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The AppStream id; the metainfo file is named after it.
set(VELMORA_APP_ID io.github.velmora.velmora)
set(VELMORA_DATA ${PROJECT_SOURCE_DIR}/data)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compiler's version note, as
# Debian's own strip step does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velmora\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${VELMORA_DATA}/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELMORA_DATA}/velmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${VELMORA_DATA}/${VELMORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Debian wants manual pages and changelogs compressed with gzip -9n: best
# compression, no name or time stamp inside, so that every build makes the same bytes.
find_program(VELMORA_GZIP gzip REQUIRED)
set(VELMORA_GENERATED ${PROJECT_BINARY_DIR}/data)
function(velmora_gzip source)
  get_filename_component(name ${source} NAME)
  set(plain ${VELMORA_GENERATED}/${name})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${VELMORA_GZIP} -9nf ${plain}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()
velmora_gzip(${VELMORA_DATA}/velmora.1)
velmora_gzip(${VELMORA_DATA}/changelog)

add_custom_command(OUTPUT ${VELMORA_GENERATED}/copyright
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DOUTPUT=${VELMORA_GENERATED}/copyright
          -P ${PROJECT_SOURCE_DIR}/cmake/DebianCopyright.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/DebianCopyright.cmake
  COMMENT "Writing the copyright file from LICENSE"
  VERBATIM)
add_custom_target(velmora_docs ALL DEPENDS
  ${VELMORA_GENERATED}/velmora.1.gz ${VELMORA_GENERATED}/changelog.gz ${VELMORA_GENERATED}/copyright)
# Whatever builds the program (the release preset builds it alone) makes
# what its install takes beside it.
add_dependencies(velmora velmora_docs)

install(FILES ${VELMORA_GENERATED}/velmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VELMORA_GENERATED}/copyright ${VELMORA_GENERATED}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Help → About Velmora points here.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless PCM player for comparing full resolution and 16-bit by ear")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora plays lossless PCM files (WAV, FLAC, AIFF; 8 to 32 bits, up to\n\
384 kHz) and switches, while the sound plays, to a reduced version of it:\n\
16 bits truncated, 16 bits with TPDF dither, another depth from 6 to 23\n\
bits, or the file as a CD or a DAT would hold it, so that full resolution\n\
and the reduced version can be compared by ear without a gap.\n\
.\n\
Blind tests tell what is really heard: an ABX test with an exact p-value,\n\
and an adaptive test that finds the depth where the difference stops being\n\
heard; both keep a log. A verdict in the status bar says what the output\n\
path (PulseAudio, PipeWire or an ALSA device) does to the samples, and\n\
whether they reach the device bit-exact.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A name and an e-mail address, as Debian's Maintainer field must hold.
set(VELMORA_DEB_MAINTAINER "The Velmora developers <velmora@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMORA_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The dependencies come from the libraries the binary really links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The alerts' heading is Japanese; with only Latin fonts it shows as boxes. Qt
# draws the window's SVG icon only with its SVG plugin, which no binary links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk, libqt6svg6")
include(CPack)
