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
