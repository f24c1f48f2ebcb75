# SPDX-License-Identifier: MIT
# blind test tests

# The test's statistic, draws, a scripted session and its log, without widgets.
velmora_test(blind_test SOURCES unit/blind_test.cpp LIBS velmora_core GTest::gtest_main TIMEOUT 60)

# The listening rule, exact counts of several tests, and earlier tests read from logs.
velmora_test(blind_attempts_test SOURCES unit/blind_attempts_test.cpp support/AttemptLogs.cpp LIBS velmora_core GTest::gtest_main TIMEOUT 60)

# Whether a test may run on an output path, from the output's facts.
velmora_test(blind_path_test SOURCES unit/blind_path_test.cpp LIBS velmora_core GTest::gtest_main TIMEOUT 60)

# The threshold test's procedure on scripted answers: its interval, the next
# depth, when it stops and what it says, what plays and the log.
velmora_test(threshold_test SOURCES unit/threshold_test.cpp LIBS velmora_core GTest::gtest_main TIMEOUT 60)
# The same against 400 simulated listeners each with a known threshold, slope
# and lapse rate, and one who only guesses; a few seconds optimised, under a
# minute under the sanitizers.
velmora_test(threshold_simulation_test SOURCES unit/threshold_simulation_test.cpp LIBS velmora_core
             GTest::gtest_main TIMEOUT 300)

if(TARGET velmora_ui)
  # The panel driven by keys from the main window, under the offscreen platform.
  velmora_ui_test(blind_panel_test 180)
  # The threshold test's track and its band, read back from the PNG it saves.
  velmora_ui_test(threshold_picture_test 60)
endif()

if(TARGET velmora)
  # The real program on an X server: a whole blind test by keys, read back from its log.
  velmora_test(blind_user_test SCRIPT system/blind_user_test.sh ARGS $<TARGET_FILE:velmora>
               LABELS system ENV NONE TIMEOUT 180 SERIAL)
  # The same program ended by SIGTERM, SIGINT and SIGHUP mid-test: the log is written.
  velmora_test(blind_signal_test SCRIPT system/blind_signal_test.sh ARGS $<TARGET_FILE:velmora>
               LABELS system ENV NONE TIMEOUT 180 SERIAL)
  # A whole threshold test by keys, with a scripted listener whose ears are
  # the disk driver's capture; the log and the track's PNG read back.
  add_executable(capture_bits support/capture_bits.cpp)
  target_link_libraries(capture_bits PRIVATE velmora_warnings)
  velmora_test(threshold_user_test SCRIPT system/threshold_user_test.sh
               ARGS $<TARGET_FILE:velmora> $<TARGET_FILE:capture_bits> $<TARGET_FILE:user_capture_check>
               LABELS system ENV NONE TIMEOUT 300 SERIAL)
endif()

if(TARGET velmora_ui)
  # Ending a test on a 1 GB file: the window keeps turning while the log is written;
  # and one ended as a 4 GB file's digest arrives, which hashing takes long under load.
  velmora_test(blind_log_event_loop_test QT SOURCES system/blind_log_event_loop_test.cpp LIBS velmora_ui Qt6::Test
               LABELS system TIMEOUT 480)
endif()

# The file's SHA-256, and a hash under way that stops soon after it is let go of.
velmora_test(file_digest_test SOURCES unit/file_digest_test.cpp LIBS velmora_core GTest::gtest_main TIMEOUT 60)

# The retirement thread's order, and a background job let go of without a wait.
velmora_test(retirement_test QT SOURCES unit/retirement_test.cpp LIBS velmora_core Qt6::Test TIMEOUT 60)
