# SPDX-License-Identifier: MIT
# rate benchmark: B as a CD made in a fresh process, in turn with sox's two passes.
add_executable(rate_version_bench rate_version_bench.cpp)
target_include_directories(rate_version_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(rate_version_bench PRIVATE velmora_core PkgConfig::SNDFILE velmora_warnings)
