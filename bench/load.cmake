# load benchmark

find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

# Loading a long file against libsndfile and a plain read; not part of CTest.
add_executable(load_bench load_bench.cpp)
target_link_libraries(load_bench PRIVATE velmora_core benchmark::benchmark PkgConfig::SNDFILE velmora_warnings)
