# SPDX-License-Identifier: MIT
# output tests: the whole playback path, through SDL's disk driver and through
# a PulseAudio server of the test's own.

# Plays one file through SEPlayer on the SDL driver the environment selects.
add_executable(play_tool play_tool.cpp)
target_link_libraries(play_tool PRIVATE velmora_audio velmora_warnings)

# Compares a recorded output with sox's reading of the file played.
add_executable(capture_check capture_check.cpp)
target_link_libraries(capture_check PRIVATE velmora_warnings)

# Chooses SDL's disk driver for each run itself, so it takes no SDL setting
# from the environment; it needs sox.
add_executable(output_disk_test output_disk_test.cpp)
target_link_libraries(output_disk_test PRIVATE GTest::gtest_main velmora_warnings)
target_compile_definitions(output_disk_test PRIVATE PLAY_TOOL="$<TARGET_FILE:play_tool>")
add_dependencies(output_disk_test play_tool)
add_test(NAME output_disk_test COMMAND output_disk_test)
set_tests_properties(output_disk_test PROPERTIES LABELS unit ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)

# Starts a PulseAudio daemon of its own and records its null sink. Serial:
# it is about real-time delivery, which other tests' load would disturb.
add_test(NAME pulse_test
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/pulse_test.sh $<TARGET_FILE:play_tool> $<TARGET_FILE:capture_check>)
set_tests_properties(pulse_test PROPERTIES LABELS system ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 240
                                           RUN_SERIAL TRUE)

# Opens a file through the real output layer and prints what its output path does.
add_executable(path_tool path_tool.cpp)
target_link_libraries(path_tool PRIVATE velmora_audio velmora_warnings)

# Facts → verdicts, the hw_params reader, and a missing or silent sound server.
add_executable(output_path_test output_path_test.cpp)
target_link_libraries(output_path_test PRIVATE velmora_audio GTest::gtest Qt6::Test velmora_warnings)
add_test(NAME output_path_test COMMAND output_path_test)
set_tests_properties(output_path_test PROPERTIES LABELS "unit;tsan" ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 60)

# The output path on a private PulseAudio daemon with three null sinks, and the
# window against it on a virtual X server.
if(TARGET velmora_ui)
  add_test(NAME output_path_server_test
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/output_path_test.sh $<TARGET_FILE:path_tool>
                   $<TARGET_FILE:output_window_test> $<TARGET_FILE:velmora>)
  set_tests_properties(output_path_server_test PROPERTIES LABELS system TIMEOUT 240 RUN_SERIAL TRUE)
endif()
# The volumes the output takes and the buffer it asks for.
add_executable(audio_output_test audio_output_test.cpp)
target_link_libraries(audio_output_test PRIVATE velmora_audio GTest::gtest_main velmora_warnings)
add_test(NAME audio_output_test COMMAND audio_output_test)
set_tests_properties(audio_output_test PROPERTIES LABELS unit ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 60)
