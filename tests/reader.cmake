# SPDX-License-Identifier: MIT
# reader tests

# The hand-built table, read from memory and from disk.
velmora_test(wav_test SOURCES unit/wav_test.cpp support/wav_cases.cpp LIBS velmora_core GTest::gtest_main)

# The reporting of a bad file in a real process. The address-space limit
# that makes allocations fail can't work under sanitizers, so those rows are
# a system test.
if(TARGET velmora_ui)
  add_executable(wav_probe support/wav_probe.cpp)
  target_link_libraries(wav_probe PRIVATE velmora_ui velmora_warnings)
  # The same in a widget application whose alert is answered as a user would.
  add_executable(alert_probe support/alert_probe.cpp)
  target_link_libraries(alert_probe PRIVATE velmora_ui Qt6::Test velmora_warnings)
  set(WAV_PROCESS SOURCES unit/wav_process_test.cpp support/wav_cases.cpp LIBS velmora_core GTest::gtest_main
                  DEFINES WAV_PROBE="$<TARGET_FILE:wav_probe>" ALERT_PROBE="$<TARGET_FILE:alert_probe>")
  velmora_test(wav_process_test ${WAV_PROCESS} ARGS --gtest_filter=BadFiles/*:Alert*)
  add_dependencies(wav_process_test wav_probe alert_probe)
  add_test(NAME wav_memory_limit_test COMMAND wav_process_test --gtest_filter=UnderMemoryLimit*)
  math(EXPR timeout "120 * ${VELMORA_TEST_PATIENCE}")
  set_tests_properties(wav_memory_limit_test PROPERTIES LABELS system ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT ${timeout})
endif()

# sox writes, libsndfile reads: both are needed only here. Its long files are
# read by several threads, so it runs under TSan too.
pkg_check_modules(WAV_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
velmora_test(wav_peer_test SOURCES unit/wav_peer_test.cpp LIBS velmora_core PkgConfig::WAV_SNDFILE GTest::gtest_main
             LABELS unit tsan)

# A sparse 2.6 GB file loaded whole: seconds of converting 3.5 GB, so a
# system test with room to spare.
velmora_test(wav_large_file_test SOURCES system/wav_large_file_test.cpp LIBS velmora_core GTest::gtest_main
             LABELS system TIMEOUT 600)

# The same table with every buffer the reader mallocs ending at an unreadable
# page, so that a read one byte past one crashes in every build.
velmora_test(wav_guard_test SOURCES unit/wav_test.cpp support/wav_cases.cpp support/guarded_malloc.cpp
             LIBS velmora_core GTest::gtest_main)
target_link_options(wav_guard_test PRIVATE "LINKER:--wrap=malloc" "LINKER:--wrap=free")

# FLAC and AIFF through the one door, against libFLAC's own decoder and
# libsndfile; the flac tool, sox and ffmpeg write the files. The long FLAC
# files are decoded by several threads, so they run under TSan too.
pkg_check_modules(READER_FLAC REQUIRED IMPORTED_TARGET flac)
velmora_test(flac_peer_test SOURCES unit/flac_peer_test.cpp
             LIBS velmora_core PkgConfig::READER_FLAC PkgConfig::WAV_SNDFILE GTest::gtest_main LABELS unit tsan)
velmora_test(flac_damage_test SOURCES unit/flac_damage_test.cpp
             LIBS velmora_core PkgConfig::READER_FLAC PkgConfig::WAV_SNDFILE GTest::gtest_main LABELS unit tsan)
velmora_test(aiff_test SOURCES unit/aiff_test.cpp
             LIBS velmora_core PkgConfig::READER_FLAC PkgConfig::WAV_SNDFILE GTest::gtest_main)
velmora_test(sound_door_test SOURCES unit/sound_door_test.cpp LIBS velmora_core GTest::gtest_main)
