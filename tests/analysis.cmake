# SPDX-License-Identifier: MIT
# What a file really holds: the analysis, --analyse, the spectrogram.

# Files with a known master, made by the test (and by sox for the resampled one).
velmora_test(analysis_test SOURCES unit/analysis_test.cpp LIBS velmora_core GTest::gtest_main LABELS unit tsan)
velmora_test(analyse_command_test SOURCES unit/analyse_command_test.cpp LIBS velmora_core GTest::gtest_main)
velmora_test(spectrogram_test SOURCES unit/spectrogram_test.cpp LIBS velmora_core GTest::gtest_main LABELS unit tsan)

# A sound that looks like music in a spectrogram, for the screenshots in docs/.
add_executable(demo_sound support/demo_sound.cpp)
target_link_libraries(demo_sound PRIVATE PkgConfig::FFTW3 velmora_warnings)

if(TARGET velmora_ui)
  # The facts line, the blind test's warning.
  velmora_ui_test(analysis_window_test 120)
endif()

if(TARGET velmora_ui)
  # The spectrogram's window, and the event loop while the facts and the picture are made.
  # Its stall budget holds for the optimised build, not under the sanitizers' slow-down.
  velmora_test(spectrogram_window_test QT SOURCES unit/spectrogram_window_test.cpp LIBS velmora_ui Qt6::Test
               LABELS system TIMEOUT 180)
endif()
