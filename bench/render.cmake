# SPDX-License-Identifier: MIT
# render benchmark: the render callback per frame against memcpy, as ratios.
add_executable(render_bench render_bench.cpp)
target_include_directories(render_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(render_bench PRIVATE benchmark::benchmark velmora_audio velmora_warnings)
