# SPDX-License-Identifier: MIT
# player tests

# The render callback driven directly, as a table of scripts.
add_executable(renderer_test renderer_test.cpp)
target_link_libraries(renderer_test PRIVATE velmora_audio GTest::gtest_main velmora_warnings)
add_test(NAME renderer_test COMMAND renderer_test)
set_tests_properties(renderer_test PROPERTIES LABELS unit ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 60)

# Restarts, switch toggles and volume changes against SDL's audio thread;
# meant for the TSan build, and its frame checks hold in every build.
add_executable(player_stress_test player_stress_test.cpp)
target_link_libraries(player_stress_test PRIVATE velmora_audio GTest::gtest_main velmora_warnings)
add_test(NAME player_stress_test COMMAND player_stress_test)
set_tests_properties(player_stress_test PROPERTIES LABELS "unit;tsan" ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 120)
