# SPDX-License-Identifier: MIT
# alert tests

# The box itself, under the offscreen platform.
add_executable(erralert_test erralert_test.cpp)
set_target_properties(erralert_test PROPERTIES AUTOMOC ON)
target_link_libraries(erralert_test PRIVATE velmora_ui Qt6::Test velmora_warnings)
add_test(NAME erralert_test COMMAND erralert_test)
set_tests_properties(erralert_test PROPERTIES LABELS unit ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 60)

# The stderr line when there is no widget application.
add_executable(erralert_console_test erralert_console_test.cpp)
target_link_libraries(erralert_console_test PRIVATE velmora_ui GTest::gtest_main velmora_warnings)
add_test(NAME erralert_console_test COMMAND erralert_console_test)
set_tests_properties(erralert_console_test PROPERTIES LABELS unit ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 60)
