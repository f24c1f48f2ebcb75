# SPDX-License-Identifier: MIT
# window tests
# The volume model: the slider's position and the volume the player takes.
velmora_test(volume_model_test SOURCES unit/volume_model_test.cpp LIBS velmora_core GTest::gtest_main TIMEOUT 60)

if(TARGET velmora_ui)
  # The window's controls and actions.
  velmora_ui_test(window_test 120)
  # Files named by any bytes, through the command line and a drop.
  velmora_ui_test(file_name_test 60)
  # FLAC files in the window: the MD5's word, the tags, the damaged file's question.
  velmora_ui_test(flac_window_test 60)
  # Playback → "Reduced version", the notes beside the switch and the bits label.
  velmora_ui_test(reduced_version_test 60)
  # Playback → "Output details…": the dialog fits each verdict it shows.
  velmora_ui_test(output_details_test 60)
  # Help → Keys and About, and the key table against the windows' shortcuts.
  velmora_ui_test(help_menu_test 60)

  # The real program on an X server, driven by keystrokes; its sound is
  # captured by SDL's disk driver and compared with the file.
  add_executable(user_capture_check support/user_capture_check.cpp)
  target_link_libraries(user_capture_check PRIVATE velmora_warnings)
  velmora_test(user_test SCRIPT system/user_test.sh ARGS $<TARGET_FILE:velmora> $<TARGET_FILE:user_capture_check>
               LABELS system ENV NONE TIMEOUT 240 SERIAL)

  # The window against a PulseAudio server of the test's own; run by output_path_test.sh.
  add_executable(output_window_test system/output_window_test.cpp)
  set_target_properties(output_window_test PROPERTIES AUTOMOC ON)
  target_link_libraries(output_window_test PRIVATE velmora_ui Qt6::Test velmora_warnings)
endif()

if(TARGET velmora_ui)
  # The current player's one owner and the panels that follow it.
  velmora_ui_test(playback_test 60)
  # Volume, window size, action states, keys, the Open dialog and the format notes.
  velmora_test(controls_test QT SOURCES unit/controls_test.cpp LIBS velmora_ui Qt6::Test TIMEOUT 120
               DEFINES VELMORA_ICON_SVG="${PROJECT_SOURCE_DIR}/data/velmora.svg")
  # Pause, Resume and Stop through SDL's disk driver.
  velmora_test(transport_disk_test QT SOURCES unit/transport_disk_test.cpp LIBS velmora_ui Qt6::Test TIMEOUT 120)
endif()

if(TARGET velmora_ui)
  # A second open and the quit right after a ten-minute file: the window keeps turning.
  # Its stall budget holds for the optimised build, not under the sanitizers' slow-down.
  velmora_test(open_after_large_file_test QT SOURCES system/open_after_large_file_test.cpp LIBS velmora_ui Qt6::Test
               LABELS system TIMEOUT 180)
endif()
