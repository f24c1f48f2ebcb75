# SPDX-License-Identifier: MIT
# rate-change tests: B at another rate, hi-res files brought to their play rate

# FFTW measures the spectra (the core links it).
velmora_test(rate_version_test SOURCES unit/rate_version_test.cpp LIBS velmora_core
             GTest::gtest_main LABELS unit tsan)
velmora_test(rate_worker_test SOURCES unit/rate_worker_test.cpp LIBS velmora_core Qt6::Test GTest::gtest)

# Chooses SDL's disk driver for each run itself.
velmora_test(rate_disk_test SOURCES unit/rate_disk_test.cpp LIBS velmora_core GTest::gtest_main
             DEFINES PLAY_TOOL="$<TARGET_FILE:play_tool>" ENV "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
add_dependencies(rate_disk_test play_tool)
