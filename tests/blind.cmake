# blind test tests

# The test's statistic, draws, a scripted session and its log, without widgets.
add_executable(blind_test blind_test.cpp)
target_link_libraries(blind_test PRIVATE velmora_core GTest::gtest_main velmora_warnings)
add_test(NAME blind_test COMMAND blind_test)
set_tests_properties(blind_test PROPERTIES LABELS unit ENVIRONMENT "${VELMORA_TEST_ENV}" TIMEOUT 60)
