# SPDX-License-Identifier: MIT
# threshold benchmark: what an answer costs the UI thread, as a share of the
# 5 ms a trial may take there.
add_executable(threshold_bench threshold_bench.cpp)
target_link_libraries(threshold_bench PRIVATE velmora_core benchmark::benchmark velmora_warnings)
