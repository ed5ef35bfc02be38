# What the libFuzzer executables (fuzz/CMakeLists.txt) and the replay of
# their saved inputs in every build (tests/fuzz/CMakeLists.txt) share: the
# list of targets and the sources of their property checks.

# TESSARO_FUZZ_TARGETS: the names in fuzz/targets (comment lines left out);
# editing the file configures again.
set(tessaro_fuzz_list ${CMAKE_CURRENT_LIST_DIR}/targets)
file(STRINGS ${tessaro_fuzz_list} TESSARO_FUZZ_TARGETS REGEX "^[a-z0-9_]+$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tessaro_fuzz_list})

# The checks and their helpers; each build adds its own CheckFailed (the
# fuzzers' trap, the regression test's GoogleTest failure).
set(TESSARO_FUZZ_CHECK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_reader_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parse_single_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transform_line_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conversion_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arcs_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arc_run_check.cpp
)
