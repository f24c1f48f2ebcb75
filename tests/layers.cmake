# SPDX-License-Identifier: MIT
# The layer rule as the build enforces it: a file in a layer compiles against
# that layer's own target, and an include from a layer above is not found.
# Each case is a target left out of the normal build that the test builds.
function(velmora_layer_case name layer compiles)
  add_library(${name} OBJECT EXCLUDE_FROM_ALL support/layers/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${layer})
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
  # Serial: two builds in one tree at once would trip over each other.
  math(EXPR timeout "120 * ${VELMORA_TEST_PATIENCE}")
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT ${timeout} RUN_SERIAL TRUE)
  if(NOT compiles)
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "No such file or directory")
  endif()
endfunction()

velmora_layer_case(core_includes_core velmora_core TRUE)
velmora_layer_case(core_includes_ui velmora_core FALSE)
velmora_layer_case(core_includes_audio velmora_core FALSE)
velmora_layer_case(audio_includes_ui velmora_audio FALSE)


# The sources themselves: no include circle, no widget found by its object
# name, no file too long to read whole.
velmora_test(source_rules_test SOURCES support/source_rules.cpp
             ARGS ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/app TIMEOUT 60)
