# SPDX-License-Identifier: MIT
# output tests: the whole playback path, through SDL's disk driver and through
# a PulseAudio server of the test's own.

# Plays one file through SEPlayer on the SDL driver the environment selects.
add_executable(play_tool support/play_tool.cpp)
target_link_libraries(play_tool PRIVATE velmora_audio velmora_warnings)

# Compares a recorded output with sox's reading of the file played.
add_executable(capture_check support/capture_check.cpp)
target_link_libraries(capture_check PRIVATE velmora_warnings)

# Chooses SDL's disk driver for each run itself, so it takes no SDL setting
# from the environment; it needs sox.
velmora_test(output_disk_test SOURCES unit/output_disk_test.cpp LIBS velmora_core GTest::gtest_main
             DEFINES PLAY_TOOL="$<TARGET_FILE:play_tool>" ENV "QT_QPA_PLATFORM=offscreen")
add_dependencies(output_disk_test play_tool)

# FLAC and AIFF files, file to device bytes, against libFLAC, libsndfile and
# the same samples played from a WAV file; it needs the flac tool and sox.
pkg_check_modules(DISK_FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(DISK_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
velmora_test(sound_disk_test SOURCES unit/sound_disk_test.cpp
             LIBS velmora_core PkgConfig::DISK_FLAC PkgConfig::DISK_SNDFILE GTest::gtest_main
             DEFINES PLAY_TOOL="$<TARGET_FILE:play_tool>" ENV "QT_QPA_PLATFORM=offscreen")
add_dependencies(sound_disk_test play_tool)

# Starts a PulseAudio daemon of its own and records its null sink. Serial:
# it is about real-time delivery, which other tests' load would disturb.
velmora_test(pulse_test SCRIPT system/pulse_test.sh ARGS $<TARGET_FILE:play_tool> $<TARGET_FILE:capture_check>
             LABELS system ENV "QT_QPA_PLATFORM=offscreen" TIMEOUT 240 SERIAL)

# Opens a file through the real output layer and prints what its output path does.
add_executable(path_tool support/path_tool.cpp)
target_link_libraries(path_tool PRIVATE velmora_audio velmora_warnings)

# A second stream on a PulseAudio sink, opened corked, started and paused by signals.
add_executable(pulse_stream support/pulse_stream.cpp)
target_link_libraries(pulse_stream PRIVATE PkgConfig::PULSE velmora_warnings)

# Facts → verdicts, the verdict as data, and the hw_params reader.
velmora_test(output_verdict_test SOURCES unit/output_verdict_test.cpp LIBS velmora_core GTest::gtest_main
             TIMEOUT 60)

# A missing or silent sound server, and PipeWire.
velmora_test(output_path_test SOURCES unit/output_path_test.cpp LIBS velmora_audio GTest::gtest Qt6::Test
             LABELS unit tsan TIMEOUT 60)

# The output path's model: what it sends, and when.
velmora_test(output_model_test SOURCES unit/output_model_test.cpp LIBS velmora_audio GTest::gtest Qt6::Test
             TIMEOUT 60)

# The output path on a private PulseAudio daemon with three null sinks, and the
# window against it on a virtual X server.
if(TARGET velmora_ui)
  velmora_test(output_path_server_test SCRIPT system/output_path_test.sh
               ARGS $<TARGET_FILE:path_tool> $<TARGET_FILE:output_window_test> $<TARGET_FILE:velmora>
                    $<TARGET_FILE:pulse_stream>
               LABELS system ENV NONE TIMEOUT 240 SERIAL)
endif()

# A sound server missing at launch, lost while playing, and back, and the
# watch alone losing it while SDL plays on: the window
# against a PulseAudio daemon that the test starts and kills.
if(TARGET velmora_ui)
  add_executable(output_lost_window_test system/output_lost_window_test.cpp)
  set_target_properties(output_lost_window_test PROPERTIES AUTOMOC ON)
  target_link_libraries(output_lost_window_test PRIVATE velmora_ui Qt6::Test PkgConfig::PULSE velmora_warnings)
  velmora_test(output_lost_test SCRIPT system/output_lost_test.sh ARGS $<TARGET_FILE:output_lost_window_test>
               LABELS system ENV NONE TIMEOUT 180 SERIAL)
endif()

# The volumes the output takes and the buffer it asks for.
velmora_test(audio_output_test SOURCES unit/audio_output_test.cpp LIBS velmora_audio GTest::gtest_main TIMEOUT 60)

# Compares a pipe sink's FIFO, in the sink's format, with the file played.
add_executable(fifo_check support/fifo_check.cpp)
target_link_libraries(fifo_check PRIVATE velmora_warnings)

# The verdict under a PipeWire session of its own against what reaches pipe
# sinks of each format, the force-rate action (also in the window), the Dummy
# Output, PipeWire ending our connection or going away, and the
# lasting fix. Serial:
# dropouts under other tests' load would only slow it down.
# The window's part runs on a virtual X server.
if(TARGET velmora_ui)
  velmora_test(pipewire_test SCRIPT system/pipewire_test.sh
               ARGS $<TARGET_FILE:path_tool> $<TARGET_FILE:fifo_check> $<TARGET_FILE:velmora>
               LABELS system ENV NONE TIMEOUT 300 SERIAL)
endif()

# The device stage apart from any device: the direct path's formats and
# words, PipeWire's format names, the test signal and the capture comparison.
velmora_test(device_stage_test SOURCES unit/device_stage_test.cpp LIBS velmora_core GTest::gtest_main TIMEOUT 60)

# Velmora's test signal, for the tests that play it.
add_executable(signal_tool support/signal_tool.cpp)
target_link_libraries(signal_tool PRIVATE velmora_core velmora_warnings)

# A DAC for the tests: an alsa-lib PCM that takes one format at one rate and
# writes what it gets. C, as alsa-lib's plugin interface is.
enable_language(C)
add_library(velmora_test_dac MODULE support/dac_pcm.c)
target_compile_definitions(velmora_test_dac PRIVATE PIC)
set_target_properties(velmora_test_dac PROPERTIES PREFIX "lib" OUTPUT_NAME asound_module_pcm_velmora_dac)
target_link_libraries(velmora_test_dac PRIVATE PkgConfig::ALSA)

# The verdict's last stage against what PipeWire's own ALSA sinks write, on
# `file` PCMs of every format; serial, as the PipeWire test.
velmora_test(device_test SCRIPT system/device_test.sh
             ARGS $<TARGET_FILE:path_tool> $<TARGET_FILE:fifo_check> $<TARGET_FILE:signal_tool>
             LABELS system ENV NONE TIMEOUT 300 SERIAL)

# The direct path to the test DACs with no sound server at all, and the
# README's comparison of what came back.
if(TARGET velmora)
  velmora_test(direct_test SCRIPT system/direct_test.sh
               ARGS $<TARGET_FILE:path_tool> $<TARGET_FILE:fifo_check> $<TARGET_FILE:signal_tool>
                    $<TARGET_FILE:velmora_test_dac> $<TARGET_FILE:velmora>
               LABELS system ENV NONE TIMEOUT 180)
endif()

# Our output, and only ours, lost and back as often as it goes; a failed reopen is no "back".
velmora_test(output_keeper_test SOURCES unit/output_keeper_test.cpp LIBS velmora_audio GTest::gtest TIMEOUT 120)
