# SPDX-License-Identifier: MIT
# player tests

# The render callback driven directly, as a table of scripts.
velmora_test(renderer_test SOURCES unit/renderer_test.cpp LIBS velmora_audio GTest::gtest_main TIMEOUT 60)

# Restarts, switch toggles and volume changes against SDL's audio thread;
# meant for the TSan build, and its frame checks hold in every build.
velmora_test(player_stress_test SOURCES unit/player_stress_test.cpp LIBS velmora_audio GTest::gtest_main
             LABELS unit tsan)
