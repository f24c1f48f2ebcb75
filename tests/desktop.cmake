# SPDX-License-Identifier: MIT
# desktop tests
if(TARGET velmora)
  # The installed files where a desktop looks for them, checked by their validators.
  add_test(NAME install_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_test PROPERTIES LABELS system ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 120)

  # Every way of starting the program, on its own X server.
  add_test(NAME cli_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_test.sh $<TARGET_FILE:velmora> ${PROJECT_VERSION})
  set_tests_properties(cli_test PROPERTIES LABELS system ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 240)

  # The Debian package as a packager checks it: lintian with no error and no warning.
  add_test(NAME deb_lint_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/deb_lint_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(deb_lint_test PROPERTIES LABELS system TIMEOUT 180)

  # Installs the Debian package system-wide for a moment, so nothing else may run beside it.
  add_test(NAME deb_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/deb_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(deb_test PROPERTIES LABELS system ENVIRONMENT "QT_QPA_PLATFORM=xcb" RUN_SERIAL TRUE TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

if(TARGET velmora_ui)
  # Drops on the window.
  velmora_ui_test(dnd_test 60)
endif()
