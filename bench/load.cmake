# SPDX-License-Identifier: MIT
# load benchmarks

find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

# What the user pays: every load in a fresh process, alternating with
# libsndfile; not part of CTest.
add_executable(fresh_load_bench fresh_load_bench.cpp)
target_include_directories(fresh_load_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(fresh_load_bench PRIVATE velmora_core PkgConfig::SNDFILE velmora_warnings)

# Warm and secondary: loads repeated in one process, against libsndfile and a plain read.
add_executable(load_bench load_bench.cpp)
target_include_directories(load_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(load_bench PRIVATE velmora_core benchmark::benchmark PkgConfig::SNDFILE velmora_warnings)

# A 10-minute 24/96 FLAC file, in fresh processes, in turn with `flac -d`
# and libsndfile; it needs the flac tool and sox.
add_executable(flac_load_bench flac_load_bench.cpp)
target_include_directories(flac_load_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(flac_load_bench PRIVATE velmora_core PkgConfig::SNDFILE velmora_warnings)
