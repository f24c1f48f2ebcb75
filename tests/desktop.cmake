# SPDX-License-Identifier: MIT
# desktop tests
if(TARGET velmora)
  # The installed files where a desktop looks for them, checked by their validators.
  velmora_test(install_test SCRIPT system/install_test.sh ARGS ${CMAKE_BINARY_DIR} LABELS system)

  # The README's install build without the test packages, and what building the program alone makes.
  velmora_test(install_build_test SCRIPT system/install_build_test.sh ARGS ${PROJECT_SOURCE_DIR} LABELS system
               ENV NONE TIMEOUT 180)

  # Every way of starting the program, on its own X server.
  velmora_test(cli_test SCRIPT system/cli_test.sh ARGS $<TARGET_FILE:velmora> ${PROJECT_VERSION}
               LABELS system ENV "QT_QPA_PLATFORM=xcb" TIMEOUT 240)

  # The Debian package as a packager checks it: lintian with no error and no warning.
  velmora_test(deb_lint_test SCRIPT system/deb_lint_test.sh ARGS ${CMAKE_BINARY_DIR} LABELS system ENV NONE TIMEOUT 180)

  # Installs the Debian package system-wide for a moment, so nothing else may run beside it.
  velmora_test(deb_test SCRIPT system/deb_test.sh ARGS ${CMAKE_BINARY_DIR} LABELS system ENV "QT_QPA_PLATFORM=xcb"
               TIMEOUT 300 SERIAL SKIP_CODE 77)
endif()

# The command line's rules, as a table of arguments and what they decide.
velmora_test(command_line_test SOURCES unit/command_line_test.cpp LIBS velmora_core GTest::gtest_main TIMEOUT 60)

if(TARGET velmora_ui)
  # Drops on the window.
  velmora_ui_test(dnd_test 60)
endif()

if(TARGET velmora)
  # The desktop's media controls (MPRIS) on a private session bus, driven by playerctl.
  add_executable(transport_check support/transport_check.cpp)
  target_link_libraries(transport_check PRIVATE velmora_warnings)
  velmora_test(mpris_test SCRIPT system/mpris_test.sh ARGS $<TARGET_FILE:velmora> $<TARGET_FILE:transport_check>
               LABELS system ENV NONE TIMEOUT 120)
endif()

# A signal ends the program through its loop; a second one ends a quit that hangs.
if(TARGET velmora_ui)
  velmora_test(quit_signals_test SOURCES unit/quit_signals_test.cpp LIBS velmora_ui GTest::gtest_main TIMEOUT 120)
endif()
