# SPDX-License-Identifier: MIT
# blind test tests

# The test's statistic, draws, a scripted session and its log, without widgets.
add_executable(blind_test blind_test.cpp)
target_link_libraries(blind_test PRIVATE velmora_core GTest::gtest_main velmora_warnings)
add_test(NAME blind_test COMMAND blind_test)
set_tests_properties(blind_test PROPERTIES LABELS unit ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 60)

if(TARGET velmora_ui)
  # The panel driven by keys from the main window, under the offscreen platform.
  add_executable(blind_panel_test blind_panel_test.cpp)
  set_target_properties(blind_panel_test PROPERTIES AUTOMOC ON)
  target_link_libraries(blind_panel_test PRIVATE velmora_ui Qt6::Test velmora_warnings)
  add_test(NAME blind_panel_test COMMAND blind_panel_test)
  set_tests_properties(blind_panel_test PROPERTIES LABELS unit ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 120)
endif()

if(TARGET velmora)
  # The real program on an X server: a whole blind test by keys, read back from its log.
  add_test(NAME blind_user_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blind_user_test.sh $<TARGET_FILE:velmora>)
  set_tests_properties(blind_user_test PROPERTIES LABELS system TIMEOUT 180 RUN_SERIAL TRUE)
endif()
