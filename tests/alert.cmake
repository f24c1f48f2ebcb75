# SPDX-License-Identifier: MIT
# alert tests
if(NOT TARGET velmora_ui)
  return()
endif()

# The box itself, under the offscreen platform.
velmora_test(erralert_test QT SOURCES unit/erralert_test.cpp LIBS velmora_ui Qt6::Test TIMEOUT 60)
# The stderr line when there is no widget application.
velmora_test(erralert_console_test SOURCES unit/erralert_console_test.cpp LIBS velmora_ui GTest::gtest_main TIMEOUT 60)
