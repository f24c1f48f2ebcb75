# SPDX-License-Identifier: MIT
# reader tests

# The hand-built table, read from memory and from disk.
add_executable(wav_test wav_test.cpp wav_cases.cpp)
target_link_libraries(wav_test PRIVATE velmora_core GTest::gtest_main velmora_warnings)
add_test(NAME wav_test COMMAND wav_test)
set_tests_properties(wav_test PROPERTIES LABELS unit ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT ${VELMORA_TEST_TIMEOUT})

# The constructor's reporting in a real process. The address-space limit
# that makes allocations fail can't work under sanitizers, so those rows are
# a system test.
add_executable(wav_probe wav_probe.cpp)
target_link_libraries(wav_probe PRIVATE velmora_ui velmora_warnings)
add_executable(wav_process_test wav_process_test.cpp wav_cases.cpp)
target_link_libraries(wav_process_test PRIVATE velmora_core GTest::gtest_main velmora_warnings)
target_compile_definitions(wav_process_test PRIVATE WAV_PROBE="$<TARGET_FILE:wav_probe>")
add_dependencies(wav_process_test wav_probe)
add_test(NAME wav_process_test COMMAND wav_process_test --gtest_filter=BadFiles/*)
set_tests_properties(wav_process_test PROPERTIES LABELS unit ENVIRONMENT "${VELMORA_TEST_ENV}"
                     TIMEOUT ${VELMORA_TEST_TIMEOUT})
add_test(NAME wav_memory_limit_test COMMAND wav_process_test --gtest_filter=UnderMemoryLimit*)
set_tests_properties(wav_memory_limit_test PROPERTIES LABELS system ENVIRONMENT "${VELMORA_TEST_ENV}"
                     TIMEOUT ${VELMORA_TEST_TIMEOUT})

# sox writes, libsndfile reads: both are needed only here. Its long files are
# read by several threads, so it runs under TSan too.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAV_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_executable(wav_peer_test wav_peer_test.cpp)
target_link_libraries(wav_peer_test PRIVATE velmora_core PkgConfig::WAV_SNDFILE GTest::gtest_main velmora_warnings)
add_test(NAME wav_peer_test COMMAND wav_peer_test)
set_tests_properties(wav_peer_test PROPERTIES LABELS "unit;tsan" ENVIRONMENT "${VELMORA_TEST_ENV}"
                     TIMEOUT ${VELMORA_TEST_TIMEOUT})

# A sparse 2.6 GB file loaded whole: seconds of converting 3.5 GB, so a
# system test with room to spare.
add_executable(wav_large_file_test wav_large_file_test.cpp)
target_link_libraries(wav_large_file_test PRIVATE velmora_core GTest::gtest_main velmora_warnings)
add_test(NAME wav_large_file_test COMMAND wav_large_file_test)
set_tests_properties(wav_large_file_test PROPERTIES LABELS system ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 600)

# The same table with every buffer the reader mallocs ending at an unreadable
# page, so that a read one byte past one crashes in every build.
add_executable(wav_guard_test wav_test.cpp wav_cases.cpp guarded_malloc.cpp)
target_link_libraries(wav_guard_test PRIVATE velmora_core GTest::gtest_main velmora_warnings)
target_link_options(wav_guard_test PRIVATE "LINKER:--wrap=malloc" "LINKER:--wrap=free")
add_test(NAME wav_guard_test COMMAND wav_guard_test)
set_tests_properties(wav_guard_test PROPERTIES LABELS unit ENVIRONMENT "${VELMORA_TEST_ENV}"
                     TIMEOUT ${VELMORA_TEST_TIMEOUT})
